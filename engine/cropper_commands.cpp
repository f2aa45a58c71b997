// The image commands of the crop job: each loads the working image, applies
// one transformation, saves the new working copy and carries the crop text
// along where the geometry changed. Restore and export act on the row's files.
// An unreadable file stops a command before anything is written, and a crop
// follows the image only once the new working copy is saved. An operation
// that fails on a readable image has run out of memory: the command says so
// and writes nothing, rather than saving the image it could not change.

#include "engine/cropper_commands.h"

#include <algorithm>
#include <cctype>

#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QStringList>

#include "engine/appservices.h"
#include "engine/cleaner.h"
#include "engine/cropper.h"
#include "engine/grey.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "foundation/workingimage.h"

namespace {

const int minimum_crop_side = 8;

// Crop text of edges computed in 64 bits, limited as any crop text read
// back is, so that no arithmetic on an extreme crop overflows.
QString crop_text(qint64 left, qint64 top, qint64 width, qint64 height)
{
    const QString text = QString("%1;%2;%3;%4").arg(left).arg(top).arg(width).arg(height);
    return rect_to_string(string_to_rect(text));
}

// "folder/base.suffix" of name with a new suffix; an empty name stays empty,
// so no export file is ever aimed at the current folder.
QString with_suffix(const QString& name, const QString& suffix)
{
    if (name.isEmpty())
        return name;
    const QFileInfo info(name);
    return info.absolutePath() + "/" + info.completeBaseName() + "." + suffix;
}

// The working copy is the row's own file: the source is never written or
// deleted, even when a broken row names it (or nothing) as its working copy.
bool names_source(const QString& target, const QString& source)
{
    return target.isEmpty() || QFileInfo(target) == QFileInfo(source);
}

void set_dots_per_metre(QImage& image, const QSize& dpm)
{
    if (dpm.width() > 0)
        image.setDotsPerMeterX(dpm.width());
    if (dpm.height() > 0)
        image.setDotsPerMeterY(dpm.height());
}

// An unreadable file stops the command: nothing is written, and the warning
// is the one its refused save would have given.
bool readable(const QImage& img, const Cropper& job)
{
    if (!img.isNull())
        return true;
    LogQueue::warn("Error saving file " + job.target);
    return false;
}

// Saves the result of an operation that succeeded; one that failed on a
// readable image ran out of memory, and nothing is written.
void save_result(Cropper& job, QImage& img, bool done)
{
    if (done)
        job.save_image(img);
    else
        job.out_of_memory();
}

// Whether a crop text is a rectangle with area: apply_crop and fill leave
// the image as it is for any other text.
bool is_rectangle(const QString& crop)
{
    const QRect rect = string_to_rect(crop);
    return rect.width() >= 1 && rect.height() >= 1;
}

bool is_channel_kind(const QString& kind)
{
    return QString("1_bit_mono,8_bit_gray_scale,8_bit_color,24_bit_color").split(',').contains(kind);
}

// Lookup table of the per-channel stretch of normalize; a channel without a
// range of values is left as it is rather than blown up.
void stretch_table(uchar* table, const Histogram& histogram, double black, double white)
{
    const int lo = histogram.dark(black);
    const int hi = histogram.light(white);
    if (hi <= lo) {
        for (int v = 0; v < 256; ++v)
            table[v] = uchar(v);
        return;
    }
    const double scale = 255.0 / std::max(1, hi - lo);
    for (int v = 0; v < 256; ++v) {
        const int value = int((v - lo) * scale);
        table[v] = uchar(std::max(0, std::min(255, value)));
    }
}

} // namespace

QColor brightest_color(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull() && !image.isNull())
        return QColor(); // no memory for the copy
    QColor best_colour(0, 0, 0);
    int best = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3) {
            const int grey = Grey::of(p[0], p[1], p[2]);
            if (grey > best) {
                best = grey;
                best_colour = QColor(p[0], p[1], p[2]);
            }
        }
    }
    return best_colour;
}

Histogram channel_histogram(const QImage& image, char channel)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const char c = char(std::tolower(uchar(channel)));
    const int offset = c == 'r' ? 0 : c == 'g' ? 1 : 2;
    Image plane(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* p = rgb.constScanLine(y) + offset;
        uchar* q = plane.pointer(0, y);
        for (int x = 0; x < rgb.width(); ++x, p += 3)
            *q++ = *p;
    }
    return Histogram(plane, nullptr);
}

void Cropper::out_of_memory() const
{
    LogQueue::warn("Error processing " + source + " : out of memory");
}

void Cropper::apply_crop()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    if (!Xform::crop(img, crop) && is_rectangle(crop)) {
        out_of_memory();
        return;
    }
    if (save_image(img))
        crop = rect_to_string(QRect(0, 0, img.width(), img.height()));
}

void Cropper::rotate(double degrees)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    const int w0 = img.width();
    const int h0 = img.height();
    if (!Xform::rotate(img, degrees)) {
        out_of_memory();
        return;
    }
    if (!save_image(img) || crop.isEmpty())
        return;
    const QRect r = string_to_rect(crop);
    if (Xform::same_angle(degrees, 90))
        crop = crop_text(qint64(h0) - r.top() - r.height(), r.left(), r.height(), r.width());
    else if (Xform::same_angle(degrees, -90))
        crop = crop_text(r.top(), qint64(w0) - r.left() - r.width(), r.height(), r.width());
}

