#include "engine/screenmarkfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/latticebreaks.h"
#include "engine/runcomponents.h"

namespace {

// The side of the blocks judged screen or not: a few periods of the
// coarsest screen, a power of two for the spectrum.
const int block_side = 64;
// The pixels along the image's edge that the screen's step reads and the
// tone's opposite points reach past.
const int edge_room = 24;
// A screen's dots stand out far from the paper: the mean difference of
// pixels three apart, below which a block is not looked at further.
const float least_ripple = 10.0f;
// Periods of the screens looked for, in pixels (65 to 150 lines an inch at
// 300 to 600 dpi).
const double shortest_period = 3.0;
const double longest_period = 12.0;
// The share of a block's ripple energy its two pairs of screen peaks hold:
// leaves and lashes have a strongest direction too, but spread.
const double peak_share = 0.4;
// The descreening mean: a Gaussian of this share of the period leaves less
// than a level of the dots.
const double descreen_share = 0.55;
// The distances at which a pixel's tone is compared with its surround:
// beyond the soft edge of the smallest speck, and of the largest.
const int around_radii[3] = {7, 13, 20};
const int background_reach = 20;
// A mark's tone reaches its peak bar here and its edge at edge_share of it.
const float edge_share = 0.5f;
const float peak_edge = 0.6f;
// The least contrast of a mark on a screen, whatever the strength: the
// descreened tone keeps a few levels of the screen's own unevenness.
const int least_contrast = 10;
// The least contrast of a mark against the screen's copies of its place:
// the dots' edges keep some of the tone's change from step to step.
const int least_step_contrast = 25;
// The least contrast of a mark against the screen's copies of its place
// within two repeats, read with a cubic: a dot's edge agrees with them
// within the grain.
const int least_copies_contrast = 10;
// Against the copies a mark shows undimmed, not softened as in the tone:
// its edge lies lower, at this share of its peak.
const float copies_edge = 0.3f;
// The least mean difference, over two periods, between the picture and its
// descreened tone where the screen's dots print: grain alone stays far
// below.
const int least_dot_ripple = 6;
// How far, in repeats, the dots must print around a pixel read against its
// copies: as far as the copies along the screen's axes.
const double copies_repeats = 2.0;
// The share of a screen's blocks holding breaks of its copies above which
// the copies do not agree even where there is no dust: a dusty print breaks
// in a quarter of them.
const double disagreeing_share = 0.5;
// Only where the quick linear read one step away sees this much does the
// cubic read of the copies look: a speck breaks both.
const int copies_candidate = 4;
// A patch of tone holds this many pixels where the screen breaks by
// confirm_share of that contrast.
const float confirm_share = 0.4f;
const int least_confirmed = 2;
// More separate breaks of the step reads than this in one block are the
// screen's own sampling, not dust.
const int crowded_breaks = 16;
// Marks larger than this are the picture's own tone.
const int largest_area = 1500;

struct Block {
    bool screen = false;
    double period = 0;
    double held = 0;
    // The two peaks of the screen, in cycles a pixel.
    cv::Point2d first;
    cv::Point2d second;
};

// The strongest peak of the power spectrum within the screen's periods,
// away from the given one (and its mirror) when that is set.
cv::Point strongest_peak(const cv::Mat1f& power, cv::Point away)
{
    const int n = power.rows;
    float best = -1;
    cv::Point at(-1, -1);
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            const int fu = u <= n / 2 ? u : u - n;
            const int fv = v <= n / 2 ? v : v - n;
            const double radius = std::sqrt(double(fu * fu + fv * fv));
            if (radius < n / longest_period || radius > n / shortest_period)
                continue;
            if (away.x > -n) {
                const int du = std::abs(fu - away.x), dv = std::abs(fv - away.y);
                const int mu = std::abs(fu + away.x), mv = std::abs(fv + away.y);
                if ((du <= 2 && dv <= 2) || (mu <= 2 && mv <= 2))
                    continue;
            }
            if (power(v, u) > best) {
                best = power(v, u);
                at = cv::Point(fu, fv);
            }
        }
    return at;
}

