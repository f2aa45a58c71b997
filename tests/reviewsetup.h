#pragma once

#include <QFileInfo>
#include <QList>
#include <QStringList>

#include "dialogs/filterdialog.h"
#include "tests/fixtures/resetglobals.h"

// What the review and filter tests start from.

// The batch of files a road hands over, from their paths.
inline QList<QFileInfo> infos(const QStringList& paths)
{
    QList<QFileInfo> list;
    for (const QString& path : paths)
        list.append(QFileInfo(path));
    return list;
}

// For init(): the globals reset and the name patterns back at the image
// types with nothing excluded, as at a first start.
inline void reset_review()
{
    reset_globals();
    FilterDialog::includes = FilterDialog::default_includes();
    FilterDialog::excludes.clear();
}
