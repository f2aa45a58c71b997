#include "app/window/datafolderlock.h"

namespace {

QString lock_path(const QString& folder)
{
    return folder.isEmpty() ? QString() : folder + "/quorvane.lock";
}

} // namespace

DataFolderLock::DataFolderLock(const QString& data_folder)
    : folder(data_folder), lock(lock_path(data_folder))
{
    // Held for the program's whole life: a lock is left over only when its
    // owner is gone, however old it is.
    lock.setStaleLockTime(0);
}

bool DataFolderLock::take()
{
    if (folder.isEmpty())
        return true;
    if (lock.tryLock(0)) {
        requests.listen(folder);
        return true;
    }
    return lock.error() != QLockFile::LockFailedError;
}

bool DataFolderLock::hand_over(const QStringList& paths) const
{
    return Platform::OpenRequests::send(folder, paths);
}

QString DataFolderLock::hand_over_failure() const
{
    return requests.failure();
}
