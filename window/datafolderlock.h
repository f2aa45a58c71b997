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

    // False when another running program holds the folder, or when what
    // stands at the lock file's path is no regular file (see unusable).
    // True when this program holds it now (whatever a file left behind by
    // an ended program holds) and where no lock can be made at all (a
    // read-only folder): the start then goes on without it.
    bool take();
    // Whether the last take found something other than a regular file at
    // the lock file's path (a folder, a link, a FIFO): the start cannot go
    // on, and nothing there is opened or waited for.
    bool unusable() const;
    // The lock file's path; empty for an empty folder.
    QString lock_file() const;

    // Hands absolute paths to the program holding the folder; false when it
    // cannot be reached.
    bool hand_over(const QStringList& paths) const;
    // Why later starts cannot hand their paths to this program, which
    // holds the folder; empty when they can.
    QString hand_over_failure() const;

private:
    QString folder;
    FileLock lock;
    bool found_unusable = false;
    // Declared after the lock, so closed before the lock is released: the
    // channel of the folder's next holder is never removed with this one.
    Platform::OpenRequests requests;
};
