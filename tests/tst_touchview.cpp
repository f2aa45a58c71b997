/*
 * Drives a TouchView with synthetic mouse, wheel and key events and checks the selection, the
 * pixels, the undo steps, the brush outline and the cursor that result. The picture is flat grey
 * with small dark specks, so a retouched speck can be recognised by one exact grey value. Fixture
 * builds the view and turns image pixels into viewport positions, and the tests then call the
 * view's slots and compare its image with deep copies taken earlier. The undo history, the options
 * and the application's override cursor are global, so init resets the globals before each test.
 */
#include <QtTest>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include "foundation/options.h"
#include "quickedit/touchview.h"
#include "quickedit/undoer.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// The three channels are equal, so qGray gives back exactly this number and a repaired speck can
// be compared with it without a tolerance.
const int flat = 128;
const int speck_level = 40;

// A flat grey RGB scan of 400 x 300 with 3 x 3 dark specks.
QImage dusty(const QVector<QPoint>& specks)
{
    // A speck centre has to lie at least one pixel inside the image, as setPixelColor refuses
    // coordinates beyond it. The speck at (3, 3), for instance, covers 2 to 4 both ways.
    QImage img(400, 300, QImage::Format_RGB888);
    img.fill(QColor(flat, flat, flat));
    for (const QPoint& p : specks)
        for (int y = p.y() - 1; y <= p.y() + 1; ++y)
            for (int x = p.x() - 1; x <= p.x() + 1; ++x)
                img.setPixelColor(x, y, QColor(speck_level, speck_level, speck_level));
    return img;
}

int grey_at(const QImage& img, QPoint p)
{
    return qGray(img.pixel(p));
}

// Every pixel outside r is the same in both images.
bool same_outside(const QImage& a, const QImage& b, const QRect& r)
{
    // Both images must have the same size, since only the size of a bounds the loops.
    // QRect::contains counts the right and bottom edge pixels as inside, so those may differ too.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!r.contains(x, y) && a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// A view of 600 x 500 showing image at zoom 1, both layers given.
struct Fixture {
    explicit Fixture(const QImage& image)
    {
        // The view is larger than the 400 x 300 image, so at zoom 1 the whole of it fits and tests
        // need no scrolling to reach a pixel.
        view.resize(600, 500);
        view.set_original(image);
        view.set_image(image);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }

    // A viewport position that the view takes for the image pixel.
    QPoint at(QPoint pixel) const
    {
        // mapFromScene rounds to whole viewport pixels, so the guess can be one off. The
        // neighbours are tried until to_scene, the view's own conversion, agrees; if none does,
        // the guess is used as it is.
        const QPoint guess = view.mapFromScene(QPointF(pixel));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (view.to_scene(guess + QPoint(dx, dy)) == pixel)
                    return guess + QPoint(dx, dy);
        return guess;
    }

    // The position is given in image pixels. Following Qt's convention, button is the one that
    // caused the event and buttons are those down after it, so a release passes NoButton as
    // buttons and a move passes it as button.
    void send(QEvent::Type type, QPoint pixel, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers keys)
    {
        const QPoint pos = at(pixel);
        QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos), button, buttons, keys);
        // sendEvent delivers before it returns, so a test can check the view on the next line, and
        // the event can live on the stack.
        QApplication::sendEvent(view.viewport(), &event);
    }

    void click(QPoint pixel, Qt::KeyboardModifiers keys)
    {
        send(QEvent::MouseButtonPress, pixel, Qt::LeftButton, Qt::LeftButton, keys);
        send(QEvent::MouseButtonRelease, pixel, Qt::LeftButton, Qt::NoButton, keys);
    }

    // Leaves the button down, so that the selection can be checked in mid-drag. The caller sends
    // the release itself when the test needs the finished selection.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers keys)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, keys);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, keys);
    }

    void wheel(int delta, Qt::KeyboardModifiers keys)
    {
        const QPointF pos = at(QPoint(100, 100));
        // The delta goes in as the angle delta, in eighths of a degree, and the pixel delta stays
        // null. A common wheel notch is 120, so the 30 used below is a quarter of one.
        QWheelEvent event(pos, view.viewport()->mapToGlobal(pos.toPoint()), QPoint(),
                          QPoint(0, delta), Qt::NoButton, keys, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
    }

    // Keys held as the keyboard state reports them.
    void hold(Qt::KeyboardModifiers keys)
    {
        // The key counts as held until a keyRelease is sent, unlike the modifiers given to send,
        // which belong to one event. Alt is pressed if both modifiers are asked for.
        QTest::keyPress(&view, keys & Qt::AltModifier ? Qt::Key_Alt : Qt::Key_Shift, keys);
    }

    TouchView view;
};

} // namespace

