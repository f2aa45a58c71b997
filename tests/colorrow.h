#pragma once

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include "tests/fixtures/host/fakehost.h"

class Canvas;
class Table;

// What the tone and balance dialogs work on: one selected row of a file
// table whose source is a saved photo and whose working copy goes to
// dir/work, shown on a canvas of its own, with the executor's results
// recorded by the host. A test class takes it as a base.
class ColorRow {
protected:
    // For initTestCase(): saves the photo as the row's source and installs
    // the host for the executor.
    void open_row(const QImage& picture);
    // For init(): the globals reset, a new table with the one selected row
    // and a new canvas showing the photo in the view globals, the host's
    // records emptied and no working copy yet.
    void start_row();
    // For cleanup(): the table and canvas leave the view globals and go.
    void finish_row();

    QTemporaryDir dir;
    Canvas* canvas = nullptr;
    Table* table = nullptr;
    FakeHost host;
    QString source;
    QImage photo;
};
