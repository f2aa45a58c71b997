#pragma once

#include <vector>

#include <QtGlobal>

#include "engine/blob.h"
#include "engine/image.h"

// The regions of a 0/1 mask kept within the area and perimeter limits. The
// scan labels the mask in place: contour pixels become 2, the border 0.
// Owns its regions.
class BlobSet {
public:
    BlobSet();
    explicit BlobSet(Image& img);
    BlobSet(const BlobSet&) = delete;
    BlobSet& operator=(const BlobSet&) = delete;
    ~BlobSet();

    int scan(Image& img);
    int scan(uchar* data, int w, int h);
    void clear();
    int count() const { return int(items.size()); }
    // Unchecked.
    Blob* operator[](int i) const { return items[size_t(i)]; }
    // Largest area first; not stable.
    void sort_on_area();
    void set_flags(int v);
    // Deletes the regions whose flag is v; the others keep their order.
    void delete_blobs(int v);
    // Union of the bounds, from left = top = 1000000, right = bottom = 0.
    void get_bounds(int& left, int& top, int& right, int& bottom) const;

    static bool larger_area_first(const Blob* a, const Blob* b);

    std::vector<Blob*> items;
    int max_area = 0x7ffffff;
    int min_area = 0;
    int max_perimeter = 0x7ffffff;
    int min_perimeter = 0;
    int width = 0;
    int height = 0;

private:
    // False when the region reaches above the start row or the walk cannot
    // close. A region outside the area and perimeter limits gets only its
    // area and perimeter.
    bool trace_contour(uchar* data, int x0, int y0, Blob& blob);

    // The walk's steps for the image width, by 4 x heading + 2 x (A non-zero)
    // + (B non-zero): a move to A, a move to B or a turn in place.
    struct alignas(64) Step {
        qptrdiff move;
        qptrdiff next_a;
        qptrdiff next_b;
        int dx;
        int dy;
        // 4 x the heading after the step.
        int next;
        // A turn in place (1) lists no pixel next; a move to B (1) lists none
        // when it comes back onto the start pixel.
        int turn;
        int onto;
        int area_rate;
        int area_base;
    };
    void make_steps();

    Step steps[16] = {};
    qptrdiff start_a = 0;
    qptrdiff start_b = 0;
    // The trace's list of contour points, kept between traces so that it
    // grows only a few times per scan.
    std::vector<Point> path;
};
