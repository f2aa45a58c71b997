#pragma once

#include <functional>

#include <opencv2/core.hpp>

// Dots of a few pixels on busy ground that stand out of every pixel around
// them: brighter (or darker) than each pixel of the borders of two squares
// about them, the nearer pair for a dot of a pixel or two, the farther for
// one of four or five. Between a dot and those rings lies its soft edge.
// Among leaves nearly every pixel fails at the first pixel looked at, so
// the rings are read pixel by pixel.
class RingDots {
public:
    // The farthest ring from a dot, in pixels.
    static const int farthest = 4;

    // The box of the scan that holds the blocks of ground (side pixels each,
    // non-zero in ground), widened by reach; empty without ground.
    static cv::Rect ground_box(const cv::Mat1b& ground, int side, const cv::Mat& rgb, int reach);
    // The luminance of an RGB image (CV_8UC3, red, green, blue), CV_8UC1.
    static cv::Mat luma_of(const cv::Mat& rgb);
    // Whether (x, y) of luma rises by at least rise above every pixel of
    // both rings of one of the pairs (light), or sinks that far below them.
    static bool stands_out(const cv::Mat& luma, int x, int y, int rise, bool light);
    // The pixels of luma, a box of the scan whose corner is origin, that
    // lie on the ground and stand out so: 1, else 0.
    static cv::Mat candidates(const cv::Mat& luma, const cv::Mat1b& ground, int side, cv::Point origin, int rise, bool light);

    // How the darkest (light: the brightest) pixel of a dot keeps the hue of
    // the ring of ground around it: its place in the box looked at, its
    // chroma (the colour less the grey of its luminance) and luminance, the
    // ring's luminance and chroma (in levels, and as a colour less its
    // grey), the share of the ring's chroma it keeps along the ring's hue
    // and the levels that stray from it. seen is false where the ring is
    // empty or has no chroma.
    struct Tone {
        bool seen = false;
        cv::Point at;
        cv::Vec3f dot{0, 0, 0};
        float dot_luma = 0;
        float ring_luma = 0;
        float chroma = 0;
        cv::Vec3f ring{0, 0, 0};
        float kept = 0;
        float stray = 0;
    };
    // The tone of the dot label of labels (stats st) against its ring
    // between ring_near and ring_far pixels; rgb and luma are the box looked
    // at.
    static Tone tone_of(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, const cv::Mat& luma, bool light,
                        int ring_near, int ring_far);

    // What a finder looks for: dots judged by rings up to ring_far pixels
    // around them, standing out by rise (light or dark), of at most
    // largest_area pixels and widest wide or high.
    struct Dots {
        int ring_far;
        int rise;
        bool light;
        int largest_area;
        int widest;
    };
    // Whether the dot label of labels (stats st) is dust; rgb and luma are
    // the box looked at.
    using Judge = std::function<bool(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, const cv::Mat& luma)>;
    // Marks in mask (CV_8U, rgb's size) the dots of the ground that stand
    // out so, are small enough and that judge takes for dust.
    static void mark(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, const Dots& dots, const Judge& judge);
};
