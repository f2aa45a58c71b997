#pragma once

#include <vector>

#include <opencv2/core.hpp>

// The 8-connected components of a sparse binary image, found from its runs
// of set pixels rather than pixel by pixel: what cv::connectedComponentsWithStats
// gives (labels CV_32S, stats CV_32S, centres CV_64F, label 0 the
// background), but in a fraction of its time when few pixels are set, as in
// the dust detector's candidates on a large scan. Labels are numbered in
// the raster order of each component's first pixel; that order may differ
// from OpenCV's, the components and their figures do not.
//
// The runs stay at hand, so that work on the components' pixels need not
// visit the whole image, and so does the label image: labelling another
// image of the same size clears only the previous runs from it.
class RunComponents {
public:
    // Pixels [start, end) of row y, all of the given label.
    struct Run {
        int y;
        int start;
        int end;
        int label;
    };

    // Labels the non-zero pixels of binary (CV_8UC1); returns the number of
    // labels, the background's included.
    int label(const cv::Mat& binary, cv::Mat& stats, cv::Mat& centres);
    // The labels of the last image, its size, CV_32S.
    const cv::Mat& labels() const;
    // Its runs, in raster order.
    const std::vector<Run>& runs() const;
    // Sets 1 in mask (CV_8U, the image's size) on the runs whose label
    // keep holds non-zero.
    static void paint(cv::Mat& mask, const std::vector<Run>& runs, const std::vector<uchar>& keep);

private:
    void write_labels(int width, int height);

    cv::Mat label_image;
    std::vector<Run> all_runs;
};
