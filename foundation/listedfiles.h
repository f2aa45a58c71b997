#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

#include "foundation/fileidentity.h"

// Paths of files, each with a number of the caller's (a row), found again by
// any spelling of the same file: a path that reaches a file on disk is found
// by that file (FileIdentity), every path by its cleaned absolute text. A
// path that reaches nothing is thus found by its text alone, and texts that
// differ only in letter case are different paths. As the device and inode
// need not tell files apart on every volume, a regular file is also found by
// a held one it may be (FileIdentity::alike), compared only with the held
// files of its size and time: a path found must never be written over. The
// disk is looked at once per
// path added and once per look-up, never again for the paths held but for
// the first bytes of one that agrees in size and time, so a list is as old
// as its making. A value type, cheap to copy; a copy may be read on another
// thread.
class ListedFiles {
public:
    struct Entry {
        QString path;
        int key = -1;
    };

    // Adds path with key; a path already held under another spelling keeps
    // its first entry.
    void add(const QString& path, int key = -1);
    // The same for a path already turned into its text and identity.
    void add(const QString& path, int key, const QString& text, const FileIdentity& identity);
    // The first entry that path reaches; null when none.
    const Entry* find(const QString& path) const;
    // The same for a path already turned into its text and identity.
    const Entry* find(const QString& text, const FileIdentity& identity) const;

    int size() const { return entries.size(); }
    bool is_empty() const { return entries.isEmpty(); }

private:
    using Stamp = QPair<qint64, qint64>;

    const Entry* find_alike(const QString& text, const FileIdentity& identity) const;

    QVector<Entry> entries;
    QVector<FileIdentity> identities;
    QHash<QString, int> by_text;
    QHash<FileIdentity, int> by_file;
    // The regular files held, by size and modification time.
    QMultiHash<Stamp, int> by_stamp;
};
