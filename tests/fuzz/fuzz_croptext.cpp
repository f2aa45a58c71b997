// Crop text and dimension text come from the clipboard, the session file and
// imported action groups: any bytes must convert without overflow or crash.
#include <climits>
#include <cstdint>
#include <cstdlib>

#include <QRect>
#include <QString>

#include "foundation/options.h"
#include "foundation/utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QRect rect = string_to_rect(text);
    // The rectangle's far edges must be representable.
    if (qint64(rect.left()) + rect.width() - 1 > INT_MAX
        || qint64(rect.top()) + rect.height() - 1 > INT_MAX)
        std::abort();
    if (!rect.isNull() && string_to_rect(rect_to_string(rect)) != rect)
        std::abort();
    QString unit;
    const int references[] = {-1, 0, 1, 640, INT_MAX, INT_MIN};
    for (int reference : references)
        U::Options::parse_dimension(text, reference, &unit);
    return 0;
}
