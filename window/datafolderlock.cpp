/*
 * Combines a file lock and a request channel to settle whether this program owns the data folder.
 * take() gets the lock first and then looks at the channel. After guard_own_files(), OwnFile's
 * gate calls guard_check(), which asks still_holds(); once lost is set, the answer stays false.
 */
#include "window/datafolderlock.h"

#include "foundation/ownfile.h"
#include "widgets/logwindow.h"

namespace {

QString lock_path(const QString& folder)
{
    return folder.isEmpty() ? QString() : folder + "/quorvane.lock";
}

// The gate is a plain function without an object, so the guarding lock is kept here; null lets
// writes pass.
DataFolderLock* guarding = nullptr;

bool guard_check()
{
    return guarding == nullptr || guarding->still_holds();
}

} // namespace

DataFolderLock::DataFolderLock(const QString& data_folder)
    : folder(data_folder), lock(lock_path(data_folder))
{
}

DataFolderLock::~DataFolderLock()
{
    if (guarding == this) {
        guarding = nullptr;
        OwnFile::set_gate(nullptr);
    }
}

bool DataFolderLock::take()
{
    if (folder.isEmpty() || lock.is_held())
        return true;
    last_outcome = lock.take();
    if (last_outcome == FileLock::Outcome::taken) {
        // A failed listen alone does not refuse the start: the lock is given back only if another
        // program listens on the channel.
        if (requests.listen(folder) || !requests.another_listens())
            return true;
        // A program runs on the folder whose lock file was taken away: it
        // is handed this start's paths, and locks the path again itself.
        lock.release();
        last_outcome = FileLock::Outcome::held;
        return false;
    }
    return last_outcome == FileLock::Outcome::unavailable;
}

bool DataFolderLock::unusable() const
{
    return last_outcome == FileLock::Outcome::not_regular
           || last_outcome == FileLock::Outcome::unreadable;
}

QString DataFolderLock::refusal() const
{
    if (last_outcome == FileLock::Outcome::unreadable)
        return "Cannot lock the data folder, as this file cannot be opened or locked :\n"
               + lock.path();
    return "Cannot lock the data folder, as this is not a regular file :\n" + lock.path();
}

QString DataFolderLock::lock_file() const
{
    return lock.path();
}

Platform::OpenRequests::Delivery DataFolderLock::hand_over(const QStringList& paths)
{
    return Platform::OpenRequests::hand_over(folder, paths, [this] {
        // The result of take() is not enough here: it is also true where no lock file can be made,
        // and that does not mean the holder is gone.
        take();
        return lock.is_held() || unusable();
    });
}

QString DataFolderLock::hand_over_failure() const
{
    return requests.failure();
}

QStringList DataFolderLock::stop_and_take()
{
    return requests.stop_and_take();
}

void DataFolderLock::guard_own_files()
{
    guarding = this;
    OwnFile::set_gate(&guard_check);
}

bool DataFolderLock::still_holds()
{
    if (lost)
        return false;
    if (!lock.is_held() || lock.still_names_locked_file())
        return true;
    // Only a lock held by another program counts as a loss; if the path cannot be locked for
    // another reason, writing goes on.
    const FileLock::Outcome outcome = lock.take_again();
    if (outcome != FileLock::Outcome::held)
        return true;
    lost = true;
    LogWindow::warn("Another program now runs on the data folder " + folder
                    + "; this program writes no file of it from now on.");
    return false;
}