// The power in the 3 x 3 bins around a frequency and its mirror.
double peak_power(const cv::Mat1f& power, cv::Point f)
{
    const int n = power.rows;
    double sum = 0;
    for (int s = -1; s <= 1; s += 2)
        for (int dv = -1; dv <= 1; ++dv)
            for (int du = -1; du <= 1; ++du) {
                const int u = ((s * f.x + du) % n + n) % n;
                const int v = ((s * f.y + dv) % n + n) % n;
                sum += power(v, u);
            }
    return sum;
}

// The peak's frequency between the bins, in cycles a pixel: the top of the
// parabola through the log power of its neighbours, in each direction.
cv::Point2d refined(const cv::Mat1f& power, cv::Point f)
{
    const int n = power.rows;
    const auto at = [&](int fu, int fv) { return std::log(1e-6 + double(power((fv % n + n) % n, (fu % n + n) % n))); };
    const auto offset = [](double left, double mid, double right) {
        const double bend = left - 2 * mid + right;
        return bend < 0 ? std::clamp(0.5 * (left - right) / bend, -0.5, 0.5) : 0.0;
    };
    const double c = at(f.x, f.y);
    const double du = offset(at(f.x - 1, f.y), c, at(f.x + 1, f.y));
    const double dv = offset(at(f.x, f.y - 1), c, at(f.x, f.y + 1));
    return cv::Point2d((f.x + du) / n, (f.y + dv) / n);
}

// Whether the block is worth the spectrum: a plain or softly shaded block
// has little ripple at the scale of a screen.
bool rippled(const cv::Mat& block)
{
    double sum = 0;
    int count = 0;
    for (int y = 0; y + 3 < block.rows; y += 4) {
        const uchar* a = block.ptr<uchar>(y);
        const uchar* b = block.ptr<uchar>(y + 3);
        for (int x = 0; x + 3 < block.cols; ++x) {
            sum += std::abs(int(a[x]) - int(a[x + 3])) + std::abs(int(a[x]) - int(b[x]));
            count += 2;
        }
    }
    return count > 0 && sum / count >= least_ripple;
}

// A regular screen has two pairs of sharp peaks at about the same radius
// and across each other, holding much of the block's ripple.
Block judge(const cv::Mat& block, const cv::Mat1f& window)
{
    Block out;
    if (block.rows != block_side || block.cols != block_side || !rippled(block))
        return out;
    cv::Mat1f values;
    block.convertTo(values, CV_32F);
    values -= cv::mean(values)[0];
    values = values.mul(window);
    cv::Mat spectrum;
    cv::dft(values, spectrum, cv::DFT_COMPLEX_OUTPUT);
    cv::Mat planes[2];
    cv::split(spectrum, planes);
    cv::Mat1f power;
    cv::magnitude(planes[0], planes[1], power);
    power = power.mul(power);
    const int n = block_side;
    double ripple = 0;
    for (int v = 0; v < n; ++v)
        for (int u = 0; u < n; ++u) {
            const int fu = u <= n / 2 ? u : u - n;
            const int fv = v <= n / 2 ? v : v - n;
            if (fu * fu + fv * fv >= 9)
                ripple += power(v, u);
        }
    const cv::Point first = strongest_peak(power, cv::Point(-n - 1, 0));
    if (first.x < -n)
        return out;
    const cv::Point second = strongest_peak(power, first);
    if (second.x < -n)
        return out;
    const double r1 = std::hypot(first.x, first.y);
    const double r2 = std::hypot(second.x, second.y);
    const double cosine = std::abs(first.x * second.x + first.y * second.y) / (r1 * r2);
    const double held = (peak_power(power, first) + peak_power(power, second)) / std::max(1.0, ripple);
    out.screen = held >= peak_share && r2 >= 0.8 * r1 && r2 <= 1.25 * r1 && cosine < 0.5;
    out.period = n / std::max(r1, r2);
    out.held = held;
    out.first = refined(power, first);
    out.second = refined(power, second);
    return out;
}

