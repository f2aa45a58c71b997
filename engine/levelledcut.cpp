#include "engine/levelledcut.h"

#include <algorithm>
#include <cmath>

#include <QImage>
#include <QPointF>

#include "engine/cropper.h"
#include "engine/histogram.h"
#include "foundation/options.h"

namespace {

// How far inside the old picture's outermost pixel centres a cut pixel's
// centre must come from: the turn interpolates between the four pixels
// around that point at a 32nd of a pixel, so a centre closer to the edge
// than that may take a share of the fill beyond it.
constexpr double fill_free_inset = 1.0 / 16.0;

// The bed's level is read from a frame of this share of the shorter side
// (at least two pixels) along the largest fill-free rectangle, where the bed
// lies around the photo on a loose crop: wide enough to outnumber a strip of
// light leaking under the lid along one side, narrow enough to stay off the
// photo.
constexpr int bed_frame_share = 100;

// A line is of the bed's tone when its median lies within a sixteenth of
// the bed's level of it, at least 6 levels: the lamp's fall-off and the
// vignetting move a bed by about 5 % across a scan, while a photo's ground
// in shade on a dark bed lies 10 or more above it and paper on a white bed
// 12 or more.
constexpr int bed_tone_share = 16;
constexpr int least_bed_tolerance = 6;

// A mark's side is a step of more than 40 grey levels between neighbours
// along a line, which the noise of a bed (a few levels) never makes and the
// side of a letter or a page number (200 levels over two pixels) always
// does; a line holds marks with at least four such steps, two sides of a
// mark, so that one stray pixel is not taken for one.
constexpr int mark_step = 40;
constexpr int least_mark_steps = 4;

// A side moved out to take in marks may narrow the two sides beside it by
// up to 2 pixels to stay clear of the fill: a page number below the text of
// a page cropped close to its ink lies past the corners' reach, which at a
// degree's tilt of the page is less than 2 pixels.
constexpr int most_narrowing = 2;

// The smallest cut, as every crop keeps at least 8 pixels a side.
constexpr int least_side = 8;

// The values of t in [lo, hi] for which a + t b lies in [low, high]; an empty
// range (lo > hi) when none.
void clip_range(double a, double b, double low, double high, double& lo, double& hi)
{
    if (b == 0.0) {
        if (a < low || a > high) {
            lo = 1;
            hi = 0;
        }
        return;
    }
    double t0 = (low - a) / b;
    double t1 = (high - a) / b;
    if (t0 > t1)
        std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
}

} // namespace

LevelledCut::LevelledCut(QSize old_size, const QTransform& turn, const Image& turned_grey)
    : grey(turned_grey)
{
    const int w = grey.width;
    const int h = grey.height;
    first.assign(size_t(std::max(h, 0)), 0);
    last.assign(size_t(std::max(h, 0)), -1);
    // A pixel takes no fill when its centre, carried back through the turn,
    // lies within the old picture's outermost pixel centres.
    const QTransform back =
        QImage::trueMatrix(turn, old_size.width(), old_size.height()).inverted();
    const double low = 0.5 + fill_free_inset;
    const double right = old_size.width() - 0.5 - fill_free_inset;
    const double bottom = old_size.height() - 0.5 - fill_free_inset;
    for (int y = 0; y < h; ++y) {
        const QPointF start = back.map(QPointF(0.5, y + 0.5));
        const QPointF step = back.map(QPointF(1.5, y + 0.5)) - start;
        double lo = 0;
        double hi = w - 1;
        clip_range(start.x(), step.x(), low, right, lo, hi);
        clip_range(start.y(), step.y(), low, bottom, lo, hi);
        if (lo <= hi) {
            first[size_t(y)] = int(std::ceil(lo));
            last[size_t(y)] = int(std::floor(hi));
        }
    }
    strength = options.ival("auto_strength", 0, 5);
}

bool LevelledCut::free_row(int y, int x0, int x1) const
{
    return y >= 0 && y < grey.height && first[size_t(y)] <= x0 && x1 <= last[size_t(y)];
}

// The fill-free pixels form a convex set, so a rectangle whose four corner
// pixels are free is free throughout.
bool LevelledCut::free_rect(const QRect& r) const
{
    return free_row(r.top(), r.left(), r.right()) && free_row(r.bottom(), r.left(), r.right());
}

