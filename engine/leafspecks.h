#pragma once

#include <functional>

#include <opencv2/core.hpp>

#include "engine/leafring.h"

// The translucent specks found on leaves from a map of candidates: pieces
// of edge pixels (the speck's soft rim) holding at least one seed pixel
// (its core), each judged against its ring and painted where its own pixels
// are past half its step and keep little chroma.
class LeafSpecks {
public:
    // Values of the candidate map.
    static constexpr uchar edge = 1;
    static constexpr uchar seed = 2;

    // A candidate's verdict, and what its pixels are told by: beyond middle
    // (lighter for a light speck, darker for a dark one) and keeping less
    // than ratio_cut of chroma to luminance.
    struct Verdict {
        bool speck = false;
        float middle = 0;
        float ratio_cut = 0;
    };
    // The verdict speck for a candidate that looks so against its ring.
    static Verdict verdict_of(const LeafRing::Look& look, bool speck);

    // The verdict on the candidate label of labels (stats st, centre).
    using Judge = std::function<Verdict(int label, const int* st, const cv::Mat& labels, const double* centre)>;
    // Paints in mask (CV_8U, rgb's size) the specks among the seeded pieces
    // of map (CV_8U, rgb's size) that judge finds, light or dark.
    static void mark(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& map, bool light, const Judge& judge);
};
