#include "platform/filelock.h"

#include <cerrno>

#include <sys/file.h>

// flock: the lock belongs to the open file description, so two opens of the
// file exclude each other within one process too, and closing some other
// descriptor of the same file (a read of it elsewhere) keeps the lock; on
// NFS the kernel carries it to the server as a lock on the whole file.
bool FileLock::lock_descriptor(int descriptor, bool& held)
{
    int result;
    do
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    held = result != 0 && errno == EWOULDBLOCK;
    return result == 0;
}

void FileLock::unlock_descriptor(int descriptor)
{
    ::flock(descriptor, LOCK_UN);
}
