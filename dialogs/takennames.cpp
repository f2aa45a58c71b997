/*
 * Finds a free file name for an export row by trying numbered candidates one after another. Each
 * candidate is tested against the listed sources and then against the names given so far, and the
 * one granted is recorded so that later calls see it.
 */
#include "dialogs/takennames.h"

#include "dialogs/exportnaming.h"

TakenNames::TakenNames(const ListedFiles& sources, bool over_original)
    : listed(sources), own_source_allowed(over_original)
{
}

QString TakenNames::give(const QString& name, int row, int k)
{
    QString unique = k > 0 ? ExportNaming::numbered(name, k) : name;
    for (;;) {
        // One look at the disk per name tried serves both lists.
        const QString text = FileIdentity::text_of(unique);
        const FileIdentity identity = FileIdentity::of(unique);
        if (!held(text, identity, row)) {
            given.add(unique, row, text, identity);
            return unique;
        }
        // Numbers the original name again, not the last try: "a - 1" is followed by "a - 2", not
        // "a - 1 - 2".
        unique = ExportNaming::numbered(name, ++k);
    }
}

bool TakenNames::held(const QString& text, const FileIdentity& identity, int row) const
{
    const ListedFiles::Entry* source = listed.find(text, identity);
    if (source != nullptr && !(own_source_allowed && source->key == row))
        return true;
    const ListedFiles::Entry* other = given.find(text, identity);
    // A row's own earlier entry does not block it, so it can get the same name again.
    return other != nullptr && other->key != row;
}
