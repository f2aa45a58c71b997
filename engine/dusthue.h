#pragma once

#include <opencv2/core.hpp>

// Dust is grey. Laid over a ground, opaque or not, it moves the ground's
// chroma straight toward grey, so a mark's mean colour stays on the path
// from its ground's chroma to none. How far it lies off that path tells a
// grey mark from the picture's own coloured shapes: leaves, petals, lights,
// the sky seen between twigs.
class DustHue {
public:
    // Levels of chroma the mark's mean colour lies off the path from the
    // ground's mean colour to grey; both in the same channel order.
    static float off_grey(const cv::Scalar& mark, const cv::Scalar& ground);
    // The chroma of a colour: the colour less the grey of its mean.
    static cv::Vec3f chroma(const cv::Vec3f& colour);
};
