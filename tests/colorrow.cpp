#include "tests/colorrow.h"

#include <QFile>
#include <QtTest>

#include "app/canvas.h"
#include "tests/fixtures/resetglobals.h"

void ColorRow::open_row(const QImage& picture)
{
    photo = picture;
    host.source_path = dir.filePath("photo.png");
    QVERIFY(photo.save(host.source_path));
    ExecutorHost::install(&host);
}

void ColorRow::start_row()
{
    reset_globals();
    canvas = new Canvas;
    set_view_globals(nullptr, canvas);
    canvas->set_image(photo);
    host.shown.clear();
    host.reloads = 0;
    host.target_path = dir.filePath("work");
    QFile::remove(host.target_path);
}

void ColorRow::finish_row()
{
    clear_view_globals();
    delete canvas;
    canvas = nullptr;
}
