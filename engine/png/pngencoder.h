#pragma once

#include <QByteArray>
#include <QImage>

// Encodes images as PNG files in memory, fast: the filtered rows are
// deflated in bands on the pool threads at once into the file's one zlib
// stream (BandDeflater), and libpng writes the file around them
// (PngWriter). The file holds what Qt's PNG writer puts in one: the same
// colour type and bit depth for each image format (PngLayout), the palette
// and its transparency, the colour profile (iCCP), the resolution (pHYs)
// and the image's texts (tEXt, zTXt or iTXt as Qt chooses them).
class PngEncoder {
public:
    // Whether encode takes the image; the others are left to Qt's writer.
    static bool takes(const QImage& image);
    // The PNG file of the image; empty when it is not taken or could not be
    // encoded. band_bytes: the size of the bands deflated at once, 0 for
    // BandDeflater's default; the file's pixels do not depend on it.
    static QByteArray encode(const QImage& image, qint64 band_bytes = 0);
};
