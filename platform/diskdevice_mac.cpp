#include "platform/diskdevice.h"

#include <cstring>

#include <sys/mount.h>
#include <sys/param.h>

namespace {

bool starts_with(const char* text, const char* start)
{
    return std::strncmp(text, start, std::strlen(start)) == 0;
}

} // namespace

bool on_diskless_file_system(const QByteArray& path, quint64 /*device*/)
{
    // The device numbers of user-space and network volumes are made up
    // like a disk's, so the file system is told by its name.
    struct statfs fs;
    if (::statfs(path.constData(), &fs) != 0)
        return false;
    const char* type = fs.f_fstypename;
    return starts_with(type, "macfuse") || starts_with(type, "osxfuse") || starts_with(type, "fuse")
           || std::strcmp(type, "nfs") == 0 || std::strcmp(type, "smbfs") == 0
           || std::strcmp(type, "afpfs") == 0 || std::strcmp(type, "webdav") == 0;
}
