/*
 * Holds the settings as a map from key to variant under one mutex, and reads them out as integers,
 * reals, texts, colours or lengths. initialize puts in the defaults, load lays a settings file
 * over them and save writes the map back; initialize run after load would put the defaults back.
 * Values from an INI file come back as text, so the getters take a number in its own type or as
 * text. load and initialize hold the mutex while set locks it again, so it must be recursive.
 */
#include "foundation/options.h"
#include "foundation/saturate.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

#include "foundation/logqueue.h"
#include "foundation/ownfile.h"
#include "foundation/safefile.h"

U::Options options;

namespace U {

namespace {

// The first location listed is the user's writable one; with none listed, the tail stands alone.
QString folder_default(QStandardPaths::StandardLocation location, const QString& tail)
{
    const QStringList found = QStandardPaths::standardLocations(location);
    const QString base = found.isEmpty() ? QString() : found.first();
    return QDir::toNativeSeparators(base + tail);
}

// The settings file is read only as a regular file or as none: QSettings
// reads it on every sync, and a FIFO would block that for good. Anything
// else that exists is named in the log and left alone; it is written only
// as an own file of the program (OwnFile).
bool usable_settings_file(const QString& path)
{
    if (!QFileInfo::exists(path) || U::is_regular_file(path))
        return true;
    LogQueue::warn("File " + path + " is not a regular file.");
    return false;
}

} // namespace

// A missing key gives 0 and is not inserted. The conversion stays under the lock because the
// iterator points into the map.
int Options::operator[](const QString& key) const
{
    QMutexLocker locker(&mutex);
    const auto it = map.constFind(key);
    return it == map.constEnd() ? 0 : integer_of(*it);
}

int Options::ival(const QString& key, int minimum, int maximum) const
{
    const int value = (*this)[key];
    // The minimum is applied last: a missing key, read as 0, gives 1 in the range 1 to 9.
    return std::max(minimum, std::min(maximum, value));
}

QString Options::sval(const QString& key) const
{
    QMutexLocker locker(&mutex);
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return QString();
    // Fifteen digits hide the binary tail of a double: 0.1 + 0.2 reads as 0.3, not
    // 0.30000000000000004.
    if (it->type() == QVariant::Double)
        return QString::number(it->toDouble(), 'g', 15);
    return it->toString();
}

double Options::dval(const QString& key) const
{
    QMutexLocker locker(&mutex);
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return 0.0;
    bool ok = false;
    const double value = it->type() == QVariant::Double ? it->toDouble(&ok)
                                                         : it->toString().trimmed().toDouble(&ok);
    // Text such as "inf" or "nan" parses with ok set, so finiteness needs its own test; "3:2"
    // fails the parse and gives 0.
    return ok && std::isfinite(value) ? value : 0.0;
}

QColor Options::cval(const QString& key) const
{
    const QString name = sval(key);
    if (name.isEmpty())
        return QColor();
    return QColor(name);
}

QVariant Options::val(const QString& key) const
{
    QMutexLocker locker(&mutex);
    return map.value(key);
}

int Options::dimension(const QString& key, int reference, QString* unit) const
{
    return parse_dimension(sval(key), reference, unit);
}

void Options::set(const QString& key, const QVariant& value)
{
    QMutexLocker locker(&mutex);
    map.insert(key, value);
}

QStringList Options::keys() const
{
    QMutexLocker locker(&mutex);
    return map.keys();
}

QString Options::path() const
{
    QMutexLocker locker(&mutex);
    return file_path;
}

// Remembers a path given, so that a later load or save with an empty one uses it again. It takes
// no lock: the caller must hold the mutex.
bool Options::use_path(const QString& path)
{
    if (!path.isEmpty())
        file_path = path;
    return !file_path.isEmpty();
}

// Keys in the file replace the held values, and keys it lacks keep theirs. The path is remembered
// even when the file is then refused.
void Options::load(const QString& path)
{
    QMutexLocker locker(&mutex);
    if (!use_path(path) || !usable_settings_file(file_path))
        return;
    QSettings file(file_path, QSettings::IniFormat);
    QStringList keys = file.allKeys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys) {
        // A line such as "=x" yields an empty key, which QSettings cannot read.
        if (!key.isEmpty())
            set(key, file.value(key));
    }
}