cv::Mat1f hann(int n)
{
    cv::Mat1f w(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            w(y, x) = float((0.5 - 0.5 * std::cos(2 * M_PI * (x + 0.5) / n)) * (0.5 - 0.5 * std::cos(2 * M_PI * (y + 0.5) / n)));
    return w;
}

// How far the tone at each pixel lies below (dark) or above (light) the
// tone around it in every direction: the mean of two opposite points, which
// follows a slope, taken along the axis where it comes nearest, so that the
// ridges and valleys of the picture's own tone stay out; at the radius
// where that is farthest, so that a point of a large speck looks beyond it.
void foreign_tone(const cv::Mat1f& tone, const cv::Mat& on_screen, cv::Mat& dark, cv::Mat& light)
{
    const int pad = around_radii[2];
    cv::Mat1f padded;
    cv::copyMakeBorder(tone, padded, pad, pad, pad, pad, cv::BORDER_REPLICATE);
    const int row = int(padded.step1());
    // Per radius, the four axes as offsets into the padded rows.
    int axes[3][4];
    for (int i = 0; i < 3; ++i) {
        const int radius = around_radii[i];
        const int diagonal = int(std::lround(radius / std::sqrt(2.0)));
        axes[i][0] = radius;
        axes[i][1] = radius * row;
        axes[i][2] = diagonal * row + diagonal;
        axes[i][3] = diagonal * row - diagonal;
    }
    dark.create(tone.size(), CV_8U);
    light.create(tone.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, tone.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const float* line = padded.ptr<float>(y + pad) + pad;
            const uchar* screen = on_screen.ptr<uchar>(y);
            uchar* d = dark.ptr<uchar>(y);
            uchar* l = light.ptr<uchar>(y);
            for (int x = 0; x < tone.cols; ++x) {
                d[x] = l[x] = 0;
                if (!screen[x])
                    continue;
                const float* p = line + x;
                float below = 0, above = 0;
                for (const int* axis : axes) {
                    float least_below = 1e9f, least_above = 1e9f;
                    for (int k = 0; k < 4; ++k) {
                        const float side = 0.5f * (p[axis[k]] + p[-axis[k]]);
                        least_below = std::min(least_below, side - p[0]);
                        least_above = std::min(least_above, p[0] - side);
                    }
                    below = std::max(below, least_below);
                    above = std::max(above, least_above);
                }
                d[x] = cv::saturate_cast<uchar>(below);
                l[x] = cv::saturate_cast<uchar>(above);
            }
        }
    });
}

// The screen's two peaks over all its blocks, each block's peaks turned to
// those of the clearest block (a peak and its mirror are the same).
bool screen_peaks(const std::vector<Block>& blocks, const cv::Mat1b& screen, cv::Point2d& first, cv::Point2d& second)
{
    const Block* best = nullptr;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (screen(int(i / size_t(screen.cols)), int(i % size_t(screen.cols))) && (!best || blocks[i].held > best->held))
            best = &blocks[i];
    if (!best)
        return false;
    std::vector<double> values[4];
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!screen(int(i / size_t(screen.cols)), int(i % size_t(screen.cols))))
            continue;
        cv::Point2d p = blocks[i].first, q = blocks[i].second;
        if (std::abs(p.dot(best->first)) < std::abs(q.dot(best->first)))
            std::swap(p, q);
        if (p.dot(best->first) < 0)
            p = -p;
        if (q.dot(best->second) < 0)
            q = -q;
        values[0].push_back(p.x), values[1].push_back(p.y), values[2].push_back(q.x), values[3].push_back(q.y);
    }
    double m[4];
    for (int k = 0; k < 4; ++k) {
        std::nth_element(values[k].begin(), values[k].begin() + long(values[k].size() / 2), values[k].end());
        m[k] = values[k][values[k].size() / 2];
    }
    first = cv::Point2d(m[0], m[1]);
    second = cv::Point2d(m[2], m[3]);
    return true;
}

