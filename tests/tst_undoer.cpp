/*
 * Checks the undo history by running the same actions on the real undoer and on a plain list of
 * image snapshots, and comparing the two after each action. A step is made by scribble, which
 * changes the view's image in place and returns a Touch with the pixels before and after; the test
 * then hands it to undoer.store. The undoer is global and works on the view given to setup, so
 * setup comes before the first store. Further tests cover a change of view, shared pixels and a
 * view deleted while steps remain.
 */
#include <QtTest>

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPixmap>

#include "app/pictureview.h"
#include "engine/cleaner.h"
#include "engine/touch.h"
#include "quickedit/undoer.h"
#include "tests/fixtures/resetglobals.h"

namespace {

QVector<QRgb> grey_palette()
{
    // Entry i is grey i, so all 256 levels have an index of their own.
    QVector<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, i, i));
    return palette;
}

QVector<QRgb> colour_palette()
{
    QVector<QRgb> palette;
    for (int i = 0; i < 200; ++i)
        palette.append(qRgb((i * 37) % 256, (i * 91) % 256, (i * 53) % 256));
    return palette;
}

// A 120 x 90 image of the format with varied pixels.
QImage start_image(QImage::Format format)
{
    // Alpha runs from 128 to 255, so in the ARGB32 rows an undo that lost the transparency would
    // show up. Formats without alpha drop it in the conversion.
    QImage rgb(120, 90, QImage::Format_ARGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            rgb.setPixel(x, y, qRgba((x * 7) % 256, (y * 11) % 256, (x ^ y) % 256, 128 + (x + y) % 128));
    if (format == QImage::Format_Indexed8)
        return rgb.convertToFormat(format, grey_palette());
    return rgb.convertToFormat(format);
}

// Writes pseudo-random pixels into r, in the image's own format (a palette
// image keeps its palette), and returns the step that made the change.
Touch scribble(QImage& image, const QRect& r, quint32 seed)
{
    Touch step(r);
    // Has to be taken before the paste below overwrites the area. Where r leaves the image, copy
    // still returns the full size and fills the rest with zeros.
    step.before = image.copy(r);
    QImage after = step.before.copy();
    // Zero for images without a palette. It decides what setPixel expects: an index below this
    // count for palette images, 2 for mono, and a colour value otherwise.
    const int colours = after.colorCount();
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            // Unsigned arithmetic wraps, so the same seed gives the same pixels on each run. The
            // shift drops the low bits, which repeat quickly in such a generator, and leaves 24
            // bits of colour below the forced opaque alpha.
            seed = seed * 1103515245u + 12345u;
            const uint v = seed >> 8;
            if (colours > 0)
                after.setPixel(x, y, v % uint(colours));
            else
                after.setPixel(x, y, v | 0xff000000u);
        }
    step.after = after;
    Cleaner::paste(image, after, r.topLeft());
    return step;
}

// The step areas the letters A to F stand for: overlapping, one cut at the
// image's right edge.
QRect area_of(char letter)
{
    switch (letter) {
    case 'A': return QRect(10, 10, 30, 20);
    case 'B': return QRect(25, 15, 30, 30);
    case 'C': return QRect(0, 0, 60, 50);
    // Columns 100 to 139 on an image 120 wide: only the first 20 of the 40 lie inside it.
    case 'D': return QRect(100, 60, 40, 20);
    case 'E': return QRect(50, 40, 8, 8);
    default: return QRect(5, 70, 20, 15);
    }
}

QImage shown_picture(PictureView& view)
{
    // The scene may hold other items and empty pixmap items, so the first one with a real pixmap
    // is taken. A null image comes back if there is none.
    for (QGraphicsItem* item : view.scene()->items())
        if (auto* pixmap = dynamic_cast<QGraphicsPixmapItem*>(item))
            if (!pixmap->pixmap().isNull())
                return pixmap->pixmap().toImage();
    return QImage();
}

} // namespace

