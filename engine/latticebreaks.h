#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Tells a speck from a dot of a printed screen by the screen's own copies of
// the place: the points whole repeats away along the screen's two axes, up
// to two repeats each way (24 copies). A dot agrees with nearly all of its
// copies, whatever its size or the tone's slope across a few repeats; a
// small speck covers one place and differs from nearly all of them.
//
// The copies fall between pixels: they are read with a cubic, since a
// linear read smears the dots' steep edges into differences as large as a
// faint speck.
class LatticeBreaks {
public:
    // The screen's repeat steps a and b (pixels); row is the stride, in
    // floats, of the padded picture the reads are made in.
    LatticeBreaks(cv::Point2d a, cv::Point2d b, int row);

    // The room around the picture the reads reach past its edge.
    static int reach(cv::Point2d a, cv::Point2d b);

    // How far the pixel at p lies below (dark) and above (light) its copies:
    // the difference that all but a few copies exceed, so that the copies
    // falling on another speck, a hair through it or the screen's edge stay
    // out. Breaks below floor are not needed: they come out as 0, and the
    // reads stop as soon as both are known to be.
    void breaks(const float* p, float floor, float& dark, float& light) const;

private:
    struct Read {
        int offset[16];
        float weight[16];
    };
    std::vector<Read> reads_;
};
