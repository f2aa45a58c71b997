#include "platform/guardedfile.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

namespace {

// The kernel's own file systems: what they hold is made up as it is read.
// Some are missing from older kernel headers.
constexpr quint32 CONFIGFS_MAGIC = 0x62656570;
constexpr quint32 FUSECTL_SUPER_MAGIC = 0x65735543;
constexpr quint32 MQUEUE_MAGIC = 0x19800202;
constexpr quint32 RPC_PIPEFS_MAGIC = 0x67596969;
constexpr quint32 NFSD_MAGIC = 0x6e667364;

constexpr quint32 kernel_file_systems[] = {
    PROC_SUPER_MAGIC,   SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC,   CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, CONFIGFS_MAGIC,
    DEVPTS_SUPER_MAGIC, BPF_FS_MAGIC,       PSTOREFS_MAGIC,      EFIVARFS_MAGIC,
    SELINUX_MAGIC,      SMACK_MAGIC,        BINFMTFS_MAGIC,      FUSECTL_SUPER_MAGIC,
    MQUEUE_MAGIC,       NSFS_MAGIC,         RPC_PIPEFS_MAGIC,    NFSD_MAGIC,
    USBDEVICE_SUPER_MAGIC, OPENPROM_SUPER_MAGIC, XENFS_SUPER_MAGIC,
};

bool is_kernel_type(const struct statfs& fs)
{
    const quint32 type = quint32(fs.f_type);
    for (const quint32 kernel : kernel_file_systems) {
        if (type == kernel)
            return true;
    }
    return false;
}

// devtmpfs says it is a tmpfs, as the folder of shared memory also does,
// so the file system of "/dev" is told by its device; there is none when
// "/dev" is a plain folder of the root's.
bool on_device_folder(quint64 device)
{
    static const quint64 device_folder = [] {
        struct stat dev;
        struct stat root;
        if (::stat("/dev", &dev) == 0 && ::stat("/", &root) == 0 && dev.st_dev != root.st_dev)
            return quint64(dev.st_dev);
        return ~quint64(0);
    }();
    return device == device_folder;
}

// The kernel's file systems, like every file system without a disk, have a
// device number of major 0; one on a disk (ext4, XFS...) is none of them,
// which spares asking the file system for each file of a large folder.
bool on_block_device(quint64 device)
{
    return major(dev_t(device)) != 0;
}

} // namespace

bool GuardedFile::on_kernel_file_system(int descriptor, quint64 device)
{
    if (on_block_device(device))
        return false;
    struct statfs fs;
    // A file system that cannot be told is not trusted.
    if (::fstatfs(descriptor, &fs) != 0)
        return true;
    return is_kernel_type(fs) || on_device_folder(device);
}

bool GuardedFile::folder_on_kernel_file_system(const QByteArray& folder)
{
    struct stat status;
    if (::stat(folder.constData(), &status) != 0 || on_block_device(quint64(status.st_dev)))
        return false;
    struct statfs fs;
    if (::statfs(folder.constData(), &fs) != 0)
        return false;
    return is_kernel_type(fs) || on_device_folder(quint64(status.st_dev));
}
