#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// The free functions that change a QImage in place or write and read image
// files and resolutions.
namespace Xform {

// --- image files and resolution

// Writes image to path in the named format: TIFF (any name starting "tif")
// with the option general_tiffcompression, PNG at default quality, others at
// quality. True when the file was written.
bool write(const QImage& image, const QString& path, QString format, int quality);
// Writes a row's working copy: the path's suffix, if any, wins over format;
// workspace_format 0 keeps the format at quality 100, other values write PNG.
// The new file replaces the old one only once it is complete.
bool save(const QImage& image, const QString& path, QString format);
// Makes sure the folder of file exists.
bool make_path(const QString& file);
// Resolution in dots per metre from a JPEG's EXIF header; 0 x 0 when none.
QSize exif_dpm(const QString& path);
// dst takes the dots per metre of src.
void copy_dpi(QImage& dst, const QImage& src);
// Called with true before and false after a working-copy write on the GUI
// thread, so the program can show a wait cursor; the engine shows none itself.
using BusyHook = void (*)(bool busy);
void set_save_busy_hook(BusyHook hook);

// --- geometric transformations

// --- frame, caption and fill

// --- colour operations

} // namespace Xform
