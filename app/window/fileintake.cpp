/*
 * Finds image files for the list and clears the workspace of the program's own files. Files come
 * from a folder tree, walked recursively with one shared set of visited folders, or from lines of
 * text that name existing paths. The clearing goes by file name alone: two patterns, for working
 * copies and for pasted images, decide what is deleted.
 */
#include "app/window/fileintake.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "foundation/utility.h"
#include "platform/guardedfile.h"

namespace {

void collect_files(QList<QFileInfo>& files, const QDir& folder, QSet<QString>& visited)
{
    const QString real = folder.canonicalPath();
    // The canonical path is empty for a folder that does not exist. Links to folders are followed
    // below, so a link inside "a" that leads back to "a" resolves to a path already visited and
    // ends here instead of recursing forever.
    if (real.isEmpty() || visited.contains(real))
        return;
    visited.insert(real);
    // The kernel's folders (a link to /proc/self, say) hold files that never
    // end or block their reader, and whole trees of links.
    if (GuardedFile::is_kernel_folder(real))
        return;

    const QFileInfoList entries =
        folder.entryInfoList(QStringList("*"), QDir::Files | QDir::NoSymLinks, QDir::Unsorted);
    // Without QDir::System the listing leaves out FIFOs, sockets and devices.
    files.append(entries);
    const QFileInfoList subfolders =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& subfolder : subfolders)
        collect_files(files, QDir(subfolder.absoluteFilePath()), visited);
}

void delete_matching(const QString& folder, bool (*is_own)(const QString&))
{
    const QDir dir(folder);
    // An empty path must stop here, since QDir takes it as the current folder and matching files
    // there would be deleted.
    if (folder.isEmpty() || !dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!entry.isDir() && is_own(entry.fileName()))
            QFile::remove(entry.absoluteFilePath());
    }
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
    // A copied file can keep an old modification time though it was created just now, so the later
    // of both times counts. File systems without a creation time give an invalid one, which is
    // passed over.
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
        // Existing folders pass as well, so the result can hold more than plain files.
        if (!path.isEmpty() && QFileInfo::exists(path))
            files.append(QFileInfo(path));
    }
    return files;
}

bool is_working_copy_name(const QString& name)
{
    // "\z" matches only at the very end, where "$" would also allow a trailing newline. "1f"
    // matches, "1f.png" and names of nine digits do not.
    static const QRegularExpression pattern("\\A[0-9A-Fa-f]{1,8}\\z");
    return pattern.match(name).hasMatch();
}

bool is_pasted_image_name(const QString& name)
{
    static const QRegularExpression pattern("\\Aclipboard_[0-9]{3,}\\.[0-9A-Za-z]+\\z");
    return pattern.match(name).hasMatch();
}

void clean_workspace(const QString& folder)
{
    // Without this return the second path below would become "/clipboard" at the root of the file
    // system.
    if (folder.isEmpty())
        return;
    delete_matching(folder, &is_working_copy_name);
    delete_matching(folder + "/clipboard", &is_pasted_image_name);
}
