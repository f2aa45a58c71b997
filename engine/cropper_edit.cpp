/*
 * Turns typed text, option values and small moves into the crop rectangle, which the job keeps as
 * text in crop. Trimming, reshaping and adjusting start from the existing crop: they read it back
 * with string_to_rect and do nothing when that rectangle is null, so a crop has to be set first.
 * Typed and fixed crops replace it outright. The paths meet in set_crop_edges, which takes
 * inclusive edges, brings them into int range and writes the text. Image pixels play no part here;
 * load_image_info supplies the size against which dimensions are resolved.
 */
#include "engine/cropper.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QPoint>
#include <QRect>
#include <QStringList>

#include "foundation/options.h"
#include "foundation/saturate.h"
#include "foundation/utility.h"

namespace {

// With low above high, low wins, because the lower limit is applied last.
qint64 bounded(qint64 value, qint64 low, qint64 high)
{
    return std::max(low, std::min(high, value));
}

// The named moves of adjust_crop: deltas of left, top, right and bottom, "h"
// standing for the horizontal step, "v" for the vertical one.
struct NamedMove {
    const char* name;
    const char* deltas;
};

// Edges move, not sizes: inward is positive for left and top but negative for right and bottom. A
// move_ entry shifts both edges of an axis by the same amount and so keeps the size.
const NamedMove named_moves[] = {
    {"all_sides_in", "h;v;-h;-v"}, {"all_sides_out", "-h;-v;h;v"}, {"top_in", "0;v;0;0"},
    {"top_out", "0;-v;0;0"},       {"bottom_in", "0;0;0;-v"},      {"bottom_out", "0;0;0;v"},
    {"left_in", "h;0;0;0"},        {"left_out", "-h;0;0;0"},       {"right_in", "0;0;-h;0"},
    {"right_out", "0;0;h;0"},      {"move_up", "0;-v;0;-v"},       {"move_down", "0;v;0;v"},
    {"move_left", "-h;0;-h;0"},    {"move_right", "h;0;h;0"},
};

// The deltas of a named move with the step options put in; empty for an
// unknown name.
QString named_deltas(const QString& name)
{
    for (const NamedMove& move : named_moves) {
        if (name != QLatin1String(move.name))
            continue;
        const QString horizontal = options.sval("adjust_horizontalstep");
        const QString vertical = options.sval("adjust_verticalstep");
        QString deltas;
        // The steps go in as text, not numbers, so parse resolves them like typed deltas. With
        // steps of 10 and 5, all_sides_in becomes "10;5;-10;-5".
        for (const char* p = move.deltas; *p; ++p) {
            if (*p == 'h')
                deltas += horizontal;
            else if (*p == 'v')
                deltas += vertical;
            else
                deltas += QLatin1Char(*p);
        }
        return deltas;
    }
    return QString();
}

} // namespace

// The edges are inclusive, so 10 to 109 is a width of 100. Callers pass 64-bit sums without
// checking them first.
void Cropper::set_crop_edges(qint64 left, qint64 top, qint64 right, qint64 bottom)
{
    // Edges inside int (left and top above INT_MIN so that the rectangle's own
    // null test cannot wrap), then sizes that keep right and bottom inside.
    const qint64 l = bounded(left, qint64(INT_MIN) + 1, INT_MAX);
    const qint64 t = bounded(top, qint64(INT_MIN) + 1, INT_MAX);
    // A span too wide for int keeps its left edge and gives up the right one: from -2147483647 to
    // 2147483647 the width is cut to 2147483647 and the right edge lands on -1.
    const qint64 w = bounded(bounded(right, INT_MIN, INT_MAX) - l + 1, -qint64(INT_MAX), INT_MAX);
    const qint64 h = bounded(bounded(bottom, INT_MIN, INT_MAX) - t + 1, -qint64(INT_MAX), INT_MAX);
    crop = rect_to_string(QRect(QPoint(int(l), int(t)), QPoint(int(l + w - 1), int(t + h - 1))));
}

// Values at even positions are resolved against the width, odd ones against the height, which
// suits both left;top;width;height and four edge deltas. The count is not checked here, so callers
// must test for four before indexing.
QList<int> Cropper::parse(const QString& text, const QSize& size)
{
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    const QStringList parts = compact.split(QLatin1Char(';'));
    QList<int> values;
    for (int i = 0; i < parts.size(); ++i)
        values << U::Options::parse_dimension(parts[i], i % 2 == 0 ? size.width() : size.height());
    return values;
}

// Text without exactly four values leaves the old crop standing, whereas a side under 8 clears it.
void Cropper::set_crop(const QString& text)
{
    const QList<int> values = parse(text, load_image_info());
    if (values.size() != 4)
        return;
    const qint64 left = values[0];
    const qint64 top = values[1];
    const qint64 width = values[2];
    const qint64 height = values[3];
    if (width < 8 || height < 8) {
        crop = QString();
        return;
    }
    set_crop_edges(left, top, left + width - 1, top + height - 1);
}

