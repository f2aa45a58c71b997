/*
 * Finds held paths through three hashes, by text, by file identity and by size and time, each
 * giving an index into entries. add appends to entries and identities in step and removes nothing,
 * so one index serves both and stays right; find falls to the next hash only when the last had no
 * answer.
 */
#include "foundation/listedfiles.h"

#include <algorithm>

void ListedFiles::add(const QString& path, int key)
{
    add(path, key, FileIdentity::text_of(path), FileIdentity::of(path));
}

void ListedFiles::add(const QString& path, int key, const QString& text,
                      const FileIdentity& identity)
{
    const int index = entries.size();
    entries.append(Entry{path, key});
    identities.append(identity);
    // A repeated text still gets an entry of its own, but look-ups go on answering the first.
    if (!by_text.contains(text))
        by_text.insert(text, index);
    if (identity.is_valid() && !by_file.contains(identity))
        by_file.insert(identity, index);
    if (identity.is_regular())
        by_stamp.insert(Stamp(identity.size(), identity.modified()), index);
}

// The pointer leads into entries: a later add may move them and leave it dangling.
const ListedFiles::Entry* ListedFiles::find(const QString& path) const
{
    if (path.isEmpty() || entries.isEmpty())
        return nullptr;
    return find(FileIdentity::text_of(path), FileIdentity::of(path));
}

const ListedFiles::Entry* ListedFiles::find(const QString& text, const FileIdentity& identity) const
{
    auto at = by_text.constFind(text);
    if (at != by_text.constEnd())
        return &entries.at(at.value());
    if (!identity.is_valid())
        return nullptr;
    auto file = by_file.constFind(identity);
    if (file != by_file.constEnd())
        return &entries.at(file.value());
    return find_alike(text, identity);
}

const ListedFiles::Entry* ListedFiles::find_alike(const QString& text,
                                                  const FileIdentity& identity) const
{
    if (!identity.is_regular())
        return nullptr;
    // QMultiHash gives the values of one key newest first, hence the sort by index.
    QList<int> candidates = by_stamp.values(Stamp(identity.size(), identity.modified()));
    // The first entry held, as the other look-ups answer.
    std::sort(candidates.begin(), candidates.end());
    for (int index : candidates) {
        if (FileIdentity::alike(text, identity, entries.at(index).path, identities.at(index)))
            return &entries.at(index);
    }
    return nullptr;
}
