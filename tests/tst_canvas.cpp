#include <QtTest>

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/canvas.h"
#include "app/editpanel.h"
#include "app/rubberrect.h"
#include "app/table.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// Stands in for the quick-edit panel: a picker button and call counts.
class FakePanel : public EditPanel {
public:
    // Picking mode is the checked state of this button, so it must be checkable.
    FakePanel() { button.setCheckable(true); }
    void refresh_states() override { ++refreshes; }
    void update_spinners() override { ++spinner_updates; }
    // In a const method the member is const too, while the interface hands out a pointer through
    // which the canvas can uncheck the button.
    QAbstractButton* picker() const override { return const_cast<QToolButton*>(&button); }
    void add_crop() override { ++adds; }
    void grow_crop() override {}
    void shrink_crop() override {}

    QToolButton button;
    // The counts are never set back; they start at zero because init() makes a new panel for each
    // test.
    int refreshes = 0;
    int spinner_updates = 0;
    int adds = 0;
};

// Each pixel tells its own place: red = 10 x, green = 10 y.
QImage coordinates(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Values wrap at 256, so x = 26 gives 260 - 256 = 4. They repeat only after 128 pixels, so
    // each column and row of the 60 x 40 picture still has its own value.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(10 * x % 256, 10 * y % 256, 77));
    }
    return image;
}

} // namespace

// The fixture owns everything it points to: init() creates the objects anew for each test and
// cleanup() deletes them.
class TestCanvas : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* dir = nullptr;
    Table* table = nullptr;
    Canvas* canvas = nullptr;
    FakePanel* panel = nullptr;
    QPushButton* colour = nullptr;

    // Sends one mouse event to the viewport, where a graphics view receives its mouse input. The
    // half pixel aims at the middle of the picture pixel, so rounding to whole viewport positions
    // cannot slip into a neighbour. sendEvent delivers directly, so the effect can be checked as
    // soon as this returns.
    void send(QEvent::Type type, const QPoint& scene_point, Qt::MouseButton button,
              Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPoint at = canvas->mapFromScene(QPointF(scene_point) + QPointF(0.5, 0.5));
        QMouseEvent event(type, at, canvas->viewport()->mapToGlobal(at), button, buttons, modifiers);
        QCoreApplication::sendEvent(canvas->viewport(), &event);
    }

    // As in a real press, the pressed button is also among the buttons held down.
    void press(const QPoint& p, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, p, button, button, modifiers);
    }

    // A move has no button of its own; the held ones are passed in buttons.
    void move(const QPoint& p, Qt::MouseButtons buttons = Qt::LeftButton,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseMove, p, Qt::NoButton, buttons, modifiers);
    }

    // The released button is no longer held, so the event carries no buttons.
    void release(const QPoint& p, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send(QEvent::MouseButtonRelease, p, button, Qt::NoButton, modifiers);
    }

    // Saves a picture for a row to use as its source. PNG keeps the pixel values exactly; a failed
    // save gives an empty path.
    QString source(const QImage& image, const QString& name)
    {
        const QString path = dir->filePath(name);
        return image.save(path) ? path : QString();
    }

