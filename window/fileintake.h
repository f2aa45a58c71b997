#pragma once

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>

// The file-system side of the file intake: walking folders, reading pasted
// path lists and the time test of the external source folder. No widgets.

// Appends every plain, non-hidden file under folder (no symbolic links to
// files, no FIFOs, sockets or devices), a folder's own files before those of
// its subfolders, depth first, in the order the file system lists them.
// Linked folders are followed, each real folder once, so a loop of links
// ends; folders of the kernel's file systems (proc, sysfs...) are not
// entered.
void collect_files(QList<QFileInfo>& files, const QDir& folder);

// True when the later of the file's modification and creation time, written
// "yyyyMMddHHmmss", sorts after threshold: the file is newer.
bool older(const QFileInfo& file, const QString& threshold);

// The existing files and folders named in a pasted text, one per line: line
// ends of any platform, repeated lines once, surrounding blanks trimmed.
QList<QFileInfo> files_from_text(const QString& text);
