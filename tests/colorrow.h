#pragma once

#include <QImage>
#include <QTemporaryDir>

#include "tests/colorhost.h"

class Canvas;

// What the tone and balance dialogs work on: one selected row whose source
// is a saved photo, shown on a canvas of its own, with the executor's
// results going to the host. A test class takes it as a base.
class ColorRow {
protected:
    // For initTestCase(): saves the photo as the row's source and installs
    // the host for the executor.
    void open_row(const QImage& picture);
    // For init(): the globals reset, a new canvas showing the photo in the
    // view globals, the host's records emptied and no working copy yet.
    void start_row();
    // For cleanup(): the canvas leaves the view globals and goes.
    void finish_row();

    QTemporaryDir dir;
    Canvas* canvas = nullptr;
    ColorHost host;
    QImage photo;
};
