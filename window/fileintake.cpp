/*
 * Turns folders and pasted text into file entries, and compares a file's time with a stamp. The
 * folder walk recurses with one shared set of visited real paths, made anew for each outer call.
 */
#include "window/fileintake.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include "foundation/utility.h"
#include "platform/guardedfile.h"

namespace {

void collect_files(QList<QFileInfo>& files, const QDir& folder, QSet<QString>& visited)
{
    const QString real = folder.canonicalPath();
    if (real.isEmpty() || visited.contains(real))
        return;
    // Entered before the recursion, so a link back to this folder or to one above it is found here
    // and ends.
    visited.insert(real);
    // The kernel's folders (a link to /proc/self, say) hold files that never
    // end or block their reader, and whole trees of links.
    if (GuardedFile::is_kernel_folder(real))
        return;

    const QFileInfoList entries =
        folder.entryInfoList(QStringList("*"), QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    // Without QDir::System the listing leaves out FIFOs, sockets and devices.
    files.append(entries);
    // Without NoDotAndDotDot the walk would climb through ".." into the parent folder and out of
    // the tree it was given.
    const QFileInfoList subfolders =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& subfolder : subfolders)
        collect_files(files, QDir(subfolder.absoluteFilePath()), visited);
}

} // namespace

void collect_files(QList<QFileInfo>& files, const QDir& folder)
{
    QSet<QString> visited;
    collect_files(files, folder, visited);
}

bool older(const QFileInfo& file, const QString& threshold)
{
    QDateTime latest = file.lastModified();
    const QDateTime born = file.birthTime();
    // A copy can keep an old modification time: modified in 2020 but created on 5 March 2024, it
    // counts as 2024 and passes a threshold of 20240301000000.
    if (born.isValid() && born > latest)
        latest = born;
    return time_stamp(latest) > threshold;
}

QList<QFileInfo> files_from_text(const QString& text)
{
    QString plain = text;
    plain.remove('\r');
    QStringList lines = plain.split('\n');
    lines.removeDuplicates();
    QList<QFileInfo> files;
    for (const QString& line : qAsConst(lines)) {
        const QString path = line.trimmed();
        if (!path.isEmpty() && QFileInfo::exists(path))
            files.append(QFileInfo(path));
    }
    return files;
}
