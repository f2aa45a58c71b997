// Figures of the engine on 50-megapixel scans, each with the ratio to a
// reference operation of the libraries on the same input.
#include <memory>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <benchmark/benchmark.h>

#include "bench/harness.h"
#include "engine/cleaner.h"
#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "engine/image.h"
#include "engine/inpaint.h"
#include "engine/photosplit.h"
#include "engine/workerthreads.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "foundation/utility.h"
#include "tests/fixtures/scans.h"

namespace {

// Filled once by make_inputs and then read by all the entries. The lambdas keep references to
// these fields, so a run that writes to its picture must work on a copy from its setup, or later
// repetitions would start from changed pixels.
struct Inputs {
    QImage light, dark, slide, document, tilted, dusty, dust_mask, prints;
    QVector<FoundPhoto> found;
    Image light_grey, dark_grey, slide_grey, document_grey;
    cv::Mat dusty_bgr, dust_mask_mat;
};

// A function static, so references taken to its fields stay valid through every later run. The
// first call returns it empty; make_inputs fills it.
Inputs& inputs()
{
    static Inputs in;
    return in;
}

Image grey_of(const QImage& image)
{
    Image grey;
    to_gray_image(grey, image);
    return grey;
}

// Four prints of 5 x 3.5 inches, turned a little, on a light bed of the
// benchmark's size (an A4 bed at about 740 dpi).
QImage prints_on_bed()
{
    Scans::Prints p;
    p.bed_mm = QSizeF(297, 198);
    // 297 mm are 11.69 inches, so this resolution makes the long side of the bed span Scans::width
    // pixels.
    p.dpi = Scans::width / (297 / 25.4);
    p.prints = Scans::laid_prints(4, 2, {QSizeF(127, 89)}, {1.5, -2.0, 0.5, 3.0}, 8, p.bed_mm);
    QImage scan = Scans::prints_scan(p).image;
    // The min matters because QImage::copy pads an area beyond the picture with zero pixels, which
    // would put a false border beside the bed.
    return scan.copy(0, 0, std::min(scan.width(), Scans::width), std::min(scan.height(), Scans::height));
}

// The order counts: find_photos needs the finished prints, and the greys and Mats are derived from
// the colour scans. dusty_photo also fills dust_mask through the pointer.
void make_inputs()
{
    Inputs& in = inputs();
    in.light = Scans::photo_on_bed(true);
    in.dark = Scans::photo_on_bed(false);
    in.slide = Scans::slide_strip();
    in.document = Scans::document_page();
    in.tilted = Scans::tilted_photo(2.0);
    in.dusty = Scans::dusty_photo(1000, &in.dust_mask);
    in.prints = prints_on_bed();
    // Found here once, so that the entries that cut and warp the prints work on the same
    // rectangles and their time holds no detection.
    in.found = find_photos(in.prints, "auto");
    in.light_grey = grey_of(in.light);
    in.dark_grey = grey_of(in.dark);
    in.slide_grey = grey_of(in.slide);
    in.document_grey = grey_of(in.document);
    in.dusty_bgr = Xform::qimage_to_mat(in.dusty);
    // The clone owns its pixels, so the Mat does not hang on the buffer of the QImage.
    in.dust_mask_mat = Xform::const_mat_view(in.dust_mask).clone();
}

// The nominal size at three bytes a pixel, not what a QImage takes in memory: 50 megapixels give
// 150 million bytes. The harness divides the peak memory of an entry by it.
double rgb_bytes()
{
    return double(Scans::width) * Scans::height * 3;
}

// Per-run scratch state, so that setup (untimed) and run (timed) share it.
struct Scratch {
    // Each setup overwrites the fields its run needs; what an entry leaves behind stays until
    // another replaces it, so no run may count on a field that its own setup has not set.
    QImage image;
    Image grey;
    cv::Mat mat;
    Cropper job;
    QString folder;
};
Scratch scratch;

// The grey is captured by reference and must outlive the registration, as the fields of inputs()
// do. The closing 0 means no memory ratio, though the peak in MiB is still printed.
void add_detection(const std::string& name, const Image& grey, const QString& mode, int slide)
{
    // The slide case shares the mode "dark" and differs only by the flag: "dark" with slide 1 gets
    // 4.0, "dark" with slide 0 falls through to 8.0.
    const double target = mode == "dark" && slide ? 4.0 : mode == "document" ? 5.0 : 8.0;
    Harness::add({name,
                  [&grey, slide]() {
                      // Both are set before each run, since the options are global and the entry
                      // before may have left another auto_slide.
                      scratch.grey = grey;
                      options.set("auto_slide", slide);
                  },
                  [mode]() { scratch.job.detect_crop(scratch.grey, mode); },
                  "grey pass (cvtColor)", target, 0});
}

// For operations that change the picture in place. The input is held by reference, so it must be a
// lasting object and not a temporary. With the default target of 0 the ratio is printed but never
// judged.
void add_image_op(const std::string& name, const QImage& input, std::function<void(QImage&)> op,
                  const std::string& reference = "grey pass (cvtColor)", double target = 0)
{
    // copy() makes a deep copy outside the timing. A plain assignment would share the pixels, and
    // the first write in op would then pay for the copy within the measured time.
    Harness::add({name, [&input]() { scratch.image = input.copy(); },
                  [op]() { op(scratch.image); }, reference, target, rgb_bytes()});
}

// The PNG figures' targets depend on the cores that share the deflating:
// at15 with 15 cores or more, 8 with 8 to 14, none with fewer.
double png_target(double at15)
{
    // For an at15 of 4.0, 16 cores give 4.0, 12 give 8.0 and 4 give 0, which the harness takes as
    // no target, so the row shows its ratio without a verdict.
    const int cores = QThread::idealThreadCount();
    return cores >= 15 ? at15 : cores >= 8 ? 8.0 : 0.0;
}

// One command line on a row whose source is file, as the executor runs it
// for one row: the first command of the row, so it reads the source and
// writes the working copy in the source's format.
void add_row_command(const std::string& name, const QString& file, const QString& line,
                     const std::string& reference, double target)
{
    Harness::add({name,
                  [file]() {
                      // The setup comes before every repetition and before the memory run. Without
                      // the removal and the new Cropper, the second run would find the working
                      // copy and the state of the first.
                      QFile::remove(scratch.folder + "/work/row");
                      scratch.job = Cropper();
                      scratch.job.source = scratch.folder + "/" + file;
                      scratch.job.target = scratch.folder + "/work/row";
                      scratch.job.exportname = scratch.folder + "/export/" + file;
                  },
                  [line]() {
                      scratch.job.action = line;
                      _process(&scratch.job);
                  },
                  reference, target, rgb_bytes()});
}

// The PNG of the light scan against the one Qt's writer makes, which is
// libpng's at zlib level 6.
void add_png_size()
{
    // Unlike the timed entries, this encodes both PNGs at once, when it is called, so the light
    // scan must already be made. Only the two sizes go to the harness.
    const QImage& light = inputs().light;
    QByteArray reference;
    QBuffer buffer(&reference);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(light);
    // A target of 1.10 lets the engine's PNG be a tenth larger: against 50 million bytes, up to 55
    // million pass.
    Harness::add_size({"PNG bytes (Xform::write)", double(Xform::encode(light, "png", 100).size()),
                       "zlib level 6 (QImage::save PNG)", double(reference.size()), 1.10});
}

// The other entries find these by name, so a name changed here must change there too, or their
// ratio stays blank without an error. They have no reference or target of their own.
void add_references()
{
    Inputs& in = inputs();
    Harness::add({"grey pass (cvtColor)",
                  [&in]() { scratch.mat = Xform::qimage_to_mat(in.light); },
                  []() {
                      // The output is local to the run, so its allocation counts in the time.
                      // DoNotOptimize keeps the compiler from dropping work whose result is not
                      // used.
                      cv::Mat grey;
                      cv::cvtColor(scratch.mat, grey, cv::COLOR_BGR2GRAY);
                      benchmark::DoNotOptimize(grey.data);
                  },
                  "", 0, 0});
    Harness::add({"warpAffine 2 degrees",
                  [&in]() { scratch.mat = Xform::qimage_to_mat(in.tilted); },
                  []() {
                      const cv::Point2f centre(Scans::width / 2.0f, Scans::height / 2.0f);
                      const cv::Mat turn = cv::getRotationMatrix2D(centre, 2.0, 1.0);
                      cv::Mat out;
                      // The output keeps the size of the input, so corners turned out of the frame
                      // are dropped and the pixel count stays that of the scan.
                      cv::warpAffine(scratch.mat, out, turn, scratch.mat.size(), cv::INTER_LINEAR);
                      benchmark::DoNotOptimize(out.data);
                  },
                  "", 0, 0});
    // The empty setup has to be there: the harness calls it without a check, and an empty
    // std::function would throw. Nothing needs preparing, as the result goes to a new Mat and the
    // inputs stay as they are.
    Harness::add({"cv::inpaint NS r5", []() {},
                  [&in]() {
                      cv::Mat out;
                      cv::inpaint(in.dusty_bgr, in.dust_mask_mat, out, 5, cv::INPAINT_NS);
                      benchmark::DoNotOptimize(out.data);
                  },
                  "", 0, 0});
    // Sharing the pixels is enough here, because saving only reads them. The time includes writing
    // the file.
    Harness::add({"QImage::save JPEG q100", [&in]() { scratch.image = in.light; },
                  []() {
                      scratch.image.save(scratch.folder + "/reference.jpg", "jpg", 100);
                  },
                  "", 0, 0});
}

// The prints' area turned upright by OpenCV alone: one warpAffine a print.
void warp_prints(const cv::Mat& scan, const QVector<FoundPhoto>& found)
{
    for (const FoundPhoto& f : found) {
        const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(float(f.cx), float(f.cy)), -f.angle, 1.0);
        cv::Mat out;
        cv::warpAffine(scan, out, turn, cv::Size(int(f.width), int(f.height)), cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
}

void add_split_figures()
{
    Inputs& in = inputs();
    Harness::add({"find_photos (4 prints)", []() {},
                  [&in]() {
                      const QVector<FoundPhoto> found = find_photos(in.prints, "auto");
                      benchmark::DoNotOptimize(found.data());
                  },
                  "grey pass (cvtColor)", 8.0, rgb_bytes()});
    // The Mat is a view on the pixels of in.prints, which must therefore stay alive and unchanged
    // during the run.
    Harness::add({"warpAffine prints' area", [&in]() { scratch.mat = Xform::const_mat_view(in.prints); },
                  [&in]() { warp_prints(scratch.mat, in.found); }, "", 0, 0});
    Harness::add({"cut_photo (4 prints)", []() {},
                  [&in]() {
                      // Each cut is freed before the next is made, so the peak memory need not
                      // hold all the cut prints together. The loop follows in.found, whatever
                      // number was found.
                      for (const FoundPhoto& f : in.found) {
                          const QImage cut = cut_photo(in.prints, f);
                          benchmark::DoNotOptimize(cut.constBits());
                      }
                  },
                  "warpAffine prints' area", 2.0, rgb_bytes()});
}

void add_engine_figures()
{
    Inputs& in = inputs();
    add_detection("detect_crop light", in.light_grey, "light", 0);
    add_detection("detect_crop dark", in.dark_grey, "dark", 0);
    add_detection("detect_crop document", in.document_grey, "document", 0);
    // A slide is the mode "dark" with auto_slide at 1; print_detected_crops lists the same four
    // cases and should change along with these.
    add_detection("slide crop", in.slide_grey, "dark", 1);

    // untilt detects the tilt itself, then turns and crops the image.
    Harness::add({"detect_tilt + untilt", [&in]() { scratch.image = in.tilted.copy(); },
                  []() { Cropper::untilt(scratch.image); },
                  "warpAffine 2 degrees", 3.0, rgb_bytes()});

    // Same pictures, radius and method as the reference, so a target of 1.0 asks that the engine
    // be no slower than OpenCV.
    Harness::add({"inpaint (ours) NS r5", []() {},
                  [&in]() {
                      cv::Mat out;
                      Inpaint::inpaint(in.dusty_bgr, in.dust_mask_mat, out, 5, Inpaint::NS);
                      benchmark::DoNotOptimize(out.data);
                  },
                  "cv::inpaint NS r5", 1.0, rgb_bytes()});
    add_image_op("Cleaner::process", in.dusty,
                 [](QImage& image) {
                     // The option is set within the timed part because the setup of add_image_op
                     // only copies the picture; its cost is tiny beside the cleaning.
                     options.set("dust_type", 1);
                     Cleaner::process(image);
                 },
                 "cv::inpaint NS r5", 2.0);

    add_image_op("rotate 90", in.light, [](QImage& image) { Xform::rotate(image, 90); });
    add_image_op("rotate 2 degrees", in.tilted, [](QImage& image) { Xform::rotate(image, 2); },
                 "warpAffine 2 degrees", 2.0);
    add_image_op("resize 50 %", in.light, [](QImage& image) {
        // Xform::resize is given only the image, so its settings go through the global options.
        // Halving both sides leaves a quarter of the pixels.
        options.set("resize_type", 2);
        options.set("resize_width", "50 %");
        options.set("resize_height", "50 %");
        Xform::resize(image);
    });
    add_image_op("recolor tone", in.light, [](QImage& image) { Xform::tone(image, 20, 10, 10); });
    add_image_op("recolor balance", in.light,
                 [](QImage& image) { Xform::balance(image, qRgb(250, 240, 230)); });
    add_image_op("recolor recovery", in.light,
                 [](QImage& image) { Xform::clahe(image, 50, 50, 2, 4); });

    Harness::add({"Xform::write JPEG q100", [&in]() { scratch.image = in.light; },
                  []() { Xform::write(scratch.image, scratch.folder + "/out.jpg", "jpg", 100); },
                  "QImage::save JPEG q100", 0, rgb_bytes()});
    // The reference is Qt's JPEG and not a PNG: if that takes 500 ms, a target of 4.0 allows this
    // row 2,000 ms.
    Harness::add({"Xform::write PNG", [&in]() { scratch.image = in.light; },
                  []() { Xform::write(scratch.image, scratch.folder + "/out.png", "png", 100); },
                  "QImage::save JPEG q100", png_target(4.0), rgb_bytes()});
    Harness::add({"Xform::write TIFF LZW",
                  [&in]() {
                      scratch.image = in.light;
                      options.set("general_tiffcompression", 1);
                  },
                  []() { Xform::write(scratch.image, scratch.folder + "/out.tif", "tif", 100); },
                  "QImage::save JPEG q100", 0, rgb_bytes()});

    // A whole command line on a file, as the executor runs it for one row.
    Harness::add({"detect_crop+apply_crop+export",
                  []() {
                      // Cleared once for the whole line and not between its commands, since they
                      // share one job and one working copy: the crop that is detected first is the
                      // one applied and then exported.
                      QFile::remove(scratch.folder + "/work/row");
                      scratch.job = Cropper();
                      scratch.job.source = scratch.folder + "/scan.jpg";
                      scratch.job.target = scratch.folder + "/work/row";
                      scratch.job.exportname = scratch.folder + "/export/scan.jpg";
                  },
                  []() {
                      for (const QString line : {"detect_crop light", "apply_crop", "export"}) {
                          scratch.job.action = line;
                          _process(&scratch.job);
                      }
                  },
                  "QImage::save JPEG q100", 0, rgb_bytes()});

    // Every command on a PNG row writes a PNG working copy.
    add_row_command("rotate 90, JPEG row", "scan.jpg", "rotate 90", "", 0);
    // The reference is the row registered just above, so the ratio shows what the PNG format adds
    // to the same command.
    add_row_command("rotate 90, PNG row", "scan.png", "rotate 90", "rotate 90, JPEG row", png_target(5.0));
}

// What each detection finds on the synthetic scans, so a faster detection
// can be seen to find the same crops.
void print_detected_crops()
{
    const Inputs& in = inputs();
    const struct {
        const char* name;
        const Image* grey;
        const char* mode;
        int slide;
    } cases[] = {{"light", &in.light_grey, "light", 0},
                 {"dark", &in.dark_grey, "dark", 0},
                 {"document", &in.document_grey, "document", 0},
                 {"slide", &in.slide_grey, "dark", 1}};
    std::printf("photo lies at %s\n", qPrintable(rect_to_string(Scans::photo_rect())));
    for (const auto& c : cases) {
        // The detection gets a copy, so nothing it does to the grey can reach the inputs that the
        // timed entries use later.
        Image grey = *c.grey;
        options.set("auto_slide", c.slide);
        // A new Cropper for each case, so a crop left from the case before cannot be printed as
        // this one's.
        Cropper job;
        job.detect_crop(grey, c.mode);
        std::printf("detect_crop %-8s -> %s\n", c.name, qPrintable(job.crop));
    }
    QImage tilted = in.tilted.copy();
    // detect_tilt returns the angle and hands back the centre and size through these four.
    double cx, cy, w, h;
    const double angle = Cropper::detect_tilt(tilted, cx, cy, w, h);
    std::printf("detect_tilt        -> %.3f degrees, %.0f x %.0f at (%.0f, %.0f)\n", angle, w, h, cx,
                cy);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // As the program does: the pools' threads first, few allocator heaps.
    WorkerThreads::start_all();
    // Must come before options.initialize, so that paths it takes from QStandardPaths lie in the
    // test locations and not among the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    options.initialize();
    sentineltimer.disable();
    // Deletes the folder with all the files written when main ends, so it has to outlive run_all.
    QTemporaryDir dir;
    scratch.folder = dir.path();
    QDir().mkpath(scratch.folder + "/export");

    std::printf("Making the synthetic %d x %d scans...\n", Scans::width, Scans::height);
    // Must precede the writes below and add_png_size, which read the light scan at once. Both
    // files hold the same picture, so the JPEG and PNG rows differ in format alone.
    make_inputs();
    Xform::write(inputs().light, scratch.folder + "/scan.jpg", "jpg", 95);
    Xform::write(inputs().light, scratch.folder + "/scan.png", "png", 100);

    print_detected_crops();
    std::printf("find_photos        -> %d prints\n", int(inputs().found.size()));
    add_references();
    add_engine_figures();
    add_split_figures();
    add_png_size();
    return Harness::run_all(argc, argv);
}
