// Image files come from outside: whatever bytes a file holds, reading its
// EXIF resolution must give a resolution or none, never a crash or a huge read.
#include <cstdint>
#include <cstdlib>

#include <QFile>
#include <QTemporaryDir>

#include "engine/xform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("scan.jpg");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QSize dpm = Xform::exif_dpm(path);
    if (dpm.width() < 0 || dpm.height() < 0 || (dpm.width() == 0) != (dpm.height() == 0))
        std::abort();
    return 0;
}