void Options::save(const QString& path)
{
    QMutexLocker locker(&mutex);
    if (!use_path(path) || !OwnFile::may_write(file_path))
        return;
    QSettings file(file_path, QSettings::IniFormat);
    // Only the map's keys are written: others already in the file stay there.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        file.setValue(it.key(), it.value());
    file.sync();
}

void Options::reset_actiongroups()
{
    QMutexLocker locker(&mutex);
    for (int i = 1; i <= 9; ++i)
        set(QString("group_action%1").arg(i), QString());
}

void Options::initialize()
{
    QMutexLocker locker(&mutex);
    // The first pair is spelled out because auto cannot deduce an element type from bare braces;
    // it also makes these values int, those of the next list double.
    const auto integers = {
        std::make_pair("confirm_eula", 0), {"confirm_hints", 0}, {"confirm_dustclean", 0},
        {"workspace_format", 0}, {"last_page", 0},
        {"general_padcolor", 0}, {"general_zoomtype", 2}, {"general_jpegquality", 100},
        {"general_tiffcompression", 1}, {"general_timeout", 60}, {"general_externalcheck", 0},
        {"display_filter", 0}, {"display_fullpath", 1}, {"display_pickerformat", 0},
        {"display_autodark", 1}, {"display_autolight", 1}, {"display_autodocument", 1},
        {"display_edgecontrols", 0}, {"display_scrollbars", 1}, {"display_mouseiterate", 1},
        {"export_pathtype", 2}, {"export_namecase", 0}, {"export_extensioncase", 0},
        {"export_extensionstyle", 0},
        {"crop_align", 5}, {"crop_type", 0}, {"crop_alignmemorized", 0},
        {"resize_type", 2}, {"resize_preserveaspect", 0},
        {"trim_type", 1}, {"trim_anchor", 4}, {"reshape_type", 0},
        {"auto_adjust", 0}, {"auto_limit", 0}, {"auto_reshape", 0}, {"auto_fixed", 0},
        {"auto_anchor", 4}, {"auto_slide", 1}, {"auto_modulo", 5}, {"auto_untiltcrop", 1},
        {"auto_strength", 4},
        {"color_saturation", 0}, {"color_brightness", 0}, {"color_contrast", 0},
        {"color_shadows", 0}, {"color_highlights", 0}, {"color_strength", 2},
        {"color_blocksize", 4}, {"color_red", 0}, {"color_green", 0}, {"color_blue", 0},
        {"frame_inner_width", 1}, {"frame_middle_width", 4}, {"frame_outer_width", 1},
        {"caption_counter", 1}, {"caption_colortype", 0}, {"caption_transparency", 255},
        {"caption_align", 0}, {"caption_margin", 8}, {"caption_fontheight", 40},
        {"caption_fontstyle", 0},
        {"group_index", 1}, {"dust_outputmask", 0}, {"dust_strength", 3}, {"dust_type", 3},
        {"dust_touchsize", 32},
        {"metadata_transform", 0}, {"metadata_copy", 0}, {"metadata_confirm", 0},
        {"tool_enabled", 0},
    };
    for (const auto& entry : integers)
        set(entry.first, entry.second);

    const auto reals = {
        std::make_pair("crop_waspect", 1.0), {"crop_haspect", 1.0},
        {"reshape_waspect", 1.0}, {"reshape_haspect", 1.0},
        {"color_black", 0.15}, {"color_white", 0.05},
    };
    for (const auto& entry : reals)
        set(entry.first, entry.second);

    set("workspace_folder", folder_default(QStandardPaths::AppDataLocation, "/workspace"));
    set("general_externalfolder", folder_default(QStandardPaths::DesktopLocation, "/images"));
    set("export_folder", folder_default(QStandardPaths::DesktopLocation, "/cropped"));

    // Lengths stay text with their unit, as their size depends on the reference given to
    // dimension: "10 %" of 640 is 64.
    const auto texts = {
        std::make_pair("general_fillcolor", "#FFffFF"), {"general_pickcolor", "#FFffFF"},
        {"general_externaltime", "19700101000000"}, {"general_shortcuts", ""},
        {"export_suffix", "_cropped"}, {"export_subfolder", "cropped"},
        {"crop_x", "0 px"}, {"crop_y", "0 px"}, {"crop_width", "100 %"}, {"crop_height", "100 %"},
        {"resize_width", "100 %"}, {"resize_height", "100 %"}, {"resize_value", "100 %"},
        {"adjust_horizontalstep", "10 px"}, {"adjust_verticalstep", "10 px"},
        {"trim_minx", "0 %"}, {"trim_miny", "0 %"}, {"trim_maxx", "100 %"}, {"trim_maxy", "100 %"},
        {"trim_width", "100 %"}, {"trim_height", "100 %"},
        {"auto_horizontaladjust", "0 px"}, {"auto_verticaladjust", "0 px"}, {"auto_depth", "10 %"},
        {"auto_width", "100 %"}, {"auto_height", "100 %"},
        {"frame_inner_color", "#999999"}, {"frame_middle_color", "#FFffFF"},
        {"frame_outer_color", "#999999"},
        {"caption_text", "Image : %N.%E  Date : %Y.%M.%D"}, {"caption_color", "#000000"},
        {"caption_fontname", "Arial"},
        {"tool_folder", ""}, {"tool_command", ""}, {"tool_arguments", ""},
        {"window_geometry", ""}, {"window_state", ""},
    };
    for (const auto& entry : texts)
        set(entry.first, QString(entry.second));
    for (int i = 1; i <= 9; ++i)
        set(QString("crop_%1").arg(i), QString());
}

