#pragma once

#include <opencv2/core.hpp>

class RunComponents;

// Light specks lying on the wood of branches and twigs. The detector's
// light background first closes the picture, and that fills the wood to
// the level of the sky around it: a translucent speck on a twig, lighter
// than the wood and darker than the sky, shows no contrast there. Against
// the wood itself (an opening, which keeps the twigs) it does, and so does
// the sky seen through a hole in the branches. What tells them apart is
// the colour: a grey layer over the wood moves the wood's colour toward
// grey, where a hole shows the sky's own.
class LitWoodFinder {
public:
    // Sets 1 in mask (CV_8U) on the light specks found on the wood that are
    // not yet marked. picture is the smoothed grey, colour the scan in
    // RGB888 (the finder needs it and does nothing on grey scans),
    // line_work (CV_8U) non-zero on the dark line work (the finder looks
    // only where there is some), faint the faintest level a mark reaches at
    // the strength asked for.
    static void find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& line_work, int faint,
                     RunComponents& components);
};