// Of the rectangles between rows t and b, the widest free one spans what the
// free parts of rows t and b have in common; every pair of rows is tried.
QRect LevelledCut::largest_free_inside(const QRect& bounds) const
{
    const QRect area = bounds & QRect(0, 0, grey.width, grey.height);
    if (area.isEmpty())
        return QRect();
    const int n = area.height();
    std::vector<int> from(static_cast<size_t>(n));
    std::vector<int> to(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        from[size_t(i)] = std::max(first[size_t(area.top() + i)], area.left());
        to[size_t(i)] = std::min(last[size_t(area.top() + i)], area.right());
    }
    qint64 best = 0;
    QRect found;
    for (int t = 0; t < n; ++t) {
        if (to[size_t(t)] < from[size_t(t)])
            continue;
        for (int b = t; b < n; ++b) {
            const int x0 = std::max(from[size_t(t)], from[size_t(b)]);
            const int x1 = std::min(to[size_t(t)], to[size_t(b)]);
            const qint64 size = qint64(x1 - x0 + 1) * (b - t + 1);
            if (x1 >= x0 && size > best) {
                best = size;
                found = QRect(QPoint(x0, area.top() + t), QPoint(x1, area.top() + b));
            }
        }
    }
    return found;
}

// The median grey of the fill-free pixels outside the fit, where a photo's
// bed lies; -1 when they are too few to be bed rather than the edge's own
// pixels: less than two pixels' depth along the fit's outline.
int LevelledCut::bed_level_outside(const QRect& fit) const
{
    qint64 bins[256] = {};
    qint64 count = 0;
    for (int y = 0; y < grey.height; ++y) {
        const uchar* row = grey.pointer(0, y);
        const bool crossed = y >= fit.top() && y <= fit.bottom();
        for (int x = first[size_t(y)]; x <= last[size_t(y)]; ++x) {
            if (crossed && x >= fit.left() && x <= fit.right()) {
                x = fit.right();
                continue;
            }
            ++bins[row[x]];
            ++count;
        }
    }
    if (count < 4 * qint64(fit.width() + fit.height()))
        return -1;
    qint64 half = count / 2;
    for (int v = 0; v < 256; ++v) {
        half -= bins[v];
        if (half < 0)
            return v;
    }
    return 255;
}

// The median grey of the frame along the largest fill-free rectangle.
int LevelledCut::bed_level(const QRect& largest) const
{
    if (largest.isEmpty())
        return 0;
    const int k = std::max(2, std::min(largest.width(), largest.height()) / bed_frame_share);
    const QRect inner = largest.adjusted(k, k, -k, -k);
    if (inner.isEmpty()) {
        const Histogram all(grey, largest.left(), largest.top(), largest.right(), largest.bottom(), true);
        return all.dark(0.5);
    }
    Histogram frame(grey, largest.left(), largest.top(), largest.right(), inner.top() - 1, true);
    frame += Histogram(grey, largest.left(), inner.bottom() + 1, largest.right(), largest.bottom(), true);
    frame += Histogram(grey, largest.left(), inner.top(), inner.left() - 1, inner.bottom(), true);
    frame += Histogram(grey, inner.right() + 1, inner.top(), largest.right(), inner.bottom(), true);
    return frame.dark(0.5);
}

QRect LevelledCut::free_part(const QRect& line) const
{
    if (line.height() == 1) {
        const int y = line.top();
        if (y < 0 || y >= grey.height)
            return QRect();
        return QRect(QPoint(std::max(line.left(), first[size_t(y)]), y),
                     QPoint(std::min(line.right(), last[size_t(y)]), y));
    }
    const int x = line.left();
    int top = line.bottom() + 1;
    int bottom = line.top() - 1;
    for (int y = std::max(line.top(), 0); y <= std::min(line.bottom(), grey.height - 1); ++y) {
        if (first[size_t(y)] <= x && x <= last[size_t(y)]) {
            top = std::min(top, y);
            bottom = y;
        }
    }
    return QRect(QPoint(x, top), QPoint(x, bottom));
}

