#pragma once

#include <QtGlobal>

// An 8-bit single-channel pixel buffer: grey values, 0/1 masks and the label
// values of the region tracer. Pixel (x, y) is byte y * width + x; rows are
// contiguous. A width or height of 0 or less makes an empty image (no buffer,
// size 0). Copying copies the pixels.
class Image {
public:
    explicit Image(int w = 0, int h = 0);
    Image(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(const Image& other);
    Image& operator=(Image&& other) noexcept;
    ~Image();

    bool is_empty() const { return size <= 0 || data == nullptr; }

    // A new buffer of size bytes, contents undefined.
    void allocate();
    // Frees the buffer unless external; data null; external false.
    void deallocate();
    // False, and nothing changes, when external or already w x h; otherwise a
    // new buffer of undefined contents.
    bool resize(int w, int h);
    bool resize_as(const Image& other);
    // Takes over the other's buffer and sizes; the other is left empty (-1 sizes).
    void grab_buffer(Image& other);

    // Unchecked address of pixel (x, y).
    uchar* pointer(int x, int y) { return data + qptrdiff(y) * width + x; }
    const uchar* pointer(int x, int y) const { return data + qptrdiff(y) * width + x; }

    void constrain(int& x, int& y) const;
    // Both corners clamped into the image, then ordered left-top first.
    void order_corners(int& x1, int& y1, int& x2, int& y2) const;
    void set_value(int x, int y, uchar v);
    void fill(uchar v);
    // Corners clamped into the image and ordered; the rectangle is inclusive.
    void fill(int x1, int y1, int x2, int y2, uchar v);
    // The band of n pixels along every side.
    void fill_sides(int n, uchar v);
    // this[i] = a when src[i] < t, else b; a null src means the image itself.
    // src holds at least size bytes.
    void threshold(const void* src, uchar t, uchar a, uchar b);
    void threshold(uchar t, uchar a, uchar b) { threshold(nullptr, t, a, b); }
    void or_with(const void* src);
    // logical: 0 becomes 1 and all else 0; otherwise v becomes 255 - v.
    void invert(bool logical);
    // dst receives a copy of the inclusive rectangle, corners clamped; the
    // corners must be ordered.
    void sub_image(Image& dst, int x1, int y1, int x2, int y2) const;
    // Truncated mean of the n x n block centred on (x, y) (n raised to odd);
    // the block must lie inside the image.
    uchar spot(int x, int y, int n) const;
    // v where a pixel differs by more than t from its right or lower
    // neighbour, else 0; the last row and column become 0.
    void edge(int t, uchar v);

    bool external = false;
    uchar* data = nullptr;
    int width = -1;
    int height = -1;
    int size = -1;
    int max_x = -2;
    int max_y = -2;
};
