#pragma once

#include <QByteArray>

class QIODevice;

// The colour profile (iCCP) of a PNG file, read from the file itself. Qt's
// PNG reader leaves out every profile larger than libpng's default limit
// for a chunk (8 MB), though a scanner's or a printer's profile can be
// larger and the working copies keep it; this reader takes profiles up to
// its own limit.
class PngProfile {
public:
    // Profiles larger than this are left out: far above any profile in use
    // (a large printer profile holds some 20 MB of tables), small enough to
    // inflate beside the picture.
    static constexpr int largest_bytes = 64 * 1024 * 1024;

    // Reads the chunks of the PNG file on device from its start up to the
    // image data. profile: the inflated profile, empty when there is none
    // or it cannot be read. Answers false only when the file holds a
    // profile larger than largest_bytes.
    static bool read(QIODevice& device, QByteArray& profile);
};
