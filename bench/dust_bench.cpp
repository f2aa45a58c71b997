// The automatic dust detector's figures on drawn scans with the exact truth
// of their dust: prints at 300 to 600 dpi and film frames, specks, hairs,
// scratches and pinholes over sky, skin, foliage and night, and fine detail
// that must stay. Then its time on the 50-megapixel dusty scan against the
// cleaning by light spots. An optional folder argument receives before, mask
// and after pictures of a corner of every scan; --only TEXT measures the scans
// whose name holds it, --type N measures another dust type, --quality and
// --time one half of the figures. --seed-shift N draws the same kinds of scan
// from other seeds: tune on those, so that the default figures stay those of
// scans the detector was not tuned on.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include <QDir>
#include <QGuiApplication>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/plaintimer.h"
#include "engine/cleaner.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "tests/fixtures/dustscans.h"
#include "tests/fixtures/scans.h"

using DustScans::Medium;
using DustScans::Scene;

namespace {

// One scan to draw and measure. The name is kept as a bare pointer, so it must be a string literal
// or live as long. It is also what --only searches and the stem of the picture files.
struct Case {
    const char* name;
    DustScans::Wanted wanted;
};

// Seeds apart from those of the tests, so the figures are of scans the
// detector was not tuned on.
std::vector<Case> cases(quint32 seed_shift)
{
    std::vector<Case> list;
    const auto add = [&](const char* name, QSize size, QVector<Scene> scenes, Medium medium, int specks, int hairs,
                         int scratches, int pinholes, quint32 seed) {
        DustScans::Wanted w;
        w.size = size;
        w.scenes = scenes;
        w.medium = medium;
        w.specks = specks;
        w.hairs = hairs;
        w.scratches = scratches;
        w.pinholes = pinholes;
        // The shift moves all seeds alike. The default ones lie between 901 and 930, so a shift of
        // 30 or more gives no scan a seed that a default scan uses: 901 + 30 = 931.
        w.seed = seed + seed_shift;
        list.push_back({name, w});
    };
    // Prints: 6 x 4 inches at 300 dpi, a 5 x 3.5 at 400, a 3.5 x 2.5 at 600.
    const QSize p300(1800, 1200), p400(2000, 1400), p600(2100, 1500);
    // The numbers are specks, hairs, scratches, pinholes and the seed. Prints are given no
    // pinholes; the film frames below get 30 each.
    add("print sky", p300, {Scene::sky}, Medium::print, 120, 8, 2, 0, 901);
    add("print skin", p300, {Scene::skin}, Medium::print, 120, 8, 2, 0, 902);
    add("print foliage", p300, {Scene::foliage}, Medium::print, 120, 8, 2, 0, 903);
    add("print night", p300, {Scene::night}, Medium::print, 120, 8, 2, 0, 904);
    add("print landscape", p400, {Scene::sky, Scene::branches, Scene::foliage, Scene::sky}, Medium::print, 150, 10, 3, 0, 905);
    add("print portrait", p400, {Scene::skin, Scene::lashes, Scene::skin, Scene::lashes}, Medium::print, 150, 10, 3, 0, 906);
    add("print night sky", p400, {Scene::stars, Scene::night, Scene::night, Scene::stars}, Medium::print, 150, 10, 3, 0, 907);
    add("print halftone", p300, {Scene::halftone, Scene::sky, Scene::skin, Scene::halftone}, Medium::print, 120, 8, 2, 0, 908);
    add("print garden", p600, {Scene::foliage, Scene::skin, Scene::sky, Scene::foliage}, Medium::print, 160, 12, 3, 0, 909);
    add("print winter", p600, {Scene::branches, Scene::sky, Scene::branches, Scene::skin}, Medium::print, 160, 12, 3, 0, 910);
    add("print faces", p600, {Scene::lashes, Scene::skin, Scene::sky, Scene::lashes}, Medium::print, 160, 12, 3, 0, 911);
    add("print mixed", p400, {Scene::sky, Scene::skin, Scene::foliage, Scene::night}, Medium::print, 150, 10, 3, 0, 912);
    add("print stars", p300, {Scene::stars}, Medium::print, 120, 8, 2, 0, 913);
    add("print lashes", p300, {Scene::lashes, Scene::lashes, Scene::skin, Scene::sky}, Medium::print, 120, 8, 2, 0, 914);
    // Film frames: crops of 35 mm frames at 2400 to 4000 dpi.
    const QSize f24(2400, 1600), f40(2800, 1900);
    add("positive sky", f24, {Scene::sky, Scene::foliage, Scene::sky, Scene::skin}, Medium::positive, 140, 10, 3, 30, 921);
    add("positive night", f24, {Scene::night, Scene::stars, Scene::night, Scene::stars}, Medium::positive, 140, 10, 3, 30, 922);
    add("positive portrait", f40, {Scene::lashes, Scene::skin, Scene::sky, Scene::lashes}, Medium::positive, 160, 12, 3, 30, 923);
    add("positive trees", f40, {Scene::branches, Scene::sky, Scene::foliage, Scene::branches}, Medium::positive, 160, 12, 3, 30, 924);
    add("positive mixed", f24, {Scene::skin, Scene::foliage, Scene::night, Scene::sky}, Medium::positive, 140, 10, 3, 30, 925);
    add("negative sky", f24, {Scene::sky, Scene::sky, Scene::foliage, Scene::skin}, Medium::negative, 140, 10, 3, 30, 926);
    add("negative night", f24, {Scene::night, Scene::stars, Scene::stars, Scene::night}, Medium::negative, 140, 10, 3, 30, 927);
    add("negative portrait", f40, {Scene::skin, Scene::lashes, Scene::lashes, Scene::sky}, Medium::negative, 160, 12, 3, 30, 928);
    add("negative trees", f40, {Scene::sky, Scene::branches, Scene::branches, Scene::foliage}, Medium::negative, 160, 12, 3, 30, 929);
    add("negative mixed", f24, {Scene::foliage, Scene::night, Scene::skin, Scene::sky}, Medium::negative, 140, 10, 3, 30, 930);
    return list;
}

// A copy of a Grayscale8 image's pixels, and the pixels of any image in
// blue, green, red order: the engine's adapter, copied where the image is a
// temporary.
cv::Mat grey_mat(const QImage& image)
{
    return Xform::qimage_to_mat(image).clone();
}

cv::Mat colour_mat(const QImage& image)
{
    return Xform::qimage_to_mat(image.convertToFormat(QImage::Format_RGB888));
}

// Sums over scans, by kind of dust (1..5) and over all.
struct Tally {
    // Dust and removed count pixels; marks and found count connected pieces of dust. A large mark
    // weighs more in the first pair, while each mark weighs the same in the second.
    double dust = 0, removed = 0;
    double marks = 0, found = 0;
};

struct Totals {
    // Keyed by the kind's number in the truth image, which also sets the order in which the kinds
    // are printed.
    std::map<int, Tally> kinds;
    // Pixels in the detector's mask, and those of them on or close to dust; their quotient is the
    // precision.
    double changed = 0, on_dust = 0;
    double detail = 0, detail_touched = 0;
    // Pixels away from dust, and those whose colour the cleaning visibly changed, measured on the
    // pictures and not on the mask.
    double elsewhere = 0, elsewhere_changed = 0;
    // Summed colour error over the dust pixels after and before cleaning, with the number of
    // pixels to divide both by.
    double error_sum = 0, error_before = 0, error_pixels = 0;
    // Starts at the best value, as each scan can only lower it.
    double worst_precision = 1;
    // Marks by area (up to 4, 16, 64, more) and peak contrast (below 15,
    // 25, 50, more): how many, how many found.
    double buckets[4][4][2] = {};
    // Specks and pinholes by the scene of the tile under them, on prints
    // and on film: how many, how many found.
    double by_scene[8][2][2] = {};
};

const char* scene_name(int scene)
{
    // Indexed by the integer value of a Scene, so the order must follow that enum. A new scene
    // needs a name here and a larger by_scene in Totals, and the loop that prints the scenes must
    // reach it.
    static const char* names[] = {"sky", "skin", "foliage", "night", "stars", "lashes", "branches", "halftone"};
    return names[scene];
}

const char* kind_name(int kind)
{
    // The kinds start at 1, since 0 in the truth image means no dust; the empty name fills that
    // place.
    static const char* names[] = {"", "dark specks", "light specks", "hairs, fibres", "scratches", "pinholes"};
    return names[kind];
}

// Cleans one drawn scan and compares the mask and the cleaned picture with the drawn truth. It
// adds the counts to the totals, prints the scan's own line and, given a folder, saves pictures.
// The options that print_quality sets must be in place before the call.
void measure(const Case& c, Totals& totals, const QString& folder)
{
    const DustScans::DustScan scan = DustScans::render(c.wanted);
    // The cleaner works in place on this copy, while scan.image keeps the dusty pixels for the
    // comparisons below.
    QImage after = scan.image;
    // The mask is kept by Cleaner between calls, so the last scan's must be gone before this one
    // is processed.
    Cleaner::clear_mask();
    Cleaner::process(after);
    // The comparison turns the mask into 0 or 255 per pixel, which the bitwise operators below
    // rely on: & intersects and ~ inverts only with such values.
    const cv::Mat mask = grey_mat(Cleaner::get_mask().convertToFormat(QImage::Format_Grayscale8)) > 0;
    // Holds the kind's number at each dust pixel and 0 elsewhere, so it is compared with a kind,
    // not used as a mask itself.
    const cv::Mat truth = grey_mat(scan.truth);
    const cv::Mat detail = grey_mat(scan.detail) > 0;
    const cv::Mat dusty = truth > 0;
    cv::Mat near_dust;
    // A 7 x 7 ellipse reaches three pixels from its centre. Changes within that margin of a mark
    // count as on dust, so a mask slightly wider than the mark is not held against the detector.
    cv::dilate(dusty, near_dust, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));

