#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>

// Crop text: "left;top;width;height" in whole pixels; the empty text is no crop.
QString rect_to_string(const QRect& rect);
QRect string_to_rect(const QString& text);

// "yyyyMMddHHmmss": compares in time order as plain text.
QString time_stamp(const QDateTime& dt);

// Help texts name the keys CTRL and ALT; the macOS names are CMD and OPT.
QString mac_key_names(QString& text);

// A help text with the platform's key names: mac_key_names where the platform
// names keys that way, the text unchanged elsewhere.
QString platform_key_names(const QString& text);

// Shortcut names in tool tips and hints read "Ctrl+" and "Alt+"; the macOS
// names are "Cmd+" and "Opt+". Returns the renamed text.
QString mac_shortcut_names(QString text);

// A tip or hint with the platform's shortcut names: mac_shortcut_names where
// the platform names keys that way, the text unchanged elsewhere. Every tool
// tip and hint that names shortcuts goes through it.
QString platform_shortcut_names(const QString& text);
