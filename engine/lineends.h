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
};