    double scan_specks = 0, scan_found = 0;
    const int film = c.wanted.medium == Medium::print ? 0 : 1;
    for (int kind = 1; kind <= 5; ++kind) {
        const cv::Mat of_kind = truth == kind;
        const bool speck_like = kind == DustScans::dark_speck || kind == DustScans::light_speck || kind == DustScans::pinhole;
        Tally& t = totals.kinds[kind];
        t.dust += cv::countNonZero(of_kind);
        t.removed += cv::countNonZero(of_kind & mask);
        cv::Mat labels;
        // Pixels that touch at a corner belong to one mark. Label 0 is the background and is
        // included in n, so the marks are 1 to n - 1; a kind that is absent gives n = 1 and adds
        // no marks.
        const int n = cv::connectedComponents(of_kind, labels, 8, CV_32S);
        std::vector<int> area(size_t(n), 0), hit(size_t(n), 0), peak(size_t(n), 0), at_x(size_t(n), 0), at_y(size_t(n), 0);
        for (int y = 0; y < labels.rows; ++y)
            for (int x = 0; x < labels.cols; ++x) {
                const int l = labels.at<int>(y, x);
                if (!l)
                    continue;
                ++area[size_t(l)];
                // Overwritten at every pixel, so the last one in row order stays. It surely
                // belongs to the mark, which a computed centre of a bent shape might not.
                at_x[size_t(l)] = x;
                at_y[size_t(l)] = y;
                if (mask.at<uchar>(y, x))
                    ++hit[size_t(l)];
                // The contrast is taken against the clean drawing at the same pixel, so it is the
                // dust's own and not that of the scene around it.
                peak[size_t(l)] = std::max(peak[size_t(l)], std::abs(qGray(scan.image.pixel(x, y)) - qGray(scan.clean.pixel(x, y))));
            }
        for (int l = 1; l < n; ++l) {
            t.marks += 1;
            // Found means at least half covered by the mask. In whole numbers, a mark of 5 pixels
            // needs 3 hits, since 2 * 2 = 4 is below 5; a mark of 4 needs 2.
            const bool found = 2 * hit[size_t(l)] >= area[size_t(l)];
            t.found += found ? 1 : 0;
            // The area limits belong to the lower bucket and the contrast limits to the upper: an
            // area of 16 goes to bucket 1 and 17 to 2, while a contrast of 14 goes to bucket 0 and
            // 15 to 1.
            const int a = area[size_t(l)] <= 4 ? 0 : area[size_t(l)] <= 16 ? 1 : area[size_t(l)] <= 64 ? 2 : 3;
            const int p = peak[size_t(l)] < 15 ? 0 : peak[size_t(l)] < 25 ? 1 : peak[size_t(l)] < 50 ? 2 : 3;
            totals.buckets[a][p][0] += 1;
            totals.buckets[a][p][1] += found ? 1 : 0;
            if (speck_like) {
                scan_specks += 1;
                scan_found += found ? 1 : 0;
                // Points at the pair of counts for this scene and medium: how many marks, then how
                // many found.
                double* tally = totals.by_scene[int(DustScans::scene_at(c.wanted, QPoint(at_x[size_t(l)], at_y[size_t(l)])))][film];
                tally[0] += 1;
                tally[1] += found ? 1 : 0;
            }
        }
    }
    const double changed = cv::countNonZero(mask);
    const double on_dust = cv::countNonZero(mask & near_dust);
    totals.changed += changed;
    totals.on_dust += on_dust;
    // An empty mask has precision 1, so a scan left untouched does not become the worst one; its
    // missed dust shows in the other figures.
    const double precision = changed > 0 ? on_dust / changed : 1.0;
    totals.worst_precision = std::min(totals.worst_precision, precision);

