#pragma once

#include <QString>
#include <QStringList>

#include "tests/fixtures/windowstandin.h"

// The main window as the action-group dialogs see it: file prompts that
// answer from a script instead of showing a file dialog and remember what
// they were asked. Registers itself while it lives.
class ScriptedPrompts : public WindowStandIn {
public:
    // The path the next prompt answers; the empty text acts as Cancel.
    QString answer;
    // "open: <title>", "saveas: <title> <ext>" or "folder: <title>", in order.
    QStringList asked;

    QString prompt_for_folder(const QString& title) override
    {
        asked.append("folder: " + title);
        return answer;
    }
    QString prompt_for_open(const QString& title) override
    {
        asked.append("open: " + title);
        return answer;
    }
    QStringList prompt_for_open_multiple(const QString& title) override
    {
        asked.append("open multiple: " + title);
        return answer.isEmpty() ? QStringList() : QStringList{answer};
    }
    QString prompt_for_saveas(const QString& title, QString ext) override
    {
        asked.append("saveas: " + title + " " + ext);
        return answer;
    }
};