// The screen's repeat: the steps a and b with a . first = 1, a . second = 0
// and the other way round for b.
bool screen_steps(cv::Point2d first, cv::Point2d second, cv::Point2d& a, cv::Point2d& b)
{
    const double det = first.x * second.y - first.y * second.x;
    if (std::abs(det) < 1e-6)
        return false;
    a = cv::Point2d(second.y / det, -second.x / det);
    b = cv::Point2d(-first.y / det, first.x / det);
    return true;
}

// One step of the screen as a bilinear read from a padded picture.
struct Step {
    int offset[4];
    float weight[4];
};

Step step_of(cv::Point2d s, int row)
{
    const int ix = int(std::floor(s.x)), iy = int(std::floor(s.y));
    const float fx = float(s.x - ix), fy = float(s.y - iy);
    const int base = iy * row + ix;
    return {{base, base + 1, base + row, base + row + 1}, {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy}};
}

// The picture with room around it for the steps of the screen, and the
// steps one and three repeats away in eight directions.
struct ScreenSteps {
    cv::Mat1f padded;
    int pad = 0;
    Step near[8];
    Step far[8];

    cv::Point2d a;
    cv::Point2d b;

    ScreenSteps(const cv::Mat& grey, cv::Point2d a_step, cv::Point2d b_step) : a(a_step), b(b_step)
    {
        const cv::Point2d steps[8] = {a, -a, b, -b, a + b, -(a + b), a - b, b - a};
        pad = LatticeBreaks::reach(a, b);
        for (const cv::Point2d& s : steps)
            pad = std::max(pad, 3 * int(std::ceil(std::max(std::abs(s.x), std::abs(s.y)))) + 2);
        cv::Mat values;
        grey.convertTo(values, CV_32F);
        cv::copyMakeBorder(values, padded, pad, pad, pad, pad, cv::BORDER_REPLICATE);
        for (int k = 0; k < 8; ++k) {
            near[k] = step_of(steps[k], int(padded.step1()));
            far[k] = step_of(3 * steps[k], int(padded.step1()));
        }
    }

    const float* at(int x, int y) const { return padded.ptr<float>(y + pad) + pad + x; }

    // How far the pixel lies below (dark) or above (light) the same place
    // of the screen the steps away, as the third nearest of the eight: a dot
    // agrees with its copies, a speck differs from all, a hair from all but
    // the two that lie along it.
    static void breaks(const float* p, const Step* steps, float& dark, float& light)
    {
        float low[3] = {1e9f, 1e9f, 1e9f};
        float high[3] = {-1e9f, -1e9f, -1e9f};
        for (int k = 0; k < 8; ++k) {
            const Step& s = steps[k];
            float v = s.weight[0] * p[s.offset[0]] + s.weight[1] * p[s.offset[1]] + s.weight[2] * p[s.offset[2]]
                      + s.weight[3] * p[s.offset[3]] - p[0];
            float w = v;
            for (int i = 0; i < 3; ++i)
                if (v < low[i])
                    std::swap(v, low[i]);
            for (int i = 0; i < 3; ++i)
                if (w > high[i])
                    std::swap(w, high[i]);
        }
        dark = low[2];
        light = -high[2];
    }
};

// The breaks of the screen one step away at every pixel on the screen.
void foreign_to_screen(const ScreenSteps& steps, const cv::Mat& on_screen, cv::Mat& dark, cv::Mat& light)
{
    dark.create(on_screen.size(), CV_8U);
    light.create(on_screen.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, on_screen.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* screen = on_screen.ptr<uchar>(y);
            uchar* d = dark.ptr<uchar>(y);
            uchar* l = light.ptr<uchar>(y);
            for (int x = 0; x < on_screen.cols; ++x) {
                d[x] = l[x] = 0;
                if (!screen[x])
                    continue;
                float below, above;
                ScreenSteps::breaks(steps.at(x, y), steps.near, below, above);
                d[x] = cv::saturate_cast<uchar>(below);
                l[x] = cv::saturate_cast<uchar>(above);
            }
        }
    });
}

