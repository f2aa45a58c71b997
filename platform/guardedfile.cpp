#include "platform/guardedfile.h"

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<GuardedFile::OpenedHook> opened_hook{nullptr};

} // namespace

GuardedFile::GuardedFile(const QString& name) : path(name), look(name) {}

GuardedFile::GuardedFile(const QFileInfo& entry) : path(entry.filePath()), look(entry) {}

bool GuardedFile::open(OpenMode mode)
{
    was_refused = false;
    if (isOpen() || !(mode & ReadOnly) || (mode & (WriteOnly | Append | Truncate)))
        return false;
    // Before anything is opened: a device is never opened at all, as opening
    // some (a watchdog, a tape) has effects of its own.
    if (path.isEmpty() || !look.exists())
        return false;
    if (!look.isFile()) {
        was_refused = true;
        return false;
    }
    // Opening a FIFO without O_NONBLOCK waits for a writer; without O_NOCTTY
    // a terminal could become the program's.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return false;
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        ::close(descriptor);
        return false;
    }
    if (!S_ISREG(status.st_mode) || on_kernel_file_system(descriptor, quint64(status.st_dev))) {
        ::close(descriptor);
        was_refused = true;
        return false;
    }
    // A regular file reads as ever once it is known to be one.
    if (::fcntl(descriptor, F_SETFL, 0) != 0) {
        ::close(descriptor);
        return false;
    }
    // The descriptor is the file's from here on, also when the open fails.
    if (!QFile::open(descriptor, mode, AutoCloseHandle))
        return false;
    if (const OpenedHook hook = opened_hook.load())
        hook(path);
    return true;
}

bool GuardedFile::refused() const
{
    return was_refused;
}

QString GuardedFile::fileName() const
{
    return path;
}

bool GuardedFile::is_kernel_folder(const QString& folder)
{
    return !folder.isEmpty() && folder_on_kernel_file_system(QFile::encodeName(folder));
}

void GuardedFile::set_opened_hook(OpenedHook hook)
{
    opened_hook.store(hook);
}