    // Detail under or beside dust is left out, because a change there may be the removal of the
    // dust.
    const cv::Mat fine = detail & ~near_dust;
    const double detail_pixels = cv::countNonZero(fine);
    const double touched = cv::countNonZero(fine & mask);
    totals.detail += detail_pixels;
    totals.detail_touched += touched;

    const cv::Mat before = colour_mat(scan.image);
    const cv::Mat cleaned = colour_mat(after);
    const cv::Mat clean = colour_mat(scan.clean);
    cv::Mat diff;
    cv::absdiff(before, cleaned, diff);
    std::vector<cv::Mat> channels;
    cv::split(diff, channels);
    // The largest change of the three channels decides, so a shift in one colour is not averaged
    // away: changes of 3, 12 and 0 give 12, which is above 10 and counts.
    const cv::Mat most = cv::max(cv::max(channels[0], channels[1]), channels[2]);
    const cv::Mat away = ~near_dust;
    totals.elsewhere += cv::countNonZero(away);
    totals.elsewhere_changed += cv::countNonZero((most > 10) & away);

    // Both differences are taken from the clean drawing, so the two sums tell how far the dust
    // pixels were from it before cleaning and how far they still are.
    cv::Mat error, error_before;
    cv::absdiff(cleaned, clean, error);
    cv::absdiff(before, clean, error_before);
    double sum = 0, sum_before = 0;
    for (int y = 0; y < truth.rows; ++y)
        for (int x = 0; x < truth.cols; ++x)
            if (truth.at<uchar>(y, x)) {
                const cv::Vec3b a = error.at<cv::Vec3b>(y, x);
                const cv::Vec3b b = error_before.at<cv::Vec3b>(y, x);
                // The mean over the channels: differences of 12, 6 and 3 add 7 levels for this
                // pixel.
                sum += (a[0] + a[1] + a[2]) / 3.0;
                sum_before += (b[0] + b[1] + b[2]) / 3.0;
            }
    const double pixels = cv::countNonZero(dusty);
    totals.error_sum += sum;
    totals.error_before += sum_before;
    totals.error_pixels += pixels;
    // The divisors are held at 1 or more, so a scan without dust, specks or detail prints 0 and
    // not a division by zero.
    std::printf("%-20s %5.0f dust px  removed %5.1f %%  specks %5.1f %%  on dust %5.1f %%  detail touched %5.2f %%  error %5.1f (from %5.1f)\n",
                c.name, pixels, 100.0 * cv::countNonZero(dusty & mask) / std::max(1.0, pixels),
                100.0 * scan_found / std::max(1.0, scan_specks), 100.0 * precision,
                100.0 * touched / std::max(1.0, detail_pixels), sum / std::max(1.0, pixels),
                sum_before / std::max(1.0, pixels));
    // Shows each scan's line as soon as it is measured, even when the output goes to a pipe or a
    // file, which is buffered.
    std::fflush(stdout);

