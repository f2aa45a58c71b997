/*
 * Previews colour changes on the canvas and, once accepted, turns the chosen values into commands.
 * A change in a slider or spin box reaches slot_changed(), which mirrors it to the partner widget
 * and restarts a single-shot timer; the timeout then runs slot_preview(). Each preview starts from
 * a fresh copy of the opening image, so adjustments do not add up from one preview to the next.
 * Cancelling stops the timer and shows the opening image again.
 */
#include "dialogs/tonedialog.h"

#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>

#include "dialogs/canvaspreview.h"
#include "dialogs/dialogflags.h"
#include "dialogs/placement.h"
#include "executor/executordialog.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "widgets/waitcursor.h"
#include "widgets/widgetvalue.h"
#include "ui_tonedialog.h"

namespace {

// A further change within this time restarts the wait, so dragging a slider gives one preview when
// it rests instead of one per step.
constexpr int PREVIEW_DELAY_MS = 300;

// The keys and their spin boxes, in the order they are loaded and stored.
const struct {
    const char* key;
    // Must match the object name of a QSpinBox in the form, as findChild() looks it up by this
    // text at run time.
    const char* spin_box;
} SETTINGS[] = {
    {"color_saturation", "spn_saturate"}, {"color_brightness", "spn_bright"},
    {"color_contrast", "spn_contrast"},   {"color_shadows", "spn_shadow"},
    {"color_highlights", "spn_highlight"}, {"color_strength", "spn_clip"},
    {"color_blocksize", "spn_blocksize"},
};

// Sets the partner of a slider or spin box without its change signal, so a
// mirrored value does not echo back.
void set_value_silently(QWidget* widget, int value)
{
    // Restoring the earlier state, not plain false, keeps a widget blocked if it was blocked
    // before the call.
    const bool blocked = widget->blockSignals(true);
    set_widget_value(widget, value);
    widget->blockSignals(blocked);
}

} // namespace

ToneDialog::ToneDialog(QWidget* parent)
    : QDialog(parent, dialog_window_flags()), ui(new Ui::ToneDialog)
{
    ui->setupUi(this);
    // Taken before the first preview can reach the canvas, as reject() puts this image back.
    opening = canvas_image_rgb888();
    previews.set_source(opening);

    connect(ui->btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &ToneDialog::reject);
    connect(&preview_timer, &QTimer::timeout, this, &ToneDialog::slot_preview);
    preview_timer.setSingleShot(true);
    connect(ui->chk_preview, &QCheckBox::clicked, this, &ToneDialog::slot_changed);
    for (QSlider* slider : {ui->sld_saturate, ui->sld_bright, ui->sld_contrast, ui->sld_shadow,
                            ui->sld_highlight})
        connect(slider, &QSlider::valueChanged, this, &ToneDialog::slot_changed);
    for (QSpinBox* spin : {ui->spn_saturate, ui->spn_bright, ui->spn_contrast, ui->spn_shadow,
                           ui->spn_highlight, ui->spn_clip, ui->spn_blocksize})
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &ToneDialog::slot_changed);

    place_beside_file_table(this);
    // Comes after the connections: only the spin boxes are loaded, and their change signals carry
    // the values to the sliders through slot_changed().
    load_settings();
    adjustSize();
    // Called directly, so sender() is null and no partner is set; it schedules the first preview
    // even if loading changed no value.
    slot_changed();
    bind_canvas_to(this);
}

ToneDialog::~ToneDialog()
{
    delete ui;
}

bool ToneDialog::execute()
{
    if (exec() != QDialog::Accepted)
        return false;
    // A preview still pending would land on the canvas after the result.
    preview_timer.stop();
    ExecutorDialog("Recoloring", command_text());
    store_settings();
    return true;
}

QString ToneDialog::command_text() const
{
    const int saturation = ui->sld_saturate->value();
    const int brightness = ui->sld_bright->value();
    const int contrast = ui->sld_contrast->value();
    const int shadows = ui->sld_shadow->value();
    const int highlights = ui->sld_highlight->value();
    QStringList lines;
    if (saturation != 0 || brightness != 0 || contrast != 0)
        lines.append(QString("recolor tone %1 %2 %3").arg(saturation).arg(brightness).arg(contrast));
    // Clip and block size only accompany shadows or highlights, so changing them alone adds no
    // line. Saturation 10 with the other sliders at 0 gives just "recolor tone 10 0 0"; with all
    // five at 0 the text is empty.
    if (shadows != 0 || highlights != 0)
        lines.append(QString("recolor recovery %1 %2 %3 %4")
                         .arg(shadows)
                         .arg(highlights)
                         .arg(ui->spn_clip->value())
                         .arg(ui->spn_blocksize->value()));
    return lines.join('\n');
}

// Escape and closing the window end here too, as QDialog routes both to reject(). The timer stops
// first so that no late preview covers the restored image.
void ToneDialog::reject()
{
    preview_timer.stop();
    show_on_canvas(opening);
    QDialog::reject();
}

void ToneDialog::slot_changed()
{
    QObject* source = sender();
    // These two spin boxes have no slider to mirror to; a change in them only restarts the timer.
    if (source && source != ui->spn_clip && source != ui->spn_blocksize) {
        // Partners differ only in their four-character prefix: "sld_bright" loses "sld_" and
        // becomes "spn_bright". The preview check box matches neither prefix, so its partner stays
        // empty.
        const QString name = source->objectName();
        QString partner;
        if (name.startsWith("sld_"))
            partner = "spn_" + name.mid(4);
        else if (name.startsWith("spn_"))
            partner = "sld_" + name.mid(4);
        if (QWidget* widget = partner.isEmpty() ? nullptr : findChild<QWidget*>(partner))
            set_value_silently(widget, widget_value(source).toInt());
    }
    // Turning the preview off also drops one still pending.
    if (ui->chk_preview->isChecked())
        preview_timer.start(PREVIEW_DELAY_MS);
    else
        preview_timer.stop();
}

void ToneDialog::slot_preview()
{
    if (opening.isNull())
        return;
    WaitCursor wait;
    QImage preview = previews.take();
    Xform::tone(preview, ui->sld_saturate->value(), ui->sld_bright->value(),
                ui->sld_contrast->value());
    if (ui->sld_shadow->value() != 0 || ui->sld_highlight->value() != 0)
        Xform::clahe(preview, ui->sld_shadow->value(), ui->sld_highlight->value(),
                     ui->spn_clip->value(), ui->spn_blocksize->value());
    show_on_canvas(preview);
    // Handed back only after it is shown: this also switches buffers, so the next take() works in
    // the other one.
    previews.give_back(preview);
}

// setupUi() connects this slot by its name, so renaming it or the button breaks the link.
void ToneDialog::on_btn_defaults_clicked()
{
    for (QSlider* slider : {ui->sld_saturate, ui->sld_bright, ui->sld_contrast, ui->sld_shadow,
                            ui->sld_highlight})
        slider->setValue(0);
    ui->spn_clip->setValue(2);
    ui->spn_blocksize->setValue(4);
    // The resets above may have restarted the timer; the direct call below makes that preview
    // redundant.
    preview_timer.stop();
    slot_preview();
}

void ToneDialog::load_settings()
{
    for (const auto& setting : SETTINGS)
        findChild<QSpinBox*>(setting.spin_box)->setValue(options[setting.key]);
}

void ToneDialog::store_settings()
{
    // Reading the spin boxes is enough, since slider moves are mirrored into them.
    for (const auto& setting : SETTINGS)
        options.set(setting.key, findChild<QSpinBox*>(setting.spin_box)->value());
}
