/*
 * Drives the tone dialog through its child widgets and watches what reaches the canvas, the stored
 * options and the host. ColorRow supplies the photo, canvas, table and host. Before each test,
 * init starts a row and stores neutral values, and the dialog reads those when it is constructed,
 * so a test must store its own values first. Changes reach the canvas as delayed previews, while
 * OK runs text commands on the selected row. CanvasWatch counts the previews, but only while the
 * event loop runs.
 */
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/canvas.h"
#include "app/table.h"
#include "dialogs/tonedialog.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "tests/colorrow.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// The dialog waits this long after the last change before it previews. The waits in the tests are
// chosen around it: 150 ms is well inside, 400 ms and more is past it.
constexpr int PREVIEW_DELAY_MS = 300;

// The order matters: store, stored and the value lists in the tests all match values to keys by
// position.
const QStringList KEYS = {"color_saturation", "color_brightness", "color_contrast",
                          "color_shadows",    "color_highlights", "color_strength",
                          "color_blocksize"};

// A small photo-like gradient, so that every colour change shows.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) % 256));
    return image;
}

void store(const QList<int>& values)
{
    // A list that is too short stores 0 for the keys left over, as QList::value returns a default
    // value past the end.
    for (int i = 0; i < KEYS.size(); ++i)
        options.set(KEYS.at(i), values.value(i));
}

QList<int> stored()
{
    QList<int> values;
    for (const QString& key : KEYS)
        values.append(options[key]);
    return values;
}

template <typename T>
T* child(QWidget& dialog, const char* name)
{
    // Gives null when no child has this name and type; the callers use the result unchecked.
    return dialog.findChild<T*>(name);
}

// Counts the images put on the canvas: every preview is a new image, so the
// canvas image's cache key changes with each one.
class CanvasWatch : public QObject {
public:
    // The key of the image already on the canvas is taken here, so only later images count. The
    // view is not owned and must outlive the watch.
    explicit CanvasWatch(PictureView* view) : view(view), key(view->get_image().cacheKey())
    {
        // The canvas is polled every 2 ms, so two images set between two ticks would count as one.
        startTimer(2);
    }

    int count = 0;

    int within(int ms)
    {
        // qWait runs the event loop, which both the dialog's delay and this object's own timer
        // need. The count returned is the total since the last reset, not just that of this wait.
        QTest::qWait(ms);
        return count;
    }

    // Whether no image came within ms of now, which is well inside the
    // preview delay. Should a loaded machine hold the wait past the delay,
    // nothing can be told and the check passes.
    bool nothing_new_within(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        const int before = count;
        QTest::qWait(ms);
        // The margin of 20 ms treats a wait of 280 ms or more as too close to the delay to judge.
        return count == before || clock.elapsed() >= PREVIEW_DELAY_MS - 20;
    }

protected:
    void timerEvent(QTimerEvent*) override
    {
        const qint64 now = view->get_image().cacheKey();
        if (now != key)
            ++count;
        key = now;
    }

private:
    PictureView* view;
    qint64 key;
};

} // namespace

