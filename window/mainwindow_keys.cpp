// The main window's keys: layer switch, fit, flash and delete, the numbered
// shortcuts of the crop memories and action groups, and the wheel steps
// with Ctrl or Shift over the canvas.
#include "window/mainwindow.h"

#include <algorithm>

#include <QCursor>
#include <QKeyEvent>
#include <QShortcut>
#include <QWheelEvent>

#include "app/canvas.h"
#include "app/editpanel.h"
#include "app/table.h"
#include "executor/executordialog.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "ui_mainwindow.h"

namespace {

// The key texts of the three shortcuts of memory or group n, in the order
// they are made.
const char* const numbered_keys[3] = {"Ctrl+%1", "%1", "Alt+%1"};

QKeySequence numbered_key(int form, int n)
{
    return QKeySequence(QString(numbered_keys[form]).arg(n));
}

// A crop keeps at least 8 pixels per axis.
constexpr int least_crop = 8;

} // namespace

void MainWindow::make_shortcuts()
{
    for (int n = 1; n <= 9; ++n)
        for (int form = 0; form < 3; ++form) {
            auto* shortcut = new QShortcut(numbered_key(form, n), this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, &MainWindow::slot_shortcut);
        }
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F1:
        ui->tab->setCurrentIndex((ui->tab->currentIndex() + 1) % std::max(1, ui->tab->count()));
        return;
    case Qt::Key_F2:
        ui->canvas->fit(ui->canvas->get_crop());
        return;
    case Qt::Key_Escape:
        ui->canvas->slot_flash();
        return;
    case Qt::Key_Delete:
        if (focusWidget() == ui->tbl) {
            on_btn_remove_clicked();
            return;
        }
        break;
    default:
        break;
    }
    QMainWindow::keyPressEvent(e);
}

void MainWindow::slot_shortcut()
{
    auto* shortcut = qobject_cast<QShortcut*>(sender());
    if (!shortcut)
        return;
    for (int n = 1; n <= 9; ++n) {
        if (shortcut->key() == numbered_key(0, n)) {
            memorize_crop(n);
            return;
        }
        if (shortcut->key() == numbered_key(1, n)) {
            apply_memorized_crop(n);
            return;
        }
        if (shortcut->key() == numbered_key(2, n)) {
            ExecutorDialog(QString("Running Action Group %1").arg(n),
                           options.sval(QString("group_action%1").arg(n)), n);
            return;
        }
    }
}

void MainWindow::memorize_crop(int n)
{
    options.set(QString("crop_%1").arg(n), rect_to_string(ui->canvas->get_crop()));
    options.save("");
}

void MainWindow::apply_memorized_crop(int n)
{
    const QString memory = options.sval(QString("crop_%1").arg(n));
    if (memory.isEmpty())
        return;
    QRect r = string_to_rect(memory);
    const int align = options["crop_alignmemorized"];
    if (align > 0) {
        // The pointer in the canvas's viewport, whose coordinates the scene
        // mapping takes.
        QWidget* viewport = ui->canvas->viewport();
        const QPoint at = viewport->mapFromGlobal(QCursor::pos());
        if (viewport->rect().contains(at)) {
            const QPoint p = ui->canvas->to_scene(at);
            if (align == 1)
                r.moveTopLeft(p);
            else if (align == 2)
                r.moveTopLeft(QPoint(p.x() - (r.width() - 1) / 2, p.y() - (r.height() - 1) / 2));
        }
    }
    ExecutorDialog("Setting Crop", "set_crop " + rect_to_string(r));
}

void MainWindow::slot_hold_wheeled(QWheelEvent* e)
{
    const QPoint angle = e->angleDelta();
    // Some platforms turn a vertical wheel into a horizontal one while Shift
    // is held.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    if (e->modifiers() & Qt::ControlModifier) {
        if (edit_panel) {
            if (delta < 1)
                edit_panel->shrink_crop();
            else
                edit_panel->grow_crop();
        }
        return;
    }
    if (!(e->modifiers() & Qt::ShiftModifier))
        return;
    const QSize size = ui->canvas->get_image_size();
    const int direction = delta >= 1 ? 1 : -1;
    const int h = options.dimension("adjust_horizontalstep", size.width()) * direction;
    const int v = options.dimension("adjust_verticalstep", size.height()) * direction;
    QRect r = ui->canvas->get_crop();
    if (r.isNull())
        r = QRect(0, 0, 0, 0);
    r.setWidth(std::max(r.width() + h, least_crop));
    r.setHeight(std::max(r.height() + v, least_crop));
    ui->canvas->set_crop(r);
}
