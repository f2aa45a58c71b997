/*
 * Puts a retouching view to work behind a row of buttons, a brush size box and a few keys. Most
 * buttons are connected straight to slots of the view, while size changes from the box and from
 * Shift + wheel meet in on_spn_size_valueChanged(), which hands the size to the view. The image
 * button flips between working copy and initial image, and a single-shot timer flips it back and
 * starts the flashing. The dialog holds a reference to the caller's image, so that image must
 * outlive it; accept() assigns the view's image to it.
 */
#include "quickedit/touchdialog.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>

#include "dialogs/dialogflags.h"
#include "foundation/options.h"
#include "widgets/prompt.h"
#include "foundation/timeout.h"
#include "foundation/utility.h"
#include "quickedit/touchview.h"
#include "ui_touchdialog.h"

namespace {

constexpr int initial_shown_ms = 2000;
constexpr int flash_ms = 100;
constexpr int flash_ticks = 10;
constexpr int size_step = 4;

const QString initial_text = "Initial";
const QString widest_position = "-99999 ; -99999";
const QString working_text = "Working Copy";

// The flashes of the image button, shared by every dialog.
int flash_counter = 0;

// Returns the turn along the stronger axis, because a held modifier can turn a vertical wheel into
// a horizontal one on some platforms. A turn of (0, 120) gives 120 and (-120, 0) gives -120; on a
// tie the vertical value is taken.
int wheel_delta(const QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    return std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
}

} // namespace

TouchDialog::TouchDialog(QWidget* parent, QImage& edited)
    : QDialog(parent, dialog_window_flags() | Qt::WindowMaximizeButtonHint),
      ui(new Ui::TouchDialog), image(edited), timer(this)
{
    // The on_..._clicked and on_spn_size_valueChanged slots have no connect below: setupUi links
    // them by their names, so renaming such a slot or its widget breaks the link without a compile
    // error.
    ui->setupUi(this);
    timer.setObjectName("image_timer");
    // The tool row is never squeezed below what the texts of its buttons need.
    for (QToolButton* button : findChildren<QToolButton*>())
        button->setMinimumWidth(std::max(button->minimumWidth(), button->sizeHint().width()));
    TouchView* canvas = ui->canvas;
    // The initial image is a deep copy, so steps painted into the working image cannot reach it.
    canvas->set_original(image);
    canvas->set_image(image);
    canvas->info = ui->lbl_info;
    // The position text changes at every pointer move; a label that grew
    // with it would widen the window and move the picture under the pointer.
    ui->lbl_info->setFixedWidth(ui->lbl_info->fontMetrics().horizontalAdvance(widest_position)
                                + 2 * ui->lbl_info->margin());
    const Qt::ScrollBarPolicy bars =
        options["display_scrollbars"] == 0 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    canvas->setHorizontalScrollBarPolicy(bars);
    canvas->setVerticalScrollBarPolicy(bars);

    sentineltimer.disable();

    connect(canvas, &PictureView::hold_wheeled, this, &TouchDialog::slot_hold_wheeled);
    connect(ui->btn_clean, &QAbstractButton::clicked, canvas, &TouchView::slot_clean);
    connect(ui->btn_restorerect, &QAbstractButton::clicked, canvas, &TouchView::slot_restorerect);
    connect(ui->btn_initial, &QAbstractButton::clicked, canvas, &TouchView::slot_restoreall);
    connect(ui->btn_undo, &QAbstractButton::clicked, canvas, &TouchView::slot_undo);
    connect(ui->btn_redo, &QAbstractButton::clicked, canvas, &TouchView::slot_redo);
    connect(ui->btn_focustoimage, &QAbstractButton::clicked, canvas, [canvas] { canvas->fit(); });
    connect(ui->btn_zoomin, &QAbstractButton::clicked, canvas, &PictureView::slot_zoom_in);
    connect(ui->btn_zoomout, &QAbstractButton::clicked, canvas, &PictureView::slot_zoom_out);
    // One timeout for each start: the initial image is put back once, not every two seconds.
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &TouchDialog::slot_restoretoggle);

    // Waits for a running event loop. With this dialog as the context object, the call is dropped
    // if the dialog is gone by then.
    QTimer::singleShot(100, this, &TouchDialog::slot_polished);
    // Pushed on the application's cursor stack; the destructor pops it, so the two calls must stay
    // paired.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
}

