#include "foundation/fileidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/filestatus.h"
#include "platform/guardedfile.h"

namespace {

// As much of a file as two look-alike files are compared by: enough for a
// picture's header and its first rows, little enough to read on every
// look-up that gets this far.
constexpr qint64 compared_bytes = 64 * 1024;

FileIdentity::DisklessTest& diskless_test()
{
    static FileIdentity::DisklessTest test;
    return test;
}

// The first bytes of the file at path, read through the guarded open; a
// null array when it cannot be read.
QByteArray beginning_of(const QString& path)
{
    GuardedFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray bytes = file.read(compared_bytes);
    if (file.error() != QFileDevice::NoError)
        return QByteArray();
    return bytes.isNull() ? QByteArray("") : bytes;
}

} // namespace

FileIdentity FileIdentity::of(const QString& path)
{
    FileIdentity identity;
    if (path.isEmpty())
        return identity;
    FileStatus status;
    if (!file_status(QFile::encodeName(QDir::fromNativeSeparators(path)), status))
        return identity;
    identity.device = status.device;
    identity.inode = status.inode;
    identity.bytes = status.size;
    identity.modified_ns = status.modified_ns;
    identity.regular = status.regular;
    const DisklessTest& test = diskless_test();
    identity.diskless = test ? test(path, identity.device) : status.diskless;
    identity.valid = true;
    return identity;
}

QString FileIdentity::text_of(const QString& path)
{
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
}

bool FileIdentity::certainly_same(const QString& path, const QString& other)
{
    if (path.isEmpty() || other.isEmpty())
        return false;
    if (text_of(path) == text_of(other))
        return true;
    const FileIdentity first = of(path);
    if (first != of(other))
        return false;
    if (!first.diskless)
        return true;
    // Without a disk one inode may stand for two files, but one path, its
    // links followed, reaches one file.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath();
}

bool FileIdentity::may_be_same(const QString& path, const QString& other)
{
    if (path.isEmpty() || other.isEmpty())
        return false;
    if (text_of(path) == text_of(other))
        return true;
    const FileIdentity first = of(path);
    const FileIdentity second = of(other);
    return first == second || alike(path, first, other, second);
}

bool FileIdentity::alike(const QString& path, const FileIdentity& identity, const QString& other,
                         const FileIdentity& other_identity)
{
    // Asked on every volume: a user-space driver may sit on a disk's
    // device number (exFAT read through FUSE from a loop device) and still
    // give each letter case of a name its own inode.
    if (!identity.regular || !other_identity.regular)
        return false;
    if (identity.bytes != other_identity.bytes || identity.modified_ns != other_identity.modified_ns)
        return false;
    const QByteArray first = beginning_of(path);
    const QByteArray second = beginning_of(other);
    // A file that cannot be read cannot be told from the other one.
    return first.isNull() || second.isNull() || first == second;
}

void FileIdentity::set_diskless_test(const DisklessTest& test)
{
    diskless_test() = test;
}
