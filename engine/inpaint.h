#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Fast-marching inpainting of 8-bit grey and colour images: Telea's method and
// the Navier-Stokes based one, pixel for pixel the estimates of the library's
// photo module. Unlike that module, every marching loop polls the processing
// deadline after each element it takes, so a long clean stops at the
// per-image deadline or on Cancel. The namespace keeps it apart from the
// library's own cv::inpaint.
namespace Inpaint {

enum Method { NS = 0, TELEA = 1 };

// What inpaint reports instead of raising the library's errors.
enum Result {
    OK = 0,
    UNMATCHED_SIZES = -1,
    UNSUPPORTED_IMAGE = -2,
    UNSUPPORTED_MASK = -3,
    BAD_METHOD = -4,
};

// Fills the pixels of dst where mask is non-zero from the known pixels around
// them, within the (rounded, 1..100) radius. dst becomes src's size and type
// and starts as a copy of src; src and dst may be the same matrix. Work is
// done only around the masked pixels. Returns OK also after a stop at the
// deadline and for an empty mask; any other result leaves dst untouched.
// Masked pixels the marching never reached (after a stop) keep their value
// from src, or take it from `unreached` when that is given (src's size and
// type), so a caller that pre-filled the mask can put the originals back.
int inpaint(const cv::Mat& src, const cv::Mat& mask, cv::Mat& dst, double radius, int flags,
            const cv::Mat& unreached = cv::Mat());

// The message for a result other than OK.
const char* error_text(int result);

// The marching queue: smallest distance first, equal distances in the order
// they were pushed. A binary heap keyed on (distance, push number), so a push
// costs log n however long the front is.
class CvPriorityQueueFloat {
public:
    // Capacity = the number of non-zero elements of m (8-bit); false when 0.
    bool Init(const cv::Mat& m);
    // Pushes every non-zero element of m, row by row, with distance 0.
    bool Add(const cv::Mat& m);
    // False when full.
    bool Push(int row, int col, float distance);
    // False when empty.
    bool Pop(int* row, int* col);
    int count() const { return int(nodes.size()); }
    int capacity() const { return limit; }

private:
    struct Node {
        float distance;
        unsigned order;
        int row;
        int col;
    };
    static bool before(const Node& a, const Node& b)
    {
        return a.distance < b.distance || (a.distance == b.distance && a.order < b.order);
    }

    std::vector<Node> nodes;
    int limit = 0;
    unsigned pushed = 0;
};

} // namespace Inpaint
