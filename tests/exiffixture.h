#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// The EXIF tags a test JPEG carries in its first directory; 0 or empty
// leaves a tag out.
struct ExifFields {
    int orientation = 0;
    int x_resolution = 0; // over 1
    int y_resolution = 0; // over 1
    int resolution_unit = 0;
    QString description;
};

// Writes image as a JPEG with an EXIF block made by libexif right after the
// start-of-image marker.
bool write_jpeg_with_exif(const QImage& image, const QString& path, const ExifFields& fields,
                          int quality = 95);

// A tag of the first EXIF directory of a JPEG as libexif renders it; empty
// when the file has no such tag.
QString exif_text(const QString& path, int tag);