void Cropper::trim_crop()
{
    const QSize size = load_image_info();
    const QRect rect = string_to_rect(crop);
    if (rect.isNull())
        return;
    qint64 left = rect.left();
    qint64 top = rect.top();
    qint64 right = rect.right();
    qint64 bottom = rect.bottom();
    // The maximum limits are exclusive and the minimum ones inclusive: 100 and 900 keep columns
    // 100 to 899.
    if (options["trim_type"] != 0) {
        const qint64 maxx = options.dimension("trim_maxx", size.width());
        if (right >= maxx)
            right = maxx - 1;
        const qint64 minx = options.dimension("trim_minx", size.width());
        if (left < minx)
            left = minx;
        const qint64 maxy = options.dimension("trim_maxy", size.height());
        if (bottom >= maxy)
            bottom = maxy - 1;
        const qint64 miny = options.dimension("trim_miny", size.height());
        if (top < miny)
            top = miny;
    } else {
        // Capping each size at the current one means that this branch can shrink the crop but not
        // enlarge it.
        const int width = std::min(options.dimension("trim_width", size.width()), rect.width());
        const int height = std::min(options.dimension("trim_height", size.height()), rect.height());
        int l = rect.left();
        int t = rect.top();
        int r = rect.right();
        int b = rect.bottom();
        force_size(l, t, r, b, width, height, options["trim_anchor"]);
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    // Limits that would leave nothing of an axis leave that axis alone.
    if (right - left + 1 < 1) {
        left = rect.left();
        right = rect.right();
    }
    if (bottom - top + 1 < 1) {
        top = rect.top();
        bottom = rect.bottom();
    }
    set_crop_edges(left, top, right, bottom);
}

// The centre is kept, up to rounding. At a ratio of 1, a 400 by 300 crop becomes 300 by 300 with
// reshape_type 0 and 400 by 400 otherwise.
void Cropper::reshape_crop()
{
    const QRect rect = string_to_rect(crop);
    if (rect.isNull())
        return;
    int left = rect.left();
    int top = rect.top();
    int right = rect.right();
    int bottom = rect.bottom();
    reshape_edges(left, top, right, bottom);
    set_crop_edges(left, top, right, bottom);
}

void Cropper::fixed_crop()
{
    const QSize size = load_image_info();
    const qint64 w = size.width();
    const qint64 h = size.height();
    int align = options.ival("crop_align", 0, 9);
    const int type = options.ival("crop_type", 0, 2);

    qint64 width = 0;
    qint64 height = 0;
    if (type == 0) {
        width = options.dimension("crop_width", int(w));
        height = options.dimension("crop_height", int(h));
    } else {
        // Type 1 takes the largest rectangle of the ratio that fits the image, type 2 the smallest
        // that covers it. For a 1000 by 600 image at ratio 1 these are 600 by 600 and 1000 by
        // 1000; the latter is centred, so its top is -200.
        const double aspect =
            options.dval("crop_waspect") / std::max(options.dval("crop_haspect"), 0.01);
        width = w;
        height = U::trunc_to_int(double(w) / aspect);
        if (type == 1 && h < height) {
            height = h;
            width = U::trunc_to_int(double(h) * aspect);
        }
        if (type == 2) {
            if (height < h) {
                height = h;
                width = U::trunc_to_int(double(h) * aspect);
            }
            align = 5;
        }
    }
    // The minimum is applied before placing, since centred and far-edge alignments subtract the
    // final size.
    width = std::max<qint64>(width, 8);
    height = std::max<qint64>(height, 8);

    qint64 left = 0;
    qint64 top = 0;
    if (align == 0) {
        left = options.dimension("crop_x", int(w));
        top = options.dimension("crop_y", int(h));
    } else {
        // Align 1 to 9 run row by row: left, centre, right; top, middle, bottom.
        const int column = (align - 1) % 3;
        const int line = (align - 1) / 3;
        left = column == 0 ? 0 : column == 1 ? (w - width) / 2 : w - width;
        top = line == 0 ? 0 : line == 1 ? (h - height) / 2 : h - height;
    }
    set_crop_edges(left, top, left + width - 1, top + height - 1);
}

// An underscore marks a named move; other text is read as four edge deltas.
void Cropper::adjust_crop(const QString& arg)
{
    QString deltas = arg;
    if (arg.contains(QLatin1Char('_'))) {
        deltas = named_deltas(arg);
        if (deltas.isEmpty())
            return;
    }
    const QList<int> values = parse(deltas, load_image_info());
    if (values.size() != 4)
        return;
    const QRect rect = string_to_rect(crop);
    if (rect.isNull())
        return;
    qint64 left = qint64(rect.left()) + values[0];
    qint64 top = qint64(rect.top()) + values[1];
    qint64 right = qint64(rect.right()) + values[2];
    qint64 bottom = qint64(rect.bottom()) + values[3];
    // A move never shrinks an axis below the smallest crop.
    if (right - left + 1 < 8) {
        left = rect.left();
        right = rect.right();
    }
    if (bottom - top + 1 < 8) {
        top = rect.top();
        bottom = rect.bottom();
    }
    set_crop_edges(left, top, right, bottom);
}
