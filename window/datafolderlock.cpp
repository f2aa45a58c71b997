#include "window/datafolderlock.h"

namespace {

QString lock_path(const QString& folder)
{
    return folder.isEmpty() ? QString() : folder + "/quorvane.lock";
}

} // namespace

DataFolderLock::DataFolderLock(const QString& data_folder)
    : folder(data_folder), lock(lock_path(data_folder))
{
}

bool DataFolderLock::take()
{
    if (folder.isEmpty() || lock.is_held())
        return true;
    const FileLock::Outcome outcome = lock.take();
    found_unusable = outcome == FileLock::Outcome::not_regular;
    if (outcome == FileLock::Outcome::taken) {
        requests.listen(folder);
        return true;
    }
    return outcome == FileLock::Outcome::unavailable;
}

bool DataFolderLock::unusable() const
{
    return found_unusable;
}

QString DataFolderLock::lock_file() const
{
    return lock.path();
}

bool DataFolderLock::hand_over(const QStringList& paths) const
{
    return Platform::OpenRequests::send(folder, paths);
}

QString DataFolderLock::hand_over_failure() const
{
    return requests.failure();
}
