#pragma once

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// How compact a blob is, as the speck finders judge it: a speck is a round
// soft disc or a few overlapping ones, a twig's fork or tip is long or
// V-shaped.
class BlobShape {
public:
    // How compact a speck's blob is at the least: least_area pixels, that
    // fill fill of its box and solid of its convex hull, at most elongation
    // times as long as wide.
    struct Limits {
        int least_area;
        double fill;
        double elongation;
        double solid;
    };

    // A speck-like blob of a finder's contrast: its pixels (shape, CV_8U,
    // non-zero on it) in its box, its centre, area and peak contrast, and its
    // mean contrast where the finder reads it.
    struct Blob {
        cv::Rect box;
        cv::Mat shape;
        cv::Point2f centre;
        int area;
        int peak;
        float mean = 0.0f;
    };

    // The ratio of the blob's length to its width, from its second moments
    // (a width of at least half a pixel); shape is CV_8U, non-zero on it.
    static double elongation(const cv::Mat& shape);
    // The same from the blob's moments, where they are at hand.
    static double elongation(const cv::Moments& moments);
    // Whether the blob fills at least share of its convex hull.
    static bool solid(const cv::Mat& shape, double share);
    // Whether the blob is within the limits; moments, where given, are the
    // shape's own (cv::moments of it as a binary image).
    static bool compact(const cv::Mat& shape, const Limits& limits);
    static bool compact(const cv::Mat& shape, const Limits& limits, const cv::Moments& moments);
    // Sets to 1 in mask the pixels of the blobs whose keep is non-zero.
    static void paint(cv::Mat& mask, const std::vector<Blob>& blobs, const std::vector<uchar>& keep);
};