class TestTouchView : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each test and each data row. The tests compare undoer.count() with absolute
        // numbers, so steps left from an earlier test would break them.
        reset_globals();
        options.set("dust_type", 0);
    }

    void ctrl_drag_spans_both_corners_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("dragging");
        QTest::addColumn<QRect>("released");
        // Both corners belong to the selection: from x 50 back to 20 is 50 - 20 + 1 = 31 wide. The
        // release raises a side under 8 to 8 and keeps the top left corner, so 3 x 2 at (10, 10)
        // becomes 8 x 8 there, while a height of 11 stays.
        QTest::newRow("click without drag") << QPoint(30, 40) << QPoint(30, 40) << QRect(30, 40, 1, 1)
                                            << QRect(30, 40, 8, 8);
        QTest::newRow("backwards") << QPoint(50, 80) << QPoint(20, 10) << QRect(20, 10, 31, 71)
                                   << QRect(20, 10, 31, 71);
        QTest::newRow("forwards") << QPoint(100, 120) << QPoint(250, 130) << QRect(100, 120, 151, 11)
                                  << QRect(100, 120, 151, 11);
        QTest::newRow("small, raised on release")
            << QPoint(12, 11) << QPoint(10, 10) << QRect(10, 10, 3, 2) << QRect(10, 10, 8, 8);
    }

    void ctrl_drag_spans_both_corners()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, dragging);
        QFETCH(QRect, released);
        Fixture f(dusty({}));
        // Without a selection the view reports a null rectangle, which the tests below also take
        // as the sign of a hidden one.
        QCOMPARE(f.view.get_selection(), QRect());
        f.drag(from, to, Qt::ControlModifier);
        QCOMPARE(f.view.get_selection(), dragging);
        f.send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
        QCOMPARE(f.view.get_selection(), released);
    }

    void release_with_ctrl_after_plain_press_keeps_the_selection()
    {
        Fixture f(dusty({}));
        f.click(QPoint(50, 50), Qt::ControlModifier);
        const QRect drawn = f.view.get_selection();
        // Ctrl is down only at the release. A selection starts with a Ctrl press, so this pair
        // must neither move the old one nor begin another.
        f.send(QEvent::MouseButtonPress, QPoint(300, 200), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        f.send(QEvent::MouseButtonRelease, QPoint(320, 250), Qt::LeftButton, Qt::NoButton,
               Qt::ControlModifier);
        QCOMPARE(f.view.get_selection(), drawn);
    }

    void right_click_and_unselect_hide_the_selection()
    {
        Fixture f(dusty({}));
        f.click(QPoint(50, 50), Qt::ControlModifier);
        // The press alone has to hide the selection; no release is sent before the check.
        f.send(QEvent::MouseButtonPress, QPoint(200, 200), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCOMPARE(f.view.get_selection(), QRect());
        // Draws a selection again, so that slot_unselect has something to hide.
        f.click(QPoint(50, 50), Qt::ControlModifier);
        f.view.slot_unselect();
        QCOMPARE(f.view.get_selection(), QRect());
    }

    void touches_are_steps_undone_and_redone_exactly_data()
    {
        // The modifiers travel as int, which a test column holds without registering a metatype,
        // and are turned back at the click.
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("steps");
        QTest::newRow("magic touch") << int(Qt::AltModifier) << 1;
        QTest::newRow("circular touch") << int(Qt::ShiftModifier) << 1;
        // Each of the two touches stores a step of its own, so one click takes two undos to take
        // back.
        QTest::newRow("both on one click") << int(Qt::AltModifier | Qt::ShiftModifier) << 2;
    }

    void touches_are_steps_undone_and_redone_exactly()
    {
        QFETCH(int, keys);
        QFETCH(int, steps);
        const QPoint speck(150, 120);
        const QImage scan = dusty({speck});
        Fixture f(scan);
        // A brush of 16 covers the 3 x 3 speck with flat grey around it, so the repair can reach
        // exactly 128 at the centre.
        f.view.brush = 16;
        f.click(speck, Qt::KeyboardModifiers(keys));
        QCOMPARE(undoer.count(), steps);
        QCOMPARE(grey_at(f.view.get_image(), speck), flat);
        // A deep copy, so that the undos below cannot change the expected image through shared
        // pixels.
        const QImage retouched = f.view.get_image().copy();
        for (int i = 0; i < steps; ++i)
            f.view.slot_undo();
        QCOMPARE(f.view.get_image(), scan);
        for (int i = 0; i < steps; ++i)
            f.view.slot_redo();
        QCOMPARE(f.view.get_image(), retouched);
    }

    void touch_at_the_border_stores_an_empty_step()
    {
        const QImage scan = dusty({QPoint(3, 3)});
        Fixture f(scan);
        // A brush of 32 centred on (3, 3) reaches past the top and left edges. The touch then
        // leaves the pixels alone but still stores a step, so two clicks count 2 and two undos
        // bring the position to -1.
        f.view.brush = 32;
        for (int keys : {int(Qt::ShiftModifier), int(Qt::AltModifier)})
            f.click(QPoint(3, 3), Qt::KeyboardModifiers(keys));
        QCOMPARE(undoer.count(), 2);
        QCOMPARE(f.view.get_image(), scan);
        f.view.slot_undo();
        f.view.slot_undo();
        QCOMPARE(f.view.get_image(), scan);
        QCOMPARE(undoer.position(), -1);
    }

    void clean_selection_works_inside_it_only()
    {
        const QPoint inside(100, 100);
        const QPoint outside(300, 200);
        const QImage scan = dusty({inside, outside});
        Fixture f(scan);
        const QRect selection(60, 60, 90, 80);
        // bottomRight() of the 90 x 80 rectangle at (60, 60) is (149, 139), the last pixel inside.
        // As the drag includes both corners, the selection comes out equal to the rectangle.
        f.drag(selection.topLeft(), selection.bottomRight(), Qt::ControlModifier);
        f.send(QEvent::MouseButtonRelease, selection.bottomRight(), Qt::LeftButton, Qt::NoButton,
               Qt::ControlModifier);
        QCOMPARE(f.view.get_selection(), selection);
        // The view installs an override cursor for its lifetime, so the pointer here is not null.
        // Its shape is noted first because the cleaning changes the cursor for a while.
        const Qt::CursorShape pointer = QGuiApplication::overrideCursor()->shape();
        f.view.slot_clean();
        QCOMPARE(undoer.count(), 1);
        QCOMPARE(grey_at(f.view.get_image(), inside), flat);
        QCOMPARE(grey_at(f.view.get_image(), outside), speck_level);
        QVERIFY(same_outside(f.view.get_image(), scan, selection));
        // The wait cursor is gone again.
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), pointer);
        f.view.slot_undo();
        QCOMPARE(f.view.get_image(), scan);
    }

    void restore_selection_brings_back_the_initial_pixels_inside_it()
    {
        const QPoint inside(100, 100);
        const QPoint outside(300, 200);
        const QImage scan = dusty({inside, outside});
        Fixture f(scan);
        f.view.brush = 10;
        f.click(inside, Qt::ShiftModifier);
        // This speck is retouched too, although it lies outside the later selection. A restore
        // that went beyond the selection would bring it back and fail the same_outside check.
        f.click(outside, Qt::ShiftModifier);
        const QImage retouched = f.view.get_image().copy();
        QCOMPARE(grey_at(retouched, inside), flat);

        const QRect selection(80, 80, 60, 50);
        // A small selection is made first, so the drag also has to replace an existing one.
        f.click(selection.topLeft(), Qt::ControlModifier);
        f.drag(selection.topLeft(), selection.bottomRight(), Qt::ControlModifier);
        f.send(QEvent::MouseButtonRelease, selection.bottomRight(), Qt::LeftButton, Qt::NoButton,
               Qt::ControlModifier);
        f.view.slot_restorerect();
        // Two touches and the restore, which is a step like any other and is undone by itself
        // below.
        QCOMPARE(undoer.count(), 3);
        QCOMPARE(f.view.get_image().copy(selection), scan.copy(selection));
        QVERIFY(same_outside(f.view.get_image(), retouched, selection));
        f.view.slot_undo();
        QCOMPARE(f.view.get_image(), retouched);
    }

    void selection_far_outside_the_image_restores_nothing()
    {
        const QImage scan = dusty({QPoint(100, 100)});
        Fixture f(scan);
        f.click(QPoint(100, 100), Qt::ShiftModifier);
        const QImage retouched = f.view.get_image().copy();
        // The click makes an 8 x 8 selection ending at (-193, -143), wholly off the image.
        // Restoring it stores a second step but changes no pixel.
        f.click(QPoint(-200, -150), Qt::ControlModifier);
        f.view.slot_restorerect();
        QCOMPARE(undoer.count(), 2);
        QCOMPARE(f.view.get_image(), retouched);
    }

    void without_a_selection_the_user_is_told_how_to_draw_one_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::newRow("clean") << "slot_clean";
        QTest::newRow("restore") << "slot_restorerect";
    }

    void without_a_selection_the_user_is_told_how_to_draw_one()
    {
        QFETCH(QString, slot);
        const QImage scan = dusty({QPoint(100, 100)});
        Fixture f(scan);
        // The answer must be arranged before the slot runs, because the message box is modal and
        // blocks inside the slot until a button is pressed.
        ModalAnswer::press_next(QMessageBox::Ok);
        QMetaObject::invokeMethod(&f.view, slot.toLatin1().constData());
        QCOMPARE(ModalAnswer::last_text(),
                 QString("Hold CTRL down and draw to make a rectangular selection."));
        QCOMPARE(undoer.count(), 0);
        QCOMPARE(f.view.get_image(), scan);
    }

    void restore_all_empties_the_history()
    {
        const QImage scan = dusty({QPoint(100, 100)});
        Fixture f(scan);
        f.click(QPoint(100, 100), Qt::ShiftModifier);
        // Unlike restoring a selection, this is not a step: the history is emptied, so the undo
        // that follows has nothing to act on.
        f.view.slot_restoreall();
        QCOMPARE(f.view.get_image(), scan);
        QCOMPARE(undoer.count(), 0);
        f.view.slot_undo();
        QCOMPARE(f.view.get_image(), scan);
        // The working image is a copy of its own: the initial one stays as it was.
        f.click(QPoint(100, 100), Qt::ShiftModifier);
        f.view.slot_restoreall();
        QCOMPARE(f.view.get_image(), scan);
    }

    void toggle_swaps_the_layers()
    {
        Fixture f(dusty({}));
        QVERIFY(!f.view.initial_shown());
        f.view.slot_toggle();
        QVERIFY(f.view.initial_shown());
        f.view.slot_toggle();
        QVERIFY(!f.view.initial_shown());
    }

    void position_label_shows_the_pixel_under_the_pointer()
    {
        Fixture f(dusty({}));
        QLabel label;
        f.view.info = &label;
        f.send(QEvent::MouseMove, QPoint(120, 45), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCOMPARE(label.text(), QString("120 ; 45"));
    }

    void brush_outline_follows_the_keys_held()
    {
        Fixture f(dusty({}));
        f.view.brush = 30;
        const QPoint pixel(200, 150);
        // show_brush is given neither position nor keys, so the real pointer has to be over the
        // view and the key held before the call.
        QCursor::setPos(f.view.viewport()->mapToGlobal(f.at(pixel)));

        f.hold(Qt::ShiftModifier);
        f.view.show_brush();
        QVERIFY(f.view.circle_outline()->isVisible());
        QVERIFY(!f.view.square_outline()->isVisible());
        QCOMPARE(f.view.circle_outline()->rect().size(), QSizeF(30, 30));
        // The middle of a pixel lies half a unit past its coordinate, here at 200.5. The outline
        // may be off by less than one pixel.
        QVERIFY(qAbs(f.view.circle_outline()->rect().center().x() - (pixel.x() + 0.5)) < 1.0);
        // The argument becomes the new brush size as well as the size of the circle.
        f.view.show_brush(50);
        QCOMPARE(f.view.brush, 50);
        QCOMPARE(f.view.circle_outline()->rect().size(), QSizeF(50, 50));

        // Only Alt is in the modifiers of this press, so it takes the place of Shift though Shift
        // was never released.
        f.hold(Qt::AltModifier);
        f.view.show_brush();
        QVERIFY(f.view.square_outline()->isVisible());
        QVERIFY(!f.view.circle_outline()->isVisible());
        // The square keeps its 64 x 64 while the brush is 50; only the circle follows the brush.
        QCOMPARE(f.view.square_outline()->rect().size(), QSizeF(64, 64));

        // The pointer leaves the view: no outline, whatever is held.
        QCursor::setPos(f.view.mapToGlobal(QPoint(-50, -50)));
        f.view.show_brush();
        QVERIFY(!f.view.square_outline()->isVisible());
        // The pointer goes back over the picture first, so the missing key is the only reason left
        // for no outline.
        QCursor::setPos(f.view.viewport()->mapToGlobal(f.at(pixel)));
        QTest::keyRelease(&f.view, Qt::Key_Alt, Qt::NoModifier);
        f.view.show_brush();
        QVERIFY(!f.view.square_outline()->isVisible());
        QVERIFY(!f.view.circle_outline()->isVisible());
    }

    // The view's own timer turns the outline black and white in turn, never
    // twice within one blink interval. Each change is placed between the
    // look before it and the look that saw it, so a loaded machine can make
    // the gaps only look longer.
    void brush_outline_blinks_no_faster_than_its_timer()
    {
        const qint64 interval_ms = 150;
        Fixture f(dusty({}));
        QCursor::setPos(f.view.viewport()->mapToGlobal(f.at(QPoint(200, 150))));
        f.hold(Qt::ShiftModifier);
        const auto colour = [&] { return f.view.circle_outline()->pen().color(); };
        f.view.show_brush();
        QVERIFY(f.view.circle_outline()->isVisible());
        QColor seen = colour();
        QVERIFY(seen == Qt::black || seen == Qt::white);
        // The colour changed at some moment later than after and no later than by, both in
        // milliseconds on the clock.
        struct Change {
            qint64 after;
            qint64 by;
        };
        QVector<Change> changes;
        QElapsedTimer clock;
        clock.start();
        qint64 last_look = 0;
        // Four changes give three gaps to check. The ten second limit ends the loop if the outline
        // does not blink.
        while (changes.size() < 4 && clock.elapsed() < 10000) {
            // Waiting this way runs the event loop, without which the view's timer could not fire.
            QTest::qWait(10);
            const qint64 look = clock.elapsed();
            const QColor now = colour();
            if (now != seen) {
                QVERIFY(now == Qt::black || now == Qt::white);
                changes.append({last_look, look});
                seen = now;
            }
            last_look = look;
        }
        QVERIFY2(changes.size() == 4, "the outline changes colour");
        // The gap is measured from the earliest moment of one change to the latest of the next.
        // Changes seen between 140 and 150 and between 300 and 310 give 310 - 140 = 170, above the
        // limit of 148.
        for (int i = 1; i < changes.size(); ++i)
            QVERIFY2(changes[i].by - changes[i - 1].after >= interval_ms - 2,
                     qPrintable(QString("change %1 came within %2 ms")
                                    .arg(i).arg(changes[i].by - changes[i - 1].after)));
        QTest::keyRelease(&f.view, Qt::Key_Shift, Qt::NoModifier);
        // show_brush is not called after the release, so the check is repeated while events run
        // until the view has hidden the outline itself.
        QTRY_VERIFY(!f.view.circle_outline()->isVisible());
    }

    void shift_or_alt_wheel_is_passed_on_at_every_turn_data()
    {
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("emitted");
        // Three turns of 30 add up to 90, less than one notch of 120, so a view that gathered
        // whole notches before emitting would give 0 instead of 3.
        QTest::newRow("shift") << int(Qt::ShiftModifier) << 3;
        QTest::newRow("alt") << int(Qt::AltModifier) << 3;
        QTest::newRow("none") << int(Qt::NoModifier) << 0;
    }

    void shift_or_alt_wheel_is_passed_on_at_every_turn()
    {
        QFETCH(int, keys);
        QFETCH(int, emitted);
        Fixture f(dusty({}));
        int passed = 0;
        connect(&f.view, &PictureView::hold_wheeled, this, [&] { ++passed; });
        for (int i = 0; i < 3; ++i)
            f.wheel(30, Qt::KeyboardModifiers(keys));
        QCOMPARE(passed, emitted);
    }

    void the_arrow_cursor_goes_with_the_view()
    {
        // Override cursors form a stack. The view pushes its arrow on top of this one and must pop
        // just that when destroyed, which the inner scope brings about.
        QApplication::setOverrideCursor(Qt::IBeamCursor);
        {
            TouchView view;
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        }
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::IBeamCursor);
        // Pops the test's own cursor; a null pointer afterwards proves that the view left nothing
        // on the stack.
        QApplication::restoreOverrideCursor();
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }
};

// Supplies main with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTouchView)
#include "tst_touchview.moc"
