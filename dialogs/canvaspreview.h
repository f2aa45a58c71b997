#pragma once

#include <QImage>

class QDialog;

// The main window's canvas as the colour and histogram dialogs use it: the
// picture they start from and the previews they show. Each does nothing (or
// gives a null image) while there is no canvas.

// The canvas image as 24-bit RGB; null when the canvas shows nothing.
QImage canvas_image_rgb888();

// Shows the image on the canvas, when there is one.
void show_on_canvas(const QImage& image);

// Lets the canvas follow the pointer and left clicks while the dialog runs
// modally beside it.
void bind_canvas_to(QDialog* dialog);
