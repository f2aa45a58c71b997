#include "engine/darkdotfinder.h"

#include <algorithm>

#include "engine/ringdots.h"

namespace {

// All figures below were set on drawn film frames (with the truth of their
// dust) apart from those the tests and the benchmark use.

// A dot lies at least this many levels below the darkest pixel of the two
// rings of a pair around it (by strength 1..6).
const int least_depth[7] = {0, 18, 15, 12, 11, 10, 9};
// Larger than this, or wider, a dark patch is a gap or the larger finders'
// business.
const int largest_area = 30;
const int widest = 8;
// The ring of ground a dot is judged against: between these distances.
const int ring_near = 1;
const int ring_far = 4;
// A speck's darkest pixel keeps the ring's hue, straying from it by at most
// hue_stray of the ring's chroma, at most most_kept of that chroma. The gaps
// and shadows between leaves keep more, or another hue.
const float hue_stray = 0.05f;
const float most_kept = 0.25f;
// A translucent speck of a pixel or two is mixed by the optics with the
// leaf around it, and its darkest pixel keeps more of the leaf's chroma. Its
// colour still lies on the line from the leaf's colour to a grey: followed
// to where the chroma vanishes, that line meets the grey of dust, at least
// least_grey levels. A gap seen through a hole in the leaves is darker and
// coloured, and the same line from it runs to near black or beyond. Such a dot
// keeps at most mixed_kept of the ring's chroma and strays from its hue by
// no more than the grain moves it, mixed_stray levels (and hue_stray of the
// ring's chroma: where twigs and sky pale the ring, a few levels are much).
const float mixed_kept = 0.5f;
const float mixed_stray = 2.5f;
const float least_grey = 20.0f;

// The grey the dot's darkest pixel would show where the line from the
// ring's colour through it loses all chroma.
float implied_grey(const RingDots::Tone& t)
{
    return (t.dot_luma - t.kept * t.ring_luma) / (1.0f - t.kept);
}

// Whether the dot's darkest pixel keeps the hue of the ring of ground
// around it at a small share of its chroma, or at a larger share on the way
// to a dust grey: grey laid over the leaf.
bool is_dark_speck(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, const cv::Mat& luma)
{
    const RingDots::Tone t = RingDots::tone_of(label, st, labels, rgb, luma, false, ring_near, ring_far);
    if (!t.seen)
        return false;
    if (t.kept <= most_kept && t.stray / t.chroma <= hue_stray)
        return true;
    return t.kept <= mixed_kept && t.stray <= std::min(mixed_stray, hue_stray * t.chroma) && implied_grey(t) >= least_grey;
}

} // namespace

void DarkDotFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength)
{
    const RingDots::Dots dots{ring_far, least_depth[std::clamp(strength, 1, 6)], false, largest_area, widest};
    RingDots::mark(mask, rgb, ground, side, dots, is_dark_speck);
}