// Defined here and not in the header because the unique_ptr needs the complete Ui::TouchDialog to
// delete it.
TouchDialog::~TouchDialog()
{
    QApplication::restoreOverrideCursor();
}

TouchView* TouchDialog::view() const
{
    return ui->canvas;
}

void TouchDialog::slot_polished()
{
    // Maximise before fitting, so that the picture is fitted to the large window and not to the
    // initial one.
    showMaximized();
    ui->canvas->fit();
    ui->spn_size->setValue(options["dust_touchsize"]);
    // Also when the value did not change: the brush starts at the view's own size.
    on_spn_size_valueChanged(ui->spn_size->value());
}

// The argument is ignored and the box is read instead, so other methods can call this to bring
// view and box back in step.
void TouchDialog::on_spn_size_valueChanged(int)
{
    ui->canvas->brush = ui->spn_size->value();
    ui->canvas->show_brush();
}

void TouchDialog::slot_hold_wheeled(QWheelEvent* event)
{
    // The view sends this signal for Alt as well, but only Shift goes with a brush size.
    if (!(event->modifiers() & Qt::ShiftModifier))
        return;
    // Only the sign of the turn counts: at size 20 a delta of 120 gives 24, and so does a delta of
    // 15. The box keeps the result within its range.
    const int delta = wheel_delta(event);
    if (delta > 0)
        ui->spn_size->setValue(ui->spn_size->value() + size_step);
    else if (delta < 0)
        ui->spn_size->setValue(ui->spn_size->value() - size_step);
    on_spn_size_valueChanged(ui->spn_size->value());
}

void TouchDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would take Escape as a rejection and close, and the retouching would be lost.
    if (event->key() == Qt::Key_Escape) {
        ui->canvas->slot_unselect();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TouchDialog::on_btn_help_clicked()
{
    U::Prompt(this).remind(
        platform_key_names(
            "<p>Hold ALT down and left click to make a magic touch.</p><p>Hold SHIFT down and "
            "left click to make a circular touch. Size of the circular touch can be changed by "
            "holding SHIFT down and wheeling the mouse. The smaller the size, the better the "
            "results.</p><p>Hold CTRL down and draw to make a rectangular selection. ESC key "
            "removes the selection.</p>"),
        "Information");
}

void TouchDialog::on_btn_image_clicked()
{
    // The button's text is the state: it reads "Initial" while the initial image is on screen.
    // Text and picture must therefore change together, as they do here.
    const bool was_initial = ui->btn_image->text() == initial_text;
    ui->btn_image->setText(was_initial ? working_text : initial_text);
    // Setting the text clears the key that came with it.
    ui->btn_image->setShortcut(QKeySequence("F1"));
    ui->canvas->slot_toggle();
    // A click back to the working copy within the two seconds cancels the pending return;
    // otherwise the timeout would still arrive.
    timer.stop();
    timer.setSingleShot(true);
    if (!was_initial)
        timer.start(initial_shown_ms);
}

void TouchDialog::slot_restoretoggle()
{
    // Nothing to put back when the working copy is already on screen.
    if (ui->btn_image->text() != initial_text)
        return;
    // Goes through the click handler, so that text, shortcut, picture and timer change just as
    // they do by hand.
    on_btn_image_clicked();
    slot_flash(true);
}

// Each call makes one tick and schedules the next. Ticks 1, 3, 5, 7 and 9 paint the button white
// and the even ones clear it; the call after tick 10 clears the style and ends the chain.
void TouchDialog::slot_flash(bool restart)
{
    if (restart)
        flash_counter = 0;
    if (flash_counter == flash_ticks) {
        ui->btn_image->setStyleSheet("");
        return;
    }
    ++flash_counter;
    QTimer::singleShot(flash_ms, this, [this] { slot_flash(); });
    ui->btn_image->setStyleSheet(flash_counter % 2 == 1 ? "background-color:white;" : "");
}

// Stores the brush size for the next dialog and hands over the retouched image before the base
// class ends the dialog. Cancel skips both, so the size and the caller's image stay as they were.
void TouchDialog::accept()
{
    options.set("dust_touchsize", ui->spn_size->value());
    image = ui->canvas->get_image();
    QDialog::accept();
}

void TouchDialog::on_btn_ok_clicked()
{
    accept();
}

void TouchDialog::on_btn_cancel_clicked()
{
    QDialog::reject();
}
