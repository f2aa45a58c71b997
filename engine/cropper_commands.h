#pragma once

#include <QColor>
#include <QImage>

#include "engine/histogram.h"

// The helpers of the crop job's image commands (cropper_commands.cpp) that
// are of use on their own.

// Colour of the first of the brightest pixels; black when none is above 0.
QColor brightest_color(const QImage& image);
// Histogram of the red ('r'), green ('g') or else blue channel.
Histogram channel_histogram(const QImage& image, char channel);