    if (!folder.isEmpty()) {
        // The first tile's upper left, where detail and dust meet.
        const QRect crop(0, 0, std::min(900, after.width()), std::min(600, after.height()));
        // The name becomes the file stem: "print sky" gives print_sky_before.png. Saving does not
        // create the folder, so it has to exist.
        const QString stem = QDir(folder).filePath(QString(c.name).replace(' ', '_'));
        scan.image.copy(crop).save(stem + "_before.png");
        after.copy(crop).save(stem + "_after.png");
        // RGB888 keeps three bytes a pixel in red, green, blue order, as the writes below expect.
        QImage shown = scan.image.copy(crop).convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < shown.height(); ++y) {
            uchar* p = shown.scanLine(y);
            for (int x = 0; x < shown.width(); ++x) {
                // The crop starts at the origin, so its coordinates are also those of the full
                // masks. Moving the crop would need an offset here.
                const bool m = mask.at<uchar>(y, x);
                const bool t = dusty.at<uchar>(y, x);
                // Green is dust that was marked, red is marked without dust, blue is dust that was
                // missed; other pixels keep the scan's colour. Red right at a green edge may still
                // count as on dust, because no margin is applied here.
                if (m && t)
                    p[3 * x] = 0, p[3 * x + 1] = 255, p[3 * x + 2] = 0;
                else if (m)
                    p[3 * x] = 255, p[3 * x + 1] = 0, p[3 * x + 2] = 0;
                else if (t)
                    p[3 * x] = 0, p[3 * x + 1] = 0, p[3 * x + 2] = 255;
            }
        }
        shown.save(stem + "_mask.png");
    }
}

