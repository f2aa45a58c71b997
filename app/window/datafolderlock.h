#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>

#include "platform/openrequests.h"

// One running program per data folder: the lock file "quorvane.lock" in the
// folder, held while this object lives, and the channel on which a later
// start on the folder hands its paths to the program holding it.
class DataFolderLock {
public:
    explicit DataFolderLock(const QString& folder);

    // False when another running program holds the folder. True when this
    // program holds it now (a lock left by a program that ended without
    // releasing it, as in a crash, is taken over) and where no lock can be
    // made at all (a read-only folder): the start then goes on without it.
    bool take();

    // Hands absolute paths to the program holding the folder; false when it
    // cannot be reached.
    bool hand_over(const QStringList& paths) const;
    // Why later starts cannot hand their paths to this program, which
    // holds the folder; empty when they can.
    QString hand_over_failure() const;

private:
    QString folder;
    QLockFile lock;
    // Declared after the lock, so closed before the lock is released: the
    // channel of the folder's next holder is never removed with this one.
    Platform::OpenRequests requests;
};
