#pragma once

#include <opencv2/core.hpp>

// Filters over a square of 8-bit pixels, with the edge pixels repeated
// beyond the image (OpenCV's BORDER_REPLICATE), that give exactly what
// OpenCV's morphology and box filter give, several times faster: the square's
// minimum or maximum comes from windows doubled in width (so a 27-pixel side
// costs five comparisons a pixel and a direction, not 26), and every pass
// runs in bands of rows on the pool threads.
class SquareFilter {
public:
    // The minimum (erosion) or maximum (dilation) of src over the square of
    // side 2 reach + 1 around each pixel. dst may not be src.
    static void erode(const cv::Mat& src, cv::Mat& dst, int reach);
    static void dilate(const cv::Mat& src, cv::Mat& dst, int reach);
    // The dilation of the erosion (opening) and the erosion of the dilation
    // (closing); between holds the first pass. dst may be src.
    static void open(const cv::Mat& src, cv::Mat& dst, cv::Mat& between, int reach);
    static void close(const cv::Mat& src, cv::Mat& dst, cv::Mat& between, int reach);
    // The mean over the square of the given odd side of from - what (cut at
    // 0), rounded as cv::blur rounds: the subtraction and the smoothing in
    // one pass. dst may not be from or what.
    static void mean_of_difference(const cv::Mat& from, const cv::Mat& what, cv::Mat& dst, int side);
};
