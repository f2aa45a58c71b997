#pragma once

#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QPoint>
#include <QSize>

namespace Ui {
class DropDialog;
}

// The review of a batch of files before it enters the file table. Every
// edit goes straight into the caller's list; the caller runs the dialog with
// exec and, when it is accepted, adds what its list then holds. No file on
// disk is ever touched here.
class DropDialog : public QDialog {
    Q_OBJECT

public:
    DropDialog(QList<QFileInfo>& files, QWidget* parent = nullptr);
    ~DropDialog() override;

    // Rebuilds the table from the caller's list and refreshes the info line.
    void fill_table();
    // The entries of the caller's list that pass the name patterns; writes
    // the info line.
    QList<QFileInfo> set_info();

    // Size and position when the dialog was last hidden, for this process
    // only; an invalid size until then.
    static QSize user_size;
    static QPoint user_pos;

public slots:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void on_btn_remove_clicked();
    void on_btn_filter_clicked();
    void on_btn_reduce_clicked();
    void on_btn_restore_clicked();

private:
    void remove_selected_rows();
    void select_row_after_removal(int row);
    void take_list_from_table();

    Ui::DropDialog* ui;
    QList<QFileInfo>& files;
    const QList<QFileInfo> original;
};
