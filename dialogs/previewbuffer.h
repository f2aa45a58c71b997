#pragma once

#include <QImage>

// Fresh copies of one source image for previews, each to be processed in
// place and shown. Two buffers take turns: the one on the canvas stays
// untouched while the next preview is made in the other, and neither is
// allocated (and faulted in page by page) again for every preview of a
// large image. Rows are copied in bands side by side.
class PreviewBuffer {
public:
    // The image the copies are made of; drops the buffers.
    void set_source(const QImage& image);

    // A copy of the source that nothing else shares; a null image for a
    // null source.
    QImage take();
    // Hands back the copy last taken once it is shown, so that its buffer
    // serves again two previews later.
    void give_back(const QImage& shown);

private:
    QImage source;
    QImage buffers[2];
    int next = 0;
};
