#pragma once

#include <QStringList>

// The image types the file dialogs and the name filter offer, and the MIME
// types the desktop knows them by. The desktop entry's MimeType list is
// made from this table when the program is built, so the types a file
// manager opens with the program are the ones its dialogs name.
namespace ImageTypes {

struct Type {
    const char* extension;
    const char* mime_type;
};

// One row a line, as the build reads it.
inline constexpr Type offered[] = {
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
};

// "jpg" to "tiff", in the table's order.
QStringList extensions();
// Each MIME type once, in the table's order.
QStringList mime_types();

} // namespace ImageTypes
