// The image commands of the crop job: each loads the working image, applies
// one transformation, saves the new working copy and carries the crop text
// along where the geometry changed. Restore and export act on the row's files.
// An unreadable file stops a command before anything is written, and a crop
// follows the image only once the new working copy is saved.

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

void Cropper::apply_crop()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    Xform::crop(img, crop);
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
    Xform::rotate(img, degrees);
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
    img = img.mirrored(horizontal, !horizontal);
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
    Xform::resize(img);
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
        Xform::rechannel(img, kind);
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
    else
        Xform::save(img, target, kind);
    exportname = with_suffix(exportname, kind);
}

void Cropper::frame()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    Xform::frame(img);
    save_image(img);
}

void Cropper::caption()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    Xform::caption(img, source);
    save_image(img);
}

void Cropper::fill()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    Xform::fill(img, crop);
    save_image(img);
}

void Cropper::restore()
{
    exportname = with_suffix(exportname, QFileInfo(source).suffix());
    if (!names_source(target, source))
        QFile::remove(target);
    crop = QString();
}

void Cropper::clean(bool crop_only)
{
    if (crop_only && crop.isEmpty())
        return;
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    if (crop_only)
        Cleaner::process_sub(img, string_to_rect(crop));
    else
        Cleaner::process(img);
    save_image(img);
}

void Cropper::negate()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    img.invertPixels(QImage::InvertRgb);
    save_image(img);
}

void Cropper::clahe(int shadows, int highlights, int strength, int blocksize)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    Xform::clahe(img, shadows, highlights, strength, blocksize);
    save_image(img);
}

void Cropper::tone(int saturation, int brightness, int contrast)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    Xform::tone(img, saturation, brightness, contrast);
    save_image(img);
}

void Cropper::balance(const QString& colour)
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    QColor white;
    if (colour.isEmpty())
        white = brightest_color(img);
    else
        white = QColor(colour.startsWith('#') ? colour : "#" + colour);
    if (!white.isValid()) {
        LogQueue::warn("Invalid white point " + colour + " for " + source);
        return;
    }
    Xform::balance(img, white.rgb());
    save_image(img);
}

void Cropper::normalize()
{
    QImage img = load_image();
    if (!readable(img, *this))
        return;
    const QImage::Format format = img.format();
    img = img.convertToFormat(QImage::Format_RGB888);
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
    if (!img.isNull() && format != QImage::Format_Invalid)
        img = img.convertToFormat(format);
    save_image(img);
}

void Cropper::export_out()
{
    const QString work = QFile::exists(target) ? target : source;
    if (!AppServices::export_image(exportname, work, source))
        LogQueue::warn("Error exporting " + exportname);
}
