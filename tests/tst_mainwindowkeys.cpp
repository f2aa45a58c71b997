/*
 * Drives the real main window with simulated key presses and wheel steps, then checks what reaches
 * the crop table, the canvas, the options and the files on disk. A fresh window is started before
 * each test and each data row and destroyed afterwards, while one temporary folder serves the
 * whole run. A typical test adds generated scans, selects a row, waits for its picture, sends
 * input and compares the table with the canvas. The waiting matters because pictures and keyboard
 * focus arrive through the event loop, so a check made too early would see the former state.
 */
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include "app/canvas.h"
#include "app/rubberrect.h"
#include "app/globals.h"
#include "window/mainwindow.h"
#include "app/table.h"
#include "dialogs/exportdialog.h"
#include "executor/executordialog.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "quickedit/quickeditwidget.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/window/mainwindowstart.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

namespace {

} // namespace

// The main window's keys, numbered shortcuts and wheel steps, and the main
// road through the real window: add scans, detect their crops, export them.
class TestMainWindowKeys : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once, and init and cleanup around each test and each data row. A
    // slot whose name ends in _data is not a test: it fills the rows for the slot of the same
    // name.
    void initTestCase();
    void init();
    void cleanup();

    void ctrl_digit_memorizes_and_saves();
    void digit_applies_memory_data();
    void digit_applies_memory();
    void empty_memory_does_nothing();
    void alt_digit_runs_group();
    void digit_in_spin_box_fires_no_memory();
    void crop_typed_with_tab_fills_the_four_boxes();
    void shift_wheel_steps_data();
    void shift_wheel_steps();
    void ctrl_wheel_grows_and_shrinks();
    void f1_cycles_layers();
    void f1_cycles_three_layers_with_the_mask_tab();
    void f2_fits_the_crop();
    void the_view_follows_the_zoom_type_when_the_size_changes_data();
    void the_view_follows_the_zoom_type_when_the_size_changes();
    void escape_flashes_the_crop();
    void reload_shows_the_working_copy_or_else_the_source();
    void delete_removes_only_from_table();
    void detect_and_export_through_the_window();
    void mask_page_goes_with_its_tab_at_the_next_command();
    void correct_tilt_between_two_crops_leaves_no_band();

private:
    // Adds photos on a light bed (400 x 300, the photo at 80,60 200 x 150).
    void add_scans(int count);
    // Selects one row and waits until the canvas shows its picture.
    void show_row(int row);
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Presses the key of a quick-edit button and waits for its command to
    // have run: a button's key presses it down and clicks it only once it
    // has been seen down for a moment.
    void press_button_key(int key, const char* button);
    void wheel(Qt::KeyboardModifiers modifiers, int delta);

    // Declared before the window, so it is destroyed after it. The folder and its contents go when
    // the test object does.
    QTemporaryDir dir;
    // Filled by init and emptied by cleanup, so it is null between tests.
    std::unique_ptr<MainWindow> window;
};

void TestMainWindowKeys::initTestCase()
{
    // When this check fails, QtTest runs none of the tests, since they all need the folder.
    QVERIFY(dir.isValid());
}

void TestMainWindowKeys::init()
{
    prepare_start(dir.path(), {"scans", "out"});
    // Set before the window starts, so the window finds the export folder already in the options.
    options.set("export_folder", dir.filePath("out"));
    start_main_window(window);
}

void TestMainWindowKeys::cleanup()
{
    // Destroying the window here keeps a crop, focus or selection from passing on to the next test
    // or data row.
    window.reset();
}

void TestMainWindowKeys::add_scans(int count)
{
    // The size must match the one show_row waits for.
    add_bed_scans(*window, dir.filePath("scans"), {400, 300}, count);
}

void TestMainWindowKeys::show_row(int row)
{
    wgt_table->select_row(row);
    QTRY_COMPARE(wgt_canvas->get_image_size(), QSize(400, 300));
}