void print_quality(const QString& folder, const QString& only, int type, quint32 seed_shift)
{
    // The cleaner takes its settings from the global options, so they are set before the first
    // scan and hold for all of them.
    options.set("dust_type", type);
    options.set("dust_strength", 3);
    options.set("dust_outputmask", 1);
    // Gathers the selected scans. The name test is case-sensitive, and when no scan matches the
    // sums stay 0 and the guarded divisions below still hold.
    Totals totals;
    for (const Case& c : cases(seed_shift))
        if (only.isEmpty() || QString(c.name).contains(only))
            measure(c, totals, folder);

    std::printf("\nDust type %d at strength 3 (targets of the automatic type in brackets)\n", type);
    double dust = 0, removed = 0;
    for (const auto& k : totals.kinds) {
        dust += k.second.dust;
        removed += k.second.removed;
        std::printf("  %-14s %6.1f %% of pixels removed, %5.1f %% of %4.0f marks found\n", kind_name(k.first),
                    100.0 * k.second.removed / std::max(1.0, k.second.dust),
                    100.0 * k.second.found / std::max(1.0, k.second.marks), k.second.marks);
    }
    // Setting this variable to anything, even to an empty text, adds the two finer tables. Rows
    // here are areas, columns are contrasts, each as found/present.
    if (qEnvironmentVariableIsSet("DUST_BUCKETS"))
        for (int a = 0; a < 4; ++a) {
            std::printf("  area bucket %d:", a);
            for (int p = 0; p < 4; ++p)
                std::printf("  %4.0f/%4.0f", totals.buckets[a][p][1], totals.buckets[a][p][0]);
            std::printf("\n");
        }
    if (qEnvironmentVariableIsSet("DUST_BUCKETS"))
        for (int scene = 0; scene < 8; ++scene) {
            std::printf("  specks on %-9s", scene_name(scene));
            for (int film = 0; film < 2; ++film)
                std::printf("  %s %4.0f of %4.0f", film ? "film" : "print", totals.by_scene[scene][film][1],
                            totals.by_scene[scene][film][0]);
            std::printf("\n");
        }
    // Indexing adds an empty Tally for a kind that was never measured. The references stay valid
    // while later ones are added, because a std::map does not move its elements.
    const Tally& dark = totals.kinds[DustScans::dark_speck];
    const Tally& light = totals.kinds[DustScans::light_speck];
    const Tally& pin = totals.kinds[DustScans::pinhole];
    // The marks are pooled before dividing, so a frequent kind weighs more: 90 of 100 and 10 of 20
    // give 100 of 120, or 83.3 %, not the 70 % of an average of the two rates.
    const double specks = (dark.found + light.found + pin.found) / std::max(1.0, dark.marks + light.marks + pin.marks);
    const Tally& hairs = totals.kinds[DustScans::hair];
    const Tally& scratches = totals.kinds[DustScans::scratch];
    const double fibres = (hairs.found + scratches.found) / std::max(1.0, hairs.marks + scratches.marks);
    std::printf("  dust pixels removed       %6.1f %%  (>= 75)\n", 100.0 * removed / std::max(1.0, dust));
    std::printf("  specks found              %6.1f %%  (>= 85)\n", 100.0 * specks);
    std::printf("  hairs and fibres found    %6.1f %%  (>= 60)\n", 100.0 * fibres);
    // The first share pools the pixels of all scans, so one poor scan can hide in it; the worst
    // scan's precision is printed beside it for that reason.
    std::printf("  changes on dust           %6.1f %%  (>= 70), worst scan %.1f %% (>= 50)\n",
                100.0 * totals.on_dust / std::max(1.0, totals.changed), 100.0 * totals.worst_precision);
    std::printf("  fine detail touched       %6.2f %%  (<= 2)\n", 100.0 * totals.detail_touched / std::max(1.0, totals.detail));
    std::printf("  changed above 10 elsewhere %5.3f per 1000  (<= 1)\n",
                1000.0 * totals.elsewhere_changed / std::max(1.0, totals.elsewhere));
    std::printf("  mean error inside dust    %6.1f levels (<= 15), before cleaning %.1f\n",
                totals.error_sum / std::max(1.0, totals.error_pixels), totals.error_before / std::max(1.0, totals.error_pixels));
}

