#pragma once

#include <memory>

#include <QDialog>

namespace Ui {
class ActionViewDialog;
}

// The picker of the nine action groups: shows one group as stored, edits or
// imports it, makes it the active group ("group_index") and saves the
// settings file, or clears all groups.
class ActionViewDialog : public QDialog {
    Q_OBJECT

public:
    // Opens on group 1, whatever group is active.
    explicit ActionViewDialog(QWidget* parent);
    ~ActionViewDialog() override;

private slots:
    void on_spn_groupindex_valueChanged(int n);
    void on_btn_groupedit_clicked();
    void on_btn_groupimport_clicked();
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_reset_clicked();

private:
    void show_group();

    std::unique_ptr<Ui::ActionViewDialog> ui;
};
