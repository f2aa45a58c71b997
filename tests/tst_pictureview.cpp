/*
 * Runs a PictureView in a real window and compares its frame, zoom, labels, loaded picture and
 * mouse handling with numbers worked out by hand. QtTest calls init() before every test row and
 * cleanup() after it, so a view and its labels live for one row only, while the temporary
 * directory serves the whole run. Pictures arrive some time after load() returns, so the loading
 * tests first check what holds at once and then let events run until is_loading() turns false.
 * Wheel and timer events are sent directly to their receivers, which makes those steps independent
 * of real input.
 */
#include <QtTest>

#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "app/pictureview.h"
#include "app/table.h"
#include "foundation/options.h"
#include "tests/fixtures/exiffixture.h"
#include "tests/fixtures/resetglobals.h"
#include "platform/mousebuttons.h"

namespace {

// The format has no alpha channel, which is why the label test expects "24b" once such a picture
// has been saved and loaded.
QImage plain(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(30, 120, 200));
    return image;
}

// A view that counts the presses and releases its viewport receives.
class CountingView : public PictureView {
public:
    using PictureView::PictureView;
    // Events are counted and then passed on to PictureView, so the view behaves as it would
    // without the counters.
    int presses = 0;
    int releases = 0;
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        ++presses;
        PictureView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        ++releases;
        PictureView::mouseReleaseEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        ++moves;
        PictureView::mouseMoveEvent(event);
    }
};

// Sends one wheel event and returns after the view has handled it, because sendEvent() does not
// queue. The delta is the vertical angle, where 120 is one notch of a common wheel; the pixel
// delta stays empty.
void wheel(QWidget* viewport, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(50, 50);
    QWheelEvent event(at, viewport->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &event);
}

} // namespace

