/*
 * Translates between option values and widgets. change_signal_for, set_widget_value and
 * widget_value are chains of dynamic casts in which a derived class must be tested before its
 * base, and a new kind of widget needs a branch in all three. A colour button has no value of its
 * own: show_color_on_button paints the colour into the icon through color_swatch_icon, and
 * widget_value reads it back from one pixel.
 */
#include "widgets/widgetvalue.h"

#include <cmath>

#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QImage>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>

#include "foundation/options.h"

namespace {

// Text that is no finite number, such as "abc", "nan" or "inf", becomes 0. Blanks around a number
// do no harm: " 2.5 " gives 2.5.
double real_of(const QVariant& value)
{
    bool ok = false;
    const double d = value.type() == QVariant::Double ? value.toDouble(&ok)
                                                      : value.toString().trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0.0;
}

bool is_dimension_spin(const QSpinBox* spin)
{
    return !spin->statusTip().isEmpty();
}

// "10 px" splits into "10" and "px", which sets the suffix " px" and the value 10. A text without
// a blank keeps the suffix the spin box has, and a third part is dropped. Splitting gives at least
// one part even for an empty text, so parts[0] exists.
void set_dimension_text(QSpinBox* spin, const QString& text)
{
    const QStringList parts = text.split(' ', Qt::KeepEmptyParts);
    // The suffix first, so that the change signal sees the whole new text.
    if (parts.size() >= 2)
        spin->setSuffix(" " + parts[1]);
    spin->setValue(U::Options::parse_integer(parts[0]));
}

QColor effective(const QColor& colour)
{
    return colour.isValid() ? colour : QColor(Qt::black);
}

} // namespace

QString change_signal_for(const QObject* object)
{
    if (qobject_cast<const QSpinBox*>(object))
        return "2valueChanged(int)";
    if (qobject_cast<const QDoubleSpinBox*>(object))
        return "2valueChanged(double)";
    if (qobject_cast<const QAbstractSlider*>(object))
        return "2valueChanged(int)";
    // A font combo box is also a combo box, so it has to be tested first or it would report its
    // index instead of its font.
    if (qobject_cast<const QFontComboBox*>(object))
        return "2currentFontChanged(const QFont &)";
    if (qobject_cast<const QComboBox*>(object))
        return "2currentIndexChanged(int)";
    if (qobject_cast<const QListWidget*>(object))
        return "2currentRowChanged(int)";
    // One test serves check boxes, push buttons and radio buttons alike. clicked() comes from a
    // click and not from setChecked, so loading a stored state does not emit it.
    if (qobject_cast<const QAbstractButton*>(object))
        return "2clicked()";
    if (qobject_cast<const QLineEdit*>(object))
        return "2textChanged(const QString &)";
    if (qobject_cast<const QButtonGroup*>(object))
        return "2buttonClicked(int)";
    return QString();
}

void set_widget_value(QObject* object, const QVariant& value)
{
    if (auto spin = qobject_cast<QSpinBox*>(object)) {
        if (is_dimension_spin(spin))
            set_dimension_text(spin, value.toString());
        else
            spin->setValue(U::Options::integer_of(value));
    } else if (auto real = qobject_cast<QDoubleSpinBox*>(object)) {
        real->setValue(real_of(value));
    } else if (auto slider = qobject_cast<QAbstractSlider*>(object)) {
        slider->setValue(U::Options::integer_of(value));
    } else if (auto fonts = qobject_cast<QFontComboBox*>(object)) {
        fonts->setCurrentFont(QFont(value.toString()));
    } else if (auto combo = qobject_cast<QComboBox*>(object)) {
        combo->setCurrentIndex(U::Options::integer_of(value));
    } else if (auto list = qobject_cast<QListWidget*>(object)) {
        list->setCurrentRow(U::Options::integer_of(value));
    } else if (auto check = qobject_cast<QCheckBox*>(object)) {
        // Any number from 1 up checks the box; 0 and negative numbers clear it.
        check->setChecked(U::Options::integer_of(value) >= 1);
    } else if (auto push = qobject_cast<QPushButton*>(object)) {
        // A text that names no colour gives an invalid QColor, which the button shows as black.
        show_color_on_button(push, QColor(value.toString()));
    } else if (auto radio = qobject_cast<QRadioButton*>(object)) {
        radio->setChecked(U::Options::integer_of(value) >= 1);
    } else if (qobject_cast<QAbstractButton*>(object)) {
        // Other buttons hold no value.
    } else if (auto line = qobject_cast<QLineEdit*>(object)) {
        line->setText(value.toString());
    } else if (auto group = qobject_cast<QButtonGroup*>(object)) {
        // An id the group does not have finds no button, and the present choice stays.
        if (QAbstractButton* button = group->button(U::Options::integer_of(value)))
            button->setChecked(true);
    }
}