// Where the screen's dots print all around a pixel as far as its copies
// reach: past the screen's edge, and on paper too light for dots, copies
// would fall on ground that is no copy of it.
cv::Mat among_dots(const cv::Mat& grey, const cv::Mat1f& tone, const cv::Mat& on_screen, double period, int reach)
{
    cv::Mat ripple;
    tone.convertTo(ripple, CV_8U);
    cv::absdiff(grey, ripple, ripple);
    const int side = 2 * int(std::lround(period)) + 1;
    cv::blur(ripple, ripple, cv::Size(side, side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::Mat inside = (ripple >= least_dot_ripple) & on_screen;
    cv::erode(inside, inside, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1)));
    return inside;
}

// The breaks of the screen against its copies within two repeats, where the
// quick step read sees a candidate.
void foreign_to_copies(const ScreenSteps& steps, const LatticeBreaks& lattice, const cv::Mat& among,
                       const cv::Mat& dark_step, const cv::Mat& light_step, float floor, cv::Mat& dark, cv::Mat& light)
{
    dark.create(dark_step.size(), CV_8U);
    light.create(dark_step.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, dark_step.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* in = among.ptr<uchar>(y);
            const uchar* ds = dark_step.ptr<uchar>(y);
            const uchar* ls = light_step.ptr<uchar>(y);
            uchar* d = dark.ptr<uchar>(y);
            uchar* l = light.ptr<uchar>(y);
            for (int x = 0; x < dark_step.cols; ++x) {
                d[x] = l[x] = 0;
                if (!in[x] || (ds[x] < copies_candidate && ls[x] < copies_candidate))
                    continue;
                float below, above;
                lattice.breaks(steps.at(x, y), floor, below, above);
                d[x] = cv::saturate_cast<uchar>(below);
                l[x] = cv::saturate_cast<uchar>(above);
            }
        }
    });
}

// What a patch of tone needs to count: enough pixels where the screen
// breaks one step away (near, at a share of the bar) or three steps away,
// whose own pixels a large speck fills (at the full bar: the tone moves
// more over three steps).
struct Confirmation {
    const ScreenSteps* steps;
    const cv::Mat* near;
    bool dark;
    int near_bar;
    int far_bar;

    bool holds(const cv::Mat& labels, int label, const cv::Rect& box) const
    {
        int found = 0;
        for (int y = box.y; y < box.y + box.height; ++y) {
            const int* l = labels.ptr<int>(y);
            const uchar* n = near->ptr<uchar>(y);
            for (int x = box.x; x < box.x + box.width; ++x) {
                if (l[x] != label)
                    continue;
                bool broken = n[x] >= near_bar;
                if (!broken) {
                    float below, above;
                    ScreenSteps::breaks(steps->at(x, y), steps->far, below, above);
                    broken = (dark ? below : above) >= float(far_bar);
                }
                if (broken && ++found >= least_confirmed)
                    return true;
            }
        }
        return false;
    }
};

// The marks of one polarity in contrast: the pixels at edge_share of the
// bar or more, of components reaching the bar, on the screen, no larger than
// a speck and, when asked, confirmed. Only the components' boxes are read:
// they hold a small share of the pixels.
void keep_marks(cv::Mat& mask, const cv::Mat& contrast, const cv::Mat& on_screen, int bar, cv::Point at,
                RunComponents& components, const Confirmation* confirmation = nullptr, float mark_edge = peak_edge)
{
    const cv::Mat reach = contrast >= std::max(1, int(bar * edge_share));
    cv::Mat stats, centres;
    const int count = components.label(reach, stats, centres);
    const cv::Mat& labels = components.labels();
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        if (st[cv::CC_STAT_AREA] > largest_area)
            continue;
        const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        int peak = 0;
        bool screen = true;
        for (int y = box.y; y < box.y + box.height; ++y) {
            const int* l = labels.ptr<int>(y);
            const uchar* c = contrast.ptr<uchar>(y);
            const uchar* s = on_screen.ptr<uchar>(y);
            for (int x = box.x; x < box.x + box.width; ++x)
                if (l[x] == i) {
                    peak = std::max(peak, int(c[x]));
                    screen = screen && s[x];
                }
        }
        if (peak < bar || !screen || (confirmation && !confirmation->holds(labels, i, box)))
            continue;
        // The descreened mark is softer than the mark: its edge lies at a
        // share of its own peak.
        for (int y = box.y; y < box.y + box.height; ++y) {
            const int* l = labels.ptr<int>(y);
            const uchar* c = contrast.ptr<uchar>(y);
            uchar* m = mask.ptr<uchar>(y + at.y) + at.x;
            for (int x = box.x; x < box.x + box.width; ++x)
                if (l[x] == i && float(c[x]) >= mark_edge * float(peak))
                    m[x] = 1;
        }
    }
}

