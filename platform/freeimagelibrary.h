#pragma once

#include <QString>

namespace Platform {

// Where the metadata processor's shared library is opened from: an absolute
// path, or a bare library name that the system loader looks up in its own
// library folders. Never a path relative to the current folder.
QString freeimage_library_path();

} // namespace Platform
