#include "platform/guardedfile.h"

#include <cstring>

#include <sys/mount.h>
#include <sys/param.h>

namespace {

// The kernel's own file systems: the devices and the descriptors of a
// process.
bool is_kernel_type(const struct statfs& fs)
{
    return std::strcmp(fs.f_fstypename, "devfs") == 0 || std::strcmp(fs.f_fstypename, "fdesc") == 0;
}

} // namespace

bool GuardedFile::on_kernel_file_system(int descriptor, quint64 /*device*/)
{
    struct statfs fs;
    // A file system that cannot be told is not trusted.
    if (::fstatfs(descriptor, &fs) != 0)
        return true;
    return is_kernel_type(fs);
}

bool GuardedFile::folder_on_kernel_file_system(const QByteArray& folder)
{
    struct statfs fs;
    return ::statfs(folder.constData(), &fs) == 0 && is_kernel_type(fs);
}
