#pragma once

#include <opencv2/core.hpp>

// The profile of a small mark in the grey scan, read around its peak. A
// star is a point spread by the optics: brightest at its centre, falling
// smoothly, a Gaussian to the eye. A speck is a flat-topped disc whose edge
// the same optics soften by a pixel or so: its plateau is wide. Both models
// are fitted to the pixels around the peak (over the ring's median); the
// better fit of the disc, against the ring's noise, tells the speck.
class FlatProfile {
public:
    struct Fit {
        // False where the window leaves the image or nothing stands out.
        bool valid = false;
        // The Gaussian's spread and the disc's radius, in pixels.
        float spread = 0;
        float radius = 0;
        // The disc's height over the ring, in levels.
        float height = 0;
        // The residual sums of squares of the point's and the disc's fits.
        double point_error = 0;
        double disc_error = 0;
        // The spread of the ring's pixels.
        float noise = 0;
        // The ratio of the mark's long to its short axis, from the second
        // moments of its light (of its darkness, for a dark mark).
        float elongation = 1;
    };

    // The fit of the mark whose peak lies within two pixels of near, in grey
    // (CV_8U); dark for a mark darker than its ground.
    static Fit of(const cv::Mat& grey, cv::Point2f near, bool dark);
    // Whether the disc fits the mark better than the point by far more
    // than the noise explains, and by a share of the point's own error: a
    // plateau no star of the optics has.
    static bool disc_like(const Fit& fit);
};
