#include "foundation/safefile.h"

#include <QFileInfo>
#include <QSaveFile>

namespace U {

bool is_regular_file(const QString& path)
{
    // QFileInfo follows links and tells regular files from FIFOs, sockets
    // and devices by the file's type, without opening it.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool same_file(const QString& path, const QString& other)
{
    if (path.isEmpty() || other.isEmpty())
        return false;
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(other).absoluteFilePath())
        return true;
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath();
}

bool write_file_safely(const QString& target, const QByteArray& bytes, const QString& source)
{
    if (target.isEmpty() || same_file(target, source))
        return false;
    // QSaveFile writes into a temporary sibling and renames it over target
    // on commit; without the direct-write fallback it never writes target
    // in place.
    QSaveFile file(target);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace U
