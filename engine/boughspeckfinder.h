#pragma once

#include <opencv2/core.hpp>

class RunComponents;

// Dark specks beside the picture's line work: bare branches, wires, thin
// edges. The detector's background first opens (or closes) the picture as widely
// as it then closes (or opens) it, and that fills the narrow gap between a
// speck and the twig beside it: the speck sinks into the background. A
// background that first opens only as widely as the grain keeps the gap,
// and shows the speck apart from the twigs.
//
// There a speck is a compact, solid blob of its own (the fork or tip of a
// twig is not solid), grey, of a level its surround does not continue, with
// few of its like nearby (leaves and the sky seen between twigs come in
// crowds). A speck a few pixels beside a twig may still join it through the
// twig's soft edge, but the sky between them is lighter than either: where
// the edges meet, or at a higher bar, it stands alone, a core no closing
// along a line can fill as it fills a twig's fork or crossing. Light specks are left to the detector:
// this background shows the stars of a night sky apart as well, and lets
// too many of them pass.
class BoughSpeckFinder {
public:
    // Sets 1 in mask (CV_8U, picture's size) on the dark specks found that
    // are not yet marked. picture is the smoothed grey, colour the scan in
    // RGB888 or empty for grey scans, light the detector's contrast of light
    // marks (CV_8U); faint is the faintest level a mark reaches at the
    // strength asked for.
    static void find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& light, int faint,
                     RunComponents& components);
};
