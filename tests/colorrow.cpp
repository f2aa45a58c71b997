/*
 * Builds and takes down a table row with its canvas around each test. open_row() must run first,
 * because start_row() uses the photo and path it stores; each start_row() needs a finish_row() to
 * delete what it allocated.
 */
#include "tests/colorrow.h"

#include <QFile>
#include <QtTest>

#include "app/canvas.h"
#include "app/table.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

void ColorRow::open_row(const QImage& picture)
{
    photo = picture;
    source = dir.filePath("photo.png");
    QVERIFY(photo.save(source));
    ExecutorHost::install(&host);
}

void ColorRow::start_row()
{
    reset_globals();
    options.set("workspace_folder", dir.filePath("work"));
    table = new Table;
    table->setup();
    table->new_row(source, "00000001", "");
    table->select_all();
    canvas = new Canvas;
    set_view_globals(table, canvas);
    canvas->set_image(photo);
    host.clear();
    QFile::remove(table->target(0));
}

void ColorRow::finish_row()
{
    // Cleared before the deletes, so the globals do not point to objects that are gone.
    clear_view_globals();
    delete canvas;
    canvas = nullptr;
    delete table;
    table = nullptr;
}
