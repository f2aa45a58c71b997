#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace U {

// Writes bytes to a new sibling of target and renames it over target once
// every byte is on disk, so target is either its old self or the complete new
// file, never a truncated one; the sibling exists only during the write. The
// bytes are prepared by the caller (an encoded image, a session file), so
// nothing slow happens while the sibling exists. Refuses an empty target and
// a target that may be source itself (FileIdentity::may_be_same). False on
// any failure, with target unchanged and no sibling left behind.
bool write_file_safely(const QString& target, const QByteArray& bytes,
                       const QString& source = QString());

// Copies the regular file source to the first of names that nothing holds
// and returns that name. A name held by anything at all (a file, a folder, a
// symbolic link, even one that leads nowhere, a FIFO or a device) is passed
// over, so nothing is replaced and nothing is written through a link. The
// copy is made in a new sibling of the first name and appears under its name
// only once every byte is on disk. The source is read in pieces, never whole.
// Empty when source is no regular file, every name is held or the copy
// fails; nothing is left behind then.
QString copy_to_free_name(const QString& source, const QStringList& names);

// True when path names a regular file, also through symbolic links. Every
// reader asks first: opening a FIFO blocks until a writer comes, and a
// device or socket is no image.
bool is_regular_file(const QString& path);

} // namespace U
