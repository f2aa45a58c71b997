#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include "app/mainwindowinterface.h"

// The main window as the action-group dialogs see it: file prompts that
// answer from a script instead of showing a file dialog and remember what
// they were asked. Registers itself while it lives.
class ScriptedPrompts : public MainWindowInterface {
public:
    ScriptedPrompts() : previous(main_window_interface) { main_window_interface = this; }
    ~ScriptedPrompts() override { main_window_interface = previous; }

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

    QWidget* window_widget() override { return nullptr; }
    const QFont& get_small_font() const override { return font; }
    void add_files(QList<QFileInfo>&, const QString&) override {}
    void reload_current() override {}
    int get_active_tab() override { return 0; }
    void set_visible_items() override {}
    void on_btn_editgroups_clicked() override {}

private:
    MainWindowInterface* previous;
    QFont font;
};
