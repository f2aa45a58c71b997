#include "foundation/fileidentity.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

FileIdentity FileIdentity::of(const QString& path)
{
    FileIdentity identity;
    if (path.isEmpty())
        return identity;
    struct stat info;
    if (::stat(QFile::encodeName(QDir::fromNativeSeparators(path)).constData(), &info) != 0)
        return identity;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.valid = true;
    return identity;
}

QString FileIdentity::text_of(const QString& path)
{
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

bool FileIdentity::same(const QString& path, const QString& other)
{
    if (path.isEmpty() || other.isEmpty())
        return false;
    return text_of(path) == text_of(other) || of(path) == of(other);
}
