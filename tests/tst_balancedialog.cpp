/*
 * Checks the white-balance dialog by pressing its thumbnail and buttons, and compares the pictures
 * it leaves with results computed directly by Xform::balance. A preview replaces the picture on
 * the canvas; OK runs the command on the selected row, whose result turns up in host.shown. The
 * dialog's colour outlives the dialog, so init() clears it before each test, and some tests open a
 * second dialog to see what the first one left. Expected previews are in RGB888, because opening
 * the dialog already converts the canvas picture and QImage counts different formats as unequal.
 */
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/canvas.h"
#include "app/table.h"
#include "dialogs/balancedialog.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "tests/colorrow.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// At the 80 x 60 used here, red grows by 2 or 3 a column and green by 3 or 4 a row, so a picked
// colour tells its pixel. Red ends at 40 + 79 * 200 / 80 = 237, so nothing overflows and no pixel
// is white, the colour that counts as none.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(40 + x * 200 / w, 30 + y * 200 / h, 90));
    return image;
}

// The picture a preview should show. The conversion comes before the balance, as in the dialog;
// the balance then changes the copy in place.
QImage balanced(const QImage& image, QColor white)
{
    QImage out = image.convertToFormat(QImage::Format_RGB888);
    Xform::balance(out, white.rgb());
    return out;
}

template <typename T>
T* child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(name);
}

// Reads the colour back from the three spin boxes, the place where picks, buttons and typed values
// all end up.
QColor spin_colour(QWidget& dialog)
{
    return QColor(child<QSpinBox>(dialog, "spn_red")->value(), child<QSpinBox>(dialog, "spn_green")->value(),
                  child<QSpinBox>(dialog, "spn_blue")->value());
}

// True only when both the colour fields and OK are enabled. False does not tell which of them is
// off, so the test of the first opening checks the two separately.
bool colour_state(QWidget& dialog)
{
    const bool rgb = child<QWidget>(dialog, "wgt_rgb")->isEnabled();
    return rgb && child<QPushButton>(dialog, "btn_ok")->isEnabled();
}

// Sends a press without a release, since the pick happens on the press. The point is in the
// label's own coordinates, not in image pixels.
void press(QWidget& dialog, QPoint point)
{
    QTest::mousePress(child<QLabel>(dialog, "img"), Qt::LeftButton, Qt::NoModifier, point);
}

} // namespace

// The white-balance dialog: picking the reference colour, its preview and
// the balance command of its OK.
class TestBalanceDialog : public QObject, private ColorRow {
    Q_OBJECT

private:
    // Makes white the remembered colour again: no colour chosen.
    void forget_colour()
    {
        // White stands for no colour. It is put into the option, taken over with the defaults
        // button and kept by closing the dialog; Cancel is enough for that and runs no command.
        options.set("general_pickcolor", "#FFffFF");
        BalanceDialog dialog;
        child<QToolButton>(dialog, "btn_defaults")->click();
        ModalAnswer::click_next("Cancel");
        dialog.execute();
        // Cancel leaves the RGB888 copy on the canvas, so the original photo is put back for the
        // test.
        canvas->set_image(photo);
    }

private slots:
    void initTestCase()
    {
        open_row(gradient(80, 60));
    }

    void init()
    {
        start_row();
        // Comes after start_row(), because clearing the colour opens a dialog on the canvas.
        forget_colour();
    }

    void cleanup()
    {
        finish_row();
    }

    void the_first_opening_has_no_colour_and_a_pick_previews_at_once()
    {
        BalanceDialog dialog;
        QVERIFY(!child<QWidget>(dialog, "wgt_rgb")->isEnabled());
        QVERIFY(!child<QPushButton>(dialog, "btn_ok")->isEnabled());
        // With no colour chosen, opening the dialog changes the format of the canvas picture but
        // no pixel.
        QCOMPARE(canvas->get_image(), photo.convertToFormat(QImage::Format_RGB888));
        const QPoint at(30, 20);
        // Asking the dialog for the pixel keeps the expected colour independent of the thumbnail's
        // size. The mapping has tests of its own below.
        const QPoint pixel = dialog.image_point(at);
        press(dialog, at);
        QVERIFY(colour_state(dialog));
        const QColor picked = photo.pixelColor(pixel);
        QCOMPARE(spin_colour(dialog), picked);
        QCOMPARE(child<QLabel>(dialog, "lbl_color")->styleSheet(), "background:" + picked.name());
        // Compared without any wait: a pick previews at once, unlike a typed value.
        QCOMPARE(canvas->get_image(), balanced(photo, picked));
    }

