#pragma once

#include <QFileInfo>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What the dialogs, the options editor and the quick-edit panel need of the
// main window, which sits above them in the library stack. The main window
// implements it and registers itself in main_window_interface while it
// exists; before that (the agreement at start, tests that build a dialog
// alone) the pointer is null and callers go without.
class MainWindowInterface {
public:
    virtual ~MainWindowInterface() = default;

    // The window itself, as the parent of dialogs and prompts.
    virtual QWidget* window_widget() = 0;
    // The window's font two points smaller, for small labels and spin boxes.
    virtual const QFont& get_small_font() const = 0;

    // File prompts over the main window that open in last_open_folder and
    // remember the folder of the choice; "" (or an empty list) when cancelled.
    virtual QString prompt_for_folder(const QString& title) = 0;
    virtual QString prompt_for_open(const QString& title) = 0;
    virtual QStringList prompt_for_open_multiple(const QString& title) = 0;
    virtual QString prompt_for_saveas(const QString& title, QString ext) = 0;

    // The one entry of every road into the file list: mode "show" always
    // reviews the files first, "option" while display_filter is on, "hide"
    // never.
    virtual void add_files(QList<QFileInfo>& files, const QString& mode) = 0;
    // Shows the current row again (crop, picture, negated tab text).
    virtual void reload_current() = 0;
    // 0 "Copy", 1 the source layer, 2 "Mask" when present.
    virtual int get_active_tab() = 0;
    // Re-applies the settings that change what the window shows.
    virtual void set_visible_items() = 0;
    // Opens the action-group picker over the main window.
    virtual void on_btn_editgroups_clicked() = 0;
};

// The main window while it exists, else null.
extern MainWindowInterface* main_window_interface;

// main_window_interface's window, or null: the parent of dialogs that open
// over the main window.
QWidget* main_window_widget();