// Where a screen lies near the pixels' grid at a period between whole
// pixels, its dots print unlike from repeat to repeat and no read brings
// their copies to agree: when most of its blocks hold breaks, that is the
// screen, not dust, and the breaks are dropped (the other reads stay).
void drop_disagreeing_screen(cv::Mat& dark, cv::Mat& light, const cv::Mat& among, int bar)
{
    int blocks = 0, broken = 0;
    for (int y = 0; y < dark.rows; y += block_side)
        for (int x = 0; x < dark.cols; x += block_side) {
            const cv::Rect r = cv::Rect(x, y, block_side, block_side) & cv::Rect(0, 0, dark.cols, dark.rows);
            if (cv::countNonZero(among(r)) == 0)
                continue;
            blocks += 1;
            broken += cv::countNonZero((dark(r) >= bar) | (light(r) >= bar)) > 0 ? 1 : 0;
        }
    if (broken > disagreeing_share * blocks) {
        dark.setTo(0);
        light.setTo(0);
    }
}

// Where a coarse screen lies between whole pixels along the pixels' grid,
// the bilinear read a step away smears the dots' edges, and in its dark
// tones every speck of paper between merging dots breaks its copies. Dust
// breaks a block in a few places, such a screen in most of its repeats: a
// block crowded with breaks keeps its dots.
void drop_crowded_blocks(cv::Mat& dark, cv::Mat& light, int bar)
{
    for (int y = 0; y < dark.rows; y += block_side)
        for (int x = 0; x < dark.cols; x += block_side) {
            const cv::Rect r = cv::Rect(x, y, block_side, block_side) & cv::Rect(0, 0, dark.cols, dark.rows);
            const cv::Mat broken = (dark(r) >= bar) | (light(r) >= bar);
            if (cv::countNonZero(broken) == 0)
                continue;
            cv::Mat labels;
            if (cv::connectedComponents(broken, labels, 8, CV_32S) - 1 > crowded_breaks) {
                dark(r).setTo(0);
                light(r).setTo(0);
            }
        }
}

// The screen's area with room around it: its picture, its descreened tone,
// its blocks and its place in the image.
struct ScreenArea {
    cv::Mat grey;
    cv::Mat1f tone;
    cv::Mat on_screen;
    cv::Point at;
};

// The specks too faint or too small for the step reads, against the copies
// two repeats around, where the dots print that far around.
void find_copy_breaks(cv::Mat& mask, const ScreenSteps& steps, const ScreenArea& area, const cv::Mat& dark_step,
                      const cv::Mat& light_step, int faint, RunComponents& components)
{
    const LatticeBreaks lattice(steps.a, steps.b, int(steps.padded.step1()));
    const double repeat = std::max(cv::norm(steps.a), cv::norm(steps.b));
    const int reach = int(std::ceil(copies_repeats * repeat));
    const cv::Mat among = among_dots(area.grey, area.tone, area.on_screen, repeat, reach);
    const int bar = std::max(least_copies_contrast, faint);
    const int floor = std::max(1, int(bar * edge_share));
    cv::Mat dark, light;
    foreign_to_copies(steps, lattice, among, dark_step, light_step, float(floor), dark, light);
    drop_disagreeing_screen(dark, light, among, bar);
    keep_marks(mask, dark, area.on_screen, bar, area.at, components, nullptr, copies_edge);
    keep_marks(mask, light, area.on_screen, bar, area.at, components, nullptr, copies_edge);
}

