#pragma once

#include <memory>

#include <QDialog>

#include "widgets/connector.h"
#include "widgets/window.h"

class QObject;

namespace Ui {
class OptionsDialog;
}
struct OptionsPages;

// The editor of every setting: a list of pages on the left, the page on the
// right. Every input widget of the pages is bound to one option key; the
// stored values are loaded when the dialog is built, the visibility rules
// follow every change, and OK writes every widget back and saves the
// settings file. Page -1 offers every page and starts on the one last
// shown; a row of the list (0 to 15) offers that page alone.
class OptionsDialog : public QDialog {
    Q_OBJECT

public:
    OptionsDialog(int page, QWidget* parent);
    ~OptionsDialog() override;

    // Shows the page of the list's current row, titles the window after it
    // and orders the page's widgets for Tab as they stand on the screen.
    void adjust_page();

public slots:
    // Runs on every change of a bound widget: colour picking, the new-files
    // time stamp, the visibility rules, the frame sample, the page.
    void set_states();
    void accept() override;
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_export_clicked();
    void on_btn_externalfolder_clicked();
    void on_btn_workspace_clicked();
    void on_btn_trimreset_clicked();
    void on_btn_reset_clicked();
    void on_btn_shortcuts_clicked();
    void on_btn_toolfolder_clicked();

protected:
    // The frame sample is drawn at the size its label has.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_forms();
    void keep_single_page(int page);
    void bind_pages();
    void shape_list();
    void fill_memorized();
    void pick_color(QObject* source);
    void stamp_new_files(QObject* source);
    void apply_visibility();
    void draw_frame_sample();
    void order_tabs(QWidget* page);
    // The fields that hold a folder or a program's path show where it starts.
    void show_path_starts();

    std::unique_ptr<Ui::OptionsDialog> ui;
    std::unique_ptr<OptionsPages> pages;
    U::Window window;
    U::Connector connector;
};
