#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// The free functions that change a QImage in place or write and read image
// files and resolutions.
namespace Xform {

// --- image files and resolution

// --- geometric transformations

// --- frame, caption and fill

// --- colour operations

} // namespace Xform