    void a_press_on_the_thumbnail_maps_by_one_factor_and_rounds()
    {
        QImage wide(4000, 2000, QImage::Format_RGB32);
        wide.fill(Qt::gray);
        // The one pixel that the press at (100, 50) must hit. 4000 pixels shown 640 wide give the
        // factor 6.25, so x is 625 and y is 312.5, which rounds up to 313. Cutting it to 312 would
        // pick grey.
        wide.setPixel(625, 313, qRgb(250, 200, 100));
        canvas->set_image(wide);
        BalanceDialog dialog;
        QCOMPARE(child<QLabel>(dialog, "img")->pixmap(Qt::ReturnByValue).width(), 640);
        QCOMPARE(dialog.image_point(QPoint(100, 50)), QPoint(625, 313));
        press(dialog, QPoint(100, 50));
        QCOMPARE(spin_colour(dialog), QColor(250, 200, 100));
    }

    // For the last column, 639 * 3 / 640 is 2.995, which rounds to 3 and is clamped to 2; y goes
    // the same way from 2 to 1. The pixel (-1, -1) means that there is none under the press.
    void a_press_off_the_thumbnail_or_past_a_small_image_stays_inside_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("pixel");
        // A 3 x 2 image shown 640 x 426: the last thumbnail column maps past
        // the last pixel and is clamped.
        QTest::newRow("last column of a scaled-up image") << QSize(3, 2) << QPoint(639, 425) << QPoint(2, 1);
        QTest::newRow("first pixel") << QSize(3, 2) << QPoint(0, 0) << QPoint(0, 0);
        // At a width of 640 this image is only about 213 high, so y = 400 lies below it.
        QTest::newRow("below the thumbnail") << QSize(300, 100) << QPoint(10, 400) << QPoint(-1, -1);
        // An invalid size tells the test to empty the canvas.
        QTest::newRow("empty canvas") << QSize() << QPoint(0, 0) << QPoint(-1, -1);
    }

    void a_press_off_the_thumbnail_or_past_a_small_image_stays_inside()
    {
        QFETCH(QSize, image);
        // Named after its data column, this variable hides the helper press(), which is therefore
        // called as ::press below.
        QFETCH(QPoint, press);
        QFETCH(QPoint, pixel);
        if (image.isValid()) {
            QImage small(image, QImage::Format_RGB32);
            small.fill(Qt::darkCyan);
            canvas->set_image(small);
        } else {
            canvas->reset();
        }
        BalanceDialog dialog;
        QCOMPARE(dialog.image_point(press), pixel);
        ::press(dialog, press);
        // A press without a pixel must take no colour and leave OK disabled. Column 0 is a hit,
        // hence >= and not >.
        QCOMPARE(colour_state(dialog), pixel.x() >= 0);
    }

    // White chosen on purpose enables OK and runs the command, but changes no pixel. Once
    // remembered it counts as no colour again, so the next dialog opens with OK disabled.
    void defaults_takes_the_last_picked_colour_and_white_runs_unchanged()
    {
        BalanceDialog dialog;
        child<QToolButton>(dialog, "btn_defaults")->click();
        QVERIFY(colour_state(dialog));
        QCOMPARE(spin_colour(dialog), QColor(255, 255, 255));
        QCOMPARE(canvas->get_image(), photo.convertToFormat(QImage::Format_RGB888));
        ModalAnswer::click_next("OK");
        QVERIFY(dialog.execute());
        QCOMPARE(host.shown.size(), 1);
        QCOMPARE(host.shown.first().convertToFormat(QImage::Format_RGB888),
                 photo.convertToFormat(QImage::Format_RGB888));
        BalanceDialog next;
        QVERIFY(!colour_state(next));
    }

    void defaults_with_no_readable_colour_takes_black()
    {
        // Not a colour name, so QColor is invalid and its red, green and blue read as 0.
        options.set("general_pickcolor", "no colour");
        BalanceDialog dialog;
        child<QToolButton>(dialog, "btn_defaults")->click();
        QCOMPARE(spin_colour(dialog), QColor(0, 0, 0));
    }

    void brightest_takes_the_first_occurrence_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<QColor>("expected");
        // Grey 54 both: (218 * 255) >> 10 and (732 * 76) >> 10.
        QTest::newRow("red first") << 0 << QColor(255, 0, 0);
        QTest::newRow("green first") << 1 << QColor(0, 76, 0);
    }

    // Both colours have grey 54 and the background is far darker, so only the order of the scan
    // decides. The two pixels share row 1, and the one at x = 1 is met before the one at x = 3;
    // swapping them must swap the result.
    void brightest_takes_the_first_occurrence()
    {
        QFETCH(int, first);
        QFETCH(QColor, expected);
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(qRgb(10, 10, 10));
        const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 76, 0)};
        image.setPixel(1, 1, colours[first]);
        image.setPixel(3, 1, colours[1 - first]);
        canvas->set_image(image);
        BalanceDialog dialog;
        child<QToolButton>(dialog, "btn_brightest")->click();
        QCOMPARE(spin_colour(dialog), expected);
        QCOMPARE(canvas->get_image(), balanced(image, expected));
    }

    void cancel_restores_the_canvas_and_the_colour_is_offered_again()
    {
        BalanceDialog dialog;
        QColor picked;
        ModalAnswer::next([&](QWidget* modal) {
            press(*modal, QPoint(40, 30));
            // Read while the dialog is open, to compare with what the next dialog offers.
            picked = spin_colour(*modal);
            child<QPushButton>(*modal, "btn_cancel")->click();
        });
        QVERIFY(!dialog.execute());
        QCOMPARE(canvas->get_image(), photo.convertToFormat(QImage::Format_RGB888));
        QVERIFY(host.shown.isEmpty());
        // Cancel takes back the preview but not the colour: the next dialog starts with it and
        // previews it on opening.
        BalanceDialog next;
        QVERIFY(colour_state(next));
        QCOMPARE(spin_colour(next), picked);
        QCOMPARE(canvas->get_image(), balanced(photo, picked));
    }

    void none_disables_ok_and_escape_restores()
    {
        BalanceDialog dialog;
        ModalAnswer::next([](QWidget* modal) {
            // A colour is picked first, so that the none button has something to clear and OK
            // something to lose.
            press(*modal, QPoint(10, 10));
            child<QToolButton>(*modal, "btn_none")->click();
            QVERIFY(!colour_state(*modal));
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QVERIFY(!dialog.execute());
        QCOMPARE(canvas->get_image(), photo.convertToFormat(QImage::Format_RGB888));
        QVERIFY(host.shown.isEmpty());
    }

    void typing_a_value_previews_once_after_the_last_change()
    {
        BalanceDialog dialog;
        press(dialog, QPoint(5, 5));
        // Taken after the pick's own preview. The key changes with any new picture, so an equal
        // key later means that no preview has run in between.
        const qint64 before = canvas->get_image().cacheKey();
        QSpinBox* red = child<QSpinBox>(dialog, "spn_red");
        // The three values stand for the steps of typing 200. Each one has to restart the delay,
        // so that nothing shows yet after 150 ms.
        red->setValue(2);
        red->setValue(20);
        red->setValue(200);
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(150);
        // Unless a loaded machine held the wait past the 400 ms delay.
        if (clock.elapsed() < 380)
            QCOMPARE(canvas->get_image().cacheKey(), before);
        // Only red was typed; green and blue still come from the pick.
        const QColor typed(200, spin_colour(dialog).green(), spin_colour(dialog).blue());
        // Polls, because the preview comes from a timer and a loaded machine may fire it late.
        QTRY_COMPARE_WITH_TIMEOUT(canvas->get_image(), balanced(photo, typed), 2000);
        QCOMPARE(child<QLabel>(dialog, "lbl_color")->styleSheet(), "background:" + typed.name());
    }

    void ok_runs_the_balance_on_the_selected_rows()
    {
        BalanceDialog dialog;
        QColor picked;
        ModalAnswer::next([&](QWidget* modal) {
            press(*modal, QPoint(60, 40));
            picked = spin_colour(*modal);
            child<QPushButton>(*modal, "btn_ok")->click();
        });
        QVERIFY(dialog.execute());
        QCOMPARE(host.shown.size(), 1);
        QCOMPARE(host.shown.first().convertToFormat(QImage::Format_RGB888), balanced(photo, picked));
        // OK also writes the row's target file, not just the picture shown.
        QVERIFY(QFile::exists(table->target(0)));
    }

    void an_empty_canvas_gives_black_for_brightest_and_ok_still_runs()
    {
        // The command works on the table's rows, so it succeeds although the canvas has nothing to
        // preview. Brightest finds no pixel and gives black, and the canvas must stay null through
        // all of it.
        canvas->reset();
        BalanceDialog dialog;
        child<QToolButton>(dialog, "btn_brightest")->click();
        QCOMPARE(spin_colour(dialog), QColor(0, 0, 0));
        QVERIFY(canvas->get_image().isNull());
        child<QSpinBox>(dialog, "spn_red")->setValue(128);
        ModalAnswer::click_next("OK");
        QVERIFY(dialog.execute());
        QCOMPARE(host.shown.size(), 1);
    }
};

QTEST_MAIN(TestBalanceDialog)
#include "tst_balancedialog.moc"
