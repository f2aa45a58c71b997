// Image files come from outside: whatever bytes a file holds, reading its
// EXIF resolution must give a resolution or none, and checking its EXIF
// structure an answer, never a crash or a huge read.
#include <cstdint>
#include <cstdlib>

#include "engine/xform.h"
#include "platform/exifheader.h"
#include "scratchfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = write_scratch_file("scan.jpg", data, size);
    if (path.isEmpty())
        return 0;
    const QSize dpm = Xform::exif_dpm(path);
    if (dpm.width() < 0 || dpm.height() < 0 || (dpm.width() == 0) != (dpm.height() == 0))
        std::abort();
    ExifHeader::is_well_formed(path);
    return 0;
}
