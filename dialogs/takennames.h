#pragma once

#include <QString>

#include "foundation/listedfiles.h"

// The names an export run may not hand out: the listed rows' sources, and
// the names already given to the run's other rows. Each is found by any
// spelling of its file (ListedFiles): a link, ".", "..", a doubled
// separator, another letter case where the volume ignores case; a name that
// reaches nothing on disk by its text. A name so held is numbered further,
// as repeated names are: " - 1", " - 2", ... before its extension.
class TakenNames {
public:
    TakenNames() = default;
    // sources: the sources of every listed row, each keyed by its row.
    // Over the original file a row's own source is its name; otherwise no
    // name may reach any listed source.
    TakenNames(const ListedFiles& sources, bool over_original);

    // name, numbered from k on (0: as it is, k: with " - k") until neither a
    // listed source nor another row's name holds it, and given to row.
    QString give(const QString& name, int row, int k = 0);

    // The listed sources, for the export writer's own check.
    const ListedFiles& sources() const { return listed; }

private:
    bool held(const QString& text, const FileIdentity& identity, int row) const;

    ListedFiles listed;
    ListedFiles given;
    bool own_source_allowed = false;
};
