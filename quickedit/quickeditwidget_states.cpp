// What the panel offers for the file table's selection: the enabling rules,
// the layer-tab texts and the file label, the four spin boxes that type the
// crop, and the panel's own controls for the selection.
#include "quickedit/quickeditwidget.h"

#include <QAbstractButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

#include "app/canvas.h"
#include "app/table.h"
#include "foundation/options.h"
#include "quickedit/panelreach.h"

using Panel::current_row;
using Panel::layer_tabs;
using Panel::main_window_child;

namespace {

// Brings the panel in line with the file table and carries the crop between spin boxes, canvas and
// table. refresh_states() sorts the selection into none, one or many rows, and enables the tools
// from that and from whether a single row has a crop. For the crop, update_spinners() copies the
// canvas's rectangle into the spin boxes with their signals blocked, and apply_spinners() takes
// typed values the other way. The two directions must stay apart, or showing a crop would count as
// editing it.
void enable(const QList<QWidget*>& widgets, bool enabled)
{
    for (QWidget* widget : widgets)
        widget->setEnabled(enabled);
}

} // namespace

void QuickEditWidget::refresh_states()
{
    const int count = wgt_table != nullptr ? wgt_table->selected_count() : 0;
    const int row = current_row();
    const QString source = wgt_table != nullptr ? wgt_table->source(row) : QString();
    const QString target = wgt_table != nullptr ? wgt_table->target(row) : QString();
    const bool none = count == 0;
    const bool one = count == 1;
    const bool many = count > 1;
    // A count of one is possible only with a table, so the short circuit also guards the use of
    // wgt_table. With several rows this stays false, whatever crops they have.
    const bool crop = one && row >= 0 && !wgt_table->rect(row).isEmpty();

    ui.btn_autodark->setVisible(options["display_autodark"] != 0);
    ui.btn_autolight->setVisible(options["display_autolight"] != 0);
    ui.btn_autodocument->setVisible(options["display_autodocument"] != 0);

    // The label and tab texts are cleared first because the method returns early unless exactly
    // one row is selected; otherwise the last file's name would remain.
    ui.lbl_file->setText("<b>File</b>");
    ui.lbl_file->setToolTip("");
    QTabWidget* tabs = layer_tabs();
    if (tabs != nullptr && tabs->count() >= 2) {
        tabs->setTabText(0, one ? "Copy" : "");
        tabs->setTabText(1, one ? "Original" : "");
    }
    if (QAbstractButton* remove = main_window_child<QAbstractButton>("btn_remove"))
        remove->setEnabled(!none);

    // In Qt a child of a disabled widget is disabled too, and enabling the parent does not revive
    // a child that was switched off itself. The frames and the single tools can therefore be set
    // separately.
    enable({ui.frm_file, ui.frm_xform, ui.frm_crop, ui.frm_colors}, !none);
    enable({ui.btn_export, ui.btn_restore}, one || many);
    enable({ui.btn_saveas, ui.btn_launch, ui.btn_explore, ui.btn_next, ui.btn_previous}, one);
    // For one row, adding and removing a crop exclude each other. For several rows the crops are
    // not looked at, so both are offered.
    enable({ui.btn_addcrop}, many || (one && !crop));
    enable({ui.btn_removecrop, ui.btn_croptrim, ui.btn_cropreshape, ui.btn_grow, ui.btn_shrink,
            ui.frm_adjust, ui.btn_fill},
           many || crop);
    enable({ui.btn_autodark, ui.btn_autolight, ui.btn_cropfixed, ui.btn_pastecropcoords},
           many || one);
    enable({ui.btn_copycropcoords, ui.spn_x, ui.spn_y, ui.spn_w, ui.spn_h, ui.btn_copycropimage},
           crop);
    enable({ui.btn_frame, ui.btn_caption, ui.btn_clean, ui.btn_touch, ui.btn_correcttilt,
            ui.btn_group},
           many || one);
    enable({ui.btn_copyview, ui.btn_colortone, ui.btn_colorbalance, ui.btn_histogram, ui.btn_pick},
           one);
    ui.btn_pasteimage->setEnabled(true);

    if (wgt_canvas != nullptr && wgt_canvas->get_color_button() != nullptr)
        wgt_canvas->get_color_button()->setVisible(ui.btn_pick->isChecked());

    if (!one)
        return;
    QString source_ext;
    QString target_ext;
    // For a source "a.JPG" whose working copy is detected as png, the tabs read "Copy - PNG" and
    // "Original - JPG".
    get_extensions(source, target, source_ext, target_ext);
    if (tabs != nullptr && tabs->count() >= 2) {
        tabs->setTabText(0, "Copy - " + target_ext);
        tabs->setTabText(1, "Original - " + source_ext);
    }
    ui.lbl_file->setText("<b>File:</b> " + source);
    ui.lbl_file->setToolTip(source);
}