QVariant widget_value(const QObject* object)
{
    // text() includes the suffix, as in "10 px", the form that set_dimension_text takes apart
    // again.
    if (auto spin = qobject_cast<const QSpinBox*>(object))
        return is_dimension_spin(spin) ? QVariant(spin->text()) : QVariant(spin->value());
    if (auto real = qobject_cast<const QDoubleSpinBox*>(object))
        return real->value();
    if (auto slider = qobject_cast<const QAbstractSlider*>(object))
        return slider->value();
    if (auto fonts = qobject_cast<const QFontComboBox*>(object))
        return fonts->currentFont().family();
    if (auto combo = qobject_cast<const QComboBox*>(object))
        return combo->currentIndex();
    if (auto list = qobject_cast<const QListWidget*>(object))
        return list->currentRow();
    if (auto check = qobject_cast<const QCheckBox*>(object))
        return check->isChecked() ? 1 : 0;
    if (auto push = qobject_cast<const QPushButton*>(object)) {
        const QIcon icon = push->icon();
        // A button that was never given an icon counts as black, the same as an invalid colour.
        if (icon.isNull())
            return QString("#000000");
        const QImage image = icon.pixmap(QSize(16, 16)).toImage();
        // The pixmap can be smaller than the size asked for; this keeps pixel (1, 1) inside the
        // image.
        if (image.width() < 2 || image.height() < 2)
            return QString("#000000");
        // The first pixel inside the border of the swatch. Pixel (0, 0) belongs to the border and
        // is black for every colour.
        return QColor(image.pixel(1, 1)).name();
    }
    if (auto radio = qobject_cast<const QRadioButton*>(object))
        return radio->isChecked() ? 1 : 0;
    // Has to follow the check, push and radio tests, since those are abstract buttons too. A tool
    // button ends here, and the invalid variant makes Connector::commit leave its option alone.
    if (qobject_cast<const QAbstractButton*>(object))
        return QVariant();
    if (auto line = qobject_cast<const QLineEdit*>(object))
        return line->text();
    // Gives -1 when no button of the group is checked.
    if (auto group = qobject_cast<const QButtonGroup*>(object))
        return group->checkedId();
    return QVariant();
}

void show_color_on_button(QAbstractButton* button, const QColor& colour)
{
    if (!button)
        return;
    // The tool tip needs a real colour: an invalid one reads "#000000      0 0 0".
    const QColor shown = effective(colour);
    button->setIconSize(QSize(16, 16));
    button->setIcon(color_swatch_icon(colour));
    button->setToolTip(shown.name() + QString("      %1 %2 %3")
                                          .arg(shown.red())
                                          .arg(shown.green())
                                          .arg(shown.blue()));
}

QIcon color_swatch_icon(const QColor& colour)
{
    QImage image(16, 16, QImage::Format_RGB888);
    image.fill(Qt::black);
    const QColor inside = effective(colour);
    // Rows and columns 1 to 14 are painted, which leaves a border one pixel wide from the black
    // fill. The format holds three bytes a pixel in the order red, green, blue, so column 14 fills
    // bytes 42 to 44 of its row.
    for (int y = 1; y < 15; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 1; x < 15; ++x) {
            row[3 * x] = uchar(inside.red());
            row[3 * x + 1] = uchar(inside.green());
            row[3 * x + 2] = uchar(inside.blue());
        }
    }
    return QIcon(QPixmap::fromImage(image));
}

// The portable form does not change with the platform or the language of the program. The button
// must not be null.
QString key_text(const QAbstractButton* button)
{
    return button->shortcut().toString(QKeySequence::PortableText);
}
