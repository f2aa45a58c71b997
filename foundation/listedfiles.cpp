#include "foundation/listedfiles.h"

void ListedFiles::add(const QString& path, int key)
{
    add(path, key, FileIdentity::text_of(path), FileIdentity::of(path));
}

void ListedFiles::add(const QString& path, int key, const QString& text,
                      const FileIdentity& identity)
{
    const int index = entries.size();
    entries.append(Entry{path, key});
    if (!by_text.contains(text))
        by_text.insert(text, index);
    if (identity.is_valid() && !by_file.contains(identity))
        by_file.insert(identity, index);
}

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
    return file != by_file.constEnd() ? &entries.at(file.value()) : nullptr;
}
