/*
 * Drives a crop rectangle in a graphics scene with made-up mouse events and compares what lands in
 * the table row behind it. init() gives the rectangle and the selected row the same crop,
 * 100;100;200;100, and event() hands press, move and release straight to the rectangle; the table,
 * the rectangle and the override cursor are then read back. A press has to come before the moves
 * that are to drag. Two tests measure or draw the rectangle in a bare scene with no view.
 */
#include <QtTest>

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include "app/pictureview.h"
#include "app/rubberrect.h"
#include "app/table.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

class TestRubberRect : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    PictureView* view = nullptr;
    Table* table = nullptr;
    // Owned by the scene it is made in, which deletes its items, so cleanup() leaves it alone.
    RubberRect* crop = nullptr;

    Qt::CursorShape cursor() const
    {
        // A bitmap cursor stands for no override at all, so that case cannot be mistaken for a
        // plain arrow.
        return QGuiApplication::overrideCursor() != nullptr ? QGuiApplication::overrideCursor()->shape()
                                                            : Qt::BitmapCursor;
    }

    bool event(const QPoint& p, QEvent::Type type)
    {
        // The button is sent with the press alone; moves and releases pass 0. The result tells
        // whether the rectangle took the event.
        return crop->process(p, type == QEvent::MouseButtonPress ? int(Qt::LeftButton) : 0, int(type));
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void init()
    {
        reset_globals();
        options.set("workspace_folder", dir.path());
        view = new PictureView;
        view->setFixedSize(800, 600);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        crop = new RubberRect(view->scene());
        crop->setRect(100, 100, 200, 100);
        crop->show();
        table = new Table;
        table->setup();
        table->new_row(dir.filePath("a.jpg"), "00000001", "100;100;200;100");
        table->set_crop_state(0, 1);
        table->select_row(0);
        set_view_globals(table);
    }

    void cleanup()
    {
        // The globals refer to the table, so they are cleared before it goes.
        clear_view_globals();
        delete table;
        delete view;
    }

    void handle_squares_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QRectF>("square");
        QTest::newRow("top left") << 0 << QRectF(100, 100, 24, 24);
        // The right edge counts one pixel more than the width: 100 + 200 + 1 - 24 = 277, and
        // likewise 177 at the bottom.
        QTest::newRow("top right") << 2 << QRectF(277, 100, 24, 24);
        QTest::newRow("bottom right") << 4 << QRectF(277, 177, 24, 24);
        QTest::newRow("centre, twice the edge") << 8 << QRectF(176.5, 126.5, 48, 48);
    }

    void handle_squares()
    {
        QFETCH(int, index);
        QFETCH(QRectF, square);
        QCOMPARE(crop->hotspot(index), square);
    }

    void handle_size_follows_zoom_and_crop()
    {
        QCOMPARE(crop->handle_size(QRect(0, 0, 201, 101)), 24.0);
        // A quarter of the side, 41 / 4 = 10.25, once that is less than 24.
        QCOMPARE(crop->handle_size(QRect(0, 0, 41, 41)), 10.25);
        view->scale(0.5, 0.5);
        // At half zoom the square doubles in scene units, 24 / 0.5 = 48, and so keeps its size on
        // the screen.
        QCOMPARE(crop->handle_size(QRect(0, 0, 1001, 801)), 48.0);
    }

    void drags_by_handle_data()
    {
        QTest::addColumn<QPoint>("grab");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<QString>("crop");
        const QPoint d(10, 5);
        QTest::newRow("0 top left") << QPoint(105, 105) << d << "110;105;190;95";
        QTest::newRow("1 top") << QPoint(200, 105) << d << "100;105;200;95";
        QTest::newRow("2 top right") << QPoint(295, 105) << d << "100;105;210;95";
        QTest::newRow("3 right") << QPoint(295, 150) << d << "100;100;210;100";
        QTest::newRow("4 bottom right") << QPoint(295, 195) << d << "100;100;210;105";
        QTest::newRow("5 bottom") << QPoint(200, 195) << d << "100;100;200;105";
        QTest::newRow("6 bottom left") << QPoint(105, 195) << d << "110;100;190;105";
        QTest::newRow("7 left") << QPoint(105, 150) << d << "110;100;190;100";
        QTest::newRow("8 centre") << QPoint(200, 150) << d << "110;105;200;100";
        // A dragged edge stops 8 pixels short of the opposite one, which stays where it is. The
        // right edge would land left of 100, so the width becomes 8; in the next row the bottom
        // stays at 200 and the top stops at 192.
        QTest::newRow("right past the left edge") << QPoint(295, 150) << QPoint(-300, 0)
                                                  << "100;100;8;100";
        QTest::newRow("top past the bottom edge") << QPoint(105, 105) << QPoint(0, 150)
                                                  << "100;192;200;8";
        QTest::newRow("left past the right edge") << QPoint(105, 150) << QPoint(400, 0)
                                                  << "292;100;8;100";
        QTest::newRow("bottom past the top edge") << QPoint(200, 195) << QPoint(0, -300)
                                                  << "100;100;200;8";
        // The centre moves the crop without resizing it, and the image border does not hold it:
        // 100 - 150 = -50.
        QTest::newRow("centre out of the image") << QPoint(200, 150) << QPoint(-150, 0)
                                                 << "-50;100;200;100";
    }

    void drags_by_handle()
    {
        QFETCH(QPoint, grab);
        QFETCH(QPoint, delta);
        QFETCH(QString, crop);
        QVERIFY(event(grab, QEvent::MouseButtonPress));
        // The press alone makes the crop a user crop.
        QCOMPARE(table->rect(0), QString("100;100;200;100"));
        QCOMPARE(table->crop_state(0), QString("2"));
        // Two steps: the edges follow the pointer from event to event.
        QVERIFY(event(grab + delta / 2, QEvent::MouseMove));
        QVERIFY(event(grab + delta, QEvent::MouseMove));
        QCOMPARE(table->rect(0), crop);
        // A foreign value is put in the row, so a write by the release would show.
        table->set_rect(0, "1;1;9;9", 1);
        event(grab + delta, QEvent::MouseButtonRelease);
        // this-> is needed because the fetched crop text hides the member. A handle of -1 means
        // none is held.
        QCOMPARE(this->crop->active_handle(), -1);
        QCOMPARE(table->rect(0), QString("1;1;9;9")); // the release writes nothing
    }

    void press_away_from_handles_is_not_taken()
    {
        // Inside the crop but in none of its squares: the left one ends near x = 124, the centre
        // one starts at 176.5 and the bottom ones at 177.
        QVERIFY(!event(QPoint(150, 170), QEvent::MouseButtonPress));
        QVERIFY(!event(QPoint(160, 175), QEvent::MouseMove));
        QCOMPARE(table->crop_state(0), QString("1"));
        QCOMPARE(crop->rect(), QRectF(100, 100, 200, 100));
    }

    void unlinked_rectangle_writes_nothing()
    {
        crop->linked = false;
        QVERIFY(event(QPoint(295, 195), QEvent::MouseButtonPress));
        QVERIFY(event(QPoint(305, 200), QEvent::MouseMove));
        QCOMPARE(crop->rect(), QRectF(100, 100, 210, 105));
        QCOMPARE(table->rect(0), QString("100;100;200;100"));
        QCOMPARE(table->crop_state(0), QString("1"));
    }

    void hidden_rectangle_ignores_everything()
    {
        crop->hide();
        QGuiApplication::changeOverrideCursor(Qt::CrossCursor);
        QVERIFY(!event(QPoint(105, 105), QEvent::MouseButtonPress));
        QVERIFY(!event(QPoint(120, 120), QEvent::MouseMove));
        QCOMPARE(cursor(), Qt::CrossCursor);
        QCOMPARE(crop->rect(), QRectF(100, 100, 200, 100));
    }

    void cursor_shows_the_larger_handle_while_dragging()
    {
        event(QPoint(295, 150), QEvent::MouseMove);
        QCOMPARE(cursor(), Qt::SizeHorCursor);
        event(QPoint(200, 105), QEvent::MouseButtonPress);
        QCOMPARE(cursor(), Qt::SizeVerCursor);
        // The top edge dragged down until the shrunk centre square lies under
        // the pointer: index 8 beats index 1.
        event(QPoint(200, 190), QEvent::MouseMove);
        QCOMPARE(crop->hotspot(QPoint(200, 190)), 8);
        // The same point again: the first move has changed the shape, and this one picks the
        // cursor for it.
        event(QPoint(200, 190), QEvent::MouseMove);
        QCOMPARE(cursor(), Qt::SizeAllCursor);
        event(QPoint(200, 190), QEvent::MouseButtonRelease);
        event(QPoint(500, 500), QEvent::MouseMove);
        QCOMPARE(cursor(), Qt::ArrowCursor);
    }

    void scene_without_view()
    {
        QGraphicsScene scene;
        auto* lonely = new RubberRect(&scene);
        lonely->setRect(0, 0, 200, 100);
        QCOMPARE(lonely->handle_size(QRect(0, 0, 201, 101)), 24.0);
        QCOMPARE(lonely->hotspot(QPoint(5, 5)), 0);
        QImage canvas(220, 120, QImage::Format_RGB32);
        QPainter painter(&canvas);
        // Nothing is compared after drawing; the step is there to show that painting gets by
        // without a view.
        scene.render(&painter);
    }

    void flash_draws_plain_red()
    {
        QGraphicsScene scene;
        auto* drawn = new RubberRect(&scene);
        drawn->setRect(10, 10, 100, 60);
        drawn->flash = true;
        QImage canvas(140, 100, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        // Source and target have the same size, so scene and image coordinates agree: 35, 10 lies
        // on the top line between two handles and 30, 40 inside the crop, clear of the centre
        // square.
        scene.render(&painter, QRectF(0, 0, 140, 100), QRectF(0, 0, 140, 100));
        painter.end();
        QCOMPARE(canvas.pixel(35, 10), qRgb(255, 0, 0));
        QCOMPARE(canvas.pixel(30, 40), qRgb(255, 255, 255));

        drawn->flash = false;
        canvas.fill(Qt::white);
        painter.begin(&canvas);
        scene.render(&painter, QRectF(0, 0, 140, 100), QRectF(0, 0, 140, 100));
        painter.end();
        // White lines invert what lies beneath: black on a white picture.
        QCOMPARE(canvas.pixel(35, 10), qRgb(0, 0, 0));
    }
};

QTEST_MAIN(TestRubberRect)
#include "tst_rubberrect.moc"
