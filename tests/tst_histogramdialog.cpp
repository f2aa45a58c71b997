/*
 * Checks the dialog that counts the canvas image into 256 bins each for luminance, red, green and
 * blue and draws the counts as four plots. The dialog reaches the canvas through the view globals
 * and has its counts and plots ready once it is constructed, so a test sets the image first and
 * builds the dialog after that. The plots are then read back pixel by pixel from labels found by
 * object name, and pointer events are sent to those labels to check the readout.
 */
#include <numeric>

#include <QLabel>
#include <QMouseEvent>
#include <QtTest>

#include "app/canvas.h"
#include "app/table.h"
#include "dialogs/histogramdialog.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/windowstandin.h"

namespace {

// All pixels are alike, so each histogram of such an image has a single filled bin, holding w * h.
QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The fixed format lets a pixel be compared directly with a qRgb() value, which is opaque as well.
QImage plot_of(HistogramDialog& dialog, const char* label)
{
    return dialog.findChild<QLabel*>(label)->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
}

// A column reaches the top of its plot.
bool full(const QImage& plot, int column)
{
    return plot.pixel(column, 0) != qRgb(0, 0, 0);
}

// Rows count from the top, so the last one is the baseline, which is lit even under an empty bin
// once there is an image.
bool lit_bottom(const QImage& plot, int column)
{
    return plot.pixel(column, plot.height() - 1) != qRgb(0, 0, 0);
}

// sendEvent() delivers the event before it returns, so the readout can be checked right after. No
// button is held, as with a pointer that merely passes over.
void send_move(QWidget* widget, int x)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

// The luminance, red, green and blue histograms of the canvas image.
class TestHistogramDialog : public QObject {
    Q_OBJECT

private:
    Canvas* canvas = nullptr;

private slots:
    void init()
    {
        reset_globals();
        canvas = new Canvas;
        set_view_globals(nullptr, canvas);
    }

    void cleanup()
    {
        // The globals are cleared before the canvas is deleted, so that they never point to a
        // deleted one.
        clear_view_globals();
        delete canvas;
    }

    void pure_red_gives_full_columns_at_its_bins()
    {
        canvas->set_image(filled(40, 30, QColor(255, 0, 0)));
        HistogramDialog dialog;
        const QImage grey = plot_of(dialog, "lbl_gray");
        const QImage red = plot_of(dialog, "lbl_red");
        const QImage green = plot_of(dialog, "lbl_green");
        const QImage blue = plot_of(dialog, "lbl_blue");
        QCOMPARE(grey.size(), QSize(256, 72));
        // Luminance weighs the channels unequally: an even average of (255, 0, 0) would be 85, not
        // 54.
        QVERIFY(full(grey, 54));
        QCOMPARE(grey.pixel(54, 0), qRgb(220, 220, 220));
        QVERIFY(full(red, 255));
        QCOMPARE(red.pixel(255, 0), qRgb(255, 0, 0));
        QVERIFY(full(green, 0));
        QCOMPARE(green.pixel(0, 0), qRgb(0, 255, 0));
        QVERIFY(full(blue, 0));
        QCOMPARE(blue.pixel(0, 0), qRgb(0, 0, 255));
        // Every other bin is empty: only its baseline is lit.
        for (int column : {0, 53, 55, 255}) {
            // Columns 53 and 55 lie on either side of the filled bin and would show a bar that is
            // too wide or shifted by one.
            QVERIFY2(!full(grey, column), qPrintable(QString::number(column)));
            QVERIFY(lit_bottom(grey, column));
        }
        QVERIFY(!full(red, 0));
        QVERIFY(!full(green, 255));
    }

    // Every pixel is counted once into each histogram, however often the
    // counting runs.
    void each_count_counts_every_pixel_once()
    {
        QImage image = filled(40, 30, QColor(255, 0, 0));
        // One pixel of the 40 * 30 = 1200 differs, so each histogram must show 1199 in one bin and
        // 1 in another.
        image.setPixel(0, 0, qRgb(10, 20, 30));
        canvas->set_image(image);
        HistogramDialog dialog;
        const struct {
            HistogramDialog::Channel channel;
            int bin, odd_bin;
        } expected[] = {{HistogramDialog::Luminance, 54, 18},
                        {HistogramDialog::Red, 255, 10},
                        {HistogramDialog::Green, 0, 20},
                        {HistogramDialog::Blue, 0, 30}};
        // The first pass checks the count made by the constructor, the second a repeated one. If
        // the bins were not cleared in between, they would hold 2398 and 2, with a sum of 2400.
        for (int call = 0; call < 2; ++call) {
            if (call == 1)
                dialog.compute_histograms();
            for (const auto& e : expected) {
                const Histogram& counts = dialog.histogram(e.channel);
                QCOMPARE(counts.bins[e.bin], qint64(1199));
                QCOMPARE(counts.bins[e.odd_bin], qint64(1));
                QCOMPARE(std::accumulate(counts.bins, counts.bins + 256, qint64(0)), qint64(1200));
            }
        }
    }

