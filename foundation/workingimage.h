#pragma once

#include <QString>

// The file a row's picture is read from: its working copy when a file is
// there (also through a symbolic link), else its source. Anything else at
// the working copy's path (a folder, a FIFO, a device) is none of the row's
// pictures. An empty working copy is none.
QString working_image(const QString& working_copy, const QString& source);
