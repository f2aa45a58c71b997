#include "platform/filestatus.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

bool file_status(const QByteArray& path, FileStatus& status)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return false;
    status.device = quint64(info.st_dev);
    status.inode = quint64(info.st_ino);
    status.size = qint64(info.st_size);
    status.modified_ns = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    status.regular = S_ISREG(info.st_mode);
    // Every file system the kernel does not read from a block device gets
    // an anonymous device number, of major 0.
    status.diskless = major(info.st_dev) == 0;
    return true;
}
