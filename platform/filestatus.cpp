#include "platform/filestatus.h"

#include <sys/stat.h>
#include <sys/types.h>

#if defined(Q_OS_MACOS)
#include <cstring>

#include <sys/mount.h>
#include <sys/param.h>
#else
#include <sys/sysmacros.h>
#endif

namespace {

#if defined(Q_OS_MACOS)

bool starts_with(const char* text, const char* start)
{
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

// The device numbers of user-space and network volumes are made up like a
// disk's, so the file system is told by its name.
bool on_diskless_file_system(const QByteArray& path, const struct stat&)
{
    struct statfs fs;
    if (::statfs(path.constData(), &fs) != 0)
        return false;
    const char* type = fs.f_fstypename;
    return starts_with(type, "macfuse") || starts_with(type, "osxfuse") || starts_with(type, "fuse")
           || std::strcmp(type, "nfs") == 0 || std::strcmp(type, "smbfs") == 0
           || std::strcmp(type, "afpfs") == 0 || std::strcmp(type, "webdav") == 0;
}

qint64 modified_ns(const struct stat& info)
{
    return qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
}

#else

// Every file system the kernel does not read from a block device gets an
// anonymous device number, of major 0.
bool on_diskless_file_system(const QByteArray&, const struct stat& info)
{
    return major(info.st_dev) == 0;
}

qint64 modified_ns(const struct stat& info)
{
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

#endif

} // namespace

bool file_status(const QByteArray& path, FileStatus& status)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return false;
    status.device = quint64(info.st_dev);
    status.inode = quint64(info.st_ino);
    status.size = qint64(info.st_size);
    status.modified_ns = modified_ns(info);
    status.regular = S_ISREG(info.st_mode);
    status.diskless = on_diskless_file_system(path, info);
    return true;
}
