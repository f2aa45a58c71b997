/*
 * Moves a job's picture between disk and memory and turns pictures into 8-bit grey. Loading and
 * the header-only size query choose their file the same way, so crop edits and pixel work describe
 * one picture. Loading also records the resolution in dpm, which saving writes back. Saving checks
 * deadline, cancellation and target before it touches anything. The grey conversion stands apart
 * from the job and picks a row loop by pixel format.
 */
#include "engine/cropper.h"

#include <QFileInfo>
#include <QVector>

#include "engine/grey.h"
#include "engine/rowbands.h"
#include "engine/xform.h"
#include "foundation/fileidentity.h"
#include "foundation/imageheader.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "foundation/workingimage.h"

// Written out by hand because std::atomic cannot be copied. A new field must be added here and in
// operator=, or copies silently lose it. The copy takes cancel's value at this moment; a later
// Cancel on the original does not reach it.
Cropper::Cropper(const Cropper& other)
    : source(other.source), target(other.target), crop(other.crop), action(other.action),
      exportname(other.exportname), image(other.image), dpm(other.dpm), row(other.row),
      cancel(other.cancel.load()), changed_working_copy(other.changed_working_copy),
      clipboard(other.clipboard), listed_sources(other.listed_sources)
{
}

Cropper& Cropper::operator=(const Cropper& other)
{
    if (this == &other)
        return *this;
    source = other.source;
    target = other.target;
    crop = other.crop;
    action = other.action;
    exportname = other.exportname;
    image = other.image;
    dpm = other.dpm;
    row = other.row;
    cancel.store(other.cancel.load());
    changed_working_copy = other.changed_working_copy;
    clipboard = other.clipboard;
    listed_sources = other.listed_sources;
    return *this;
}

namespace {

// Works out all 256 answers first, so each pixel costs one lookup. With a palette of 16 colours,
// index 20 becomes 0; without palette the stored byte is already the grey and passes unchanged.
void indexed_to_gray(Image& dst, const QImage& src, bool palette)
{
    uchar table[256];
    const QVector<QRgb> colours = src.colorTable();
    for (int i = 0; i < 256; ++i) {
        if (!palette)
            table[i] = uchar(i);
        else
            // An index beyond the palette reads as black.
            table[i] = i < colours.size() ? uchar(qGray(colours[i])) : 0;
    }
    for_row_bands(dst.height, dst.width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar* in = src.constScanLine(y);
            uchar* out = dst.pointer(0, y);
            for (int x = 0; x < dst.width; ++x)
                out[x] = table[in[x]];
        }
    });
}

// The row start is fetched anew for each y because QImage pads rows to 4 bytes: at width 5, 15
// bytes of pixels sit in a 16-byte row.
void rgb888_to_gray(Image& dst, const QImage& src)
{
    const Grey::Table& grey = Grey::table;
    for_row_bands(dst.height, dst.width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uchar* in = src.constScanLine(y);
            uchar* out = dst.pointer(0, y);
            for (int x = 0; x < dst.width; ++x, in += 3)
                out[x] = grey(in[0], in[1], in[2]);
        }
    });
}

void rgb32_to_gray(Image& dst, const QImage& src)
{
    const Grey::Table& grey = Grey::table;
    for_row_bands(dst.height, dst.width, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            uchar* out = dst.pointer(0, y);
            for (int x = 0; x < dst.width; ++x)
                out[x] = grey(qRed(in[x]), qGreen(in[x]), qBlue(in[x]));
        }
    });
}

} // namespace

QImage Cropper::load_image()
{
    const QString path = working_image(target, source);
    const QImage loaded = Xform::read(path, Xform::GreyAs::stored, &dpm);
    if (loaded.isNull())
        LogQueue::info("Error loading file " + path);
    return loaded;
}

QSize Cropper::load_image_info()
{
    const QString path = working_image(target, source);
    const ImageHeader header(path);
    if (!header.can_read()) {
        LogQueue::info("Error reading file " + path);
        return header.size();
    }
    // load_image turns the picture by its orientation tag when asked to; the
    // header size must then describe the same, turned picture.
    return options["metadata_transform"] != 0 ? header.upright_size() : header.size();
}

// Changes img too: it receives the resolution before it is written.
bool Cropper::save_image(QImage& img)
{
    if (sentineltimer.realized()) {
        if (!sentineltimer.forced())
            LogQueue::warn("Timeout while processing " + QFileInfo(source).fileName());
        return false;
    }
    if (cancel.load() != 0)
        return false;
    // The source file is never written, whatever the row holds.
    if (target.isEmpty() || FileIdentity::may_be_same(target, source)) {
        LogQueue::warn("Error saving file " + target);
        return false;
    }
    // Both axes are unset when the job never loaded its image, or the file gave no resolution. If
    // just one axis is known, the other keeps what img already carries.
    if (dpm.width() <= 0 && dpm.height() <= 0)
        dpm = Xform::exif_dpm(source);
    if (dpm.width() > 0)
        img.setDotsPerMeterX(dpm.width());
    if (dpm.height() > 0)
        img.setDotsPerMeterY(dpm.height());
    image = img;
    // The target has no extension, so the format comes from the file that exists now: the source
    // on the first save, the working copy afterwards.
    const QString format_of = working_image(target, source);
    if (!Xform::save(img, target, ImageHeader(format_of).format()))
        return false;
    // Set only after a successful write, so a failed or refused save does not count as a change on
    // disk.
    changed_working_copy = true;
    return true;
}

void to_gray_image(Image& dst, const QImage& src)
{
    dst.resize(src.width(), src.height());
    if (src.isNull() || dst.is_empty())
        return;
    switch (src.format()) {
    case QImage::Format_Indexed8:
        indexed_to_gray(dst, src, true);
        break;
    case QImage::Format_Grayscale8:
        indexed_to_gray(dst, src, false);
        break;
    case QImage::Format_RGB888:
        rgb888_to_gray(dst, src);
        break;
    case QImage::Format_RGB32:
        rgb32_to_gray(dst, src);
        break;
    // Formats without a loop of their own, ARGB32 among them, pass through a temporary RGB888
    // copy, which costs about three more bytes per pixel while it lives.
    default:
        rgb888_to_gray(dst, src.convertToFormat(QImage::Format_RGB888));
        break;
    }
}
