#include "engine/paledotfinder.h"

#include <algorithm>

#include <opencv2/core.hpp>

#include "engine/ringdots.h"

namespace {

// All figures below were set on drawn prints and film frames (with the
// truth of their dust) apart from those the tests and the benchmark use.

// A dot rises at least this many levels above the brightest pixel of the
// rings around it (by strength 1..6): the leaves' veins and the grain seldom
// do, a pale speck over a leaf does.
const int least_rise[7] = {0, 16, 13, 10, 9, 8, 7};
// Larger than this, or wider, a bright patch is a leaf or the larger
// finders' business.
const int largest_area = 30;
const int widest = 8;
// The ring of ground a dot is judged against: between these distances from
// it.
const int ring_near = 1;
const int ring_far = 4;
// A pale speck keeps the ring's hue (straying by at most hue_stray of the
// ring's chroma, noise and the JPEG's smear) at less than kept_sharp of its
// chroma, or kept_halved where a JPEG halved the chroma and smears the
// leaf's colour into the speck; a lit piece of leaf keeps more than all.
const float hue_stray = 0.08f;
const float kept_sharp = 0.9f;
const float kept_halved = 0.95f;
// A JPEG that halved the chroma keeps one chroma for every square of four
// pixels, so a speck of a few pixels takes nearly all of the leaf's chroma
// from the pixels around it; its luminance stays its own. A lit piece of
// leaf is more of the leaf's colour: its chroma grows with its luminance.
// A speck rising lit_rise levels or more above the ring, with less than
// ratio_kept of the chroma the ring's share of chroma gives its luminance,
// and no chroma of its own (at most most_added of the ring's, straying by
// at most halved_stray of it: the JPEG's rounding), is pale.
const int lit_rise = 60;
const float ratio_kept = 0.6f;
const float most_added = 1.1f;
const float halved_stray = 0.12f;
// Where the chroma is sharp (film), a pale speck over a leaf may keep all
// of the leaf's chroma, or more where the leaf under it is lighter than its
// ring; but a lit piece of leaf keeps the leaves' ratio of chroma to
// luminance, and a grey layer adds luminance and no chroma. A dot rising by
// ratio_rise above its rings (by strength 1..6: the grain of the leaves'
// shadows makes fainter lit points) that keeps the ring's hue and at most
// ring_ratio_kept of its ratio is pale.
const int ratio_rise[7] = {0, 20, 17, 14, 13, 12, 11};
const float ring_ratio_kept = 0.72f;

// Whether a bright dot of the leaf's hue and no more than its chroma
// (kept of the ring's chroma, straying from its hue by stray levels) has
// far less chroma than its luminance would give a lit piece of the leaf:
// the pallor of a speck whose chroma a JPEG took from the leaf around it.
bool pale_in_luminance(float kept, float stray, float chroma, float dot_luma, float ring_luma)
{
    return dot_luma - ring_luma >= float(lit_rise) && kept <= most_added && stray <= halved_stray * chroma
           && kept * ring_luma < ratio_kept * dot_luma;
}

// Whether a bright dot of the leaf's hue (straying from it by stray levels)
// keeps far less of the ratio of chroma to luminance than the ring: the
// pallor of grey laid over a leaf, where a lit piece of the leaf keeps the
// leaves' ratio.
bool pale_in_ratio(const cv::Vec3f& dot, float dot_luma, float chroma, float ring_luma, float stray)
{
    return stray <= hue_stray * chroma && dot_luma > 0 && ring_luma > 0
           && float(cv::norm(dot)) / dot_luma <= ring_ratio_kept * chroma / ring_luma;
}

// Whether the dot's brightest pixel keeps the hue of the ring of ground
// around it at less of its chroma: pale grey laid over the leaf. Where a
// JPEG halved the chroma, a strong dot may keep all of the leaf's chroma
// and show its pallor in its luminance alone; where the chroma is sharp, a
// dot rising by rise above its rings shows it in its ratio.
bool is_pale_speck(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, const cv::Mat& luma, float most_kept,
                   bool sharp, int rise)
{
    const RingDots::Tone t = RingDots::tone_of(label, st, labels, rgb, luma, true, ring_near, ring_far);
    if (!t.seen)
        return false;
    if (t.kept < most_kept && t.stray <= hue_stray * t.chroma)
        return true;
    if (!sharp)
        return pale_in_luminance(t.kept, t.stray, t.chroma, t.dot_luma, t.ring_luma);
    return pale_in_ratio(t.dot, t.dot_luma, t.chroma, t.ring_luma, t.stray) && RingDots::stands_out(luma, t.at.x, t.at.y, rise, true);
}

} // namespace

void PaleDotFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, bool sharp, int strength)
{
    const RingDots::Dots dots{ring_far, least_rise[std::clamp(strength, 1, 6)], true, largest_area, widest};
    const float most_kept = sharp ? kept_sharp : kept_halved;
    const int rise = ratio_rise[std::clamp(strength, 1, 6)];
    RingDots::mark(mask, rgb, ground, side, dots, [&](int label, const int* st, const cv::Mat& labels, const cv::Mat& part, const cv::Mat& luma) {
        return is_pale_speck(label, st, labels, part, luma, most_kept, sharp, rise);
    });
}
