#include "platform/freeimagelibrary.h"

#include <QCoreApplication>
#include <QDir>

namespace Platform {

QString freeimage_library_path()
{
    // The bundle carries the library in its Frameworks folder, beside the
    // folder of the executable.
    const QDir macos(QCoreApplication::applicationDirPath());
    return QDir::cleanPath(macos.absoluteFilePath(QStringLiteral("../Frameworks/libfreeimage.dylib")));
}

} // namespace Platform
