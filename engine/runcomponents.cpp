#include "engine/runcomponents.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// A run of set pixels [start, end) of one row.
struct Run {
    int start;
    int end;
};

// Rows a band of the pool reads or writes at once.
const int band_rows = 64;

// The runs of set pixels of a row, appended; eight pixels at a time where
// they are all clear.
void runs_of_row(const uchar* row, int width, std::vector<Run>& runs)
{
    int x = 0;
    while (x < width) {
        while (x + 8 <= width) {
            std::uint64_t eight;
            std::memcpy(&eight, row + x, 8);
            if (eight)
                break;
            x += 8;
        }
        while (x < width && !row[x])
            ++x;
        if (x >= width)
            break;
        const int start = x;
        while (x < width && row[x])
            ++x;
        runs.push_back({start, x});
    }
}

int root_of(std::vector<int>& parent, int i)
{
    int r = i;
    while (parent[size_t(r)] != r)
        r = parent[size_t(r)];
    while (parent[size_t(i)] != r) {
        const int next = parent[size_t(i)];
        parent[size_t(i)] = r;
        i = next;
    }
    return r;
}

// The smaller root stays: a set's root is its first run in raster order.
void join(std::vector<int>& parent, int a, int b)
{
    a = root_of(parent, a);
    b = root_of(parent, b);
    if (a < b)
        parent[size_t(b)] = a;
    else if (b < a)
        parent[size_t(a)] = b;
}

struct Figures {
    int left = std::numeric_limits<int>::max();
    int top = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min();
    int bottom = std::numeric_limits<int>::min();
    std::int64_t area = 0;
    std::uint64_t sum_x = 0;
    std::uint64_t sum_y = 0;

    void add(int y, int start, int end)
    {
        left = std::min(left, start);
        right = std::max(right, end - 1);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        const std::int64_t n = end - start;
        area += n;
        sum_x += std::uint64_t(std::int64_t(start + end - 1) * n / 2);
        sum_y += std::uint64_t(std::int64_t(y) * n);
    }
};

// The background's figures: every pixel of the image but the runs'.
Figures background_figures(const std::vector<Run>& runs, const std::vector<int>& first, int width, int height,
                           const std::vector<Figures>& parts)
{
    Figures b;
    for (int y = 0; y < height; ++y) {
        const int r1 = first[size_t(y)];
        const int r2 = first[size_t(y) + 1];
        const bool full = r2 - r1 == 1 && runs[size_t(r1)].start == 0 && runs[size_t(r1)].end == width;
        if (full)
            continue;
        const int left = r1 < r2 && runs[size_t(r1)].start == 0 ? runs[size_t(r1)].end : 0;
        const int right = r1 < r2 && runs[size_t(r2) - 1].end == width ? runs[size_t(r2) - 1].start - 1 : width - 1;
        b.left = std::min(b.left, left);
        b.right = std::max(b.right, right);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
    }
    std::int64_t area = std::int64_t(width) * height;
    std::uint64_t sum_x = std::uint64_t(std::int64_t(width) * (width - 1) / 2) * std::uint64_t(height);
    std::uint64_t sum_y = std::uint64_t(std::int64_t(height) * (height - 1) / 2) * std::uint64_t(width);
    for (size_t i = 1; i < parts.size(); ++i) {
        area -= parts[i].area;
        sum_x -= parts[i].sum_x;
        sum_y -= parts[i].sum_y;
    }
    b.area = area;
    b.sum_x = sum_x;
    b.sum_y = sum_y;
    return b;
}

// One row of the stats and centres in OpenCV's layout.
void write_figures(const Figures& f, int* st, double* centre)
{
    st[cv::CC_STAT_LEFT] = f.left;
    st[cv::CC_STAT_TOP] = f.top;
    st[cv::CC_STAT_WIDTH] = f.right - f.left + 1;
    st[cv::CC_STAT_HEIGHT] = f.bottom - f.top + 1;
    st[cv::CC_STAT_AREA] = int(f.area);
    centre[0] = double(f.sum_x) / double(f.area);
    centre[1] = double(f.sum_y) / double(f.area);
}

} // namespace

int RunComponents::label(const cv::Mat& binary, cv::Mat& labels, cv::Mat& stats, cv::Mat& centres)
{
    CV_Assert(binary.type() == CV_8UC1);
    const int width = binary.cols;
    const int height = binary.rows;
    const int bands = (height + band_rows - 1) / band_rows;

    // The runs of every band, then in one list in raster order with the
    // index of each row's first run.
    std::vector<std::vector<Run>> band_runs(static_cast<size_t>(bands));
    std::vector<std::vector<int>> band_first(static_cast<size_t>(bands));
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band) {
            std::vector<Run>& runs = band_runs[size_t(band)];
            std::vector<int>& first = band_first[size_t(band)];
            for (int y = band * band_rows; y < std::min(height, (band + 1) * band_rows); ++y) {
                first.push_back(int(runs.size()));
                runs_of_row(binary.ptr<uchar>(y), width, runs);
            }
        }
    });
    std::vector<Run> runs;
    std::vector<int> first;
    first.reserve(size_t(height) + 1);
    for (int band = 0; band < bands; ++band) {
        const int offset = int(runs.size());
        for (int f : band_first[size_t(band)])
            first.push_back(f + offset);
        runs.insert(runs.end(), band_runs[size_t(band)].begin(), band_runs[size_t(band)].end());
    }
    first.push_back(int(runs.size()));

    // Runs of neighbouring rows that touch, diagonals included, join.
    std::vector<int> parent(runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
        parent[i] = int(i);
    for (int y = 1; y < height; ++y) {
        int a = first[size_t(y) - 1];
        const int a_end = first[size_t(y)];
        int b = first[size_t(y)];
        const int b_end = first[size_t(y) + 1];
        while (a < a_end && b < b_end) {
            const Run& up = runs[size_t(a)];
            const Run& down = runs[size_t(b)];
            if (up.start <= down.end && down.start <= up.end)
                join(parent, a, b);
            if (up.end < down.end)
                ++a;
            else
                ++b;
        }
    }

    // Labels in the order of each component's first run, and its figures.
    std::vector<int> run_label(runs.size());
    std::vector<Figures> parts(1);
    for (int y = 0; y < height; ++y)
        for (int i = first[size_t(y)]; i < first[size_t(y) + 1]; ++i) {
            const int root = root_of(parent, i);
            if (root == i) {
                run_label[size_t(i)] = int(parts.size());
                parts.emplace_back();
            } else {
                run_label[size_t(i)] = run_label[size_t(root)];
            }
            parts[size_t(run_label[size_t(i)])].add(y, runs[size_t(i)].start, runs[size_t(i)].end);
        }

    const int count = int(parts.size());
    stats.create(count, 5, CV_32S);
    centres.create(count, 2, CV_64F);
    write_figures(background_figures(runs, first, width, height, parts), stats.ptr<int>(0), centres.ptr<double>(0));
    for (int l = 1; l < count; ++l)
        write_figures(parts[size_t(l)], stats.ptr<int>(l), centres.ptr<double>(l));

    labels.create(binary.size(), CV_32S);
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int y = range.start * band_rows; y < std::min(height, range.end * band_rows); ++y) {
            int* l = labels.ptr<int>(y);
            std::memset(l, 0, size_t(width) * sizeof(int));
            for (int i = first[size_t(y)]; i < first[size_t(y) + 1]; ++i)
                std::fill(l + runs[size_t(i)].start, l + runs[size_t(i)].end, run_label[size_t(i)]);
        }
    });
    return count;
}