private slots:
    void init()
    {
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        reset_globals();
        // Set after the reset and before the table exists, so that work files go to the temporary
        // folder.
        options.set("workspace_folder", dir->filePath("workspace"));
        panel = new FakePanel;
        table = new Table;
        table->setup();
        for (int i = 1; i <= 3; ++i)
            table->new_row(source(coordinates(60, 40), QString("row%1.png").arg(i)),
                           QString::asprintf("%08X", i), "");
        canvas = new Canvas;
        // The canvas and the table find each other and the panel through these globals, so they
        // are set before the first picture is shown.
        set_view_globals(table, canvas, panel);
        colour = new QPushButton;
        canvas->set_color_button(colour);
        canvas->setFixedSize(500, 400);
        canvas->show();
        // The tests map scene points to the viewport, which needs the window laid out and on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(canvas));
        canvas->set_image(coordinates(60, 40));
        // Four viewport pixels a picture pixel: events land mid-pixel.
        canvas->scale(4, 4);
        // The middle one of three rows, so that stepping can go both ways.
        table->select_row(1);
    }

    void cleanup()
    {
        // The globals go first, so nothing can reach the objects through them during the deletes.
        // The canvas goes before the button, table and panel it works with, and the folder last,
        // with the files in it.
        clear_view_globals();
        delete canvas;
        delete colour;
        delete table;
        delete panel;
        delete dir;
    }

    void ctrl_drawing_writes_user_crops()
    {
        // The press alone already writes a crop of one pixel with state 2.
        press(QPoint(40, 30), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(table->rect(1), QString("40;30;1;1"));
        QCOMPARE(table->crop_state(1), QString("2"));
        move(QPoint(20, 10), Qt::LeftButton, Qt::ControlModifier);
        // Dragged up and to the left, the rectangle is turned round to start at the pointer. Both
        // ends count: 40 - 20 + 1 = 21.
        QCOMPARE(table->rect(1), QString("20;10;21;21"));
        QCOMPARE(canvas->get_crop(), QRect(20, 10, 21, 21));
        // One update each for the press and the move. The release adds one more refresh of the
        // states.
        QCOMPARE(panel->spinner_updates, 2);
        QCOMPARE(panel->refreshes, 2);
        release(QPoint(20, 10), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(table->rect(1), QString("20;10;21;21"));
        QCOMPARE(panel->refreshes, 3);
    }

    void drawn_crop_is_raised_to_the_least_size_data()
    {
        QTest::addColumn<int>("release_modifiers");
        QTest::newRow("Ctrl held") << int(Qt::ControlModifier);
        QTest::newRow("Ctrl let go first") << int(Qt::NoModifier);
    }

    // From 40 to 43 the drag covers only 4 x 4 pixels. The release raises that to 8 x 8 from the
    // same corner, and must do so even if Ctrl was let go before the mouse button.
    void drawn_crop_is_raised_to_the_least_size()
    {
        QFETCH(int, release_modifiers);
        press(QPoint(40, 30), Qt::LeftButton, Qt::ControlModifier);
        move(QPoint(43, 33), Qt::LeftButton, Qt::ControlModifier);
        release(QPoint(43, 33), Qt::LeftButton, Qt::KeyboardModifiers(release_modifiers));
        QCOMPARE(table->rect(1), QString("40;30;8;8"));
        QCOMPARE(canvas->get_crop(), QRect(40, 30, 8, 8));
    }

    void ctrl_right_press_writes_nothing()
    {
        options.set("display_mouseiterate", 0);
        press(QPoint(40, 30), Qt::RightButton, Qt::ControlModifier);
        release(QPoint(40, 30), Qt::RightButton, Qt::ControlModifier);
        // Both texts stay empty: the right button must not even write a removed crop's "0".
        QCOMPARE(table->rect(1), QString());
        QCOMPARE(table->crop_state(1), QString());
    }

    void source_layer_ignores_crop_edits()
    {
        canvas->set_crop(QRect(10, 10, 30, 20));
        // State 1 differs from the 2 that drawing writes, so an edit getting through would show
        // here as well as in the rectangle.
        table->set_crop_state(1, 1);
        // Layer 1 shows the row's source file. The crop reads as empty there, while the table
        // keeps it for the return to layer 0.
        canvas->change_layer(1);
        QCOMPARE(canvas->get_original().size(), QSize(60, 40));
        QCOMPARE(canvas->get_crop(), QRect());
        press(QPoint(12, 12), Qt::LeftButton, Qt::ControlModifier);
        move(QPoint(30, 30), Qt::LeftButton, Qt::ControlModifier);
        release(QPoint(30, 30), Qt::LeftButton, Qt::ControlModifier);
        // The second drag goes without Ctrl and starts inside the stored crop next to its corner,
        // where layer 0 would let it be changed.
        press(QPoint(11, 11));
        move(QPoint(0, 0));
        release(QPoint(0, 0));
        QCOMPARE(table->rect(1), QString("10;10;30;20"));
        QCOMPARE(table->crop_state(1), QString("1"));
        QTest::mouseDClick(canvas->viewport(), Qt::LeftButton);
        // Adding a crop by double click goes through the panel and still works on this layer.
        QCOMPARE(panel->adds, 1);

        canvas->change_layer(0);
        QCOMPARE(canvas->get_crop(), QRect(10, 10, 30, 20));
    }

    void picking_stores_the_colour()
    {
        QImage red(60, 40, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        canvas->set_image(red);
        panel->button.setChecked(true);
        // Column 61 is past the 60 pixel width, so the stored colour keeps its default text.
        press(QPoint(61, 10)); // outside the picture
        QCOMPARE(options.sval("general_pickcolor"), QString("#FFffFF"));
        press(QPoint(5, 5));
        QCOMPARE(options.sval("general_pickcolor"), QString("#ff0000"));
        QCOMPARE(colour->toolTip().left(7), QString("#ff0000"));
        release(QPoint(5, 5));

        // A double click in picking mode adds no crop.
        QTest::mouseDClick(canvas->viewport(), Qt::LeftButton);
        QCOMPARE(panel->adds, 0);

        options.set("display_mouseiterate", 0);
        press(QPoint(5, 5), Qt::RightButton);
        // A right press ends picking mode by unchecking the button.
        QVERIFY(!panel->button.isChecked());
    }

    void colour_text_follows_the_format_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("code") << 0 << "#FF0000";
        QTest::newRow("numbers") << 1 << "255 0 0";
        // The value matches qGray: 255 * 11 / 32 = 87.6, cut to 87.
        QTest::newRow("grey") << 2 << "87";
    }

    void colour_text_follows_the_format()
    {
        QFETCH(int, format);
        QFETCH(QString, text);
        QImage red(10, 10, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        canvas->set_image(red);
        options.set("display_pickerformat", format);
        // Hidden first, to prove that displaying a colour shows the button again.
        colour->hide();
        canvas->display_color(QPoint(3, 3));
        QCOMPARE(colour->text(), text);
        QVERIFY(!colour->isHidden());
        // Outside the picture: the stored colour.
        canvas->display_color(QPoint(30, 3));
        QCOMPARE(colour->toolTip().left(7), QString("#ffffff"));
    }

    void pointer_colour_is_read_in_viewport_coordinates()
    {
        // A frame five pixels wide shifts the viewport inside the widget. At four viewport pixels
        // to a picture pixel, mixing up the two coordinate systems would read a neighbouring
        // pixel.
        canvas->setFrameShape(QFrame::Box);
        canvas->setLineWidth(5);
        canvas->resetTransform();
        canvas->scale(4, 4);
        const QPoint at = canvas->mapFromScene(QPointF(7.5, 9.5));
        QCursor::setPos(canvas->viewport()->mapToGlobal(at));
        // This far-off point makes the canvas use the mouse pointer's place. Pixel (7, 9) holds
        // red 70 and green 90, which is what the text must show after the change of format.
        canvas->display_color(QPoint(-1000000, -1000000));
        options.set("display_pickerformat", 1);
        canvas->display_color(QPoint(-1000000, -1000000));
        QCOMPARE(colour->text(), QString("70 90 77"));
    }

    void small_crops_are_removed()
    {
        canvas->set_crop(QRect(5, 5, 20, 20));
        table->set_crop_state(1, 1);
        // One side below 8 removes the whole crop, however long the other is; only drawing raises
        // a small one. The row's text is emptied and its state becomes 0.
        canvas->set_crop(QRect(0, 0, 7, 100));
        QCOMPARE(canvas->get_crop(), QRect());
        QVERIFY(!canvas->crop_item()->isVisible());
        QCOMPARE(table->rect(1), QString());
        QCOMPARE(table->crop_state(1), QString("0"));

        table->set_rect(1, "1;1;9;9", 1);
        // Exactly 8 x 8 is still accepted, and replacing the crop leaves the state at 1.
        canvas->set_crop(QRect(2, 3, 8, 8));
        QCOMPARE(canvas->get_crop(), QRect(2, 3, 8, 8));
        QCOMPARE(table->rect(1), QString("2;3;8;8"));
        QCOMPARE(table->crop_state(1), QString("1"));
    }

    void cropped_image_is_filled_beyond_the_edge()
    {
        QImage picture = coordinates(60, 40);
        // Two different resolutions, so that losing or swapping them shows.
        picture.setDotsPerMeterX(11811);
        picture.setDotsPerMeterY(5906);
        canvas->set_image(picture);
        QVERIFY(canvas->get_cropped_image().isNull());
        // The crop spans columns 20 to 69 of a picture 60 wide. Part columns 0 to 39 come from the
        // picture, column 39 being its last one, 59; columns 40 to 49 are filled with white.
        canvas->set_crop(QRect(20, 10, 50, 20));
        const QImage part = canvas->get_cropped_image();
        QCOMPARE(part.size(), QSize(50, 20));
        QCOMPARE(part.format(), picture.format());
        QCOMPARE(part.dotsPerMeterX(), 11811);
        QCOMPARE(part.dotsPerMeterY(), 5906);
        QCOMPARE(part.pixel(0, 0), picture.pixel(20, 10));
        QCOMPARE(part.pixel(39, 19), picture.pixel(59, 29));
        QCOMPARE(part.pixel(45, 5), qRgb(255, 255, 255));

        canvas->set_crop(QRect(1, 2, 10, 10));
        QCOMPARE(canvas->get_cropped_image(), picture.copy(1, 2, 10, 10));
    }

    void flash_ends_after_its_ticks()
    {
        canvas->set_crop(QRect(5, 5, 20, 20));
        panel->button.setChecked(true);
        // Starts with the resting state, so that only changes are appended: 1 + 5 * 2 = 11 entries
        // for five flashes.
        QVector<bool> seen{false};
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] {
            if (canvas->crop_item()->flash != seen.last())
                seen.append(canvas->crop_item()->flash);
        });
        // Samples far more often than the flash changes, so that no change is missed.
        sampler.start(5);
        canvas->slot_flash();
        QVERIFY(!panel->button.isChecked()); // Escape also ends picking
        // Red and back, five times, however slowly a loaded machine ticks;
        // then no further tick comes.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 11, 10000);
        QTest::qWait(400);
        sampler.stop();
        QCOMPARE(seen.size(), 11);
        QVERIFY(!canvas->crop_item()->flash);
    }

    void right_click_steps_rows_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");
        QTest::newRow("right: next") << 1 << int(Qt::RightButton) << int(Qt::NoModifier) << 2;
        QTest::newRow("Shift+right: previous") << 1 << int(Qt::RightButton)
                                               << int(Qt::ShiftModifier) << 0;
        QTest::newRow("middle: previous") << 1 << int(Qt::MiddleButton) << int(Qt::NoModifier) << 0;
        QTest::newRow("next of the last stays") << 2 << int(Qt::RightButton) << int(Qt::NoModifier)
                                                << 2;
    }

    // The step may arrive through the event queue, which is therefore run before the row is read.
    // At the last row, "next" must stay where it is.
    void right_click_steps_rows()
    {
        QFETCH(int, start);
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        table->select_row(start);
        press(QPoint(5, 5), Qt::MouseButton(button), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        QCOMPARE(table->current_row(), expected);
    }

    void right_press_drags_a_handle_without_stepping()
    {
        options.set("display_mouseiterate", 0);
        canvas->set_crop(QRect(10, 10, 40, 24));
        // The crop ends at 10 + 40 - 1 = 49 and 10 + 24 - 1 = 33, so this is its bottom right
        // pixel, where handle 4 is taken hold of.
        press(QPoint(49, 33), Qt::RightButton);
        // Gives an unwanted row step the chance to happen before the row is checked.
        QCoreApplication::processEvents();
        QCOMPARE(table->current_row(), 1);
        QCOMPARE(canvas->crop_item()->active_handle(), 4);
    }

    void negated_palette_source_keeps_its_colours()
    {
        QImage palette(4, 2, QImage::Format_Indexed8);
        palette.setColorTable({qRgb(255, 0, 0), qRgb(0, 200, 0)});
        palette.fill(0);
        palette.setPixel(1, 0, 1);
        table->set_negated(1, 1);
        // The path is exchanged before the layer is shown, so that the palette picture is the one
        // loaded.
        table->item(1, Table::ColPath)->setText(source(palette, "palette.png"));
        canvas->change_layer(1);
        const QImage negated = canvas->get_original();
        QCOMPARE(negated.pixel(0, 0), qRgb(0, 255, 255));
        // The colours are negated, not the palette indexes: (0, 200, 0) becomes (255, 55, 255).
        QCOMPARE(negated.pixel(1, 0), qRgb(255, 55, 255));

        table->set_negated(1, 0);
        // Changing the flag in the table is followed by this call, which brings the source that is
        // already shown up to date.
        canvas->ensure_loaded(true);
        QCOMPARE(canvas->get_original().pixel(0, 0), qRgb(255, 0, 0));
    }

    void reset_empties_every_layer()
    {
        canvas->set_crop(QRect(5, 5, 20, 20));
        // Loads the source as well, so that reset() has more than the shown picture to empty.
        canvas->ensure_loaded(false);
        canvas->reset();
        QCOMPARE(canvas->get_crop(), QRect());
        QVERIFY(canvas->get_image().isNull());
        // With a row still selected, its source could simply be loaded again; without one, only a
        // layer left over could give a picture.
        table->select_none();
        QVERIFY(canvas->get_original().isNull());
    }
};

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
