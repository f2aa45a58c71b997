/*
 * Gives dialogs an RGB888 copy of the canvas image and lets them show previews there; without a
 * canvas the copy is null and the other calls do nothing.
 */
#include "dialogs/canvaspreview.h"

#include <QDialog>

#include "app/canvas.h"
#include "widgets/waitcursor.h"

QImage canvas_image_rgb888()
{
    if (!wgt_canvas || wgt_canvas->get_image().isNull())
        return QImage();
    WaitCursor wait;
    return wgt_canvas->get_image().convertToFormat(QImage::Format_RGB888);
}

void show_on_canvas(const QImage& image)
{
    if (wgt_canvas)
        wgt_canvas->set_image(image);
}

void bind_canvas_to(QDialog* dialog)
{
    if (wgt_canvas)
        wgt_canvas->bind(dialog);
}
