// The panel's tools that open a dialog or a file: Save As, the file's folder
// and application, export, dust cleaning and retouching, the colour picker,
// tone, balance, histograms and the crop statistics.
#include "quickedit/quickeditwidget.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTabWidget>
#include <QUrl>

#include "app/canvas.h"
#include "app/exportwriter.h"
#include "app/table.h"
#include "dialogs/balancedialog.h"
#include "dialogs/cropdialog.h"
#include "dialogs/exportdialog.h"
#include "dialogs/histogramdialog.h"
#include "dialogs/tonedialog.h"
#include "engine/cleaner.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "widgets/logwindow.h"
#include "app/mainwindowinterface.h"
#include "quickedit/panelreach.h"

using Panel::WorkingImage;
using Panel::current_row;
using Panel::layer_tabs;
using Panel::working_image;
#include "quickedit/touchdialog.h"

// --- file actions

void QuickEditWidget::on_btn_saveas_clicked()
{
    // Runs the tools that need more than a line of command text: dialogs, the desktop's own
    // applications, and the dust mask. Handlers that work on a single file take the current row
    // and give up when it is negative. Tools that use the shown picture first ask
    // picture_pending(), because the canvas may still hold the previous row's image. Dust cleaning
    // goes through run() like the command buttons, then reads the mask left in Cleaner; retouching
    // writes its result to both the canvas and the working copy.
    const int row = current_row();
    if (row < 0 || main_window_interface == nullptr)
        return;
    const WorkingImage image = working_image(row);
    const QString name =
        main_window_interface->prompt_for_saveas("Select Destination File", image.ext);
    // An empty name means no destination was given, so nothing is written or logged.
    if (name.isEmpty())
        return;
    // Save As never replaces another listed row's source either.
    if (!ExportWriter::export_image(name, image.path, image.source, ExportDialog::listed_sources()))
        LogWindow::warn("Error saving file " + name);
}

void QuickEditWidget::on_btn_explore_clicked()
{
    const int row = current_row();
    if (row < 0)
        return;
    // Opens the folder, not the file: for /a/b/c.jpg the path is /a/b.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFileInfo(wgt_table->source(row)).absolutePath()));
}

void QuickEditWidget::on_btn_launch_clicked()
{
    const int row = current_row();
    if (row < 0)
        return;
    // The source is opened here, not the working copy, so edits made in the panel do not show in
    // that application.
    QDesktopServices::openUrl(QUrl::fromLocalFile(wgt_table->source(row)));
}

void QuickEditWidget::on_btn_export_clicked()
{
    if (wgt_table == nullptr)
        return;
    const QList<int> rows = wgt_table->selected_rows();
    if (rows.isEmpty())
        return;
    ExportDialog dialog(this, rows);
    dialog.exec();
}

// --- tools with a dialog

void QuickEditWidget::on_btn_clean_clicked()
{
    if (options["confirm_dustclean"] == 0) {
        panel_window.remind("Dust spot removal is a CPU intensive task, and can take long. You "
                            "can set 'Operation Timeout' in general options if you like.",
                            "Information");
        options.set("confirm_dustclean", 1);
    }
    // Asks for the keys held at this very moment, not those of the last event delivered. Ctrl
    // limits the cleaning to the crop.
    const bool crop_only = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    const QString command = crop_only ? "clean_crop" : "clean";
    // The mask is shared state in Cleaner. It has to be emptied before the run, or spots from an
    // earlier cleaning could pass for this one's.
    Cleaner::clear_mask();
    run("Cleaning Dust", command);
    // The mask is shown only after a full cleaning of a single row. It can be read straight away
    // because run() returns when the work is done.
    if (crop_only || wgt_table == nullptr || wgt_table->selected_rows().size() != 1)
        return;
    QTabWidget* tabs = layer_tabs();
    if (!Cleaner::mask_has_spots() || tabs == nullptr || wgt_canvas == nullptr)
        return;
    const QImage mask = Cleaner::get_mask();
    if (mask.isNull())
        return;
    // The tab widget takes ownership of the empty page; the mask picture itself goes to the
    // canvas.
    tabs->addTab(new QWidget, "Mask");
    wgt_canvas->set_mask_picture(mask);
}

void QuickEditWidget::on_btn_touch_clicked()
{
    const int row = current_row();
    // Without the pending test, the previous row's picture could be retouched and saved over this
    // row's working copy.
    if (row < 0 || wgt_canvas == nullptr || picture_pending())
        return;
    // The dialog gets this copy, so cancelling it leaves the canvas and the file as they were.
    QImage copy = wgt_canvas->get_image();
    if (copy.isNull())
        return;
    TouchDialog dialog(this, copy);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The working image's format as detected, not in the source's case.
    const QString format = working_image(row).ext.toLower();
    wgt_canvas->set_image(copy);
    // A failed write is logged; the canvas then shows what the copy lacks.
    Xform::save(copy, wgt_table->target(row), format);
}

void QuickEditWidget::on_btn_pick_clicked()
{
    if (wgt_canvas == nullptr)
        return;
    // The click has already switched the button, so this is its new state. Switching off hides the
    // colour button, the same rule refresh_states() applies.
    if (ui.btn_pick->isChecked())
        wgt_canvas->display_color(Canvas::no_point);
    else if (wgt_canvas->get_color_button() != nullptr)
        wgt_canvas->get_color_button()->hide();
}

void QuickEditWidget::on_btn_colortone_clicked()
{
    // A click during decoding is dropped, not kept for later; the tool has to be pressed again.
    if (picture_pending())
        return;
    ToneDialog dialog(this);
    dialog.execute();
}

void QuickEditWidget::on_btn_colorbalance_clicked()
{
    if (picture_pending())
        return;
    BalanceDialog dialog(this);
    dialog.execute();
}

void QuickEditWidget::on_btn_histogram_clicked()
{
    // Otherwise the histogram could describe the row that was shown before.
    if (picture_pending())
        return;
    HistogramDialog dialog(this);
    dialog.exec();
}

void QuickEditWidget::on_btn_compute_clicked()
{
    // Opened without a parent, so unlike the other dialogs here it is not tied to the panel's
    // window.
    CropDialog dialog(nullptr);
    dialog.execute(true);
}
