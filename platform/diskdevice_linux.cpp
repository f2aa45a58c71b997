#include "platform/diskdevice.h"

#include <sys/sysmacros.h>
#include <sys/types.h>

bool on_diskless_file_system(const QByteArray& /*path*/, quint64 device)
{
    // Every file system the kernel does not read from a block device gets
    // an anonymous device number, of major 0.
    return major(dev_t(device)) == 0;
}