void TestMainWindowKeys::press(int key, Qt::KeyboardModifiers modifiers)
{
    // Keys go where a user's typing would land, which is why tests set the focus first. The window
    // is the target only when no widget has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, Qt::Key(key), modifiers);
    // As a user lets go of the modifier keys: the application's modifier
    // state follows the last key event.
    if (modifiers != Qt::NoModifier)
        QTest::keyRelease(target, Qt::Key_Control, Qt::NoModifier);
}

void TestMainWindowKeys::press_button_key(int key, const char* button)
{
    // The button is looked up by object name. The result is null when there is none, so the
    // pointer is tested before its state. A failed check leaves this helper only: the calling test
    // runs on, already marked as failed.
    auto* target = wnd_edit->findChild<QAbstractButton*>(button);
    QVERIFY(target && target->isVisible() && target->isEnabled());
    // The spy is connected before the key is sent, so no click is missed. Direct connections run
    // in the order they were made, so the count rises only after the slots connected earlier have
    // returned.
    QSignalSpy clicked(target, &QAbstractButton::clicked);
    press(key);
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 20000);
}

void TestMainWindowKeys::wheel(Qt::KeyboardModifiers modifiers, int delta)
{
    // A scroll area gets its wheel events through its viewport, so the event is sent there and not
    // to the canvas itself.
    QWidget* viewport = wgt_canvas->viewport();
    const QPointF at(viewport->width() / 2, viewport->height() / 2);
    // Only the angle delta is filled in, and it is vertical: 120 is one notch forward, -120 one
    // notch backward.
    QWheelEvent event(at, viewport->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    // sendEvent returns after the event has been handled, so callers can compare results at once.
    QApplication::sendEvent(viewport, &event);
}

void TestMainWindowKeys::ctrl_digit_memorizes_and_saves()
{
    add_scans(1);
    show_row(0);
    wgt_canvas->set_crop(QRect(10, 20, 30, 40));
    press(Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(options.sval("crop_1"), QString("10;20;30;40"));
    // A second settings object on the same file shows that the memory reached the settings at once
    // and is not held only in the options.
    QSettings saved(dir.filePath("settings.ini"), QSettings::IniFormat);
    QCOMPARE(saved.value("crop_1").toString(), QString("10;20;30;40"));

    // No crop shown: the memory is cleared.
    wgt_canvas->set_crop(QRect());
    press(Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(options.sval("crop_3"), QString());
}

void TestMainWindowKeys::digit_applies_memory_data()
{
    // Column names and types must match the QFETCH calls in the test. The align values go straight
    // into the crop_alignmemorized option.
    QTest::addColumn<int>("align");
    QTest::addColumn<bool>("pointer_inside");
    QTest::addColumn<int>("width");

    QTest::newRow("where memorized") << 0 << true << 101;
    QTest::newRow("top-left at the pointer") << 1 << true << 101;
    QTest::newRow("centre at the pointer, odd width") << 2 << true << 101;
    QTest::newRow("centre at the pointer, even width") << 2 << true << 100;
    QTest::newRow("pointer outside the canvas") << 2 << false << 101;
}

void TestMainWindowKeys::digit_applies_memory()
{
    QFETCH(int, align);
    QFETCH(bool, pointer_inside);
    QFETCH(int, width);

    add_scans(2);
    show_row(0);
    wgt_canvas->set_crop(QRect(40, 30, width, 60));
    press(Qt::Key_2, Qt::ControlModifier);
    show_row(1);
    // The second row starts without a crop, so what it holds after the key can only come from the
    // memory.
    QCOMPARE(wgt_table->rect(1), QString());

    options.set("crop_alignmemorized", align);
    QWidget* viewport = wgt_canvas->viewport();
    const QPoint at = pointer_inside ? QPoint(viewport->width() / 2, viewport->height() / 2)
                                     : QPoint(-20, -20);
    // A key press carries no pointer position, so the real cursor is moved.
    QCursor::setPos(viewport->mapToGlobal(at));
    // Taken before the key press, so it is the picture point that lay under the pointer at that
    // moment. Crops are given in these scene coordinates.
    const QPoint p = wgt_canvas->to_scene(at);
    press(Qt::Key_2);

    QRect expected(40, 30, width, 60);
    if (pointer_inside && align == 1)
        expected.moveTopLeft(p);
    // Rounds as QRect::center does. With p at 200,150, a width of 101 puts the left edge at 150
    // and a width of 100 puts it at 151. The height of 60 gives (60 - 1) / 2 = 29, so the top is
    // at 121.
    if (pointer_inside && align == 2)
        expected.moveTopLeft(QPoint(p.x() - (width - 1) / 2, p.y() - 29));
    QCOMPARE(wgt_table->rect(1), rect_to_string(expected));
    // A crop from a memory has state 2, while a detected one has state 1, as the detection test
    // below expects.
    QCOMPARE(wgt_table->crop_state(1), QString("2"));
    QCOMPARE(wgt_canvas->get_crop(), expected);
}

void TestMainWindowKeys::empty_memory_does_nothing()
{
    add_scans(1);
    show_row(0);
    wgt_canvas->set_crop(QRect(10, 10, 50, 50));
    // This test sets no memory 4, and the crop must survive the key instead of being replaced by
    // an empty one.
    press(Qt::Key_4);
    QCOMPARE(wgt_table->rect(0), QString("10;10;50;50"));
}

void TestMainWindowKeys::alt_digit_runs_group()
{
    add_scans(2);
    wgt_table->select_all();
    // The first line names the group, and that name appears in the log. The line after it is a
    // command that runs on both selected rows.
    options.set("group_action5", "name Framing\nset_crop 1;2;30;40");
    press(Qt::Key_5, Qt::AltModifier);
    QCOMPARE(wgt_table->rect(0), QString("1;2;30;40"));
    QCOMPARE(wgt_table->rect(1), QString("1;2;30;40"));
    QVERIFY(take_log().contains("Action group 5 (Framing) started."));

    // An empty group passes an empty text: each row is only refreshed.
    press(Qt::Key_6, Qt::AltModifier);
    QCOMPARE(wgt_table->rect(0), QString("1;2;30;40"));
}

void TestMainWindowKeys::digit_in_spin_box_fires_no_memory()
{
    add_scans(1);
    show_row(0);
    wgt_canvas->set_crop(QRect(10, 20, 30, 40));
    // The memory has another size than the crop shown, so a shortcut that fired would be noticed.
    options.set("crop_1", "100;100;50;50");
    wnd_edit->refresh_states();
    QSpinBox* spin = wnd_edit->ui.spn_x;
    QVERIFY(spin->isEnabled());
    spin->setFocus();
    // Focus may arrive only after events have been processed, and a digit sent earlier could go
    // elsewhere.
    QTRY_VERIFY(spin->hasFocus());
    QTest::keyClick(spin, Qt::Key_1);
    const QRect crop = string_to_rect(wgt_table->rect(0));
    // The typed 1 may change X, so only the size is compared. A fired memory would have made it 50
    // x 50.
    QCOMPARE(crop.size(), QSize(30, 40));
}

// Typing a crop as numbers: X, Tab, Y, Tab, W, Tab, H. A Tab that left the
// boxes would hand the next digits to the window, where 1 to 9 apply the
// crop memories.
void TestMainWindowKeys::crop_typed_with_tab_fills_the_four_boxes()
{
    add_scans(1);
    show_row(0);
    wgt_canvas->set_crop(QRect(10, 20, 30, 40));
    // All nine memories are filled, so a stray digit from 1 to 9 would show in the result
    // whichever it is.
    for (int slot = 1; slot <= 9; ++slot)
        options.set(QString("crop_%1").arg(slot), "3;3;350;250");
    wnd_edit->refresh_states();
    QSpinBox* x = wnd_edit->ui.spn_x;
    x->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(x->hasFocus());
    // Selecting the old value makes the typed digits replace it. The later boxes need no such
    // call, because a spin box selects its content when Tab brings the focus.
    x->selectAll();
    QTest::keyClicks(x, "12");
    const QList<QPair<QSpinBox*, QString>> next{
        {wnd_edit->ui.spn_y, "15"}, {wnd_edit->ui.spn_w, "100"}, {wnd_edit->ui.spn_h, "80"}};
    for (const auto& box : next) {
        press(Qt::Key_Tab);
        // Comparing names instead of pointers makes a failure say which widget took the focus.
        QCOMPARE(QApplication::focusWidget()->objectName(), box.first->objectName());
        QTest::keyClicks(QApplication::focusWidget(), box.second);
    }
    QCOMPARE(wgt_table->rect(0), QString("12;15;100;80"));

    // Shift+Tab walks back through the same boxes.
    for (QSpinBox* box : {wnd_edit->ui.spn_w, wnd_edit->ui.spn_y, wnd_edit->ui.spn_x}) {
        // Qt reports Shift+Tab as the key Backtab, not as Tab with a modifier.
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), box->objectName());
    }
    // Walking through the boxes without typing must leave the numbers as they were.
    QCOMPARE(wgt_table->rect(0), QString("12;15;100;80"));
}

void TestMainWindowKeys::shift_wheel_steps_data()
{
    QTest::addColumn<QRect>("before");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QRect>("after");

    // One notch moves the right and bottom edges by 10 while the top-left corner stays. From 10 x
    // 10 a full step would leave nothing, so the size stops at 8. Without a crop, a forward step
    // starts one at 0,0.
    QTest::newRow("backward") << QRect(50, 40, 20, 20) << -120 << QRect(50, 40, 10, 10);
    QTest::newRow("backward, never below 8") << QRect(50, 40, 10, 10) << -120
                                             << QRect(50, 40, 8, 8);
    QTest::newRow("forward") << QRect(50, 40, 20, 20) << 120 << QRect(50, 40, 30, 30);
    QTest::newRow("forward without a crop") << QRect() << 120 << QRect(0, 0, 10, 10);
}

void TestMainWindowKeys::shift_wheel_steps()
{
    QFETCH(QRect, before);
    QFETCH(int, delta);
    QFETCH(QRect, after);

    add_scans(1);
    show_row(0);
    wgt_canvas->set_crop(before);
    wheel(Qt::ShiftModifier, delta);
    QCOMPARE(wgt_canvas->get_crop(), after);
    // A wheel step must reach the table as well as the canvas.
    QCOMPARE(wgt_table->rect(0), rect_to_string(after));
}

// Ctrl counts before Shift: all four edges move.
void TestMainWindowKeys::ctrl_wheel_grows_and_shrinks()
{
    add_scans(1);
    show_row(0);
    wgt_canvas->set_crop(QRect(50, 40, 100, 100));
    wheel(Qt::ControlModifier | Qt::ShiftModifier, 120);
    // One notch moves each edge out by 10: 50 - 10 = 40, 40 - 10 = 30, and 100 + 20 = 120 both
    // ways. The step back restores the first crop exactly.
    QCOMPARE(wgt_table->rect(0), QString("40;30;120;120"));
    wheel(Qt::ControlModifier, -120);
    QCOMPARE(wgt_table->rect(0), QString("50;40;100;100"));
}

void TestMainWindowKeys::f1_cycles_layers()
{
    auto* tabs = window->findChild<QTabWidget*>("tab");
    QCOMPARE(tabs->count(), 2);
    // Tab 0 is the working copy and tab 1 the source. F1 goes to the next tab and wraps from the
    // last to the first.
    tabs->setCurrentIndex(0);
    wgt_canvas->setFocus();
    QTest::keyClick(window.get(), Qt::Key_F1);
    QCOMPARE(tabs->currentIndex(), 1);
    QTest::keyClick(window.get(), Qt::Key_F1);
    QCOMPARE(tabs->currentIndex(), 0);
}

void TestMainWindowKeys::f1_cycles_three_layers_with_the_mask_tab()
{
    add_scans(1);
    show_row(0);
    auto* tabs = window->findChild<QTabWidget*>("tab");
    QImage mask(400, 300, QImage::Format_RGB32);
    mask.fill(Qt::white);
    // The mask picture and its tab are put in by hand, so no clean has to run. The canvas needs
    // the picture to have a third layer to show.
    wgt_canvas->set_mask_picture(mask);
    tabs->addTab(new QWidget, "Mask");
    tabs->setCurrentIndex(0);
    wgt_canvas->setFocus();
    QCOMPARE(QApplication::focusWidget(), wgt_canvas);
    QList<int> tabs_shown;
    QList<int> layers_shown;
    // Four presses pass the wrap and go one step beyond it. Tab and layer are both recorded, since
    // they must move together.
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_F1);
        tabs_shown << tabs->currentIndex();
        layers_shown << wgt_canvas->current_layer();
    }
    QCOMPARE(tabs_shown, (QList<int>{1, 2, 0, 1}));
    QCOMPARE(layers_shown, (QList<int>{1, 2, 0, 1}));
}

