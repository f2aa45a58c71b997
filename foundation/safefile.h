#pragma once

#include <QByteArray>
#include <QString>

namespace U {

// Writes bytes to a new sibling of target and renames it over target once
// every byte is on disk, so target is either its old self or the complete new
// file, never a truncated one; the sibling exists only during the write. The
// bytes are prepared by the caller (an encoded image, a session file), so
// nothing slow happens while the sibling exists. Refuses an empty target and
// a target that is source itself (the same file by canonical path). False on
// any failure, with target unchanged and no sibling left behind.
bool write_file_safely(const QString& target, const QByteArray& bytes,
                       const QString& source = QString());

// True when path names a regular file, also through symbolic links. Every
// reader asks first: opening a FIFO blocks until a writer comes, and a
// device or socket is no image.
bool is_regular_file(const QString& path);

// True when path and other name the same existing file, also through
// symbolic links or another spelling of the path.
bool same_file(const QString& path, const QString& other);

} // namespace U
