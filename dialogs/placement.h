#pragma once

#include <QImage>
#include <QPoint>

class QWidget;

// Where the colour and histogram dialogs open: the file table's position
// within its parent, read as a point of the main window, on the screen and
// two pixels lower. The dialog stays where it is when there is no table.
void place_beside_file_table(QWidget* dialog);

// The canvas image as 24-bit RGB; null when the canvas shows nothing.
QImage canvas_image_rgb888();

// Shows the image on the canvas, when there is one.
void show_on_canvas(const QImage& image);

class QDialog;

// Lets the canvas follow the pointer and left clicks while the dialog runs
// modally beside it.
void bind_canvas_to(QDialog* dialog);
