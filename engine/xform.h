#pragma once

#include <functional>

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>

class QIODevice;

namespace cv {
class Exception;
class Mat;
}

// The free functions that change a QImage in place or write and read image
// files and resolutions.
namespace Xform {

// --- image files and resolution

// How read hands back a picture stored as 8-bit greyscale.
enum class GreyAs {
    // As the reader gives it (Grayscale8): the crop job's commands keep a
    // grey scan single-channel through every operation.
    stored,
    // As an 8-bit indexed image with the grey palette, the form the views
    // and the export writer take.
    indexed,
};
// The program's one decoder. Reads path, its format detected from the
// content; upright by the file's orientation tag when the option
// metadata_transform is on; 8-bit greyscale by grey. dpm, when given,
// receives the resolution in dots per metre: the EXIF header's when it
// records one, else the decoded picture's (0 x 0 for a null one); a
// non-null picture carries it. Every byte is read through the one guarded
// open of path. A null image when the file cannot be read, or when its
// reader would decode a picture of its size wrongly (Qt's PNG reader at
// 4 GiB decoded and more): that one is refused with a warning, undecoded.
QImage read(const QString& path, GreyAs grey, QSize* dpm = nullptr);

// The image encoded in memory in the named format: TIFF (any name starting
// "tif") with the option general_tiffcompression, PNG by PngEncoder where it
// takes the image and else by Qt's writer at default quality (both ignore
// quality), others at quality. Empty when the format cannot be written.
QByteArray encode(const QImage& image, const QString& format, int quality);
// Writes the image to path by encode (an empty format: the path's suffix);
// path is replaced only by the complete new file (U::write_file_safely).
// True when the file was written.
bool write(const QImage& image, const QString& path, QString format, int quality);
// Writes a row's working copy: the path's suffix, if any, wins over format;
// workspace_format 0 keeps the format at quality 100, other values write PNG.
// The new file replaces the old one only once it is complete.
bool save(const QImage& image, const QString& path, QString format);
// Makes sure the folder of file exists.
bool make_path(const QString& file);
// Resolution in dots per metre from a JPEG's EXIF header; 0 x 0 when none.
QSize exif_dpm(const QString& path);
// The same from a file already open for reading, read through it alone.
QSize exif_dpm(QIODevice& file);
// dst takes the dots per metre of src.
void copy_dpi(QImage& dst, const QImage& src);
// Called with true before and false after a working-copy write on the GUI
// thread, so the program can show a wait cursor; the engine shows none itself.
using BusyHook = void (*)(bool busy);
void set_save_busy_hook(BusyHook hook);

// --- geometric transformations
// Each returns false, leaving the image as it was, when the image is null or
// the operation is refused (a target under the minimum size, a rectangle
// without area, a result too large to allocate).

// |a - b| * 1e12 <= min(|a|, |b|): equal up to rounding, and only 0 equals 0.
bool same_angle(double a, double b);
// By the resize_* settings; the image keeps its format.
bool resize(QImage& image);
// The size resize gives the image, each side limited to 0..INT_MAX; resize
// leaves the image as it is when a side is under 8.
QSize resized_size(const QImage& image);
// Clockwise on screen. Multiples of 90 are exact pixel turns; other angles
// give the bounding box with fill-colour corners.
bool rotate(QImage& image, double degrees);
// rotate, then the turned image's copy of rect (QImage::copy: what lies
// outside the turned image is 0), computing only the pixels of rect where
// it can: the same pixels, without the whole turned image.
bool rotate_and_copy(QImage& image, double degrees, const QRect& rect);
// The size QImage::transformed gives for image, t and mode.
QSize xformed_size(const QImage& image, const QTransform& t, Qt::TransformationMode mode);
// To a crop text; parts outside the image are padded as by crop_and_fill.
bool crop(QImage& image, const QString& crop);
// The image becomes the content of rect; what lies outside the image shows
// the fill colour, or the prevailing colours of the image's edges when
// general_padcolor is set.
bool crop_and_fill(QImage& image, const QRect& rect);

// --- frame, caption and fill
// Each returns false when the image is null or nothing could be painted.

// Outer, middle and inner bands around the image (frame_* settings).
bool frame(QImage& image);
// Draws caption_text with its placeholders replaced; source is the path of
// the row's source file for %N and %E. Advances caption_counter.
bool caption(QImage& image, const QString& source);
// Fills the rectangle of a crop text with the fill colour; false, and
// nothing changes, when the text is not a rectangle with area.
bool fill(QImage& image, const QString& crop);

// --- colour operations
// Each returns false, leaving the image as it was, when the image is null.

// Scales the channels so that white becomes white. Grey images stay grey;
// colour-indexed images are left alone; all others become RGB888.
bool balance(QImage& image, QRgb white);
// Shadow and highlight recovery by contrast-limited adaptive equalisation:
// shadows and highlights are the percentages of the change kept where a
// pixel is brightened or darkened. The image becomes RGB888.
bool clahe(QImage& image, int shadows, int highlights, int strength, int blocksize);
// Saturation, brightness and contrast in percent. The image becomes RGB888.
bool tone(QImage& image, int saturation, int brightness, int contrast);
// kind: "1_bit_mono", "8_bit_gray_scale", "8_bit_color" or "24_bit_color";
// false for any other kind.
bool rechannel(QImage& image, const QString& kind);

// An 8-bit grey image: Grayscale8, or Indexed8 whose palette entry i is (i, i, i).
bool is_gray8(const QImage& image);
// A new Indexed8 image with the grey palette holding the grey value of every
// pixel: (218 R + 732 G + 74 B) >> 10. Null for a null image.
QImage to_gray8(const QImage& image);
// Gives an 8-bit indexed image the 256-entry grey palette.
void set_gray_palette(QImage& image);
// Grey value of a colour by the weights above.
int gray_value(QRgb colour);

// The one adapter between QImage and cv::Mat.
//
// qimage_to_mat: Indexed8 and Grayscale8 give a one-channel header over the
// image's own rows (no copy: it is valid only while the image lives and is
// not detached or changed in size; treat it as read-only). RGB888, RGB32 and
// ARGB32 give a new three-channel buffer in blue, green, red order (alpha
// dropped). Any other format gives an empty buffer.
cv::Mat qimage_to_mat(const QImage& image);
// A writable header over the image's own pixels in their memory order: one
// channel for Indexed8 and Grayscale8, three (R, G, B) for RGB888, four
// (B, G, R, A) for RGB32 and the ARGB32 formats, four (R, G, B, A) for the
// RGBX/RGBA 8888 formats; empty for every other format. The image is
// detached first, so the header never writes into a shared copy. Valid only
// while the image lives and is neither detached again nor resized: keep the
// image untouched while the header is in use.
cv::Mat mat_view(QImage& image);
// The same header over a const image, without detaching it: read-only, for
// OpenCV inputs only.
cv::Mat const_mat_view(const QImage& image);
// The one place that catches what OpenCV throws: runs work and answers
// true, or catches a cv::Exception (handed to failed) or a failed
// allocation, also one in a band on Qt's pool (failed gets nullptr), and
// answers false.
bool run_guarded(const std::function<void()>& work, const std::function<void(const cv::Exception*)>& failed);
// Runs OpenCV work through run_guarded; what it catches is logged as a
// warning naming what.
bool run_opencv(const QString& what, const std::function<void()>& work);

} // namespace Xform
