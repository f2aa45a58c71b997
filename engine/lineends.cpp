#include "engine/lineends.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// The eight neighbours in turn around a pixel, from the one above.
const int around_x[8] = {0, 1, 1, 1, 0, -1, -1, -1};
const int around_y[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

int neighbours(const cv::Mat& m, int x, int y)
{
    int n = 0;
    for (int k = 0; k < 8; ++k)
        n += m.at<uchar>(y + around_y[k], x + around_x[k]);
    return n;
}

// Whether (x, y) of the middle line ends there: one neighbour, or two that
// touch each other (the corner of a step).
bool is_end(const cv::Mat& m, int x, int y)
{
    int first = -1;
    int count = 0;
    for (int k = 0; k < 8; ++k)
        if (m.at<uchar>(y + around_y[k], x + around_x[k])) {
            first = first < 0 ? k : first;
            ++count;
        }
    if (count == 2 && first == 0 && m.at<uchar>(y + around_y[7], x + around_x[7]))
        return true;
    return count == 1 || (count == 2 && m.at<uchar>(y + around_y[first + 1], x + around_x[first + 1]));
}

// One half step of a two-pass thinning that keeps lines of every slant:
// the border pixels it may remove without breaking the line or shortening
// its ends. Whether any went.
bool thin_step(cv::Mat& m, bool first)
{
    std::vector<cv::Point> gone;
    for (int y = 1; y < m.rows - 1; ++y)
        for (int x = 1; x < m.cols - 1; ++x) {
            if (!m.at<uchar>(y, x))
                continue;
            bool p[8];
            for (int k = 0; k < 8; ++k)
                p[k] = m.at<uchar>(y + around_y[k], x + around_x[k]) != 0;
            const int bridges = int(!p[0] && (p[1] || p[2])) + int(!p[2] && (p[3] || p[4])) + int(!p[4] && (p[5] || p[6]))
                                + int(!p[6] && (p[7] || p[0]));
            const int pairs = std::min(int(p[7] || p[0]) + int(p[1] || p[2]) + int(p[3] || p[4]) + int(p[5] || p[6]),
                                       int(p[0] || p[1]) + int(p[2] || p[3]) + int(p[4] || p[5]) + int(p[6] || p[7]));
            const bool side = first ? ((p[4] || p[5] || !p[7]) && p[6]) : ((p[0] || p[1] || !p[3]) && p[2]);
            if (bridges == 1 && pairs >= 2 && pairs <= 3 && !side)
                gone.push_back(cv::Point(x, y));
        }
    for (const cv::Point& g : gone)
        m.at<uchar>(g) = 0;
    return !gone.empty();
}

// The length of the branch from end (x, y) to the first fork or to its
// other end, at most enough; seen (all 0) marks the way and is cleared again.
int branch_length(const cv::Mat& line, cv::Mat& seen, int x, int y, int enough)
{
    std::vector<cv::Point> way{cv::Point(x, y)};
    seen.at<uchar>(y, x) = 1;
    while (int(way.size()) <= enough) {
        const cv::Point at = way.back();
        if (way.size() > 1 && neighbours(line, at.x, at.y) > 2)
            break;
        int k = 0;
        while (k < 8 && !(line.at<uchar>(at.y + around_y[k], at.x + around_x[k]) && !seen.at<uchar>(at.y + around_y[k], at.x + around_x[k])))
            ++k;
        if (k == 8)
            break;
        way.push_back(cv::Point(at.x + around_x[k], at.y + around_y[k]));
        seen.at<uchar>(way.back()) = 1;
    }
    for (const cv::Point& p : way)
        seen.at<uchar>(p) = 0;
    return int(way.size()) - 1;
}

// The middle line of shape, one pixel wide, 1 on it, with a border of 0.
cv::Mat middle_line(const cv::Mat& shape)
{
    cv::Mat line;
    cv::copyMakeBorder(shape != 0, line, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    line /= 255;
    while (thin_step(line, true) | thin_step(line, false)) {
    }
    return line;
}

// Steps along line from the pixels of from to every pixel of line (-1 where
// none reaches); the last pixel reached in far, the way back in back.
cv::Mat1i steps_from(const cv::Mat& line, const std::vector<cv::Point>& from, cv::Point& far, cv::Mat1i& back)
{
    cv::Mat1i steps(line.size(), -1);
    back = cv::Mat1i(line.size(), -1);
    std::vector<cv::Point> queue(from);
    for (const cv::Point& p : from)
        steps(p) = 0;
    far = from.empty() ? cv::Point(0, 0) : from.front();
    for (size_t i = 0; i < queue.size(); ++i) {
        const cv::Point at = queue[i];
        far = at;
        for (int k = 0; k < 8; ++k) {
            const cv::Point next(at.x + around_x[k], at.y + around_y[k]);
            if (line.at<uchar>(next) && steps(next) < 0) {
                steps(next) = steps(at) + 1;
                back(next) = at.y * line.cols + at.x;
                queue.push_back(next);
            }
        }
    }
    return steps;
}

} // namespace

LineEnds::Spine LineEnds::spine(const cv::Mat& shape, int least_branch)
{
    const cv::Mat line = middle_line(shape);
    std::vector<cv::Point> start;
    for (int y = 1; y < line.rows - 1 && start.empty(); ++y)
        for (int x = 1; x < line.cols - 1 && start.empty(); ++x)
            if (line.at<uchar>(y, x))
                start.push_back(cv::Point(x, y));
    Spine s;
    if (start.empty())
        return s;
    // The farthest pixel from any is one end of the longest way, the
    // farthest from that its other end (exact on a tree of lines).
    cv::Point a, b;
    cv::Mat1i back;
    steps_from(line, start, a, back);
    const cv::Mat1i from_a = steps_from(line, {a}, b, back);
    s.length = from_a(b);
    std::vector<cv::Point> way{b};
    while (back(way.back()) >= 0)
        way.push_back(cv::Point(back(way.back()) % line.cols, back(way.back()) / line.cols));
    cv::Point last;
    const cv::Mat1i off_way = steps_from(line, way, last, back);
    cv::Mat seen(line.size(), CV_8U, cv::Scalar(0));
    for (int y = 1; y < line.rows - 1; ++y)
        for (int x = 1; x < line.cols - 1; ++x)
            if (line.at<uchar>(y, x) && is_end(line, x, y) && off_way(y, x) > 0
                && branch_length(line, seen, x, y, least_branch) >= least_branch)
                s.longest_leg = std::max(s.longest_leg, off_way(y, x));
    return s;
}

int LineEnds::count(const cv::Mat& shape, int least_branch)
{
    const cv::Mat line = middle_line(shape);
    cv::Mat seen(line.size(), CV_8U, cv::Scalar(0));
    int ends = 0;
    for (int y = 1; y < line.rows - 1; ++y)
        for (int x = 1; x < line.cols - 1; ++x)
            if (line.at<uchar>(y, x) && is_end(line, x, y)
                && branch_length(line, seen, x, y, least_branch) >= least_branch)
                ++ends;
    return ends;
}
