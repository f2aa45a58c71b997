/*
 * Drives the dust touch dialog with synthetic mouse, wheel and key events and checks its view,
 * buttons, stored brush size and the image it hands back. Most tests build an Opened, which shows
 * the dialog and then calls slot_polished, and reach the widgets by name through child. The dialog
 * works on the caller's image, which must outlive it and changes only on OK. Options, undo history
 * and deadline are global, so init resets the globals before every test and data row.
 */
#include <QtTest>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QWheelEvent>

#include "foundation/options.h"
#include "foundation/timeout.h"
#include "quickedit/touchdialog.h"
#include "quickedit/touchview.h"
#include "quickedit/undoer.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// Background grey of the test picture; a healed speck must come back to exactly this value.
const int flat = 128;

QImage dusty(QPoint speck)
{
    QImage img(300, 200, QImage::Format_RGB888);
    img.fill(QColor(flat, flat, flat));
    // Paints a dark square of 3 by 3 pixels centred on the speck, so the speck must lie at least
    // one pixel inside the 300 by 200 picture.
    for (int y = speck.y() - 1; y <= speck.y() + 1; ++y)
        for (int x = speck.x() - 1; x <= speck.x() + 1; ++x)
            img.setPixelColor(x, y, QColor(40, 40, 40));
    return img;
}

// A circular touch on the view at the image pixel.
void touch(TouchView* view, QPoint pixel)
{
    // Viewport positions are whole pixels, so mapping there and back can land on a neighbour of
    // the wanted image pixel. The plain position is tried first, then shifts along the diagonal
    // until the view maps it back to the right pixel.
    QPoint pos = view->mapFromScene(QPointF(pixel));
    for (int d = -1; d <= 1 && view->to_scene(pos) != pixel; ++d)
        pos = view->mapFromScene(QPointF(pixel)) + QPoint(d, d);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // For a release, the held buttons are those left after it, hence NoButton. Shift is what
        // makes the click a touch.
        QMouseEvent event(type, pos, view->viewport()->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::ShiftModifier);
        QApplication::sendEvent(view->viewport(), &event);
    }
}

template <typename T>
T* child(QObject* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(name);
    // Stops the whole test program with the missing name, where a null pointer would only crash at
    // its first use.
    if (found == nullptr)
        qFatal("no child %s", name);
    return found;
}

// The dialog shown and polished, as the user first sees it.
struct Opened {
    explicit Opened(QImage& image) : dialog(nullptr, image)
    {
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qWarning("the dialog was not shown");
        // Called by hand once the window is up, so the tests do not depend on when the dialog
        // would call it.
        dialog.slot_polished();
    }
    QSpinBox* size() { return child<QSpinBox>(&dialog, "spn_size"); }
    QAbstractButton* image_button() { return child<QAbstractButton>(&dialog, "btn_image"); }

    TouchDialog dialog;
};

} // namespace