// After trimming, only an optional sign and the digits 0 to 9 count; anything else makes the whole
// text 0, so "-5 " gives -5 but "12a" gives 0.
int Options::parse_integer(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        negative = t[i] == '-';
        ++i;
    }
    if (i >= t.size())
        return 0;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < '0' || c > '9')
            return 0;
        // The cap keeps a long run of digits from overflowing. It is one above INT_MAX so that
        // -2147483648 stays exact; 99999999999 stops at 2147483648 until the final clamp.
        value = std::min<qint64>(value * 10 + (c.unicode() - '0'), qint64(INT_MAX) + 1);
    }
    return U::clamp_to_int(negative ? -value : value);
}

int Options::integer_of(const QVariant& value)
{
    switch (value.type()) {
    case QVariant::Int:
    case QVariant::LongLong:
    case QVariant::UInt:
    case QVariant::ULongLong:
        return U::clamp_to_int(value.toLongLong());
    case QVariant::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return 0;
        // 9e18 lies inside the range of qint64, so the cast is defined for every finite value; it
        // cuts the fraction, 2.9 to 2.
        return U::clamp_to_int(qint64(std::max(-9e18, std::min(9e18, d))));
    }
    case QVariant::Bool:
        return value.toBool() ? 1 : 0;
    default:
        // Text from a settings file ends here, where "2.9" gives 0, not 2.
        return Options::parse_integer(value.toString());
    }
}

// Turns a length such as "50 %", "10 px" or "10 px+" into a number. A negative reference stands
// for none: percent and px+ then give their bare number. unit is written only when a suffix
// matches, so the caller must preset it.
int Options::parse_dimension(const QString& text, int reference, QString* unit)
{
    if (text.isEmpty())
        return 0;
    if (text.endsWith("%")) {
        if (unit)
            *unit = "%";
        const qint64 number = parse_integer(text.left(text.size() - 1));
        if (reference < 0)
            return int(number);
        // Halves round toward positive infinity: floor((r*n + 50) / 100).
        const qint64 product = qint64(reference) * number + 50;
        // Division cuts toward zero, so a negative remainder needs one less. Reference 5 at 50 %
        // gives 300 / 100 = 3; reference 3 at -33 % gives -49 / 100 = 0, lowered to -1.
        qint64 quotient = product / 100;
        if (product % 100 != 0 && product < 0)
            --quotient;
        return U::clamp_to_int(quotient);
    }
    if (text.endsWith("px")) {
        if (unit)
            *unit = "px";
        return parse_integer(text.left(text.size() - 2));
    }
    if (text.endsWith("px+")) {
        if (unit)
            *unit = "px+";
        const qint64 number = parse_integer(text.left(text.size() - 3));
        if (reference < 0)
            return int(number);
        // An offset from the reference: "-10 px+" against 200 gives 190. The sum is 64 bits wide,
        // as two ints may overflow one.
        return U::clamp_to_int(qint64(reference) + number);
    }
    return parse_integer(text);
}

} // namespace U
