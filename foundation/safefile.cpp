#include "foundation/safefile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include "foundation/fileidentity.h"
#include "platform/guardedfile.h"

namespace {

// Everything from the position of from to its end, in pieces of 1 MiB.
bool copy_bytes(int from, int to)
{
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(from, piece.data(), size_t(piece.size()));
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        for (ssize_t put = 0; put < got;) {
            const ssize_t written = ::write(to, piece.constData() + put, size_t(got - put));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return false;
            put += written;
        }
    }
}

enum class Naming { Done, Taken, Failed };

// A folder whose file system has no hard links (FAT on a memory stick)
// still refuses to create a name that exists, a link included; the copy is
// then written under its name directly.
Naming write_under_name(int complete, const QByteArray& name)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return errno == EEXIST ? Naming::Taken : Naming::Failed;
    const bool copied = ::lseek(complete, 0, SEEK_SET) == 0 && copy_bytes(complete, fd)
                        && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (copied && closed)
        return Naming::Done;
    ::unlink(name.constData());
    return Naming::Failed;
}

// A hard link to the complete copy is made only where nothing holds the
// name, whatever holds it, and never follows a link there.
Naming give_name(const QString& copy, int complete, const QString& name)
{
    const QByteArray target = QFile::encodeName(name);
    if (::link(QFile::encodeName(copy).constData(), target.constData()) == 0)
        return Naming::Done;
    if (errno == EEXIST)
        return Naming::Taken;
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK)
        return write_under_name(complete, target);
    return Naming::Failed;
}

} // namespace

namespace U {

bool is_regular_file(const QString& path)
{
    // QFileInfo follows links and tells regular files from FIFOs, sockets
    // and devices by the file's type, without opening it.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool write_file_safely(const QString& target, const QByteArray& bytes, const QString& source)
{
    if (target.isEmpty() || FileIdentity::may_be_same(target, source))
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

QString copy_to_free_name(const QString& source, const QStringList& names)
{
    if (names.isEmpty())
        return QString();
    GuardedFile from(source);
    if (!from.open(QIODevice::ReadOnly))
        return QString();
    QTemporaryFile copy(QFileInfo(names.first()).absoluteFilePath() + ".part-XXXXXX");
    if (!copy.open() || !copy_bytes(from.handle(), copy.handle()) || ::fsync(copy.handle()) != 0)
        return QString();
    for (const QString& name : names) {
        const Naming naming = give_name(copy.fileName(), copy.handle(), name);
        if (naming == Naming::Done)
            return name;
        if (naming == Naming::Failed)
            return QString();
    }
    return QString();
}

} // namespace U
