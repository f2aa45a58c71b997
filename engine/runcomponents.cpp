/*
 * Labels connected regions by scanning the pixels into runs once, in parallel, and working on the
 * runs from then on. A union-find over run indices joins those that touch in adjacent rows; each
 * root then gets a label while its box, area and coordinate sums add up. The background's figures
 * come last, as the whole image's less the components'. The run list and the label image carry
 * over between calls: the old runs tell which pixels to zero, so they must be used before the new
 * scan replaces them.
 */
#include "engine/runcomponents.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/largeimages.h"

namespace {

using Run = RunComponents::Run;

// Rows a band of the pool reads or writes at once.
const int band_rows = 64;

// The runs of set pixels of a row, appended; eight pixels at a time where
// they are all clear.
void runs_of_row(const uchar* row, int y, int width, std::vector<Run>& runs)
{
    int x = 0;
    while (x < width) {
        while (x + 8 <= width) {
            std::uint64_t eight;
            // Copying the bytes avoids an unaligned read; the value is only tested for zero, so
            // byte order does not matter.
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
        // The end is exclusive, and a clear pixel or the row's end always follows, which the
        // background's box relies on. Label 0 holds the place until the components are numbered.
        runs.push_back({y, start, x, 0});
    }
}

int root_of(std::vector<int>& parent, int i)
{
    int r = i;
    while (parent[size_t(r)] != r)
        r = parent[size_t(r)];
    // Points every run on the path straight at the root, so that later lookups are short.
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

// Box, area and coordinate sums of one component; the box's limits are inclusive and start
// inverted, so that the first run sets all four.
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
        // The sum of the columns start to end - 1: a run [3, 6) gives 8 * 3 / 2 = 12 = 3 + 4 + 5.
        // One of the two factors is always even, so the halving is exact.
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
        // Only a run touching the row's edge can move the background's limit inwards: at width 10,
        // runs [0, 3) and [8, 10) leave 3 to 7.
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
    // Entry 0 is the background's own empty place, so the components start at 1.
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

int RunComponents::label(const cv::Mat& binary, cv::Mat& stats, cv::Mat& centres)
{
    CV_Assert(binary.type() == CV_8UC1);
    const int width = binary.cols;
    const int height = binary.rows;
    // Rounded up, so that a last partial band counts: 130 rows make 3 bands.
    const int bands = (height + band_rows - 1) / band_rows;
    if (label_image.size() == binary.size())
        for (const Run& run : all_runs)
            std::fill(label_image.ptr<int>(run.y) + run.start, label_image.ptr<int>(run.y) + run.end, 0);
    else
        label_image.release();

    // The runs of every band, then in one list in raster order with the
    // index of each row's first run.
    std::vector<std::vector<Run>> band_runs(static_cast<size_t>(bands));
    // Each band fills its own list, so the threads need no lock; appending the lists in band order
    // keeps raster order.
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        for (int band = range.start; band < range.end; ++band)
            for (int y = band * band_rows; y < std::min(height, (band + 1) * band_rows); ++y)
                runs_of_row(binary.ptr<uchar>(y), y, width, band_runs[size_t(band)]);
    });
    std::vector<Run>& runs = all_runs;
    runs.clear();
    for (const std::vector<Run>& band : band_runs)
        runs.insert(runs.end(), band.begin(), band.end());
    std::vector<int> first(size_t(height) + 1, 0);
    // Counts go in one place late, so that the running sum turns them into starts: rows with 2, 0
    // and 1 runs give 0, 2, 2, 3, and row y owns the runs from first[y] up to first[y + 1].
    for (const Run& run : runs)
        ++first[size_t(run.y) + 1];
    for (int y = 0; y < height; ++y)
        first[size_t(y) + 1] += first[size_t(y)];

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
            // With exclusive ends, equality means a diagonal touch: [2, 5) above [5, 7) joins
            // through pixels 4 and 5, while [6, 7) would not.
            if (up.start <= down.end && down.start <= up.end)
                join(parent, a, b);
            // The run that ends first cannot touch the other row's next run, as at least one clear
            // pixel lies between runs of a row.
            if (up.end < down.end)
                ++a;
            else
                ++b;
        }
    }

    // Labels in the order of each component's first run, and its figures.
    std::vector<Figures> parts(1);
    for (size_t i = 0; i < runs.size(); ++i) {
        const int root = root_of(parent, int(i));
        if (root == int(i)) {
            runs[i].label = int(parts.size());
            parts.emplace_back();
        } else {
            // A root is the smallest index of its set, so it was visited earlier in this loop and
            // already has its label.
            runs[i].label = runs[size_t(root)].label;
        }
        parts[size_t(runs[i].label)].add(runs[i].y, runs[i].start, runs[i].end);
    }

    const int count = int(parts.size());
    stats.create(count, 5, CV_32S);
    centres.create(count, 2, CV_64F);
    write_figures(background_figures(runs, first, width, height, parts), stats.ptr<int>(0), centres.ptr<double>(0));
    for (int l = 1; l < count; ++l)
        write_figures(parts[size_t(l)], stats.ptr<int>(l), centres.ptr<double>(l));
    write_labels(width, height);
    return count;
}

// The next call to label rewrites or releases this image, and a plain cv::Mat copy shares its
// pixels: clone it to keep it.
const cv::Mat& RunComponents::labels() const
{
    return label_image;
}

const std::vector<RunComponents::Run>& RunComponents::runs() const
{
    return all_runs;
}

// A new label image is cleared in bands on the pool threads (its pages are
// first touched there too); one already clear gets the runs alone.
void RunComponents::write_labels(int width, int height)
{
    if (label_image.empty()) {
        // Must be set before create, which takes the memory from it.
        label_image.allocator = LargeImages::allocator();
        label_image.create(height, width, CV_32S);
        cv::parallel_for_(cv::Range(0, (height + band_rows - 1) / band_rows), [&](const cv::Range& range) {
            for (int y = range.start * band_rows; y < std::min(height, range.end * band_rows); ++y)
                std::memset(label_image.ptr<int>(y), 0, size_t(width) * sizeof(int));
        });
    }
    // Every pixel outside the runs is already 0 here, from the clearing above or from the start of
    // label.
    for (const Run& run : all_runs)
        std::fill(label_image.ptr<int>(run.y) + run.start, label_image.ptr<int>(run.y) + run.end, run.label);
}

// keep is indexed by label without a range check, so it needs an entry for every label in runs.
// Pixels of labels not kept stay as they were in mask, so successive calls add up.
void RunComponents::paint(cv::Mat& mask, const std::vector<Run>& runs, const std::vector<uchar>& keep)
{
    for (const Run& run : runs)
        if (keep[size_t(run.label)])
            std::fill(mask.ptr<uchar>(run.y) + run.start, mask.ptr<uchar>(run.y) + run.end, uchar(1));
}
