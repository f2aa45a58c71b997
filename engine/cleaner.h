#pragma once

#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QRect>

#include "engine/image.h"
#include "engine/touch.h"

// The dust remover: finds small spots that stand out from their surroundings
// and paints them out by inpainting, over a whole image, a rectangle of it, a
// click or a brush disc. Holds no data; the methods are static so a caller
// may equally create one on its stack.
class Cleaner {
public:
    // Cleans the whole image in place (by the options dust_strength,
    // dust_type and dust_outputmask). Grey scans (Grayscale8) stay grey; every
    // other format comes back as RGB888. Refused images (null, Format_Mono,
    // indexed with colours) and images under 4 pixels a side are left as they
    // are. False when memory ran out: the image then stays as it was.
    static bool process(QImage& image);
    // Cleans the pixels inside rect and reports the step. When memory runs
    // out the image stays as it was and the step is empty.
    static Touch process_sub(QImage& image, QRect rect);
    // Finds and paints out the spot under a click; with dust_type 3 the
    // automatic detector finds it, dark or light.
    static Touch auto_touch(QImage& image, QPoint point);
    // Paints out a disc of diameter size around a click.
    static Touch manual_touch(QImage& image, QPoint point, int size);
    // Writes the patch into the image at pos, row by row, cut at the image's
    // edges and in the image's own format (and palette): exact for a patch
    // taken from an image of that format, and working on indexed images,
    // which QPainter cannot paint on. A null image or patch is left alone.
    // False when memory runs out first: the image is then unchanged.
    static bool paste(QImage& image, const QImage& patch, QPoint pos);

    // The mask of the last cleaning with dust_outputmask 1 as RGB888 (black,
    // spots white); null when none is kept.
    static QImage get_mask();
    static void clear_mask();
    // Whether the kept mask marks a spot: a cleaning that found nothing
    // keeps a mask with nothing to show.
    static bool mask_has_spots();
    // Makes every pixel under the kept mask pure red (the image becomes RGB888
    // unless it has 32-bit pixels).
    static void draw_mask(QImage& image);

    // Guards last_mask only.
    static QMutex lock;
    // 0 or 255 per pixel, the size of the cleaned image; 0 x 0 when none.
    static Image last_mask;
};