// Whether the block of the screen at (bx, by) is one too, or lies beyond
// the grid.
bool screen_or_beyond(const cv::Mat1b& screen, int bx, int by)
{
    return bx < 0 || by < 0 || bx >= screen.cols || by >= screen.rows || screen(by, bx);
}

// The pixels a screen block stands for: its own, and for the last block of
// a row or column also the strip short of a whole block between it and the
// image's edge, which is not judged on its own and holds the same screen
// when the blocks on either side along the edge are screen too (at the
// screen's side edge the strip's tone runs across into the picture beside
// it). The last edge_room pixels stay out, where the copies a step or three
// away and the tone's far points fall outside the image.
cv::Rect screen_block(const cv::Mat1b& screen, int bx, int by, cv::Size image)
{
    const int x = bx * block_side;
    const int y = by * block_side;
    const bool right = bx == screen.cols - 1 && screen_or_beyond(screen, bx, by - 1) && screen_or_beyond(screen, bx, by + 1);
    const bool bottom = by == screen.rows - 1 && screen_or_beyond(screen, bx - 1, by) && screen_or_beyond(screen, bx + 1, by);
    const int width = right ? std::max(block_side, image.width - edge_room - x) : block_side;
    const int height = bottom ? std::max(block_side, image.height - edge_room - y) : block_side;
    return cv::Rect(x, y, width, height);
}

// How many of the four blocks of the first grid that a block across (half a
// block over) lies on are screen.
int screen_under(const cv::Mat1b& first, int bx, int by)
{
    int count = 0;
    for (int y = by; y <= by + 1; ++y)
        for (int x = bx; x <= bx + 1; ++x)
            count += x < first.cols && y < first.rows && first(y, x) ? 1 : 0;
    return count;
}

// The blocks of the grid from origin judged, and the screen's among them:
// a lone one is a chance texture. Given the first grid's screen, a grid
// across it judges only the blocks on its edge: one wholly on screen is
// screen, one wholly off it is not.
cv::Mat1b screen_grid(const cv::Mat& picture, cv::Point origin, const cv::Mat1f& window, std::vector<Block>& blocks,
                      const cv::Mat1b* first = nullptr)
{
    const int nx = (picture.cols - origin.x) / block_side;
    const int ny = (picture.rows - origin.y) / block_side;
    if (nx <= 0 || ny <= 0)
        return cv::Mat1b();
    blocks.assign(size_t(nx) * size_t(ny), Block());
    cv::parallel_for_(cv::Range(0, ny), [&](const cv::Range& r) {
        for (int by = r.start; by < r.end; ++by)
            for (int bx = 0; bx < nx; ++bx) {
                Block& block = blocks[size_t(by) * size_t(nx) + size_t(bx)];
                const int under = first ? screen_under(*first, bx, by) : 1;
                if (under == 4)
                    block.screen = true;
                else if (under > 0)
                    block = judge(picture(cv::Rect(origin.x + bx * block_side, origin.y + by * block_side, block_side, block_side)),
                                  window);
            }
    });
    cv::Mat1b screen(ny, nx, uchar(0));
    for (int by = 0; by < ny; ++by)
        for (int bx = 0; bx < nx; ++bx)
            if (blocks[size_t(by) * size_t(nx) + size_t(bx)].screen)
                screen(by, bx) = 1;
    cv::Mat1b neighbours;
    cv::boxFilter(screen, neighbours, -1, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    screen.setTo(0, neighbours < 3);
    return screen;
}

// The pixels of the screen's blocks within the work area.
cv::Mat screen_pixels(const cv::Mat1b& screen, const cv::Rect& wide, cv::Size image)
{
    cv::Mat on_screen(wide.size(), CV_8U, cv::Scalar(0));
    for (int by = 0; by < screen.rows; ++by)
        for (int bx = 0; bx < screen.cols; ++bx)
            if (screen(by, bx))
                on_screen((screen_block(screen, bx, by, image) - wide.tl()) & cv::Rect(0, 0, wide.width, wide.height)).setTo(1);
    return on_screen;
}

} // namespace