void TestMainWindowKeys::f2_fits_the_crop()
{
    add_scans(1);
    show_row(0);
    const QRect crop(80, 60, 200, 150);
    wgt_canvas->set_crop(crop);
    // An empty rectangle fits the whole picture, which gives the zoom to compare with.
    wgt_canvas->fit(QRect());
    const double whole_picture = wgt_canvas->get_zoom();
    wgt_canvas->setFocus();
    press(Qt::Key_F2);
    // The crop is half the picture each way, so fitting it should come near twice the zoom. The
    // factor 1.5 leaves room for the margin.
    QVERIFY(wgt_canvas->get_zoom() > 1.5 * whole_picture);
    const QRect port = wgt_canvas->viewport()->rect();
    const QRect shown = wgt_canvas->mapFromScene(QRectF(crop)).boundingRect();
    // The view is widened by one pixel on each side to allow for rounding when scene points become
    // pixels.
    QVERIFY2(port.adjusted(-1, -1, 1, 1).contains(shown),
             qPrintable(QString("crop shown at %1,%2 %3 x %4")
                            .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    // The crop, with its small margin, fills the view along one side.
    QVERIFY(shown.width() >= port.width() * 3 / 4 || shown.height() >= port.height() * 3 / 4);
}

void TestMainWindowKeys::the_view_follows_the_zoom_type_when_the_size_changes_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("zoomtype");
    // The zoom type says what the view fits after a change: 2 the whole picture, 1 the crop, 0
    // nothing, so that the zoom stays.
    QTest::newRow("Restore, whole picture") << "restore" << 2;
    QTest::newRow("F1, whole picture") << "F1" << 2;
    // From the source layer back to the copy, where the crop shows.
    QTest::newRow("F1 back, the crop") << "F1 back" << 1;
    QTest::newRow("F1, the view kept") << "F1" << 0;
}

// A row turned to 300 x 400 over its 400 x 300 source, zoomed out: after
// Restore, or F1 to the source layer, the view fits as on a new selection.
void TestMainWindowKeys::the_view_follows_the_zoom_type_when_the_size_changes()
{
    QFETCH(QString, change);
    QFETCH(int, zoomtype);
    options.set("general_zoomtype", zoomtype);
    add_scans(1);
    wgt_table->select_all();
    // The unnamed dialog has run its command by the end of this statement, so the next lines can
    // rely on the turned copy.
    ExecutorDialog("Rotating", "rotate 90");
    wgt_table->select_none();
    wgt_table->select_row(0);
    QTRY_COMPARE(wgt_canvas->get_image_size(), QSize(300, 400));
    // This crop ends at 189,139 and so lies inside both the turned copy and the source.
    if (zoomtype == 1)
        wgt_canvas->set_crop(QRect(40, 40, 150, 100));
    auto* tabs = window->findChild<QTabWidget*>("tab");
    if (change == "F1 back")
        tabs->setCurrentIndex(1);
    // Zooming out moves the view well away from a fit, so a later fit can be told from a view left
    // alone.
    for (int step = 0; step < 4; ++step)
        wgt_canvas->slot_zoom_out();
    const double zoomed = wgt_canvas->get_zoom();

    if (change == "restore") {
        // The answer is prepared before the click, because click returns only after the question
        // box has closed.
        ModalAnswer::press_next(QMessageBox::Yes);
        wnd_edit->findChild<QAbstractButton*>("btn_restore")->click();
        QTRY_COMPARE(wgt_canvas->get_image_size(), QSize(400, 300));
    } else {
        wgt_canvas->setFocus();
        QTest::keyClick(window.get(), Qt::Key_F1);
        QCOMPARE(tabs->currentIndex(), change == "F1" ? 1 : 0);
    }
    if (zoomtype == 1)
        QCOMPARE(wgt_canvas->get_crop(), QRect(40, 40, 150, 100));
    const double shown = wgt_canvas->get_zoom();
    if (zoomtype == 0) {
        QCOMPARE(shown, zoomed);
        return;
    }
    // The zoom reached by the window was read above, since this call replaces it with the
    // reference fit.
    wgt_canvas->fit(zoomtype == 1 ? wgt_canvas->get_crop() : QRect());
    const double fitted = wgt_canvas->get_zoom();
    // Without this gap, the next check could also pass for a view that was never fitted again.
    QVERIFY(fitted > 1.25 * zoomed);
    QVERIFY2(qAbs(shown / fitted - 1) < 0.05,
             qPrintable(QString("zoom %1, fitted %2").arg(shown).arg(fitted)));
}

void TestMainWindowKeys::escape_flashes_the_crop()
{
    add_scans(1);
    show_row(0);
    wgt_canvas->set_crop(QRect(80, 60, 200, 150));
    RubberRect* crop = wgt_canvas->crop_item();
    QVERIFY(!crop->flash);
    wgt_canvas->setFocus();
    press(Qt::Key_Escape);
    // The flag must be up as soon as the key has been handled; only its end is waited for.
    QVERIFY(crop->flash);
    // The blinking ends with the crop drawn as usual.
    QTRY_VERIFY_WITH_TIMEOUT(!crop->flash, 10000);
    // Escape must not close the window.
    QVERIFY(window->isVisible());
}

// The canvas shows the row's working copy when there is one and its source
// when the copy is gone.
void TestMainWindowKeys::reload_shows_the_working_copy_or_else_the_source()
{
    add_scans(1);
    show_row(0);
    const QColor copy_colour(10, 200, 30);
    // Size and colour both differ from the source, so the checks can tell which of the two is
    // shown.
    QImage copy(200, 100, QImage::Format_RGB32);
    copy.fill(copy_colour);
    const QString target = wgt_table->target(0);
    QVERIFY(copy.save(target, "PNG"));
    window->reload_current();
    QTRY_COMPARE(wgt_canvas->get_image_size(), QSize(200, 100));
    // PNG keeps colours exactly, so no tolerance is needed.
    QCOMPARE(wgt_canvas->get_image().pixelColor(10, 10), copy_colour);
    QVERIFY(QFile::remove(target));
    window->reload_current();
    QTRY_COMPARE(wgt_canvas->get_image_size(), QSize(400, 300));
}

void TestMainWindowKeys::delete_removes_only_from_table()
{
    add_scans(2);
    wgt_table->select_row(0);
    // With the focus on the canvas, Delete must leave the rows alone. Only with the focus in the
    // table does it remove the selected one.
    wgt_canvas->setFocus();
    QTest::keyClick(window.get(), Qt::Key_Delete);
    QCOMPARE(wgt_table->row_count(), 2);
    wgt_table->setFocus();
    QTRY_VERIFY(wgt_table->hasFocus());
    QTest::keyClick(window.get(), Qt::Key_Delete);
    QCOMPARE(wgt_table->row_count(), 1);
}

// Three scans in, their crops detected on a worker thread with the progress
// dialog, cropped, and exported under the rule-built names.
void TestMainWindowKeys::detect_and_export_through_the_window()
{
    add_scans(3);
    wgt_table->select_all();
    ExecutorDialog("Detecting", "detect_crop light");
    for (int row = 0; row < 3; ++row) {
        // The photo at 80,60 with 200 x 150 is found with one pixel more on each side: 80 - 1, 60
        // - 1, 200 + 2, 150 + 2.
        QCOMPARE(wgt_table->rect(row), QString("79;59;202;152"));
        QCOMPARE(wgt_table->crop_state(row), QString("1"));
    }
    ExecutorDialog("Applying", "apply_crop");

    bool ended = false;
    // Prepared before exec, which blocks until the dialog closes. The function then works the
    // dialog from inside that call, so the captured local is still alive.
    ModalAnswer::next([&](QWidget* modal) {
        auto* exporter = qobject_cast<ExportDialog*>(modal);
        // For another kind of modal window nothing is pressed, and ended stays false, which fails
        // the test.
        if (!exporter)
            return;
        auto* button = exporter->findChild<QPushButton*>("btn_export");
        button->click();
        // The button reading "Export" is taken as the sign that the export is over. The wait keeps
        // events running, so the export can go on meanwhile.
        ended = QTest::qWaitFor([&] { return button->text() == "Export"; }, 20000);
        exporter->findChild<QPushButton*>("btn_close")->click();
    });
    ExportDialog(window.get(), wgt_table->selected_rows()).exec();
    QVERIFY(ended);

    for (int row = 0; row < 3; ++row) {
        const QString name = dir.filePath(QString("out/scan%1.png").arg(row));
        QCOMPARE(wgt_table->exportname(row), name);
        // The size of the crop, not 400 x 300, shows that the cropped copies were exported.
        QCOMPARE(QImage(name).size(), QSize(202, 152));
    }
    QVERIFY(take_log().contains("3 files exported successfully."));
}

// A clean of one row shows its mask in a third tab; the next command takes
// the tab away with its page, so that cleans leave no hidden page behind.
void TestMainWindowKeys::mask_page_goes_with_its_tab_at_the_next_command()
{
    options.set("confirm_dustclean", 1);
    options.set("dust_outputmask", 1);
    options.set("dust_type", 0);
    QImage dusty(160, 120, QImage::Format_RGB32);
    dusty.fill(QColor(128, 128, 128));
    // Two dark squares of 3 x 3 pixels on even grey, both inside the crop set below.
    for (const QPoint& speck : {QPoint(40, 40), QPoint(100, 70)})
        for (int y = speck.y() - 1; y <= speck.y() + 1; ++y)
            for (int x = speck.x() - 1; x <= speck.x() + 1; ++x)
                dusty.setPixel(x, y, qRgb(40, 40, 40));
    const QString path = dir.filePath("scans/dusty.png");
    QVERIFY(dusty.save(path, "PNG"));
    QList<QFileInfo> files{QFileInfo(path)};
    window->add_files(files, "hide");
    wgt_table->set_rect(0, "10;10;120;90", 2);
    wgt_table->select_row(0);
    QTRY_COMPARE(wgt_canvas->get_image_size(), QSize(160, 120));

    auto* tabs = window->findChild<QTabWidget*>("tab");
    // Counted before the clean. The search also finds nested widgets, so anything left behind
    // later would raise the number.
    const int pages = tabs->findChildren<QWidget*>().size();
    auto* clean = wnd_edit->findChild<QAbstractButton*>("btn_clean");
    clean->click();
    QCOMPARE(tabs->count(), 3);
    // A QPointer turns null when its widget is destroyed, so it can be tested after the tab has
    // gone.
    QPointer<QWidget> mask = tabs->widget(2);
    ExecutorDialog("Rotating", "rotate 90");
    QCOMPARE(tabs->count(), 2);
    // Removing a tab from a QTabWidget does not delete its page, so the page is checked apart from
    // the tab count.
    QVERIFY(mask.isNull());
    QCOMPARE(tabs->findChildren<QWidget*>().size(), pages);
}

// X, Space, E, Space on a photo lying turned on a light bed: the crop that
// Apply Crop left, the whole picture, stays the whole picture through Correct
// Tilt, so the second Apply Crop adds no band of fill and the crop shown lies
// on the straightened picture.
void TestMainWindowKeys::correct_tilt_between_two_crops_leaves_no_band()
{
    // A strong green, so that pixels of fill can be told from the picture when they are counted at
    // the end.
    const QColor fill(0, 255, 0);
    options.set("general_fillcolor", fill.name());
    Scans::Flatbed bed;
    bed.scan = QSize(1800, 1400);
    // Turned by 1.5 degrees, this photo needs an upright box of about 1527 x 1089, so a crop
    // around it also takes in wedges of the bed.
    bed.photo = QSize(1500, 1050);
    bed.degrees = 1.5;
    bed.file = Scans::Flatbed::File::png;
    const Scans::FlatbedScan scan = Scans::flatbed_scan(bed);
    QFile file(dir.filePath("scans/tilted.png"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(scan.file), qint64(scan.file.size()));
    // Closing flushes the data, so the window reads a complete file.
    file.close();
    QList<QFileInfo> files{QFileInfo(file.fileName())};
    window->add_files(files, "hide");
    wgt_table->select_row(0);
    QTRY_COMPARE_WITH_TIMEOUT(wgt_canvas->get_image_size(), bed.scan, 20000);

    press_button_key(Qt::Key_X, "btn_autolight");
    const QRect detected = string_to_rect(wgt_table->rect(0));
    QVERIFY(!detected.isEmpty());
    press_button_key(Qt::Key_Space, "btn_applycrop");
    QTRY_COMPARE_WITH_TIMEOUT(wgt_canvas->get_image_size(), detected.size(), 20000);
    // After cropping, the crop is the whole new picture and so starts at 0,0.
    QCOMPARE(wgt_table->rect(0), rect_to_string(QRect(QPoint(0, 0), detected.size())));
    // Drops earlier messages, so the log check below sees only those of Correct Tilt.
    take_log();

    press_button_key(Qt::Key_E, "btn_correcttilt");
    // Turned and cut to the photo: smaller than the crop it lay in.
    QTRY_VERIFY_WITH_TIMEOUT(wgt_canvas->get_image_size() != detected.size(), 20000);
    QVERIFY(!take_log().contains("No tilt found in "));
    const QRect straightened(QPoint(0, 0), wgt_canvas->get_image_size());
    // Straightening cuts away the wedges on all sides, so both width and height must shrink.
    QVERIFY(straightened.width() < detected.width() && straightened.height() < detected.height());
    QCOMPARE(wgt_table->rect(0), rect_to_string(straightened));
    QVERIFY(wgt_canvas->crop_item()->isVisible());
    const QRect shown = wgt_canvas->crop_item()->rect().toRect();
    QVERIFY2(straightened.contains(shown),
             qPrintable(QString("crop shown at %1,%2 %3 x %4 on a picture of %5 x %6")
                            .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                            .arg(straightened.width()).arg(straightened.height())));

    press_button_key(Qt::Key_Space, "btn_applycrop");
    // Read from the working copy on disk. Both pictures are brought to one format, since images in
    // different formats do not compare as equal.
    const QImage out = QImage(wgt_table->target(0)).convertToFormat(QImage::Format_RGB32);
    // The canvas shows the picture once it has loaded it.
    QTRY_VERIFY_WITH_TIMEOUT(wgt_canvas->get_image().convertToFormat(QImage::Format_RGB32) == out, 20000);
    int filled = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QColor c = out.pixelColor(x, y);
            // The sum is worked out before the comparison, so each pixel adds 1 or 0. A pixel of
            // 20,240,15 differs by 20 + 15 + 15 = 50 and counts as fill.
            filled += std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) +
                          std::abs(c.blue() - fill.blue()) < 60;
        }
    QCOMPARE(filled, 0);
    // The crop was already the whole picture, so a second Apply Crop must not change the size.
    QCOMPARE(out.size(), straightened.size());
    QVERIFY(QRect(QPoint(0, 0), out.size()).contains(wgt_canvas->crop_item()->rect().toRect()));
}

// Supplies main with a QApplication, which widgets need. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindowKeys)
#include "tst_mainwindowkeys.moc"
