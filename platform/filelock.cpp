#include "platform/filelock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include "platform/ownfilestatus.h"

namespace {

// Between two attempts while another holds the lock.
constexpr unsigned long poll_ms = 10;

// A holder that removes the file as it ends lets a taker lock the removed
// file; the taker then starts over on the file now at the path. Only a race
// with such removals repeats this, and never for long.
constexpr int attempts_on_a_moved_file = 8;

// flock: the lock belongs to the open file description, so two opens of the
// file exclude each other within one process too, and closing some other
// descriptor of the same file (a read of it elsewhere) keeps the lock; on
// NFS the Linux kernel carries it to the server as a lock on the whole file.
// Some network volumes of macOS take no flock and answer ENOTSUP; there no
// lock can be had, which the caller treats as a folder without one. False
// when another holds it or it cannot be had, and then held tells which.
bool lock_descriptor(int descriptor, bool& held)
{
    int result;
    do
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    // The two are one number on Linux, two on macOS.
    held = result != 0 && (errno == EWOULDBLOCK || errno == EAGAIN);
    return result == 0;
}

void unlock_descriptor(int descriptor)
{
    ::flock(descriptor, LOCK_UN);
}

bool same_file(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Whether the path names the opened file itself, not a link to it nor a
// file put there since.
bool path_names(const QByteArray& name, int descriptor)
{
    struct stat at_path;
    struct stat opened;
    return ::lstat(name.constData(), &at_path) == 0 && ::fstat(descriptor, &opened) == 0
           && same_file(at_path, opened);
}

// What a failed open says of the path: something that is no regular file
// (a link, a folder, a socket, a FIFO replaced in between), a file another
// program holds a lease on, a file that cannot be opened, or nowhere a lock
// can be kept.
FileLock::Outcome refusal_of_open(int error, bool file_exists)
{
    switch (error) {
    case ELOOP:
    case EISDIR:
    case ENXIO:
        return FileLock::Outcome::not_regular;
    case EWOULDBLOCK:
        return FileLock::Outcome::held;
    default:
        return file_exists ? FileLock::Outcome::unreadable : FileLock::Outcome::unavailable;
    }
}

// The error of a path that names nothing, not even its folder.
bool is_absence(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// A regular file of one name: a lock file that is a second name of another
// file would have that file truncated by the process id.
bool is_own_file(int descriptor)
{
    struct stat status;
    return ::fstat(descriptor, &status) == 0 && own_file_fault(status) == OwnFileFault::none;
}

int open_lock_file(const QByteArray& name)
{
    // Never a link's target; O_NONBLOCK so that a FIFO put in place after
    // the look is not waited for, O_NOCTTY so that no terminal becomes ours,
    // O_CLOEXEC so that no program started from here holds the lock on.
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | flags, 0644);
    if (descriptor >= 0 || (errno != EACCES && errno != EROFS))
        return descriptor;
    // A lock file that can only be read, in a folder that cannot be written,
    // locks as well.
    return ::open(name.constData(), O_RDONLY | flags);
}

void write_process_id(int descriptor)
{
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + "\n";
    // For people only: a failed write changes nothing of the lock.
    if (::ftruncate(descriptor, 0) == 0)
        (void)!::pwrite(descriptor, text.constData(), size_t(text.size()), 0);
}

} // namespace

FileLock::FileLock(const QString& path) : file(path) {}

FileLock::~FileLock()
{
    release();
}

FileLock::Outcome FileLock::take(int wait_ms)
{
    if (descriptor >= 0)
        return Outcome::taken;
    const QDeadlineTimer deadline(wait_ms);
    for (;;) {
        const Outcome outcome = try_once();
        if (outcome != Outcome::held || deadline.hasExpired())
            return outcome;
        QThread::msleep(poll_ms);
    }
}

FileLock::Outcome FileLock::try_once()
{
    const QByteArray name = QFile::encodeName(file);
    if (name.isEmpty())
        return Outcome::unavailable;
    for (int attempt = 0; attempt < attempts_on_a_moved_file; ++attempt) {
        // Looked at before anything is opened: opening some devices has
        // effects of its own.
        struct stat look;
        const bool exists = ::lstat(name.constData(), &look) == 0;
        if (exists && own_file_fault(look) != OwnFileFault::none)
            return Outcome::not_regular;
        if (!exists && !is_absence(errno))
            return Outcome::unreadable;
        const int opened = open_lock_file(name);
        if (opened < 0)
            return refusal_of_open(errno, !is_absence(errno));
        struct stat status;
        if (::fstat(opened, &status) != 0) {
            ::close(opened);
            return Outcome::unreadable;
        }
        if (own_file_fault(status) != OwnFileFault::none) {
            ::close(opened);
            return Outcome::not_regular;
        }
        bool held = false;
        if (!lock_descriptor(opened, held)) {
            ::close(opened);
            return held ? Outcome::held : Outcome::unreadable;
        }
        if (path_names(name, opened)) {
            // Given a second name since it was looked at: the file is
            // someone else's as well, and is neither written nor kept.
            if (!is_own_file(opened)) {
                unlock_descriptor(opened);
                ::close(opened);
                return Outcome::not_regular;
            }
            descriptor = opened;
            write_process_id(descriptor);
            return Outcome::taken;
        }
        unlock_descriptor(opened);
        ::close(opened);
    }
    return Outcome::held;
}

void FileLock::release()
{
    if (descriptor < 0)
        return;
    // Removed while still held, so that no one locks a file that is then
    // gone; a file put at the path by someone else stays.
    const QByteArray name = QFile::encodeName(file);
    if (path_names(name, descriptor))
        ::unlink(name.constData());
    unlock_descriptor(descriptor);
    ::close(descriptor);
    descriptor = -1;
}

bool FileLock::still_names_locked_file() const
{
    return descriptor >= 0 && path_names(QFile::encodeName(file), descriptor);
}

FileLock::Outcome FileLock::take_again()
{
    const int old = descriptor;
    descriptor = -1;
    const Outcome outcome = try_once();
    if (outcome != Outcome::taken) {
        descriptor = old;
        return outcome;
    }
    if (old >= 0) {
        unlock_descriptor(old);
        ::close(old);
    }
    return outcome;
}

bool FileLock::is_held() const
{
    return descriptor >= 0;
}

QString FileLock::path() const
{
    return file;
}
