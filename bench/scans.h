#pragma once

#include <QImage>
#include <QPolygonF>
#include <QRect>

// Deterministic synthetic flatbed scans at benchmark size. Every maker gives
// the same pixels on every run, so figures compare across runs.
namespace Scans {

constexpr int width = 8660;
constexpr int height = 5774;

// A textured photograph on a light (or dark) scanner bed.
QImage photo_on_bed(bool light_bed);
// A strip of three slide frames on a dark bed.
QImage slide_strip();
// A white page with lines of dark marks on a grey bed.
QImage document_page();
// A photo filling most of a light bed, turned by the given degrees.
QImage tilted_photo(double degrees);
// A photo with about count dust specks of 2 to 6 pixels; mask receives 255
// where a speck lies (dilated like the cleaner's inpainting mask).
QImage dusty_photo(int count, QImage* mask);

// Where the photo lies in photo_on_bed.
QRect photo_rect();

} // namespace Scans
