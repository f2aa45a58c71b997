#pragma once

#include <algorithm>

#include <opencv2/core.hpp>

// What the leaves of busy, colourful ground (foliage) are like around a
// candidate mark: their ratio of chroma to luminance and their luminance
// over each block's window, and the ring of ground just around the mark.
// A grey layer over a leaf lowers that ratio, lit or shaded pieces of leaf
// keep it: the finders of translucent specks on leaves judge by it.
class LeafRing {
public:
    // The leaves around every ground block: the mean ratio of chroma to
    // luminance, the mean luminance and the mean chroma (the colour less
    // the grey of its luminance) over the ground blocks of its 3 x 3 window
    // (0 off the ground).
    struct Leaves {
        cv::Mat1f ratio;
        cv::Mat1f luma;
        cv::Mat3f chroma;
    };
    // rgb is CV_8UC3 in red, green, blue order; ground holds, for every
    // block of side pixels, whether it is busy, colourful ground (non-zero).
    static Leaves leaves_of(const cv::Mat& rgb, const cv::Mat1b& ground, int side);

    // A candidate (label in labels, stats st) against the ring of ground
    // between ring_near and ring_far pixels around it: whether the ring has
    // one hue, the share of the ring's chroma the mark keeps along that
    // hue, what strays from it (a share of the ring's chroma), its step in
    // luminance, the share of the ring's ratio of chroma to luminance it
    // keeps, the two ratios, the ring's luminance and its chroma.
    struct Look {
        bool one_hue = false;
        float kept = 0;
        float stray = 0;
        float step = 0;
        float ratio = 0;
        float mark_ratio = 0;
        float ring_ratio = 0;
        float ring_luma = 0;
        cv::Vec3f ring_chroma{0, 0, 0};
    };
    static Look look_at(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb);

    // The chroma of a pixel: its largest channel less its smallest.
    static int chroma_at(const uchar* p)
    {
        return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    }
};
