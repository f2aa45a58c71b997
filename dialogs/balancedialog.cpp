/*
 * Chooses a reference colour and previews on the canvas the white balance it gives. A thumbnail
 * click, the stored picked colour, the brightest pixel and the spin boxes all write
 * reference_color and lead to slot_preview, which updates the controls and paints a balanced copy.
 * Typed values get there through a single-shot timer, the others at once. The enabled state of
 * wgt_rgb records whether a colour is in force: slot_preview switches it on, None switches it off,
 * and execute reads it to choose between running the command and restoring the opening image.
 */
#include "dialogs/balancedialog.h"

#include <algorithm>

#include <QLayout>
#include <QMouseEvent>

#include "dialogs/canvaspreview.h"
#include "dialogs/dialogflags.h"
#include "dialogs/placement.h"
#include "engine/cropper_commands.h"
#include "executor/executordialog.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "widgets/waitcursor.h"
#include "widgets/widgetvalue.h"
#include "ui_balancedialog.h"

namespace {

constexpr int PREVIEW_DELAY_MS = 400;
const QSize FORM_SIZE(656, 594);

// The colour being chosen, kept from one opening to the next for the whole
// run of the program; white means none.
QColor reference_color = Qt::white;

} // namespace

BalanceDialog::BalanceDialog(QWidget* parent)
    : QDialog(parent, dialog_window_flags()), ui(new Ui::BalanceDialog)
{
    ui->setupUi(this);
    resize(FORM_SIZE);
    // Lays the form out now, so the label has its size when make_thumbnail scales the image to it.
    layout()->activate();
    opening = canvas_image_rgb888();
    previews.set_source(opening);
    make_thumbnail();
    ui->wgt_rgb->setEnabled(false);
    place_beside_file_table(this);

    connect(ui->btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->img->installEventFilter(this);
    preview_timer.setInterval(PREVIEW_DELAY_MS);
    preview_timer.setSingleShot(true);
    connect(&preview_timer, &QTimer::timeout, this, &BalanceDialog::slot_preview);

    ui->btn_defaults->setIcon(color_swatch_icon(options.cval("general_pickcolor")));
    if (reference_color == QColor(Qt::white))
        on_btn_none_clicked();
    else
        slot_preview();
    bind_canvas_to(this);
    adjustSize();
}

BalanceDialog::~BalanceDialog()
{
    delete ui;
}

bool BalanceDialog::execute()
{
    const bool accepted = exec() == QDialog::Accepted;
    // A preview still waiting must not fire later and paint over the result.
    preview_timer.stop();
    if (!accepted || !ui->wgt_rgb->isEnabled()) {
        show_on_canvas(opening);
        return false;
    }
    take_color_from_spin_boxes();
    ExecutorDialog("Balancing Colors", QString("recolor balance %1 %2 %3")
                                           .arg(reference_color.red())
                                           .arg(reference_color.green())
                                           .arg(reference_color.blue()));
    return true;
}

QPoint BalanceDialog::image_point(const QPoint& point) const
{
    const QRect shown(QPoint(0, 0), thumbnail.size());
    // The width test also covers a missing image and keeps the division below from dividing by
    // zero.
    if (thumbnail.width() <= 0 || !shown.contains(point))
        return QPoint(-1, -1);
    // One factor serves both axes, as the thumbnail keeps the aspect ratio. An image 2000 pixels
    // wide on a thumbnail of 200 gives 10, so (50, 20) maps to (500, 200). An image 10 pixels wide
    // gives 0.05, and column 199 rounds to 10, which is clamped to 9.
    const double factor = double(opening.width()) / thumbnail.width();
    const int x = qRound(point.x() * factor);
    const int y = qRound(point.y() * factor);
    // A small image scaled up can map its last thumbnail column one past
    // the last pixel.
    return QPoint(std::clamp(x, 0, opening.width() - 1), std::clamp(y, 0, opening.height() - 1));
}

bool BalanceDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->img && event->type() == QEvent::MouseButtonPress) {
        const QPoint point = image_point(static_cast<QMouseEvent*>(event)->pos());
        if (point.x() >= 0) {
            reference_color = QColor(opening.pixel(point)).toRgb();
            slot_preview();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BalanceDialog::slot_preview()
{
    // The slot is also called directly, so a waiting run is dropped rather than doing the same
    // work twice.
    preview_timer.stop();
    const QColor colour = reference_color;
    ui->lbl_color->setStyleSheet(QString("background:%1").arg(colour.name()));
    ui->wgt_rgb->setEnabled(true);
    ui->btn_ok->setEnabled(true);
    // The spin boxes show the colour; their change handlers would only set
    // it again and schedule a second preview.
    for (auto [spin, value] : {std::pair{ui->spn_red, colour.red()},
                               std::pair{ui->spn_green, colour.green()},
                               std::pair{ui->spn_blue, colour.blue()}}) {
        const bool blocked = spin->blockSignals(true);
        spin->setValue(value);
        spin->blockSignals(blocked);
    }
    WaitCursor wait;
    QImage preview = previews.take();
    Xform::balance(preview, colour.rgb());
    show_on_canvas(preview);
    previews.give_back(preview);
}

void BalanceDialog::on_btn_defaults_clicked()
{
    const QColor picked = options.cval("general_pickcolor");
    // Without a valid stored colour the choice falls back to black.
    reference_color = picked.isValid() ? picked : QColor(Qt::black);
    slot_preview();
}

void BalanceDialog::on_btn_none_clicked()
{
    // A waiting preview would switch the controls back on and repaint the canvas.
    preview_timer.stop();
    show_on_canvas(opening);
    ui->btn_ok->setEnabled(false);
    ui->wgt_rgb->setEnabled(false);
}

void BalanceDialog::on_btn_brightest_clicked()
{
    {
        // The inner block ends this wait cursor before slot_preview sets its own.
        WaitCursor wait;
        reference_color = brightest_color(opening);
    }
    slot_preview();
}

void BalanceDialog::on_spn_red_valueChanged(int)
{
    take_color_from_spin_boxes();
    // Starting a running timer begins the delay anew, so changes at 0, 200 and 300 ms give a
    // single preview at 700 ms.
    preview_timer.start();
}

void BalanceDialog::on_spn_green_valueChanged(int)
{
    take_color_from_spin_boxes();
    preview_timer.start();
}

void BalanceDialog::on_spn_blue_valueChanged(int)
{
    take_color_from_spin_boxes();
    preview_timer.start();
}

void BalanceDialog::take_color_from_spin_boxes()
{
    reference_color = QColor(ui->spn_red->value(), ui->spn_green->value(), ui->spn_blue->value());
}

void BalanceDialog::make_thumbnail()
{
    // The thumbnail then stays null, and image_point answers (-1, -1) for any click.
    if (opening.isNull())
        return;
    thumbnail = QPixmap::fromImage(
        opening.scaled(ui->img->size(), Qt::KeepAspectRatio, Qt::FastTransformation));
    ui->img->setPixmap(thumbnail);
}
