#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QVariant>

class QAbstractButton;
class QObject;

// How a dialog widget (or button group) reports, takes and gives the value
// of the option it edits. The kind is found by dynamic type, first match:
// spin box (a non-empty status tip marks a dimension text such as "10 px"),
// real spin box, slider, font combo box, combo box, list widget, check box,
// push button (a colour button: the colour lives in its icon), radio button,
// other button (no value), line edit, button group.

// The change signal in string-connection form ("2valueChanged(int)"), or the
// empty text for kinds without one.
QString change_signal_for(const QObject* object);
// Puts a stored value into the object; does not block its signals.
void set_widget_value(QObject* object, const QVariant& value);
// The object's value as it is stored; an invalid variant for kinds without one.
QVariant widget_value(const QObject* object);

// Icon, icon size 16x16 and tool tip "#rrggbb      r g b" of a colour button.
void show_color_on_button(QAbstractButton* button, const QColor& colour);
// A 16x16 black square whose inner 14x14 pixels have the colour (black when
// the colour is invalid).
QIcon color_swatch_icon(const QColor& colour);

// The button's key as portable text ("Ctrl+B"); empty when it has none.
QString key_text(const QAbstractButton* button);