void Cropper::flip(bool horizontal)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    const QImage mirrored = img.mirrored(horizontal, !horizontal);
    if (mirrored.isNull()) {
        out_of_memory();
        return;
    }
    img = mirrored;
    if (!save_image(img) || crop.isEmpty())
        return;
    const QRect r = string_to_rect(crop);
    // Inclusive edges: a column x goes to W - 1 - x, so the new left edge is
    // the mirror of the old right one.
    if (horizontal)
        crop = crop_text(qint64(img.width()) - 1 - r.right(), r.top(), r.width(), r.height());
    else
        crop = crop_text(r.left(), qint64(img.height()) - 1 - r.bottom(), r.width(), r.height());
}

void Cropper::resize()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    const int w0 = img.width();
    const int h0 = img.height();
    // A target under 8 pixels a side leaves the image as it is.
    const QSize size = Xform::resized_size(img);
    if (!Xform::resize(img) && size.width() >= 8 && size.height() >= 8) {
        out_of_memory();
        return;
    }
    if (!save_image(img) || crop.isEmpty())
        return;
    const double fx = double(img.width()) / w0;
    const double fy = double(img.height()) / h0;
    const QRect r = string_to_rect(crop);
    const qint64 left = qint64(r.left() * fx);
    const qint64 right = qint64(r.right() * fx);
    const qint64 top = qint64(r.top() * fy);
    const qint64 bottom = qint64(r.bottom() * fy);
    const qint64 width = std::max<qint64>(minimum_crop_side, right - left + 1);
    const qint64 height = std::max<qint64>(minimum_crop_side, bottom - top + 1);
    crop = crop_text(left, top, width, height);
}

void Cropper::reformat(const QString& kind)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    const QStringList file_formats = QString("jpeg,png,bmp,tiff").split(',');
    if (!file_formats.contains(kind)) {
        // An unknown kind leaves the image as it is.
        if (!Xform::rechannel(img, kind) && is_channel_kind(kind)) {
            out_of_memory();
            return;
        }
        save_image(img);
        return;
    }
    // A format change is written whatever the deadline says: it is a plain
    // re-encoding of what the row already shows.
    if (dpm.width() <= 0 && dpm.height() <= 0)
        dpm = Xform::exif_dpm(source);
    set_dots_per_metre(img, dpm);
    if (names_source(target, source))
        LogQueue::warn("Error saving file " + target);
    else if (Xform::save(img, target, kind))
        changed_working_copy = true;
    exportname = with_suffix(exportname, kind);
}

void Cropper::frame()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    save_result(*this, img, Xform::frame(img));
}

void Cropper::caption()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    save_result(*this, img, Xform::caption(img, source));
}

void Cropper::fill()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    if (!Xform::fill(img, crop) && is_rectangle(crop)) {
        out_of_memory();
        return;
    }
    save_image(img);
}

void Cropper::restore()
{
    exportname = with_suffix(exportname, QFileInfo(source).suffix());
    // Nothing there to delete is no failure.
    if (!names_source(target, source)) {
        if (QFile::remove(target))
            changed_working_copy = true;
        else if (QFileInfo::exists(target))
            LogQueue::warn("Error deleting " + target);
    }
    crop = QString();
}

void Cropper::clean(bool crop_only)
{
    if (crop_only && crop.isEmpty())
        return;
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    if (!crop_only) {
        save_result(*this, img, Cleaner::process(img));
        return;
    }
    // process_sub cleans the part of the crop inside the image; its step is
    // empty only when there is no such part, or when memory ran out.
    const QRect rect = string_to_rect(crop);
    const QRect part = rect.isNull() ? rect : rect.intersected(img.rect());
    const Touch step = Cleaner::process_sub(img, rect);
    save_result(*this, img, part.isEmpty() || !step.is_empty());
}

void Cropper::negate()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    img.invertPixels(QImage::InvertRgb);
    save_result(*this, img, !img.isNull());
}

void Cropper::clahe(int shadows, int highlights, int strength, int blocksize)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    save_result(*this, img, Xform::clahe(img, shadows, highlights, strength, blocksize));
}

void Cropper::tone(int saturation, int brightness, int contrast)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    save_result(*this, img, Xform::tone(img, saturation, brightness, contrast));
}

void Cropper::balance(const QString& colour)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    QColor white;
    if (colour.isEmpty()) {
        white = brightest_color(img);
        if (!white.isValid()) {
            out_of_memory();
            return;
        }
    } else {
        white = QColor(colour.startsWith('#') ? colour : "#" + colour);
    }
    if (!white.isValid()) {
        LogQueue::warn("Invalid white point " + colour + " for " + source);
        return;
    }
    save_result(*this, img, Xform::balance(img, white.rgb()));
}

void Cropper::normalize()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    const QImage::Format format = img.format();
    img = img.convertToFormat(QImage::Format_RGB888);
    if (img.isNull()) {
        out_of_memory();
        return;
    }
    const double black = options.dval("color_black") / 100.0;
    const double white = options.dval("color_white") / 100.0;
    uchar tables[3][256];
    const char channels[3] = {'r', 'g', 'b'};
    for (int c = 0; c < 3; ++c)
        stretch_table(tables[c], channel_histogram(img, channels[c]), black, white);
    for (int y = 0; y < img.height(); ++y) {
        uchar* p = img.scanLine(y);
        for (int x = 0; x < img.width(); ++x, p += 3) {
            p[0] = tables[0][p[0]];
            p[1] = tables[1][p[1]];
            p[2] = tables[2][p[2]];
        }
    }
    if (format != QImage::Format_Invalid)
        img = img.convertToFormat(format);
    save_result(*this, img, !img.isNull());
}

void Cropper::export_out()
{
    const QString work = working_image(target, source);
    if (!AppServices::export_image(exportname, work, source, listed_sources))
        LogQueue::warn("Error exporting " + exportname);
}
