/*
 * Records each image shown, then passes it to the canvas when there is one.
 */
#include "tests/colorhost.h"

#include "app/canvas.h"

void ColorHost::show_image(const QImage& image)
{
    shown.append(image);
    if (wgt_canvas)
        wgt_canvas->set_image(image);
}
