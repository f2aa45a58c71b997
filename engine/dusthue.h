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
    // The chroma of a colour against its luminance (set in luma): the
    // colour less the grey of the same luminance.
    static cv::Vec3f chroma_off_luma(const cv::Scalar& c, float& luma);
    // A colour's ratio of chroma (its widest channel spread) to luminance:
    // a grey layer lowers it, a lit piece of the same ground keeps it.
    static float chroma_ratio(const cv::Scalar& c);
    // Whether the pixels of rgb (CV_8UC3) under ring (CV_8UC1, same size)
    // share the hue of mean, a chroma against luminance: at most
    // opposed_share of them have a chroma opposed to it. On an edge between
    // two grounds the mix along the edge looks grey, but its ring holds both.
    static bool one_hue(const cv::Mat& rgb, const cv::Mat& ring, const cv::Vec3f& mean, double opposed_share);
    // The luminance of an 8-bit pixel in whole levels, cheap enough for
    // every pixel of a scan.
    static int luma_at(const uchar* p)
    {
        return (77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8;
    }
};
