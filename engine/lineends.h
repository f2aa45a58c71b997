#pragma once

#include <opencv2/core.hpp>

// The free ends of a shape drawn in lines. A hair or a scratch, however it
// curls, has two; a comb of lashes on their lid or a twig with its shoots
// has one for every line that stops. The shape is thinned to its one-pixel
// middle line first; the short spurs its soft, ragged outline leaves on that
// line are no ends.
class LineEnds {
public:
    // How many ends the middle line of shape (CV_8U, non-zero inside) has
    // at the tip of a branch of at least least_branch pixels.
    static int count(const cv::Mat& shape, int least_branch);
    // The longest way along the middle line of shape, and the farthest any
    // end of a branch of at least least_branch pixels lies from that way
    // (both in steps along the line). A hair across a row of lashes runs on
    // through them, each lash a short leg; the lid's end stops where its
    // lashes, as long as it, leave it.
    struct Spine {
        int length = 0;
        int longest_leg = 0;
    };
    static Spine spine(const cv::Mat& shape, int least_branch);
};
