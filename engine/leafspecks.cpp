/*
 * Splits a candidate map into connected pieces, has the caller's judge decide on each piece that
 * holds a seed, and sets the accepted specks' pixels in the mask. The judge runs on several
 * threads at once, so it must not change shared state without a lock. Painting starts after all
 * verdicts are in, on the calling thread.
 */
#include "engine/leafspecks.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/runcomponents.h"

namespace {

// Sets the pixels of a speck within its candidate: those past half its step
// that keep less than its cut of chroma.
void paint(cv::Mat& mask, const cv::Mat& rgb, int label, const int* st, const cv::Mat& labels, const LeafSpecks::Verdict& v,
           bool light)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    for (int y = box.y; y < box.y + box.height; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* p = rgb.ptr<uchar>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            // Boxes of neighbouring pieces can overlap, so the label decides whose pixel this is.
            if (l[x] != label)
                continue;
            const uchar* c = p + 3 * x;
            const float luma = float(DustHue::luma_at(c));
            // Multiplying the cut by luma instead of dividing chroma by it keeps black pixels from
            // dividing by zero.
            if ((light ? luma >= v.middle : luma <= v.middle) && float(LeafRing::chroma_at(c)) <= v.ratio_cut * luma)
                m[x] = 1;
        }
    }
}

// Whether each piece of the labelled map holds a seed pixel.
std::vector<uchar> seeded(const RunComponents& components, const cv::Mat& map, int count)
{
    std::vector<uchar> has_seed(size_t(count), 0);
    for (const RunComponents::Run& run : components.runs()) {
        const uchar* m = map.ptr<uchar>(run.y);
        if (std::find(m + run.start, m + run.end, LeafSpecks::seed) != m + run.end)
            has_seed[size_t(run.label)] = 1;
    }
    return has_seed;
}

} // namespace

LeafSpecks::Verdict LeafSpecks::verdict_of(const LeafRing::Look& look, bool speck)
{
    Verdict v;
    v.speck = speck;
    // The step is negative for a dark mark: a ring at 100 and a step of -40 give 80, and paint
    // then takes pixels at 80 or below.
    v.middle = look.ring_luma + 0.5f * look.step;
    v.ratio_cut = 0.5f * (look.mark_ratio + look.ring_ratio);
    return v;
}

void LeafSpecks::mark(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& map, bool light, const Judge& judge)
{
    RunComponents components;
    cv::Mat stats, centres;
    const int count = components.label(map, stats, centres);
    const cv::Mat& labels = components.labels();
    const std::vector<uchar> has_seed = seeded(components, map, count);
    std::vector<Verdict> verdicts(static_cast<size_t>(count));
    // Label 0 is the background. Each task writes only its own labels' verdicts, and unseeded
    // pieces keep the default, which is no speck.
    cv::parallel_for_(cv::Range(1, count), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            if (has_seed[size_t(i)])
                verdicts[size_t(i)] = judge(i, stats.ptr<int>(i), labels, centres.ptr<double>(i));
    });
    for (int i = 1; i < count; ++i)
        if (verdicts[size_t(i)].speck)
            paint(mask, rgb, i, stats.ptr<int>(i), labels, verdicts[size_t(i)], light);
}
