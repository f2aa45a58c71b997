#include "engine/palemarktest.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "engine/neighbourhood.h"

namespace {

// The ring around the mark, past its soft edge: from ring_gap to ring_reach
// pixels away.
const int ring_gap = 2;
const int ring_reach = 6;
// Ground of at least this chroma (levels between the strongest and the
// weakest channel of its mean colour) is colourful: leaves, skin, blue sky.
// The night sky, grey sky and bark have less.
const double colourful = 30.0;
// Lit pieces of leaf keep at least the chroma of their ring (measured 1.02
// and up); pale dust over the ground keeps less of it.
const double kept_share = 0.95;

// The largest channel of a mean colour less its smallest.
double chroma(const cv::Scalar& c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

} // namespace

bool PaleMarkTest::takes_colour(const cv::Mat& labels, int label, const cv::Rect& box, const cv::Mat& colour)
{
    const cv::Rect wide = Neighbourhood::grown(box, ring_reach, labels);
    const cv::Mat own = labels(wide) == label;
    cv::Mat near, far;
    cv::dilate(own, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * ring_gap + 1, 2 * ring_gap + 1)));
    cv::dilate(own, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * ring_reach + 1, 2 * ring_reach + 1)));
    const cv::Mat ring = far & ~near;
    if (cv::countNonZero(ring) == 0)
        return false;
    const double ground = chroma(cv::mean(colour(wide), ring));
    return ground >= colourful && chroma(cv::mean(colour(wide), own)) < kept_share * ground;
}
