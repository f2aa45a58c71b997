#pragma once

#include <QImage>
#include <QString>
#include <QVector>

// Several prints laid on one scan: where each lies, and each cut out straight.

// A print's outer rectangle (border included) in scan pixels: continuous
// coordinates, y down, the centre and the sides' lengths; the angle in
// degrees about the centre, positive counter-clockwise as displayed (the top
// edge rising to the right).
struct FoundPhoto {
    double cx, cy, width, height, angle;
};

// The prints on the scan in reading order (top to bottom, left to right
// within a row). mode "light" or "dark" says which bed the scan's outer band
// shows; "auto" (or anything else) tells it from the band. Empty when no
// print is found or the scan is null.
QVector<FoundPhoto> find_photos(const QImage& scan, const QString& mode);

// The print turned upright and cut to its outline, a pixel inside its outer
// edge so that no bed colour of the anti-aliased edge remains; the scan's
// format for grey and 32-bit scans, else RGB32. Null when the rectangle
// leaves no pixel or the memory runs out.
QImage cut_photo(const QImage& scan, const FoundPhoto& photo);