// The tone dialog: its preview on the canvas and the commands of its OK.
class TestToneDialog : public QObject, private ColorRow {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        open_row(gradient(64, 48));
    }

    void init()
    {
        // Runs before every test and every data row, so no row sees the values of the one before.
        start_row();
        // Zeros change nothing; the 2 and 4 are strength and block size, which have no effect by
        // themselves.
        store({0, 0, 0, 0, 0, 2, 4});
    }

    void cleanup()
    {
        finish_row();
    }

    void the_command_text_names_the_values_that_change_something_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QString>("text");
        // The first three values make the tone command and the last four the recovery command.
        // Each is left out when its amounts are all 0, whatever strength and block size say.
        QTest::newRow("nothing") << QList<int>{0, 0, 0, 0, 0, 2, 4} << "";
        QTest::newRow("tone only") << QList<int>{-30, 10, 0, 0, 0, 2, 4} << "recolor tone -30 10 0";
        QTest::newRow("recovery only") << QList<int>{0, 0, 0, 0, -20, 2, 4} << "recolor recovery 0 -20 2 4";
        QTest::newRow("both") << QList<int>{5, 0, 0, 40, 0, 3, 8}
                              << "recolor tone 5 0 0\nrecolor recovery 40 0 3 8";
    }

    void the_command_text_names_the_values_that_change_something()
    {
        QFETCH(QList<int>, values);
        QFETCH(QString, text);
        store(values);
        ToneDialog dialog;
        QCOMPARE(dialog.command_text(), text);
    }

    void opening_clamps_the_stored_values_and_ok_stores_them_back()
    {
        store({-300, 7, 0, 0, 0, 500, 0});
        // Replaces the 0 just stored with text that cannot be read as a number; the dialog must
        // open with 2.
        options.set("color_blocksize", "not a number");
        ToneDialog dialog;
        QCOMPARE(child<QSlider>(dialog, "sld_saturate")->value(), -100);
        QCOMPARE(child<QSlider>(dialog, "sld_bright")->value(), 7);
        QCOMPARE(child<QSpinBox>(dialog, "spn_clip")->value(), 200);
        QCOMPARE(child<QSpinBox>(dialog, "spn_blocksize")->value(), 2);
        // The answer has to be arranged first, because execute does not return until the dialog is
        // closed.
        ModalAnswer::click_next("OK");
        QVERIFY(dialog.execute());
        QCOMPARE(stored(), (QList<int>{-100, 7, 0, 0, 0, 200, 2}));
    }

    void slider_and_spin_box_mirror_each_other()
    {
        ToneDialog dialog;
        child<QSlider>(dialog, "sld_contrast")->setValue(25);
        QCOMPARE(child<QSpinBox>(dialog, "spn_contrast")->value(), 25);
        child<QSpinBox>(dialog, "spn_shadow")->setValue(-40);
        QCOMPARE(child<QSlider>(dialog, "sld_shadow")->value(), -40);
        // The slider's answer must not come back and alter the value that was typed.
        QCOMPARE(child<QSpinBox>(dialog, "spn_shadow")->value(), -40);
    }

    void a_burst_of_changes_gives_exactly_one_preview()
    {
        ToneDialog dialog;
        CanvasWatch updates(canvas);
        // The preview of the opening comes 300 ms after it.
        QVERIFY(updates.nothing_new_within(150));
        QTRY_COMPARE_WITH_TIMEOUT(updates.count, 1, 2000);
        // The preview of the opening is done with, so the count from here on belongs to the burst.
        updates.count = 0;
        QSlider* slider = child<QSlider>(dialog, "sld_bright");
        // Thirty slider steps and one spin box change, each within the delay of the one before,
        // must merge into a single preview.
        for (int value = 1; value <= 30; ++value)
            slider->setValue(value);
        child<QSpinBox>(dialog, "spn_contrast")->setValue(12);
        QVERIFY(updates.nothing_new_within(150));
        QTRY_COMPARE_WITH_TIMEOUT(updates.count, 1, 2000);
        // Waits past another full delay to show that no second preview follows.
        QCOMPARE(updates.within(500), 1);
        // QImage equality includes the pixel format, so the photo is converted to the format of a
        // preview before comparing.
        QImage expected = photo.convertToFormat(QImage::Format_RGB888);
        Xform::tone(expected, 0, 30, 12);
        QCOMPARE(canvas->get_image(), expected);
    }

    void a_preview_starts_from_the_opening_copy()
    {
        ToneDialog dialog;
        child<QSlider>(dialog, "sld_saturate")->setValue(-80);
        QTRY_VERIFY_WITH_TIMEOUT(canvas->get_image() != photo.convertToFormat(QImage::Format_RGB888), 2000);
        child<QSlider>(dialog, "sld_saturate")->setValue(0);
        child<QSlider>(dialog, "sld_highlight")->setValue(-30);
        // The expected image has the highlight change alone. If previews were built on one
        // another, the saturation of -80 would still show in the result.
        QImage expected = photo.convertToFormat(QImage::Format_RGB888);
        Xform::clahe(expected, 0, -30, 2, 4);
        QTRY_COMPARE_WITH_TIMEOUT(canvas->get_image(), expected, 2000);
    }

    void without_preview_the_canvas_stays_and_defaults_still_preview()
    {
        ToneDialog dialog;
        // Switching the preview off also drops the one still pending from the opening, so the
        // count below stays 0.
        child<QCheckBox>(dialog, "chk_preview")->click();
        QVERIFY(!child<QCheckBox>(dialog, "chk_preview")->isChecked());
        CanvasWatch updates(canvas);
        child<QSlider>(dialog, "sld_saturate")->setValue(50);
        QCOMPARE(updates.within(600), 0);
        QCOMPARE(canvas->get_image(), photo);
        // The defaults button previews even with the box unchecked, and at once: the canvas is
        // compared with no wait in between.
        child<QToolButton>(dialog, "btn_defaults")->click();
        QCOMPARE(child<QSpinBox>(dialog, "spn_saturate")->value(), 0);
        QCOMPARE(canvas->get_image(), photo.convertToFormat(QImage::Format_RGB888));
        QCOMPARE(updates.within(600), 1);
        child<QSlider>(dialog, "sld_bright")->setValue(20);
        // Checking the box again previews the slider change made meanwhile, but after the usual
        // delay.
        child<QCheckBox>(dialog, "chk_preview")->click();
        QVERIFY(updates.nothing_new_within(150));
        QTRY_COMPARE_WITH_TIMEOUT(updates.count, 2, 2000);
        QCOMPARE(updates.within(500), 2);
    }

    void cancel_restores_the_canvas_and_keeps_the_settings()
    {
        store({10, 0, 0, 0, 0, 2, 4});
        ToneDialog dialog;
        ModalAnswer::next([](QWidget* modal) {
            child<QSlider>(*modal, "sld_saturate")->setValue(-60);
            // Longer than the delay, so each of the first two changes is really previewed before
            // the next.
            QTest::qWait(400);
            child<QSlider>(*modal, "sld_contrast")->setValue(30);
            QTest::qWait(400);
            // This change is cancelled while its preview is still waiting, which is the case the
            // later wait checks.
            child<QSlider>(*modal, "sld_bright")->setValue(30);
            child<QPushButton>(*modal, "btn_cancel")->click();
        });
        QVERIFY(!dialog.execute());
        QCOMPARE(canvas->get_image(), photo.convertToFormat(QImage::Format_RGB888));
        // No preview still pending lands after the restore.
        QTest::qWait(400);
        QCOMPARE(canvas->get_image(), photo.convertToFormat(QImage::Format_RGB888));
        QCOMPARE(stored(), (QList<int>{10, 0, 0, 0, 0, 2, 4}));
        QVERIFY(host.shown.isEmpty());
    }

    void ok_runs_the_commands_on_the_selected_rows()
    {
        store({-30, 10, 0, 0, 0, 2, 4});
        ToneDialog dialog;
        ModalAnswer::click_next("OK");
        QVERIFY(dialog.execute());
        QCOMPARE(host.shown.size(), 1);
        QImage expected = photo.convertToFormat(QImage::Format_RGB888);
        Xform::tone(expected, -30, 10, 0);
        // The host may get the image in another pixel format, so both sides are brought to the
        // same one.
        QCOMPARE(host.shown.first().convertToFormat(QImage::Format_RGB888), expected);
        QVERIFY(QFile::exists(table->target(0)));
        QCOMPARE(QImage(photo).size(), canvas->get_image().size());
    }

    void ok_with_nothing_to_change_changes_no_file()
    {
        ToneDialog dialog;
        ModalAnswer::click_next("OK");
        QVERIFY(dialog.execute());
        QVERIFY(host.shown.isEmpty());
        // With no command to run the host still reloads once, but no target file is written.
        QCOMPARE(host.reloads, 1);
        QVERIFY(!QFile::exists(table->target(0)));
        QCOMPARE(stored(), (QList<int>{0, 0, 0, 0, 0, 2, 4}));
    }

    void an_empty_canvas_previews_nothing_and_ok_still_runs()
    {
        // OK works on the selected row and not on the canvas image, so it succeeds with nothing on
        // the canvas.
        canvas->reset();
        store({0, 25, 0, 0, 0, 2, 4});
        ToneDialog dialog;
        CanvasWatch updates(canvas);
        QCOMPARE(updates.within(500), 0);
        QVERIFY(canvas->get_image().isNull());
        ModalAnswer::click_next("OK");
        QVERIFY(dialog.execute());
        QCOMPARE(host.shown.size(), 1);
    }
};

QTEST_MAIN(TestToneDialog)
#include "tst_tonedialog.moc"
