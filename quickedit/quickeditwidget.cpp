#include "quickedit/quickeditwidget.h"

#include <algorithm>

#include <QSignalBlocker>

#include "app/canvas.h"
#include "app/table.h"
#include "foundation/options.h"

QuickEditWidget* wnd_edit = nullptr;

QuickEditWidget::QuickEditWidget(QWidget* parent) : QWidget(parent)
{
    ui.setupUi(this);
    panel_window.setup(this);
    panel_window.use_platform_key_names();
    // From here on the canvas reads the picker button and the crop rectangle
    // reaches the spin boxes.
    edit_panel = this;
    refresh_states();
}

QuickEditWidget::~QuickEditWidget()
{
    if (edit_panel == this)
        edit_panel = nullptr;
}

void QuickEditWidget::refresh_states()
{
    const int count = wgt_table != nullptr ? wgt_table->selected_count() : 0;
    const int row = wgt_table != nullptr ? wgt_table->current_row() : -1;
    const bool none = count == 0;
    const bool one = count == 1;
    const bool many = count > 1;
    const bool crop = one && !wgt_table->rect(row).isEmpty();

    ui.frm_crop->setEnabled(!none);
    ui.frm_colors->setEnabled(!none);
    ui.btn_addcrop->setEnabled(many || (one && !crop));
    ui.btn_grow->setEnabled(many || crop);
    ui.btn_shrink->setEnabled(many || crop);
    for (QSpinBox* spin : {ui.spn_x, ui.spn_y, ui.spn_w, ui.spn_h})
        spin->setEnabled(crop);
    ui.btn_pick->setEnabled(one);
    if (wgt_canvas != nullptr && wgt_canvas->get_color_button() != nullptr)
        wgt_canvas->get_color_button()->setVisible(ui.btn_pick->isChecked());
}

void QuickEditWidget::update_spinners()
{
    const QRect c = wgt_canvas != nullptr ? wgt_canvas->get_crop() : QRect();
    {
        const QSignalBlocker x(ui.spn_x);
        const QSignalBlocker y(ui.spn_y);
        const QSignalBlocker w(ui.spn_w);
        const QSignalBlocker h(ui.spn_h);
        ui.spn_x->setValue(c.left());
        ui.spn_y->setValue(c.top());
        ui.spn_w->setValue(c.width());
        ui.spn_h->setValue(c.height());
    }
    ui.spn_w->setToolTip(QString("X2 : %1").arg(c.left() + c.width() - 1));
    ui.spn_h->setToolTip(QString("Y2 : %1").arg(c.top() + c.height() - 1));
    // Whatever they were before, the spin boxes report changes again.
    for (QSpinBox* spin : {ui.spn_x, ui.spn_y, ui.spn_w, ui.spn_h})
        spin->blockSignals(false);
}

QAbstractButton* QuickEditWidget::picker() const
{
    return ui.btn_pick;
}

void QuickEditWidget::add_crop()
{
    on_btn_addcrop_clicked();
}

void QuickEditWidget::grow_crop()
{
    on_btn_grow_clicked();
}

void QuickEditWidget::shrink_crop()
{
    on_btn_shrink_clicked();
}

void QuickEditWidget::on_btn_addcrop_clicked()
{
    // The shown row gets a crop of its whole image, as a hand edit.
    if (wgt_canvas == nullptr || wgt_table == nullptr || wgt_table->current_row() < 0)
        return;
    wgt_canvas->set_crop(QRect(QPoint(0, 0), wgt_canvas->get_image_size()));
    wgt_table->set_crop_state(-1, 2);
    refresh_states();
}

void QuickEditWidget::on_btn_grow_clicked()
{
    resize_crop(1);
}

void QuickEditWidget::on_btn_shrink_clicked()
{
    resize_crop(-1);
}

void QuickEditWidget::on_btn_pick_clicked()
{
    if (wgt_canvas == nullptr)
        return;
    if (ui.btn_pick->isChecked())
        wgt_canvas->display_color(QPoint(-1000000, -1000000));
    else if (wgt_canvas->get_color_button() != nullptr)
        wgt_canvas->get_color_button()->hide();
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

void QuickEditWidget::apply_spinners()
{
    if (wgt_canvas == nullptr || wgt_table == nullptr)
        return;
    wgt_canvas->set_crop(
        QRect(ui.spn_x->value(), ui.spn_y->value(), ui.spn_w->value(), ui.spn_h->value()));
    wgt_table->set_crop_state(-1, 2);
}

void QuickEditWidget::resize_crop(int direction)
{
    if (wgt_canvas == nullptr || wgt_table == nullptr || wgt_table->current_row() < 0)
        return;
    QRect r = wgt_canvas->get_crop();
    if (r.isNull())
        return;
    const QSize size = wgt_canvas->get_image_size();
    const int h = options.dimension("adjust_horizontalstep", size.width()) * direction;
    const int v = options.dimension("adjust_verticalstep", size.height()) * direction;
    r.adjust(-h, -v, h, v);
    r.setWidth(std::max(r.width(), 8));
    r.setHeight(std::max(r.height(), 8));
    wgt_canvas->set_crop(r);
    wgt_table->set_crop_state(-1, 2);
    refresh_states();
}