void QuickEditWidget::update_spinners()
{
    // Without a canvas the empty rectangle gives 0 for position and size, and the tooltips then
    // show -1.
    const QRect c = wgt_canvas != nullptr ? wgt_canvas->get_crop() : QRect();
    {
        // Unblocked, the first setValue() could run apply_spinners() and send the new x with the
        // old y, width and height to the canvas. The inner scope ends the blockers before the loop
        // below, since their destructors restore the earlier blocking state.
        const QSignalBlocker x(ui.spn_x);
        const QSignalBlocker y(ui.spn_y);
        const QSignalBlocker w(ui.spn_w);
        const QSignalBlocker h(ui.spn_h);
        ui.spn_x->setValue(c.left());
        ui.spn_y->setValue(c.top());
        ui.spn_w->setValue(c.width());
        ui.spn_h->setValue(c.height());
        // The last column inside the crop: left 10 and width 100 give 109.
        ui.spn_w->setToolTip(QString("X2 : %1").arg(c.left() + c.width() - 1));
        ui.spn_h->setToolTip(QString("Y2 : %1").arg(c.top() + c.height() - 1));
    }
    // Whatever they were before, the spin boxes report changes again.
    for (QSpinBox* spin : {ui.spn_x, ui.spn_y, ui.spn_w, ui.spn_h})
        spin->blockSignals(false);
}

void QuickEditWidget::on_spn_x_valueChanged(int)
{
    apply_spinners();
}

void QuickEditWidget::on_spn_y_valueChanged(int)
{
    apply_spinners();
}

void QuickEditWidget::on_spn_w_valueChanged(int)
{
    apply_spinners();
}

void QuickEditWidget::on_spn_h_valueChanged(int)
{
    apply_spinners();
}

// All four boxes are read whichever one changed, so they must already hold the current crop.
// Raising x from 10 to 20 at width 100 moves the right edge from 109 to 119 instead of narrowing
// the crop.
void QuickEditWidget::apply_spinners()
{
    if (wgt_canvas == nullptr || wgt_table == nullptr)
        return;
    wgt_canvas->set_crop(
        QRect(ui.spn_x->value(), ui.spn_y->value(), ui.spn_w->value(), ui.spn_h->value()));
    wgt_table->set_crop_state(-1, 2);
}

// --- panel controls and the selection

void QuickEditWidget::on_btn_edges_clicked()
{
    // Any non-zero setting counts as shown and turns to 0. The frame and the icon follow the value
    // just stored, so the three agree.
    const int shown = options["display_edgecontrols"] == 0 ? 1 : 0;
    options.set("display_edgecontrols", shown);
    ui.frm_edges->setVisible(shown == 1);
    ui.btn_edges->setIcon(
        QIcon(shown == 1 ? ":/icons/double_up.png" : ":/icons/double_down.png"));
}

void QuickEditWidget::on_btn_previous_clicked()
{
    const int row = current_row();
    // Covers both the first row and the negative result for no current row.
    if (row > 0)
        wgt_table->select_row(row - 1);
}

void QuickEditWidget::on_btn_next_clicked()
{
    const int row = current_row();
    // The last row has no successor, and the selection does not wrap round to the top.
    if (row < 0 || row == wgt_table->row_count() - 1)
        return;
    wgt_table->select_row(row + 1);
}
