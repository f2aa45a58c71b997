#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the system tells of a file without opening it.
struct FileStatus {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    // The modification time in nanoseconds since the epoch.
    qint64 modified_ns = 0;
    bool regular = false;
    // Whether the file lies on a file system without a disk of its own
    // beneath it: a FUSE volume (a memory stick read through a user-space
    // driver, a second view of a folder), a network or a memory file
    // system. There the device and inode need not tell files apart: a FUSE
    // volume may give each spelling of one name its own inode, and a second
    // view of a folder has a device of its own.
    bool diskless = false;
};

// The status of the file path reaches, following links; false when it
// reaches nothing.
bool file_status(const QByteArray& path, FileStatus& status);
