#pragma once

#include <QHash>
#include <QString>

#include "foundation/fileidentity.h"

// Folders as the export naming finds them on disk, each looked at once while
// this lives: one per batch of names, so that a long list asks the disk about
// each folder of its sources once and still sees the disk as the batch
// starts.
class KnownFolders {
public:
    // Whether the existing folder is the folder inner or one of the folders
    // above it, by the file each path reaches (links, ".", "..", doubled
    // separators, letter case where the volume ignores it). A folder that
    // does not exist holds nothing.
    bool holds(const QString& folder, const QString& inner);

private:
    FileIdentity identity(const QString& path);

    QHash<QString, FileIdentity> identities;
};