class TestUndoer : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        reset_globals();
    }

    // Each letter A-F makes a new step (applied, then stored), "0" stores
    // an empty step, "u" undoes, "r" redoes. After every action the view's
    // image must equal, exactly, the image a plain list of snapshots predicts.
    void sequences_restore_exactly_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("actions");
        // Crossed with the sequences below, these six formats make 42 rows. Undoing has to be
        // exact in the image's own format, palettes and one-bit pixels included.
        const QList<QPair<const char*, QImage::Format>> formats = {
            {"rgb888", QImage::Format_RGB888},
            {"rgb32", QImage::Format_RGB32},
            {"argb32", QImage::Format_ARGB32},
            {"grey8", QImage::Format_Grayscale8},
            {"grey palette", QImage::Format_Indexed8},
            {"mono", QImage::Format_Mono},
        };
        // In ABCuuDruuu the two undos leave only A applied, so D replaces B and C. The r then
        // finds nothing to redo, two undos lead back to the start and the third does nothing.
        const QList<QPair<const char*, const char*>> sequences = {
            {"nothing to undo or redo", "uurr"},
            {"undo all, redo all", "ABCuuurrrr"},
            {"new step drops the undone ones", "ABCuuDruuu"},
            {"undo everything, then a new step", "ABuuuCuur"},
            {"empty step among others", "A0BuuurrrA"},
            {"undo and redo in turns", "ABurururCEuFuuuu"},
            {"edge-cut step", "DDuDur"},
        };
        for (const auto& f : formats)
            for (const auto& s : sequences)
                QTest::newRow(QString("%1: %2").arg(f.first, s.first).toUtf8()) << int(f.second)
                                                                               << QString(s.second);
    }

    void sequences_restore_exactly()
    {
        QFETCH(int, format);
        QFETCH(QString, actions);
        PictureView view;
        view.set_image(start_image(QImage::Format(format)));
        undoer.setup(&view);

        // Entry 0 is the untouched image and entry applied is the one expected now. The history
        // should thus count one step fewer than there are snapshots, and its position is applied -
        // 1, or -1 with nothing applied.
        QList<QImage> snapshots = {view.get_image().copy()};
        int applied = 0;
        quint32 seed = 7;
        for (const QChar action : actions) {
            const char a = action.toLatin1();
            if (a == 'u') {
                undoer.undo();
                // Undo at the start and redo at the end must do nothing, so the model stops at its
                // ends as well.
                applied = std::max(0, applied - 1);
            } else if (a == 'r') {
                undoer.redo();
                applied = std::min(int(snapshots.size()) - 1, applied + 1);
            } else {
                Touch step;
                if (a != '0') {
                    // The seed moves on with each step, so a repeated letter, as in DDuDur, writes
                    // different pixels into the same area.
                    step = scribble(view.get_image(), area_of(a), seed += 101);
                    // scribble writes into the image behind the view's back, so the view is told
                    // to redraw the area. The comparison with the picture on screen at the end
                    // relies on it.
                    view.show_area(area_of(a));
                }
                undoer.store(step);
                // A new step makes the undone ones unreachable, so their snapshots go before the
                // new one is added.
                while (snapshots.size() > applied + 1)
                    snapshots.removeLast();
                snapshots.append(view.get_image().copy());
                ++applied;
            }
            QCOMPARE(undoer.count(), int(snapshots.size()) - 1);
            QCOMPARE(undoer.position(), applied - 1);
            QVERIFY2(view.get_image() == snapshots.at(applied), qPrintable(QString("after %1").arg(a)));
        }
        // The picture on screen follows the image.
        QCOMPARE(shown_picture(view).convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 view.get_image().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void setup_and_reset_start_an_empty_history()
    {
        PictureView first;
        first.set_image(start_image(QImage::Format_RGB32));
        undoer.setup(&first);
        undoer.store(scribble(first.get_image(), area_of('A'), 1));
        PictureView second;
        second.set_image(start_image(QImage::Format_RGB32));
        undoer.setup(&second);
        QCOMPARE(undoer.count(), 0);
        QCOMPARE(undoer.position(), -1);
        // The stored step belonged to the first view. After setup with the second, an undo must
        // not reach back and change the first.
        const QImage kept = first.get_image().copy();
        undoer.undo();
        QCOMPARE(first.get_image(), kept);

        undoer.store(scribble(second.get_image(), area_of('B'), 2));
        const QImage changed = second.get_image().copy();
        // Empties the history but leaves the image as it is, so the undo after it must not take
        // the scribble back.
        undoer.reset();
        undoer.undo();
        QCOMPARE(second.get_image(), changed);
    }

    void undo_does_not_write_into_images_sharing_the_pixels()
    {
        PictureView view;
        view.set_image(start_image(QImage::Format_RGB888));
        undoer.setup(&view);
        undoer.store(scribble(view.get_image(), area_of('A'), 3));
        // This copy shares its pixels with the view's image until one of them is written to, while
        // the one below is deep and keeps the expected values. The undo has to detach before it
        // pastes.
        const QImage shared = view.get_image();
        const QImage before = shared.copy();
        undoer.undo();
        QCOMPARE(shared, before);
        // Shows that the undo did change the view, without which the check above would prove
        // nothing.
        QVERIFY(view.get_image() != before);
    }

    void a_view_gone_leaves_nothing_to_paint_on()
    {
        // Made on the heap so that it can be deleted while the undoer still holds a step for it.
        auto* view = new PictureView;
        view->set_image(start_image(QImage::Format_RGB32));
        undoer.setup(view);
        undoer.store(scribble(view->get_image(), area_of('A'), 4));
        delete view;
        undoer.undo();
        undoer.redo();
        // The step stays in the history although there is no image left to apply it to.
        QCOMPARE(undoer.count(), 1);
    }
};

// Supplies main with the application object that the views and pixmaps need.
QTEST_MAIN(TestUndoer)
#include "tst_undoer.moc"
