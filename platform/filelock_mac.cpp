#include "platform/filelock.h"

#include <cerrno>

#include <sys/file.h>

// flock, as on Linux: the lock belongs to the open file description. Some
// network volumes of the system take no flock and answer ENOTSUP; there no
// lock can be had, which the caller treats as a folder without one.
bool FileLock::lock_descriptor(int descriptor, bool& held)
{
    int result;
    do
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    held = result != 0 && (errno == EWOULDBLOCK || errno == EAGAIN);
    return result == 0;
}

void FileLock::unlock_descriptor(int descriptor)
{
    ::flock(descriptor, LOCK_UN);
}