bool LevelledCut::is_bed(const QRect& whole_line) const
{
    if (level < 0)
        return false;
    // Only the part of the line free of fill tells; a line wholly in the
    // fill holds nothing to keep.
    const QRect line = free_part(whole_line);
    if (line.isEmpty())
        return true;
    if (!Cropper::is_uniform(grey, line.left(), line.top(), line.right(), line.bottom(), level, strength))
        return false;
    const Histogram values(grey, line.left(), line.top(), line.right(), line.bottom(), true);
    return std::abs(values.dark(0.5) - level) <= std::max(least_bed_tolerance, level / bed_tone_share);
}

bool LevelledCut::has_marks(const QRect& line) const
{
    const bool row = line.height() == 1;
    const int n = row ? line.width() : line.height();
    const uchar* p = grey.pointer(line.left(), line.top());
    const qptrdiff step = row ? 1 : grey.width;
    int steps = 0;
    for (int i = 0; i + 1 < n; ++i, p += step)
        steps += std::abs(int(p[step]) - int(p[0])) > mark_step;
    return steps >= least_mark_steps;
}

QRect LevelledCut::bed_taken_off(QRect cut) const
{
    while (cut.width() > least_side && is_bed(QRect(cut.left(), cut.top(), 1, cut.height())))
        cut.adjust(1, 0, 0, 0);
    while (cut.width() > least_side && is_bed(QRect(cut.right(), cut.top(), 1, cut.height())))
        cut.adjust(0, 0, -1, 0);
    while (cut.height() > least_side && is_bed(QRect(cut.left(), cut.top(), cut.width(), 1)))
        cut.adjust(0, 1, 0, 0);
    while (cut.height() > least_side && is_bed(QRect(cut.left(), cut.bottom(), cut.width(), 1)))
        cut.adjust(0, 0, 0, -1);
    return cut;
}

QRect LevelledCut::content_taken_in(QRect cut) const
{
    // One side at a time, in the order of the margin scan: first over the
    // lines next to the cut that are not bed, then out to the furthest
    // line, up to the fill, that holds marks (a page number below a gap of
    // paper).
    const struct {
        int dl, dt, dr, db;
    } sides[] = {{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}};
    for (const auto& s : sides) {
        const auto outer_line = [&](const QRect& r) {
            if (s.dl)
                return QRect(r.left(), r.top(), 1, r.height());
            if (s.dr)
                return QRect(r.right(), r.top(), 1, r.height());
            if (s.dt)
                return QRect(r.left(), r.top(), r.width(), 1);
            return QRect(r.left(), r.bottom(), r.width(), 1);
        };
        const auto out = [&](const QRect& r, int n) { return r.adjusted(n * s.dl, n * s.dt, n * s.dr, n * s.db); };
        while (free_rect(out(cut, 1)) && !is_bed(outer_line(out(cut, 1))))
            cut = out(cut, 1);
        int reach = 0;
        while (!narrowed_free(out(cut, reach + 1), s.dl || s.dr).isEmpty())
            ++reach;
        for (int n = reach; n > 0; --n) {
            const QRect wider = narrowed_free(out(cut, n), s.dl || s.dr);
            if (has_marks(outer_line(wider))) {
                cut = wider;
                break;
            }
        }
    }
    return cut;
}

QRect LevelledCut::narrowed_free(const QRect& r, bool across_rows) const
{
    for (int total = 0; total <= 2 * most_narrowing; ++total) {
        for (int a = std::max(0, total - most_narrowing); a <= std::min(total, most_narrowing); ++a) {
            const int b = total - a;
            const QRect narrowed = across_rows ? r.adjusted(0, a, 0, -b) : r.adjusted(a, 0, -b, 0);
            if (free_rect(narrowed))
                return narrowed;
        }
    }
    return QRect();
}

QRect LevelledCut::around_outline(const QRect& fit)
{
    level = bed_level_outside(fit);
    const QRect photo = fit & QRect(0, 0, grey.width, grey.height);
    const QRect cut = free_rect(photo) ? photo : largest_free_inside(photo);
    if (cut.width() < least_side || cut.height() < least_side)
        return cut;
    return content_taken_in(cut);
}

QRect LevelledCut::inside_bed()
{
    const QRect largest = largest_free_inside(QRect(0, 0, grey.width, grey.height));
    if (largest.isEmpty())
        return largest;
    level = bed_level(largest);
    return content_taken_in(bed_taken_off(largest));
}
