#pragma once

#include <QString>
#include <QStringList>

#include "dialogs/fileprompts.h"

// File prompts that answer from a script instead of showing a file dialog,
// and remember what they were asked. Installs itself while it lives.
class ScriptedPrompts : public FilePrompts {
public:
    ScriptedPrompts() : previous(FilePrompts::installed()) { FilePrompts::install(this); }
    ~ScriptedPrompts() override { FilePrompts::install(previous); }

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
    QString prompt_for_saveas(const QString& title, QString ext) override
    {
        asked.append("saveas: " + title + " " + ext);
        return answer;
    }

private:
    FilePrompts* previous;
};
