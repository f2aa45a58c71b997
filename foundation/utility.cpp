#include "foundation/utility.h"

#include <climits>
#include <algorithm>
#include <cmath>

#include <QStringList>

#include "platform/keynames.h"

namespace {

int crop_part(const QString& part)
{
    bool ok = false;
    const double value = part.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    const double cut = std::trunc(value);
    if (cut <= double(INT_MIN))
        return INT_MIN;
    if (cut >= double(INT_MAX))
        return INT_MAX;
    return int(cut);
}

// The inclusive far edge of a span, limited so that the edge and the span's
// length (edge - start + 1, as QRect computes it) both stay inside int.
int far_edge(int start, int length)
{
    qint64 span = std::max<qint64>(length, qint64(INT_MIN) + 1);
    span = std::max<qint64>(span, qint64(INT_MIN) - start + 1);
    span = std::min<qint64>(span, qint64(INT_MAX) - start + 1);
    return int(qint64(start) + span - 1);
}

} // namespace

QString rect_to_string(const QRect& rect)
{
    if (rect.isNull())
        return QString();
    return QString::asprintf("%d;%d;%d;%d", rect.left(), rect.top(), rect.width(), rect.height());
}

QRect string_to_rect(const QString& text)
{
    const QStringList parts = text.split(';');
    if (parts.size() < 4)
        return QRect();
    // QRect computes left - 1 in int (isNull), so the smallest int is kept out.
    const QPoint top_left(std::max(crop_part(parts[0]), INT_MIN + 1),
                          std::max(crop_part(parts[1]), INT_MIN + 1));
    const int right = far_edge(top_left.x(), crop_part(parts[2]));
    const int bottom = far_edge(top_left.y(), crop_part(parts[3]));
    return QRect(top_left, QPoint(right, bottom));
}

QString time_stamp(const QDateTime& dt)
{
    return dt.toString("yyyyMMddHHmmss");
}

namespace {

// The text as the platform names keys: renamed where it uses the macOS names.
template <typename Rename>
QString on_platform(QString text, Rename rename)
{
    return Platform::uses_mac_key_names() ? rename(text) : text;
}

} // namespace

QString mac_key_names(QString& text)
{
    text.replace("CTRL", "CMD");
    text.replace("ALT", "OPT");
    return text;
}

QString platform_key_names(const QString& text)
{
    return on_platform(text, mac_key_names);
}

QString mac_shortcut_names(QString text)
{
    text.replace("Ctrl+", "Cmd+");
    text.replace("Alt+", "Opt+");
    return text;
}

QString platform_shortcut_names(const QString& text)
{
    return on_platform(text, mac_shortcut_names);
}
