/*
 * Shows a batch of files in a two-column table and lets the user remove, filter or restore
 * entries. List and table are kept in step both ways: fill_table writes the rows from the caller's
 * list, and take_list_from_table rebuilds that list from the path column after a removal. set_info
 * only counts what the filter would pass; the reduce button is what stores the result. Restore
 * goes back to the copy made in the constructor.
 */
#include "dialogs/dropdialog.h"

#include <algorithm>

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidgetItem>

#include "dialogs/dialogflags.h"
#include "dialogs/filterdialog.h"
#include "foundation/options.h"
#include "ui_dropdialog.h"

QSize DropDialog::user_size;
QPoint DropDialog::user_pos;

namespace {

enum Column { NAME_COLUMN = 0, PATH_COLUMN = 1 };

} // namespace

DropDialog::DropDialog(QList<QFileInfo>& files_, QWidget* parent)
    : QDialog(parent, dialog_window_flags()), ui(new Ui::DropDialog), files(files_),
      original(files_)
{
    ui->setupUi(this);
    setStyleSheet("QToolButton { border:none; } QToolButton:hover { border:1px solid #bbb; }");
    ui->tbl->horizontalHeaderItem(NAME_COLUMN)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui->tbl->horizontalHeaderItem(PATH_COLUMN)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Sortable by a click on a header, yet the rows first stand in list order.
    ui->tbl->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // The width is -1 until a dialog has been hidden once, so the first one keeps the form's own
    // size.
    if (user_size.width() > 0) {
        resize(user_size);
        move(user_pos);
    }
    fill_table();
}

DropDialog::~DropDialog()
{
    delete ui;
}

void DropDialog::fill_table()
{
    QTableWidget* table = ui->tbl;
    table->setRowCount(0);
    // Sorting while rows arrive would move a row between its two cells.
    table->setSortingEnabled(false);
    table->setRowCount(files.size());
    for (int row = 0; row < files.size(); ++row) {
        const QFileInfo& file = files.at(row);
        table->setItem(row, NAME_COLUMN, new QTableWidgetItem(file.fileName()));
        table->setItem(row, PATH_COLUMN, new QTableWidgetItem(file.absoluteFilePath()));
    }
    // Switching sorting on sorts at once by the header's indicator. After a click on a header, a
    // refill therefore comes out in that column's order.
    table->setSortingEnabled(true);
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    set_info();
}

QList<QFileInfo> DropDialog::set_info()
{
    const QList<QFileInfo> passed = FilterDialog::filter(files);
    ui->lbl->setText(QString("<b>%1</b> files are listed. Filter will reduce to <b>%2</b> files.")
                         .arg(files.size())
                         .arg(passed.size()));
    return passed;
}

void DropDialog::accept()
{
    // The choice is stored on acceptance only; cancelling with the box ticked changes nothing.
    if (ui->chk_dontshow->isChecked())
        options.set("display_filter", 0);
    QDialog::accept();
}

void DropDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        on_btn_remove_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DropDialog::hideEvent(QHideEvent* event)
{
    user_size = size();
    user_pos = pos();
    QDialog::hideEvent(event);
}

void DropDialog::on_btn_remove_clicked()
{
    remove_selected_rows();
    // The list follows the table, so once a header has been clicked it also takes on the sorted
    // order.
    take_list_from_table();
    set_info();
}

void DropDialog::on_btn_filter_clicked()
{
    FilterDialog dialog(this);
    dialog.exec();
    set_info();
}

void DropDialog::on_btn_reduce_clicked()
{
    files = set_info();
    fill_table();
}

void DropDialog::on_btn_restore_clicked()
{
    files = original;
    fill_table();
}

void DropDialog::remove_selected_rows()
{
    QList<int> rows;
    const QModelIndexList selected = ui->tbl->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected)
        rows.append(index.row());
    if (rows.isEmpty())
        return;
    // The selection promises no order, and the grouping below needs rising numbers.
    std::sort(rows.begin(), rows.end());
    // From the bottom up, a run of neighbouring rows at a time.
    int end = rows.size();
    // A removal shifts only the rows beneath it, so the numbers still waiting stay right. For rows
    // 2, 3, 4 and 7, row 7 goes first and then one call removes three rows from 2.
    while (end > 0) {
        int start = end - 1;
        while (start > 0 && rows.at(start - 1) == rows.at(start) - 1)
            --start;
        ui->tbl->model()->removeRows(rows.at(start), end - start);
        end = start;
    }
    select_row_after_removal(rows.first());
}

void DropDialog::select_row_after_removal(int row)
{
    QTableWidget* table = ui->tbl;
    if (table->rowCount() == 0)
        return;
    // The row asked for now holds what followed the removed one. If the end of the table went, say
    // row 5 with five rows left, the last row, 4, is taken.
    row = std::min(row, table->rowCount() - 1);
    // Whole rows are selected, so this also selects the row.
    table->setCurrentCell(row, PATH_COLUMN);
    table->scrollToItem(table->item(row, PATH_COLUMN));
}

void DropDialog::take_list_from_table()
{
    files.clear();
    // Needs an item in every path cell, which fill_table provides. The cells hold absolute paths,
    // so relative entries come back absolute.
    for (int row = 0; row < ui->tbl->rowCount(); ++row)
        files.append(QFileInfo(ui->tbl->item(row, PATH_COLUMN)->text()));
}