void ScreenMarkFinder::find(cv::Mat& mask, const cv::Mat& picture, int faint)
{
    const cv::Mat1f window = hann(block_side);
    std::vector<Block> blocks;
    const cv::Mat1b screen = screen_grid(picture, cv::Point(0, 0), window, blocks);
    cv::Rect area;
    std::vector<double> periods;
    for (int by = 0; by < screen.rows; ++by)
        for (int bx = 0; bx < screen.cols; ++bx)
            if (screen(by, bx)) {
                periods.push_back(blocks[size_t(by) * size_t(screen.cols) + size_t(bx)].period);
                const cv::Rect b = screen_block(screen, bx, by, picture.size());
                area = area.empty() ? b : (area | b);
            }
    if (periods.empty())
        return;
    std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
    const double period = periods[periods.size() / 2];
    const double sigma = descreen_share * period;
    cv::Point2d first, second, a, b;
    if (!screen_peaks(blocks, screen, first, second) || !screen_steps(first, second, a, b))
        return;
    // The blocks half a block across: where the screen ends inside a block
    // of the first grid, the block across it may hold screen alone.
    std::vector<Block> across_blocks;
    const cv::Point half(block_side / 2, block_side / 2);
    const cv::Mat1b across = screen_grid(picture, half, window, across_blocks, &screen);
    for (int by = 0; by < across.rows; ++by)
        for (int bx = 0; bx < across.cols; ++bx)
            if (across(by, bx))
                area |= cv::Rect(half.x + bx * block_side, half.y + by * block_side, block_side, block_side);

    // Work on the screen's bounding box with room for the filters.
    const int room = background_reach + int(std::ceil(3 * sigma)) + 2;
    const cv::Rect wide = cv::Rect(area.x - room, area.y - room, area.width + 2 * room, area.height + 2 * room)
                          & cv::Rect(0, 0, picture.cols, picture.rows);
    const cv::Mat on_screen = screen_pixels(screen, wide, picture.size());
    cv::Mat on_either = on_screen.clone();
    for (int by = 0; by < across.rows; ++by)
        for (int bx = 0; bx < across.cols; ++bx)
            if (across(by, bx))
                on_either((cv::Rect(half.x + bx * block_side, half.y + by * block_side, block_side, block_side) - wide.tl())
                          & cv::Rect(0, 0, wide.width, wide.height))
                    .setTo(1);
    const ScreenSteps steps(picture(wide), a, b);
    cv::Mat dark_step, light_step;
    foreign_to_screen(steps, on_either, dark_step, light_step);
    cv::Mat1f tone;
    picture(wide).convertTo(tone, CV_32F);
    cv::GaussianBlur(tone, tone, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    RunComponents components;
    // Fainter and smaller specks break the screen against its copies.
    find_copy_breaks(mask, steps, {picture(wide), tone, on_either, wide.tl()}, dark_step, light_step, faint, components);
    dark_step.setTo(0, on_screen == 0);
    light_step.setTo(0, on_screen == 0);
    const int step_bar = std::max(least_step_contrast, faint);
    // The step reads' own breaks where they agree with the screen; the tone's
    // patches still ask them for confirmation.
    cv::Mat dark_marks = dark_step.clone(), light_marks = light_step.clone();
    drop_disagreeing_screen(dark_marks, light_marks, on_screen, step_bar);
    drop_crowded_blocks(dark_marks, light_marks, step_bar);
    keep_marks(mask, dark_marks, on_screen, step_bar, wide.tl(), components);
    keep_marks(mask, light_marks, on_screen, step_bar, wide.tl(), components);

    // A patch of tone is a mark only where the screen breaks in it too.
    const int bar = std::max(least_contrast, faint);
    const int near_bar = int(step_bar * confirm_share);
    cv::Mat dark, light;
    foreign_tone(tone, on_screen, dark, light);
    const Confirmation dark_breaks{&steps, &dark_step, true, near_bar, step_bar};
    keep_marks(mask, dark, on_screen, bar, wide.tl(), components, &dark_breaks);
    const Confirmation light_breaks{&steps, &light_step, false, near_bar, step_bar};
    keep_marks(mask, light, on_screen, bar, wide.tl(), components, &light_breaks);
}
