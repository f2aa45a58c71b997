#pragma once

#include <opencv2/core.hpp>

// Finds faint light specks on dim ground where no star shines: a night sky
// without stars, a dark backdrop. Dust there is light against the ground
// (the dark dust of a print is still lighter than a night sky), and the
// grain, strongest in the dark, makes clumps that reach the same contrast
// and repeat. The other finders read such repeats as a field of points and
// leave every one of them; where the ground holds no strong point at all,
// they are grain, and the speck that stands above the grain is one of a
// kind.
//
// The ground must be dim over a wide neighbourhood and hold no light point
// several bars above its grain (a star field always holds some). There a
// candidate of a few pixels, at one of two scales (a single pixel, and the
// mean of a small square, against the mean of a ring), counts when it
// stands above its block's grain, is compact, the ground around it is quiet,
// it lies in no larger dark shape and is not painted already. Painting a
// clump of grain on such ground is invisible: the inpainting is as smooth
// as the night.
class StarlessSpeckFinder {
public:
    // Sets 1 in mask (picture's size, CV_8U) on the specks found; leaves the
    // other pixels as they are. picture is the smoothed grey scan, dark the
    // detector's wide contrast of dark shapes (CV_8U, in levels); faint is
    // the least contrast a mark reaches at the strength in use.
    static void find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& dark, int faint);
};
