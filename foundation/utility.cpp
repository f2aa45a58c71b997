#include "foundation/utility.h"

#include <climits>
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
    const qint64 left = crop_part(parts[0]);
    const qint64 top = crop_part(parts[1]);
    qint64 width = crop_part(parts[2]);
    qint64 height = crop_part(parts[3]);
    // QRect keeps right = left + width - 1: keep it inside int.
    width = std::min<qint64>(width, qint64(INT_MAX) - left + 1);
    height = std::min<qint64>(height, qint64(INT_MAX) - top + 1);
    width = std::max<qint64>(width, qint64(INT_MIN) - left + 1);
    height = std::max<qint64>(height, qint64(INT_MIN) - top + 1);
    return QRect(int(left), int(top), int(width), int(height));
}

QString time_stamp(const QDateTime& dt)
{
    return dt.toString("yyyyMMddHHmmss");
}

QString mac_key_names(QString& text)
{
    text.replace("CTRL", "CMD");
    text.replace("ALT", "OPT");
    return text;
}

QString platform_key_names(const QString& text)
{
    QString shown = text;
    if (Platform::uses_mac_key_names())
        mac_key_names(shown);
    return shown;
}
