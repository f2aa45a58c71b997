#pragma once

#include <functional>

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

// The file a path reaches on disk as the system knows it: its device and
// inode. Every spelling of one file reaches the same identity on a disk: a
// symbolic link, ".", "..", a doubled separator, and another letter case on
// a volume that ignores case.
//
// On a file system without a disk (FUSE, network and memory file systems)
// the device and inode cannot be trusted that far: a FUSE volume may give
// each spelling of a name its own inode, and a second view of a folder has a
// device of its own. Nor is the answer to whether a volume has a disk sure
// enough to risk a file on: a user-space driver may read a volume from a
// loop device, whose device number looks like a disk's. Two paths are
// therefore told apart by two answers, and each caller takes the one that is
// safe for it: a check that must never write over a file asks whether two
// paths may be one file (look-alike files count on every volume), a
// shortcut that skips a write, or a delete, asks whether they certainly are.
class FileIdentity {
public:
    // Whether the file at path, whose status gave device, lies on a file
    // system without a disk.
    using DisklessTest = std::function<bool(const QString& path, quint64 device)>;

    FileIdentity() = default;

    // Looks at the disk once, following links, without opening anything;
    // an invalid identity when the path reaches nothing.
    static FileIdentity of(const QString& path);
    // The cleaned absolute path with "/" separators: how a path compares
    // with another when it reaches nothing on disk. Letter case counts.
    static QString text_of(const QString& path);

    // Whether the two paths are certainly one file: the same text, the same
    // device and inode on a disk, or without a disk the same path once its
    // links are followed.
    static bool certainly_same(const QString& path, const QString& other);
    // Whether the two paths may be one file: certainly, by the same device
    // and inode anywhere, or by two regular files alike (see alike).
    static bool may_be_same(const QString& path, const QString& other);
    // Whether the regular files at path and other, with these identities,
    // look like one file seen twice, on whatever volume: the same size and
    // modification time to the nanosecond, and the same first 64 KiB (or a
    // file that cannot be read to tell). Opens the two files only when size
    // and time agree, which two files written apart seldom do.
    static bool alike(const QString& path, const FileIdentity& identity, const QString& other,
                      const FileIdentity& other_identity);

    // Replaces the platform's answer to whether a file lies without a disk,
    // for a test that has no such file system at hand; an empty test
    // restores it. Only while no other thread looks at files.
    static void set_diskless_test(const DisklessTest& test);

    bool is_valid() const { return valid; }
    // Whether the file lies on a file system without a disk.
    bool is_diskless() const { return diskless; }
    bool is_regular() const { return regular; }
    qint64 size() const { return bytes; }
    // The modification time in nanoseconds since the epoch.
    qint64 modified() const { return modified_ns; }

    // The same device and inode; on a file system without a disk that
    // tells only that the two may be one file.
    bool operator==(const FileIdentity& other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }

    friend uint qHash(const FileIdentity& identity, uint seed)
    {
        return ::qHash(identity.inode, seed) ^ ::qHash(identity.device, seed);
    }

private:
    quint64 device = 0;
    quint64 inode = 0;
    qint64 bytes = -1;
    qint64 modified_ns = 0;
    bool valid = false;
    bool diskless = false;
    bool regular = false;
};
