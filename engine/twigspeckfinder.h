#pragma once

#include <opencv2/core.hpp>

class RunComponents;

// Dark specks lying on the line work: bare branches and twigs. A speck
// that touches a twig joins it in the line work's contrast, one shape of
// any size and form that no test of a speck's shape passes. Most specks
// on a twig are darker than its wood, though (the wood is as dark as
// a tree's bark all over it; dust is as dark as it comes, or fainter where
// it lies over the sky): the line work's pixels clearly darker than the
// wood around show the speck as a compact blob of its own. On a scan in
// colour a speck as dark as the wood shows by its grey, where the wood
// keeps a hue of its own (bark is brown). Over a twig's edge only the part
// on the wood shows so, a blob that follows the edge: a looser one, kept
// where the wood runs on beyond it (the twig under it) and it is grey.
class TwigSpeckFinder {
public:
    // Sets 1 in mask (CV_8U) on the dark specks found on the line work
    // (CV_8U, 1 on the dark line work and specks) that are not yet marked.
    // picture is the smoothed grey, plain the dark contrast the line work
    // was cut from, bars its bars per block of block_side pixels; colour
    // the scan in RGB888 or empty for grey scans; light the detector's
    // contrast of light marks.
    static void find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& line_work, const cv::Mat& plain,
                     const cv::Mat1f& bars, int block_side, const cv::Mat& colour, const cv::Mat& light,
                     RunComponents& components);
};
