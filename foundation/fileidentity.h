#pragma once

#include <QHashFunctions>
#include <QString>
#include <QtGlobal>

// The file a path reaches on disk as the system knows it: its device and
// inode. Every spelling of one file reaches the same identity: a symbolic
// link, ".", "..", a doubled separator, and another letter case on a volume
// that ignores case.
class FileIdentity {
public:
    FileIdentity() = default;

    // Looks at the disk once, following links, without opening anything;
    // an invalid identity when the path reaches nothing.
    static FileIdentity of(const QString& path);
    // The cleaned absolute path with "/" separators: how a path compares
    // with another when it reaches nothing on disk. Letter case counts.
    static QString text_of(const QString& path);
    // Whether the two paths are one file: the same text, or the same file
    // on disk.
    static bool same(const QString& path, const QString& other);

    bool is_valid() const { return valid; }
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
    bool valid = false;
};