    // With equal channels the luminance is that same value, so the four plots agree on column 100.
    void uniform_grey_fills_the_same_column_in_all_four()
    {
        canvas->set_image(filled(16, 16, QColor(100, 100, 100)));
        HistogramDialog dialog;
        for (const char* label : {"lbl_gray", "lbl_red", "lbl_green", "lbl_blue"}) {
            const QImage plot = plot_of(dialog, label);
            QVERIFY2(full(plot, 100), label);
            QVERIFY2(!full(plot, 99) && !full(plot, 101), label);
        }
    }

    void the_four_plots_share_one_level()
    {
        // Blue holds the fullest bin (four pixels at 0); red's fullest bin
        // holds three, so it stays below the top.
        QImage image = filled(4, 1, QColor(255, 0, 0));
        // Three pixels stay red and one turns green. Red then has 3 at bin 255, green has 3 at bin
        // 0 and blue has 4 at bin 0, so only blue reaches the shared top of 4.
        image.setPixel(3, 0, qRgb(0, 255, 0));
        canvas->set_image(image);
        HistogramDialog dialog;
        QVERIFY(full(plot_of(dialog, "lbl_blue"), 0));
        QVERIFY(!full(plot_of(dialog, "lbl_red"), 255));
        QVERIFY(!full(plot_of(dialog, "lbl_green"), 0));
        // Row 36 is the middle of the 72 rows: red's bar is shorter than the plot but more than
        // half its height.
        QVERIFY(plot_of(dialog, "lbl_red").pixel(255, 36) != qRgb(0, 0, 0));
    }

    // No image is set, so even the baseline stays dark, yet the readout still follows the pointer.
    void an_empty_canvas_gives_black_plots()
    {
        HistogramDialog dialog;
        const QImage grey = plot_of(dialog, "lbl_gray");
        for (int column : {0, 128, 255})
            QCOMPARE(grey.pixel(column, grey.height() - 1), qRgb(0, 0, 0));
        send_move(dialog.findChild<QLabel*>("lbl_blue"), 7);
        QCOMPARE(dialog.findChild<QLabel*>("lbl")->text(), QString("Index: 7"));
    }

    // A plot is 256 pixels wide, one column to a bin, so x is the bin number from 0 to 255.
    void the_readout_names_the_bin_under_the_pointer_data()
    {
        QTest::addColumn<QString>("plot");
        QTest::addColumn<int>("x");
        QTest::addColumn<QString>("readout");
        QTest::newRow("left edge") << "lbl_gray" << 0 << "Index: 0";
        QTest::newRow("right edge") << "lbl_red" << 255 << "Index: 255";
        QTest::newRow("inside") << "lbl_green" << 54 << "Index: 54";
    }

    void the_readout_names_the_bin_under_the_pointer()
    {
        QFETCH(QString, plot);
        QFETCH(int, x);
        QFETCH(QString, readout);
        canvas->set_image(filled(8, 8, Qt::white));
        HistogramDialog dialog;
        QLabel* lbl = dialog.findChild<QLabel*>("lbl");
        QCOMPARE(lbl->text(), QString("Index: 0"));
        QLabel* label = dialog.findChild<QLabel*>(plot);
        // Without mouse tracking Qt reports moves only while a button is held. The event sent
        // below would arrive regardless, so this has to be checked by itself.
        QVERIFY(label->hasMouseTracking());
        send_move(label, x);
        QCOMPARE(lbl->text(), readout);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(label, &leave);
        QVERIFY(lbl->text().isEmpty());
    }

    void opens_below_the_file_tables_corner_and_cannot_be_resized()
    {
        QWidget window;
        window.move(100, 80);
        // Declared after its parent window, so it is destroyed first and the window does not try
        // to delete an object on the stack.
        Table table(&window);
        table.move(30, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        set_view_globals(&table);
        const WindowStandIn main_window(&window);
        HistogramDialog dialog;
        // Done before the comparisons, because a failing QCOMPARE returns at once and the table on
        // the stack goes with it.
        clear_view_globals();
        // The table's corner is at (30, 40) in the window, and the dialog opens two pixels below
        // it.
        QCOMPARE(dialog.pos(), window.mapToGlobal(QPoint(30, 42)));
        // Equal minimum and maximum sizes are what keep the dialog from being resized.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(dialog.size(), QSize(268, 344));
        QCOMPARE(dialog.windowTitle(), QString("Histogram"));
    }
};

QTEST_MAIN(TestHistogramDialog)
#include "tst_histogramdialog.moc"
