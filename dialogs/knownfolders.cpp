#include "dialogs/knownfolders.h"

namespace {

// The folder above a cleaned absolute path; empty above the root.
QString parent_of(const QString& path)
{
    const int cut = path.lastIndexOf('/');
    if (cut < 0 || path == "/")
        return QString();
    return cut == 0 ? QString("/") : path.left(cut);
}

} // namespace

bool KnownFolders::holds(const QString& folder, const QString& inner)
{
    // The folder as written: the system, not the text, decides where a ".."
    // after a link leads.
    const FileIdentity target = identity(folder);
    if (!target.is_valid())
        return false;
    for (QString at = FileIdentity::text_of(inner); !at.isEmpty(); at = parent_of(at))
        if (identity(at) == target)
            return true;
    return false;
}

FileIdentity KnownFolders::identity(const QString& path)
{
    auto known = identities.constFind(path);
    if (known != identities.constEnd())
        return known.value();
    const FileIdentity found = FileIdentity::of(path);
    identities.insert(path, found);
    return found;
}
