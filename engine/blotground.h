#pragma once

#include <opencv2/core.hpp>

// A light blot among dark line work (lashes on skin, twigs against the sky)
// has texture of its own polarity all around it: the ground showing between
// the lines stands out from a plain opening as much as any light shape. What
// tells the blot from that ground is its level: dust lies on top of the
// picture and is lighter than the lightest ground near it, while a patch of
// sky between branches or a lit leaf among leaves is no lighter than the
// rest of its kind close by.
class BlotGround {
public:
    // Whether the light blot (the pixels of labels equal to label, inside
    // box) is lighter than nearly all the picture around it by a good share
    // of its peak contrast. contrast is the blot's contrast to its
    // background, peak its highest value there, picture the smoothed grey.
    static bool lighter_than_ground(const cv::Mat& labels, int label, const cv::Rect& box, const cv::Mat& contrast,
                                    int peak, const cv::Mat& picture);
    // The window around the blot's box (within picture) where its ground is
    // read.
    static cv::Rect window(const cv::Rect& box, const cv::Mat& picture);
    // The same test with the ground read only where ground (CV_8U, the
    // window's size) is set: between the lines, without a larger light field
    // beyond them (the white of an eye beside its lashes).
    static bool lighter_than_ground(const cv::Mat& labels, int label, const cv::Rect& box, const cv::Mat& contrast,
                                    int peak, const cv::Mat& picture, const cv::Mat& ground);
};
