#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whether the file at path, whose status gave device, lies on a file system
// without a disk of its own beneath it: a FUSE volume (a memory stick read
// through a user-space driver, a second view of a folder), a network or a
// memory file system. There the device and inode need not tell files apart:
// a FUSE volume may give each spelling of one name its own inode, and a
// second view of a folder has a device of its own. False when it cannot be
// told.
bool on_diskless_file_system(const QByteArray& path, quint64 device);
