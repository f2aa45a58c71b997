#pragma once

#include <vector>

#include <opencv2/core.hpp>

// The surround of a mark, as the dust finders judge it: a box widened by a
// reach, and how much of a square neighbourhood the image holds (near its
// edge part of a mark's likes are missing, and counts of them shrink).
class Neighbourhood {
public:
    // A blob's ground: a window about its box, and in that window the blob
    // and its ring (the blob's soft edge left out).
    struct Ring {
        cv::Rect wide;
        cv::Mat own;
        cv::Mat ring;
    };

    // The box grown by reach on every side, within the image.
    static cv::Rect grown(const cv::Rect& box, int reach, const cv::Mat& image);
    // The share of the square of the given half side around (x, y) that
    // lies in an image of the given size: at least a quarter, at most all.
    static double seen_share(float x, float y, float half, cv::Size size);
    // The radius around (x, y) whose part inside an image of the given size
    // is as large as the whole neighbourhood of radius, at most twice that:
    // near the image's edge a mark is judged by as much of its field as one
    // inside it.
    static float seen_radius(float x, float y, float radius, cv::Size size);
    // Whether the ground between gap and reach of box is quiet in contrast
    // (CV_8S): at most share of its pixels reach level in either polarity.
    // With marks (CV_8U, contrast's size), the pixels within marks_reach of
    // its non-zero ones are no ground: marks found already and their halo.
    static bool quiet(const cv::Mat& contrast, const cv::Rect& box, int gap, int reach, float level, float share,
                      const cv::Mat& marks = cv::Mat(), int marks_reach = 0);
    // The ring of the blob of shape (CV_8U, box's size) at box, within the
    // image: the pixels two to four steps out of it, in its box grown by four.
    static Ring ring_of(const cv::Rect& box, const cv::Mat& shape, const cv::Mat& image);
    // The ring of the component label of labels (stats st), the pixels
    // between near and far steps out of it, in its box grown by far.
    static Ring ring_of(int label, const int* st, const cv::Mat& labels, int near, int far);

    // Whether the pixels from at on (eight-connected) for which beyond
    // holds reach the border of window, a box of the image: at, within
    // window, is the end of something longer than the window, not a mark
    // of its own.
    template <typename Beyond>
    static bool runs_out(const cv::Rect& window, cv::Point at, Beyond beyond)
    {
        cv::Mat1b seen(window.size(), uchar(0));
        std::vector<cv::Point> todo{at};
        seen(at - window.tl()) = 1;
        while (!todo.empty()) {
            const cv::Point p = todo.back();
            todo.pop_back();
            if (p.x == window.x || p.y == window.y || p.x == window.br().x - 1 || p.y == window.br().y - 1)
                return true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const cv::Point q(p.x + dx, p.y + dy);
                    uchar& seen_q = seen(q - window.tl());
                    if (!seen_q && beyond(q))
                        seen_q = 1, todo.push_back(q);
                }
        }
        return false;
    }
};
