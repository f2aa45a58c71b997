#pragma once

#include <opencv2/core.hpp>

// The level statistics by which the dust finders set a bar per block of an
// 8-bit contrast: its median and its spread, from the median up to an upper
// percentile. Grain and texture raise the spread of their own block, so a
// bar of median plus spreads follows them.
class BlockSpread {
public:
    // The lowest level at or below which at least pixels of a histogram of
    // 256 levels lie; 255 when it holds fewer.
    static int level_holding(const int counts[256], int pixels);
    // The level at which the histogram reaches share of total, read between
    // whole levels as if each level's pixels spread evenly over it; 0 when
    // total is 0.
    static float level_between(const int counts[256], int total, double share);
    // The median and upper - median of every side x side block of image
    // (CV_8U), the blocks at the right and bottom edges as far as they go.
    static void of(const cv::Mat& image, int side, double share, cv::Mat1f& median, cv::Mat1f& spread);
    // The median of every side x side block of contrast (CV_8S) and its
    // grain: the smaller of the spreads from the median up to the share
    // percentile and down to the 1 - share one (marks and texture of one
    // polarity raise only their own side), at least 1. Every other pixel of
    // every other row is sampled, in a checkerboard.
    static void signed_of(const cv::Mat& contrast, int side, double share, cv::Mat1f& median, cv::Mat1f& grain);
    // The least level of each block's floor: share of its bar, rounded
    // up, at least 1.
    static cv::Mat1i floors_of(const cv::Mat1f& bars, float share);
};