void print_time()
{
    const QImage scan = Scans::dusty_photo(1000, nullptr);
    QImage work;
    // Set again here, since print_quality may have run before and left the mask output on; both
    // timings are taken with it off.
    options.set("dust_strength", 3);
    options.set("dust_outputmask", 0);
    double ms[2];
    // The light spots first and the automatic type second; the printed lines and the ratio rely on
    // this order.
    const int types[2] = {1, 3};
    for (int i = 0; i < 2; ++i) {
        options.set("dust_type", types[i]);
        // Each run gets a fresh dusty copy, because the cleaner works in place and a second pass
        // would meet an already cleaned picture. copy() duplicates the pixels at once, so that
        // cost stays in the untimed setup.
        ms[i] = PlainTimer::median_ms([&]() { work = scan.copy(); }, [&]() { Cleaner::process(work); });
    }
    std::printf("\nCleaner::process on the %d x %d dusty scan, median of %d runs\n", scan.width(), scan.height(),
                PlainTimer::RUNS);
    std::printf("  light spots (the former default)  %8.0f ms\n", ms[0]);
    // The automatic time over that of the light spots: 600 ms against 400 ms prints 1.50 and lies
    // within the limit.
    std::printf("  automatic                         %8.0f ms  ratio %.2f  (<= 2.0)\n", ms[1], ms[1] / ms[0]);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Needed before either half, as both write and depend on the options.
    options.initialize();
    const QStringList args = app.arguments();
    // The folder is recognised only as the first argument; the options may follow it in any order.
    const QString folder = args.size() > 1 && !args[1].startsWith("--") ? args[1] : QString();
    // indexOf gives -1 for an absent option and place 0 is the program itself, so only a place
    // above 0 counts. A value is read only when another argument follows; otherwise the default
    // stands.
    const int only = args.indexOf("--only");
    const int type = args.indexOf("--type");
    const int shift = args.indexOf("--seed-shift");
    // Each switch works by leaving out the other half, so without either both halves run.
    if (!args.contains("--time"))
        print_quality(folder, only > 0 && only + 1 < args.size() ? args[only + 1] : QString(),
                      type > 0 && type + 1 < args.size() ? args[type + 1].toInt() : 3,
                      shift > 0 && shift + 1 < args.size() ? args[shift + 1].toUInt() : 0u);
    if (!args.contains("--quality"))
        print_time();
    return 0;
}