class TestPictureView : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    CountingView* view = nullptr;
    QWidget* info = nullptr;
    QLabel* position = nullptr;
    QLabel* size = nullptr;
    QLabel* zoom = nullptr;

    // Without a frame and scroll bars the viewport is exactly 400 x 300 pixels, the size on which
    // the expected scales are based.
    void make_view()
    {
        view = new CountingView;
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setFixedSize(400, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }

    // Returns the full path of the written file, or a null string if the picture could not be
    // saved.
    QString saved(const QImage& image, const QString& name)
    {
        const QString file = dir.filePath(name);
        return image.save(file) ? file : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
    }

    // The globals are reset before the view is built, so it starts from the same state in every
    // row. The labels are children of info, which stays hidden unless a test shows it.
    void init()
    {
        reset_globals();
        make_view();
        info = new QWidget;
        position = new QLabel(info);
        size = new QLabel(info);
        zoom = new QLabel(info);
    }

    // Deleting info also deletes the three labels, as it is their parent.
    void cleanup()
    {
        delete view;
        delete info;
        clear_view_globals();
    }

    // A result of -1 means that there is no level to go to. A value between levels first counts as
    // the nearest one, and the tie at 2.5 goes down to 2: one step in gives 3, one step out gives
    // 1.5. Values outside 0.05 to 24 count as the nearer end.
    void zoom_levels_data()
    {
        QTest::addColumn<double>("current");
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("expected");
        QTest::newRow("in at the top") << 24.0 << 1 << -1.0;
        QTest::newRow("out at the bottom") << 0.05 << -1 << -1.0;
        QTest::newRow("between 2 and 3, in") << 2.5 << 1 << 3.0;
        QTest::newRow("between 2 and 3, out") << 2.5 << -1 << 1.5;
        QTest::newRow("1.3 in") << 1.3 << 1 << 1.5;
        QTest::newRow("1.3 out") << 1.3 << -1 << 1.0;
        QTest::newRow("30 counts as 24, in") << 30.0 << 1 << -1.0;
        QTest::newRow("30 counts as 24, out") << 30.0 << -1 << 16.0;
        QTest::newRow("0.01 counts as 0.05, out") << 0.01 << -1 << -1.0;
        QTest::newRow("0.01 counts as 0.05, in") << 0.01 << 1 << 0.1;
        QTest::newRow("no direction") << 1.0 << 0 << -1.0;
    }

    void zoom_levels()
    {
        QFETCH(double, current);
        QFETCH(int, direction);
        QFETCH(double, expected);
        QCOMPARE(get_level(current, direction), expected);
    }

    void frame_around_the_picture_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QRectF>("frame");
        // The frame's outline adds half a unit on every side.
        QTest::newRow("1000 x 800") << QSize(1000, 800) << QRectF(-50.5, -50.5, 1101, 901);
        // A tenth of the longer side is shared by two opposite edges: 1010 / 10 = 101, made even
        // 102, so 51 on each side. The width is then 1010 + 102 + 1 = 1113 and the height 10 + 102
        // + 1 = 113.
        QTest::newRow("odd pad made even") << QSize(1010, 10) << QRectF(-51.5, -51.5, 1113, 113);
        QTest::newRow("no pad") << QSize(9, 9) << QRectF(-0.5, -0.5, 10, 10);
    }

    void frame_around_the_picture()
    {
        QFETCH(QSize, image);
        QFETCH(QRectF, frame);
        view->set_image(plain(image.width(), image.height()));
        QCOMPARE(view->sceneRect(), frame);
    }

    // The frame is sized from the header before the picture arrives, so that
    // fitting then acts on the picture's own shape: a sideways JPEG turned
    // upright on loading has its sides swapped already.
    void frame_of_a_sideways_jpeg_before_its_picture_data()
    {
        QTest::addColumn<int>("transform");
        QTest::addColumn<QRectF>("frame");
        // The longer side is 400 either way, so the pad is 20 on each side in both rows and only
        // width and height change places.
        QTest::newRow("as stored") << 0 << QRectF(-20.5, -20.5, 441, 241);
        QTest::newRow("upright") << 1 << QRectF(-20.5, -20.5, 241, 441);
    }

    void frame_of_a_sideways_jpeg_before_its_picture()
    {
        QFETCH(int, transform);
        QFETCH(QRectF, frame);
        const QString file = dir.filePath("sideways.jpg");
        ExifFields fields;
        // Exif orientation 6 asks for a quarter turn, so the stored 400 x 200 picture is 200 x 400
        // when upright.
        fields.orientation = 6;
        QVERIFY(write_jpeg_with_exif(plain(400, 200), file, fields));
        options.set("metadata_transform", transform);
        view->load(file, true);
        // Compared before any events are processed here, then again after loading, since the
        // arriving picture must not change the frame.
        QCOMPARE(view->sceneRect(), frame);
        QTRY_VERIFY(!view->is_loading());
        QCOMPARE(view->sceneRect(), frame);
    }

    void fit_and_zoom_steps_in_a_fixed_view()
    {
        view->set_image(plain(1000, 800));
        view->fit();
        // The whole frame (1101 x 901 units) fits the 400 x 300 viewport.
        const double fitted = view->transform().m11();
        // The height decides: 300 / 901 is 0.333, while 400 / 1101 would allow 0.363. The
        // tolerance covers the few pixels Qt keeps free when fitting.
        QVERIFY(qAbs(fitted - 300.0 / 901) < 0.01);
        const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
        QVERIFY(shown.contains(view->sceneRect().adjusted(1, 1, -1, -1)));

        view->zoom(1); // 0.333 is nearest 0.3: one step in is 0.4
        QVERIFY(qAbs(view->get_zoom() - 0.4) < 0.002);
        view->zoom(1);
        QVERIFY(qAbs(view->get_zoom() - 0.5) < 0.002);
        view->zoom(-1);
        view->zoom(-1);
        QVERIFY(qAbs(view->get_zoom() - 0.3) < 0.002);

        view->fit(QRect(10, 10, 100, 50));
        const QRectF part = view->mapToScene(view->viewport()->rect()).boundingRect();
        // A width of 116 leaves 8 units beside either edge of the 100 wide part. The rectangle
        // tested here lies half a unit inside that, which leaves room for rounding.
        QVERIFY(part.contains(QRectF(2.5, 2.5, 115, 65)));
        // The wider side fills the view: 116 units over its 400 pixels, less
        // the two pixels Qt keeps free on each side.
        QVERIFY(qAbs(view->transform().m11() - 396.0 / 116) < 0.01);
    }

    void wheel_steps_accumulate()
    {
        view->set_image(plain(1000, 800));
        // Sets the scale to exactly 1, so that the first full notch has a known level to start
        // from.
        view->resetTransform();
        int held = 0;
        Qt::KeyboardModifiers held_with;
        connect(view, &PictureView::hold_wheeled, this, [&](QWheelEvent* event) {
            ++held;
            // The modifiers are read inside the handler because the event is a local of wheel()
            // and is gone once that returns.
            held_with = event->modifiers();
        });
        wheel(view->viewport(), 40);
        wheel(view->viewport(), 40);
        // Two turns of 40 add up to 80, short of a notch, so the scale is untouched. The third
        // makes 120 and moves one level, from 1.0 to 1.2.
        QCOMPARE(view->transform().m11(), 1.0);
        wheel(view->viewport(), 40);
        QVERIFY(qAbs(view->get_zoom() - 1.2) < 0.002);

        // Half notches in alternating directions never add up to 120, so no step is taken.
        wheel(view->viewport(), 60);
        wheel(view->viewport(), -60);
        wheel(view->viewport(), 60);
        wheel(view->viewport(), -60);
        QVERIFY(qAbs(view->get_zoom() - 1.2) < 0.002);

        // With Shift or Control held, a full notch is reported through hold_wheeled and leaves the
        // zoom alone. The plain notch afterwards steps out by just one level, so nothing was
        // carried over from these two.
        wheel(view->viewport(), 120, Qt::ShiftModifier);
        wheel(view->viewport(), -120, Qt::ControlModifier);
        QCOMPARE(held, 2);
        QCOMPARE(held_with, Qt::KeyboardModifiers(Qt::ControlModifier));
        QVERIFY(qAbs(view->get_zoom() - 1.2) < 0.002);
        wheel(view->viewport(), -120);
        QVERIFY(qAbs(view->get_zoom() - 1.0) < 0.002);
    }

    void labels_follow_pointer_and_zoom()
    {
        view->set_info_labels(position, size, zoom);
        const QString file = saved(plain(1000, 800), "labels.png");
        view->load(file, false);
        // The dimensions are shown as soon as load() returns, while the bit depth is added only
        // after the picture has arrived.
        QCOMPARE(size->text(), QString("1000 x 800"));
        QVERIFY(view->is_loading());
        QTRY_VERIFY(!view->is_loading());
        QCOMPARE(view->get_image_size(), QSize(1000, 800));
        QCOMPARE(size->text(), QString("1000 x 800    24b"));

        view->resetTransform();
        view->scale(0.5, 0.5);
        view->update_info(QPoint());
        // 1000 pixels shown over 501 viewport columns, both ends counted.
        QCOMPARE(zoom->text(), QString("50% "));
        QCOMPARE(view->get_zoom(), 0.501);

        view->resetTransform();
        view->scale(10, 10);
        // At a scale of 10 a viewport pixel covers 0.1 units, so rounding to whole pixels keeps
        // the point inside picture pixel (10, 3).
        const QPoint over = view->mapFromScene(QPointF(10.22, 3.92));
        view->update_info(over);
        QCOMPARE(position->text(), QString("10 ; 3"));
        QCOMPARE(view->to_scene(over), QPoint(10, 3));
        // Left of the picture the label rounds down, giving -1 for -0.42 where cutting off the
        // fraction would give 0. to_scene() instead keeps the result within the picture and
        // returns 0.
        const QPoint left = view->mapFromScene(QPointF(-0.42, 5.02));
        view->update_info(left);
        QCOMPARE(position->text(), QString("-1 ; 5"));
        QCOMPARE(view->to_scene(left), QPoint(0, 5));
        view->update_info(QPoint());
        QCOMPARE(position->text(), QString());
    }

    void picture_is_dropped_unless_one_row_is_shown()
    {
        Table table;
        for (int i = 0; i < 2; ++i)
            table.new_row(dir.filePath("x.png"), QString::number(i + 1), "");
        table.select_all();
        set_view_globals(&table);
        view->set_info_labels(position, size, zoom);
        // Shown first, so that finding it hidden later proves that the view hid it.
        info->show();
        view->load(saved(plain(30, 20), "dropped.png"), false);
        QTRY_VERIFY(!view->is_loading());
        QVERIFY(view->get_image().isNull());
        QVERIFY(info->isHidden());

        // The row names x.png and not the file loaded next, so it is the number of selected rows
        // that decides whether the picture is kept.
        table.select_row(0);
        view->load(saved(plain(30, 20), "shown.png"), false);
        QTRY_VERIFY(!view->is_loading());
        QCOMPARE(view->get_image_size(), QSize(30, 20));
        QVERIFY(!info->isHidden());
    }

    void newer_load_is_the_one_shown()
    {
        view->load(saved(plain(640, 480), "older.png"), false);
        view->load(saved(plain(16, 8), "newer.png"), false);
        QTRY_VERIFY(!view->is_loading());
        // Gives a late result of the older load time to arrive; it must not replace the newer
        // picture.
        QTest::qWait(100);
        QCOMPARE(view->get_image_size(), QSize(16, 8));
    }

    void reset_empties_the_view()
    {
        view->set_image(plain(50, 40));
        view->reset();
        QVERIFY(view->get_image().isNull());
        // An empty file name leaves the view without a picture.
        view->load(QString(), false);
        QVERIFY(view->get_image().isNull());
    }

    void follows_the_pointer_under_a_modal_dialog()
    {
        QDialog dialog;
        // Placed clear of the view, which covers 400 x 300 pixels from the origin, so that a point
        // can be over one and not the other.
        dialog.setGeometry(700, 500, 100, 80);
        dialog.show();
        view->move(0, 0);
        view->bind(&dialog);
        Qt::MouseButtons held = Qt::NoButton;
        // The view now sees the buttons in held, so the test can press and release without real
        // input.
        Platform::set_mouse_buttons_override([&held] { return held; });
        QCursor::setPos(view->viewport()->mapToGlobal(QPoint(100, 100)));
        // After bind() the view acts on timer events that reach the dialog. Sending one by hand
        // makes it look at the pointer at a chosen moment.
        auto tick = [&dialog] {
            QTimerEvent event(1);
            QCoreApplication::sendEvent(&dialog, &event);
        };
        tick();
        QCOMPARE(view->moves, 1);
        held = Qt::LeftButton;
        tick();
        QCOMPARE(view->presses, 1);
        // A button that stays down gives no second press; only a change between two ticks counts.
        tick();
        QCOMPARE(view->presses, 1);
        held = Qt::NoButton;
        tick();
        QCOMPARE(view->releases, 1);

        // Over the dialog itself the view is left alone.
        QCursor::setPos(dialog.mapToGlobal(QPoint(10, 10)));
        const int moves = view->moves;
        tick();
        QCOMPARE(view->moves, moves);
        // The function set above refers to the local held, so it is taken away before held goes
        // out of scope.
        Platform::set_mouse_buttons_override(nullptr);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestPictureView)
#include "tst_pictureview.moc"