class TestTouchDialog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        reset_globals();
    }

    void form_and_window()
    {
        QImage image = dusty({100, 100});
        Opened o(image);
        QCOMPARE(o.dialog.windowTitle(), QString("Touch Dust Spots"));
        QVERIFY(o.dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(!(o.dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(o.dialog.isMaximized());
        QCOMPARE(o.dialog.view()->get_image(), image);
        // The view must hold this very label, since it writes the pointer position into it.
        QCOMPARE(o.dialog.view()->info, child<QLabel>(&o.dialog, "lbl_info"));
        const QList<QPair<const char*, const char*>> keys = {
            {"btn_clean", "Space"},  {"btn_restorerect", "Z"}, {"btn_undo", "Ctrl+Z"},
            {"btn_redo", "Ctrl+Y"},  {"btn_image", "F1"},      {"btn_zoomin", "+"},
            {"btn_zoomout", "-"},
        };
        for (const auto& key : keys)
            QCOMPARE(child<QAbstractButton>(&o.dialog, key.first)->shortcut().toString(),
                     QString(key.second));
        // The tests on stored sizes and wheel steps rely on this range of 4 to 100.
        QCOMPARE(o.size()->minimum(), 4);
        QCOMPARE(o.size()->maximum(), 100);
    }

    void the_deadline_is_off_while_it_runs_and_after()
    {
        // Starts from a forced deadline, so the checks hold only if the constructor turns it off.
        sentineltimer.force();
        QImage image = dusty({100, 100});
        {
            TouchDialog dialog(nullptr, image);
            QVERIFY(!sentineltimer.forced());
            QVERIFY(!sentineltimer.realized());
        }
        // Destroying the dialog must not bring the old deadline back.
        QVERIFY(!sentineltimer.forced());
        QVERIFY(!sentineltimer.realized());
    }

    void brush_follows_the_stored_size_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        // If the spin box already shows the stored value, setting it emits no valueChanged, so the
        // brush has to get its size without that signal.
        QTest::newRow("the form's own value") << 32 << 32;
        QTest::newRow("too large") << 150 << 100;
        QTest::newRow("too small") << 1 << 4;
        QTest::newRow("in range") << 57 << 57;
    }

    void brush_follows_the_stored_size()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        options.set("dust_touchsize", stored);
        QImage image = dusty({100, 100});
        Opened o(image);
        QCOMPARE(o.size()->value(), shown);
        QCOMPARE(o.dialog.view()->brush, shown);
        // OK stores the size as shown, so an out-of-range 150 is replaced by 100 in the options.
        o.dialog.accept();
        QCOMPARE(options["dust_touchsize"], shown);
    }

    void shift_wheel_steps_the_size_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("to");
        // One step is 4: 6 - 4 = 2 is held at the minimum of 4, and 98 + 4 = 102 at the maximum of
        // 100.
        QTest::newRow("down from 6") << 6 << -120 << int(Qt::ShiftModifier) << 4;
        QTest::newRow("up from 98") << 98 << 120 << int(Qt::ShiftModifier) << 100;
        // Only the sign of the wheel delta counts: 15, an eighth of a usual notch of 120, still
        // gives a full step to 36.
        QTest::newRow("up from 32") << 32 << 15 << int(Qt::ShiftModifier) << 36;
        QTest::newRow("alt changes nothing") << 32 << 120 << int(Qt::AltModifier) << 32;
    }

    void shift_wheel_steps_the_size()
    {
        QFETCH(int, from);
        QFETCH(int, delta);
        QFETCH(int, keys);
        QFETCH(int, to);
        QImage image = dusty({100, 100});
        Opened o(image);
        o.size()->setValue(from);
        TouchView* view = o.dialog.view();
        const QPointF pos(50, 50);
        // The pixel delta is left empty and only the angle delta is set, as with an ordinary mouse
        // wheel.
        QWheelEvent event(pos, view->viewport()->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::KeyboardModifiers(keys), Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
        QCOMPARE(o.size()->value(), to);
        QCOMPARE(view->brush, to);
    }

    void escape_hides_the_selection_and_keeps_the_dialog_open()
    {
        QImage image = dusty({100, 100});
        Opened o(image);
        TouchView* view = o.dialog.view();
        const QPoint pos = view->mapFromScene(QPointF(40, 40));
        // A press with Ctrl is enough to start a selection; no move or release is needed for it to
        // be non-null.
        QMouseEvent press(QEvent::MouseButtonPress, pos, view->viewport()->mapToGlobal(pos),
                          Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(view->viewport(), &press);
        QVERIFY(!view->get_selection().isNull());
        // Escape would normally reject a QDialog, so the dialog has to take the key for itself.
        QTest::keyClick(&o.dialog, Qt::Key_Escape);
        QVERIFY(view->get_selection().isNull());
        QVERIFY(o.dialog.isVisible());
        // A dialog that has not finished has this same result, so it is the visibility above that
        // shows it is still open.
        QCOMPARE(o.dialog.result(), int(QDialog::Rejected));
    }

    // The position under the pointer is written into lbl_info at every move;
    // the window must not widen for a longer text, or the picture moves
    // under the pointer.
    void the_position_text_moves_nothing()
    {
        QImage image = dusty({100, 100});
        TouchDialog dialog(nullptr, image);
        auto* info = child<QLabel>(&dialog, "lbl_info");
        const QString widest = "-99999 ; -99999";
        // Equal limits mean a fixed width, which keeps the layout from following the text.
        QCOMPARE(info->minimumWidth(), info->maximumWidth());
        QVERIFY(info->width() >= info->fontMetrics().horizontalAdvance(widest));
        const int width = info->width();
        const QSize least = dialog.minimumSizeHint();
        for (const QString& text : {QString("12345 ; 12345"), widest, QString("0 ; 0")}) {
            info->setText(text);
            // Recomputes the layout now instead of at the next pass of the event loop, so the
            // sizes below belong to the new text.
            dialog.layout()->activate();
            QCOMPARE(dialog.minimumSizeHint(), least);
            QCOMPARE(info->width(), width);
        }
    }

    void scroll_bars_follow_the_display_option_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("policy");
        QTest::newRow("off") << 0 << int(Qt::ScrollBarAlwaysOff);
        QTest::newRow("on") << 1 << int(Qt::ScrollBarAsNeeded);
    }

    // Zoomed in on the picture, the view shows scroll bars only where the
    // option asks for them.
    void scroll_bars_follow_the_display_option()
    {
        QFETCH(int, stored);
        QFETCH(int, policy);
        // Has to be stored before the dialog is built for the view to pick it up.
        options.set("display_scrollbars", stored);
        QImage image = dusty({100, 100});
        Opened o(image);
        TouchView* view = o.dialog.view();
        QCOMPARE(int(view->horizontalScrollBarPolicy()), policy);
        QCOMPARE(int(view->verticalScrollBarPolicy()), policy);
        // ScrollBarAsNeeded shows a bar only when the picture is larger than the view, so it is
        // zoomed in first.
        for (int step = 0; step < 8; ++step)
            view->slot_zoom_in();
        // The bars may appear only after pending events are handled, hence the retry; the vertical
        // bar is then settled too.
        QTRY_COMPARE(view->horizontalScrollBar()->isVisible(), stored != 0);
        QCOMPARE(view->verticalScrollBar()->isVisible(), stored != 0);
    }

    void only_ok_hands_the_retouched_image_back_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("ok") << "ok";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("closed") << "close";
    }

    void only_ok_hands_the_retouched_image_back()
    {
        QFETCH(QString, ending);
        const QPoint speck(150, 100);
        const QImage scan = dusty(speck);
        // The two share pixels until one is written, and then the written one gets its own copy.
        // So scan keeps the opened picture for comparison.
        QImage image = scan;
        options.set("dust_touchsize", 20);
        TouchDialog dialog(nullptr, image);
        // exec blocks, so the steps are queued beforehand and run as soon as its event loop
        // starts.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.slot_polished();
            touch(dialog.view(), speck);
            // The option is set to 20 and the box to 24, so the value found after exec tells
            // whether the ending stored the box: 24 on OK, 20 otherwise.
            options.set("dust_touchsize", 20);
            dialog.findChild<QSpinBox*>("spn_size")->setValue(24);
            if (ending == "ok")
                dialog.findChild<QAbstractButton*>("btn_ok")->click();
            else if (ending == "cancel")
                dialog.findChild<QAbstractButton*>("btn_cancel")->click();
            else
                dialog.close();
        });
        const int result = dialog.exec();
        // One touch makes one history entry, and it is still there after each ending.
        QCOMPARE(undoer.count(), 1);
        if (ending == "ok") {
            QCOMPARE(result, int(QDialog::Accepted));
            QCOMPARE(qGray(image.pixel(speck)), flat);
            // The caller gets just what the view showed last, not only a healed speck.
            QCOMPARE(image, dialog.view()->get_image());
            QCOMPARE(options["dust_touchsize"], 24);
        } else {
            QCOMPARE(result, int(QDialog::Rejected));
            QCOMPARE(image, scan);
            QCOMPARE(options["dust_touchsize"], 20);
        }
    }

    void ok_after_restore_all_hands_back_the_opened_image()
    {
        const QPoint speck(150, 100);
        const QImage scan = dusty(speck);
        QImage image = scan;
        Opened o(image);
        touch(o.dialog.view(), speck);
        // Takes back all touches in the working copy, so OK then has the opened picture to hand
        // over.
        child<QAbstractButton>(&o.dialog, "btn_initial")->click();
        child<QAbstractButton>(&o.dialog, "btn_ok")->click();
        QCOMPARE(image, scan);
    }

    void undo_and_redo_buttons_replay_the_history()
    {
        const QPoint speck(150, 100);
        const QImage scan = dusty(speck);
        QImage image = scan;
        Opened o(image);
        touch(o.dialog.view(), speck);
        // A deep copy with its own pixels, so undo and redo cannot change what is compared later.
        const QImage retouched = o.dialog.view()->get_image().copy();
        child<QAbstractButton>(&o.dialog, "btn_undo")->click();
        QCOMPARE(o.dialog.view()->get_image(), scan);
        child<QAbstractButton>(&o.dialog, "btn_redo")->click();
        QCOMPARE(o.dialog.view()->get_image(), retouched);
    }

    void image_button_names_the_image_on_screen()
    {
        QImage image = dusty({100, 100});
        Opened o(image);
        auto* timer = child<QTimer>(&o.dialog, "image_timer");
        o.image_button()->click();
        QCOMPARE(o.image_button()->text(), QString("Initial"));
        QVERIFY(o.dialog.view()->initial_shown());
        // QAbstractButton::setText drops the shortcut when the new text names none, so F1 has to
        // be set again after each change of text.
        QCOMPARE(o.image_button()->shortcut().toString(), QString("F1"));
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 2000);

        // Pressed again within the two seconds: back at once, no flashing.
        o.image_button()->click();
        QCOMPARE(o.image_button()->text(), QString("Working Copy"));
        QVERIFY(!o.dialog.view()->initial_shown());
        // A timer left running would tick later, although the working copy is already back.
        QVERIFY(!timer->isActive());
        QCOMPARE(o.image_button()->styleSheet(), QString());
        QCOMPARE(o.image_button()->shortcut().toString(), QString("F1"));
    }

    void initial_image_returns_by_itself_with_flashes()
    {
        QImage image = dusty({100, 100});
        Opened o(image);
        o.image_button()->click();
        // What the timer does after two seconds.
        o.dialog.slot_restoretoggle();
        QCOMPARE(o.image_button()->text(), QString("Working Copy"));
        QVERIFY(!o.dialog.view()->initial_shown());
        // Coming back by itself is marked by flashing white; the retry below waits until the last
        // flash has cleared the style.
        QCOMPARE(o.image_button()->styleSheet(), QString("background-color:white;"));
        QTRY_COMPARE_WITH_TIMEOUT(o.image_button()->styleSheet(), QString(), 5000);
        // A tick with the working copy on screen changes nothing.
        o.dialog.slot_restoretoggle();
        QCOMPARE(o.image_button()->text(), QString("Working Copy"));
        QCOMPARE(o.image_button()->styleSheet(), QString());

        // And the timer does come.
        o.image_button()->click();
        // Here nothing is called by hand. The limit is well above the two seconds, to leave room
        // on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(o.image_button()->text(), QString("Working Copy"), 10000);
    }

    void help_names_the_gestures()
    {
        QImage image = dusty({100, 100});
        Opened o(image);
        // The help box is modal, so its answer must be arranged before the click that opens it.
        ModalAnswer::press_next(QMessageBox::Ok);
        child<QAbstractButton>(&o.dialog, "btn_help")->click();
        QVERIFY(ModalAnswer::last_text().contains("Hold ALT down and left click to make a magic touch."));
        QVERIFY(ModalAnswer::last_text().contains("ESC key removes the selection."));
    }

    void the_override_cursors_are_given_back()
    {
        // Override cursors form a stack. A cursor of another shape is put underneath to show that
        // the dialog removes just its own.
        QApplication::setOverrideCursor(Qt::IBeamCursor);
        {
            QImage image = dusty({100, 100});
            TouchDialog dialog(nullptr, image);
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
        }
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::IBeamCursor);
        QApplication::restoreOverrideCursor();
        // Null means the stack is empty: the dialog left no cursor behind.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }
};

QTEST_MAIN(TestTouchDialog)
#include "tst_touchdialog.moc"
