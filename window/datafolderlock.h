#pragma once

#include <QString>
#include <QStringList>

#include "platform/filelock.h"
#include "platform/openrequests.h"

// One running program per data folder: the kernel's lock on the file
// "quorvane.lock" in the folder, held while this object lives (and let go
// with the process, however it ends), and the channel on which a later
// start on the folder hands its paths to the program holding it.
class DataFolderLock {
public:
    explicit DataFolderLock(const QString& folder);
    ~DataFolderLock();
    DataFolderLock(const DataFolderLock&) = delete;
    DataFolderLock& operator=(const DataFolderLock&) = delete;

    // False when another running program holds the folder (also one whose
    // lock file was taken away, found by its channel), or when the lock
    // file cannot be used (see unusable). True when this program holds
    // it now (whatever a file left behind by an ended program holds) and
    // where no lock file stands and none can be made (a read-only folder):
    // the start then goes on without it.
    bool take();
    // Whether the last take found a lock file it cannot use: something
    // other than a regular file of one name (a folder, a link, a FIFO, a
    // second name of another file), or a file that cannot be opened,
    // locked or looked at. The start cannot go on; refusal() says why.
    bool unusable() const;
    QString refusal() const;
    // The lock file's path; empty for an empty folder.
    QString lock_file() const;

    // Hands absolute paths to the program holding the folder. While it
    // cannot be reached, the folder is taken again between tries: a holder
    // on its way out leaves it free, and the hand-over ends holder_gone.
    Platform::OpenRequests::Delivery hand_over(const QStringList& paths);
    // Why later starts cannot hand their paths to this program, which
    // holds the folder; empty when they can.
    QString hand_over_failure() const;
    // For the holder that closes: later starts are turned away, and the
    // paths of those that have written their request are returned.
    QStringList stop_and_take();

    // From now on, every write of the program's own files first checks
    // that this program still holds the folder (the lock file at its path
    // may have been removed, renamed or replaced): a new file there is
    // locked; one another program holds now ends all such writes, said
    // once in the log.
    void guard_own_files();
    // The check itself; false once another program holds the folder.
    bool still_holds();

private:
    QString folder;
    FileLock lock;
    FileLock::Outcome last_outcome = FileLock::Outcome::taken;
    bool lost = false;
    // Declared after the lock, so closed before the lock is released: the
    // channel of the folder's next holder is never removed with this one.
    Platform::OpenRequests requests;
};
