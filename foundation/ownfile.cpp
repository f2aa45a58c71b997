#include "foundation/ownfile.h"

#include <sys/stat.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "foundation/logqueue.h"
#include "foundation/safefile.h"
#include "platform/ownfilestatus.h"

namespace {

// The files warned of, so that a save every minute does not say it again.
QMutex warned_mutex;
QSet<QString>& warned_paths()
{
    static QSet<QString> paths;
    return paths;
}

// The fault of what path reaches, a link followed; none when nothing is
// there and no link leads anywhere.
OwnFileFault fault_at(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::lstat(name.constData(), &status) != 0)
        return OwnFileFault::none;
    if (S_ISLNK(status.st_mode) && ::stat(name.constData(), &status) != 0)
        return OwnFileFault::not_regular;
    return own_file_fault(status);
}

bool (*write_gate)() = nullptr;

QString warning_for(const QString& path, OwnFileFault fault)
{
    if (fault == OwnFileFault::more_names)
        return "File " + path
               + " is not written, as it has more than one name (a hard link).";
    return "File " + path + " is not a regular file. It is not written.";
}

} // namespace

void OwnFile::set_gate(bool (*gate)())
{
    write_gate = gate;
}

bool OwnFile::may_write(const QString& path)
{
    if (write_gate != nullptr && !write_gate())
        return false;
    const OwnFileFault fault = fault_at(path);
    QMutexLocker locker(&warned_mutex);
    if (fault == OwnFileFault::none) {
        warned_paths().remove(path);
        return true;
    }
    if (!warned_paths().contains(path)) {
        warned_paths().insert(path);
        locker.unlock();
        LogQueue::warn(warning_for(path, fault));
    }
    return false;
}

bool OwnFile::write(const QString& path, const QByteArray& bytes)
{
    return may_write(path) && U::write_file_safely(path, bytes);
}
