#include "platform/freeimagelibrary.h"

namespace Platform {

QString freeimage_library_path()
{
    // A bare soname: the loader searches the system's library folders, not
    // the current folder.
    return QStringLiteral("libfreeimage.so.3");
}

} // namespace Platform
