#include "platform/filestatus.h"

#include <cstring>

#include <sys/mount.h>
#include <sys/param.h>
#include <sys/stat.h>

namespace {

bool starts_with(const char* text, const char* start)
{
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

// The device numbers of user-space and network volumes are made up like a
// disk's, so the file system is told by its name.
bool on_diskless_file_system(const QByteArray& path)
{
    struct statfs fs;
    if (::statfs(path.constData(), &fs) != 0)
        return false;
    const char* type = fs.f_fstypename;
    return starts_with(type, "macfuse") || starts_with(type, "osxfuse") || starts_with(type, "fuse")
           || std::strcmp(type, "nfs") == 0 || std::strcmp(type, "smbfs") == 0
           || std::strcmp(type, "afpfs") == 0 || std::strcmp(type, "webdav") == 0;
}

} // namespace

bool file_status(const QByteArray& path, FileStatus& status)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return false;
    status.device = quint64(info.st_dev);
    status.inode = quint64(info.st_ino);
    status.size = qint64(info.st_size);
    status.modified_ns = qint64(info.st_mtimespec.tv_sec) * 1000000000 + info.st_mtimespec.tv_nsec;
    status.regular = S_ISREG(info.st_mode);
    status.diskless = on_diskless_file_system(path);
    return true;
}
