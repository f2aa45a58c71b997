#pragma once

#include <opencv2/core.hpp>

// The 8-connected components of a sparse binary image, found from its runs
// of set pixels rather than pixel by pixel: what cv::connectedComponentsWithStats
// gives (labels CV_32S, stats CV_32S, centres CV_64F, label 0 the
// background), but in a fraction of its time when few pixels are set, as in
// the dust detector's candidates on a large scan. Labels are numbered in
// the raster order of each component's first pixel; that order may differ
// from OpenCV's, the components and their figures do not.
class RunComponents {
public:
    // Labels the non-zero pixels of binary (CV_8UC1); returns the number of
    // labels, the background's included.
    static int label(const cv::Mat& binary, cv::Mat& labels, cv::Mat& stats, cv::Mat& centres);
};
