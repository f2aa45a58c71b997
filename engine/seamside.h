#pragma once

#include <opencv2/core.hpp>

// Whether a compact mark beside the edge between two grounds lies on top of
// one of them.
//
// Where sky meets leaves, skin meets the night or a face meets the white
// behind it, a mark's ring holds both grounds. Its mean is a mix of the two
// that is neither (green leaves and pink skin mix to grey), the darker
// ground reads as the rest of a dark mark's shape, and the texture of the
// one side stands beside a mark that lies on the other. Such a ring falls in
// two arcs of two colours, each in one piece, where the ring of a mark among
// texture is a scatter of leaf and gap. Judged against the flat arc alone, a
// grey mark stands out of it as it would in the middle of that ground, while
// a piece of the other ground reaching across the edge keeps that ground's
// colour and level.
class SeamSide {
public:
    // The mean grey of the mark and of the ground it lies on.
    struct Levels {
        double mark = 0;
        double ground = 0;
    };

    // labels holds the candidates (CV_32S), label the one at hand and st
    // its row of connected-component statistics; picture is the smoothed
    // grey scan and colour the CV_8UC3 scan of the same size (empty for grey
    // scans: no verdict).
    // On a verdict, levels holds the mark's and its ground's grey.
    static bool lies_on_top(const cv::Mat& labels, int label, const int* st, const cv::Mat& picture,
                            const cv::Mat& colour, bool dark, Levels& levels);
};
