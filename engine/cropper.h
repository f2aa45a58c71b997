#pragma once

#include <atomic>

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include "engine/image.h"
#include "foundation/listedfiles.h"

// One crop job: one command line applied to one file-table row. It reads the
// row's working copy when one exists, else the source file, and writes only
// the working copy. A value type: the executor queues jobs by value and copies
// them per command line.
class Cropper {
public:
    Cropper() = default;
    Cropper(const Cropper& other);
    Cropper& operator=(const Cropper& other);

    // --- cropper.cpp: load and save of the working copy
    // The working copy if it exists, else the source; null when unreadable.
    // Sets dpm.
    QImage load_image();
    // Pixel size of the same file from its header, without decoding.
    QSize load_image_info();
    // Writes the new working copy unless the deadline passed or the job was
    // cancelled; true when the file was written.
    bool save_image(QImage& image);

    // --- cropper_photo.cpp: crop detection and its post-processing
    void detect_crop(const QString& mode);
    // The same on the job's grey image, which document detection paints into.
    void detect_crop(Image& grey, const QString& mode);
    // Whether the inclusive line or rectangle looks like uniform background
    // of brightness level.
    static bool is_uniform(const Image& grey, int x0, int y0, int x1, int y1, int level,
                           int strength);
    // Post-processes a detected rectangle by the auto_* options; the image
    // supplies only its size.
    static void apply_auto_options(const Image& grey, int& left, int& top, int& right,
                                   int& bottom);
    // The reshape_* aspect around the rectangle's centre: detection's
    // auto_reshape and reshape_crop share it.
    static void reshape_edges(int& left, int& top, int& right, int& bottom);
    // Gives the rectangle the size width x height, keeping the anchor point.
    static void force_size(int& left, int& top, int& right, int& bottom, int width, int height,
                           int anchor);

    // --- cropper_document.cpp
    void document_crop(Image& grey);

    // --- cropper_slide.cpp
    void slide_crop(Image& grey);
    // One directional slide search ('E', 'S', 'W', 'N'); overwrites edge when
    // it finds positions.
    static void do_scan(int& edge, const Image& grey, char direction);

    // --- cropper_tilt.cpp
    // Tilt in degrees folded into -45..45, with the centre and size of the
    // fitted rectangle.
    double detect_tilt(double& cx, double& cy, double& w, double& h);
    void untilt();
    // The same on an image in memory; untilt answers whether it changed it.
    static double detect_tilt(const QImage& image, double& cx, double& cy, double& w, double& h);
    static bool untilt(QImage& image);

    // --- cropper_edit.cpp: crop edits (size from the file header only)
    void set_crop(const QString& text);
    // The ";"-separated dimension texts in pixels, even parts against the
    // width, odd ones against the height.
    static QList<int> parse(const QString& text, const QSize& size);
    void trim_crop();
    void reshape_crop();
    void fixed_crop();
    void adjust_crop(const QString& arg);
    // crop = the inclusive edges as crop text, kept inside int so that edges
    // pushed past the integer limits never wrap.
    void set_crop_edges(qint64 left, qint64 top, qint64 right, qint64 bottom);

    // --- cropper_commands.cpp: image commands
    // "apply_crop": named after its verb since crop is the crop text.
    void apply_crop();
    void rotate(double degrees);
    void flip(bool horizontal);
    void resize();
    void reformat(const QString& kind);
    void frame();
    void caption();
    void fill();
    void restore();
    void clean(bool crop_only);
    void negate();
    void clahe(int shadows, int highlights, int strength, int blocksize);
    void tone(int saturation, int brightness, int contrast);
    void balance(const QString& colour);
    void normalize();
    void export_out();
    // Logs that an image operation on this job's file ran out of memory; the
    // command then writes nothing.
    void out_of_memory() const;

    QString source;
    // Workspace folder + "/" + row id; no extension.
    QString target;
    QString crop;
    QString action;
    QString exportname;
    // Copy of the image last handed to save_image; null while nothing was saved.
    QImage image;
    // Dots per metre; invalid until load_image.
    QSize dpm{-1, -1};
    int row = -1;
    // Set non-zero by the executor's Cancel from the GUI thread.
    std::atomic<int> cancel{0};
    // Whether this job has changed the row's working copy on disk (written,
    // re-encoded or deleted it): a Cancel that comes later must not leave the
    // row's crop and export name behind the picture.
    bool changed_working_copy = false;
    // Clipboard text for paste_crop, read on the GUI thread before the job
    // goes to a worker.
    QString clipboard;
    // The sources of the listed rows, copied on the GUI thread: "export"
    // never writes over one of them but this job's own.
    ListedFiles listed_sources;
};

// 8-bit grey of a colour, indexed or grey image (cropper.cpp).
void to_gray_image(Image& dst, const QImage& src);
