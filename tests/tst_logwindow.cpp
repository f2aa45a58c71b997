/*
 * Checks how logged lines travel from the calling thread through the queue into the window's text
 * view, and when a warning brings the window up and makes its text blink. Lines reach an existing
 * window as the event loop turns, so the tests log first and then poll the view with QTRY macros.
 * The warning mark and the remembered geometry outlive a single window, which makes the order of
 * the tests matter; Qt Test runs them as declared. The blinker's own tests send it timer events by
 * hand and so need no waiting.
 */
#include <thread>
#include <vector>

#include <QLabel>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimerEvent>
#include <QToolButton>
#include <QtTest>

#include "widgets/blinker.h"
#include "foundation/logqueue.h"
#include "widgets/logwindow.h"
#include "tests/fixtures/resetglobals.h"

namespace {

QTextEdit* view_of(LogWindow& window)
{
    return window.findChild<QTextEdit*>("txt");
}

// Splitting an empty string gives a list of one empty string, which would count as a shown line;
// an empty view has to give a count of 0.
QStringList shown_lines(LogWindow& window)
{
    const QString text = view_of(window)->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// The message part of a log line: what follows the stamp and four blanks.
QString message_of(const QString& line)
{
    // The stamp, as in 12:34:56.7, is 10 characters long, and the four blanks make 14.
    return line.mid(14);
}

// Delivers one timer event synchronously, without waiting for the interval. The blinker must be
// running, since a stopped QTimer has no valid timer id to put in the event.
void tick(U::Blinker& blinker)
{
    QTimerEvent event(blinker.timerId());
    QCoreApplication::sendEvent(&blinker, &event);
}

} // namespace

class TestLogWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function, not once for the class.
    void init() { reset_globals(); }

    // Runs first: the remembered geometry is class-wide.
    void first_show_keeps_the_form_size()
    {
        LogWindow window;
        QCOMPARE(window.windowTitle(), QString("Logs"));
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(!(window.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(window.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!window.isVisible());
        window.show();
        QCOMPARE(window.size(), QSize(600, 240));
        auto clear = window.findChild<QToolButton*>("btn_clear");
        QVERIFY(clear);
        QCOMPARE(clear->toolTip(), QString("Clear log window"));
        QVERIFY(!clear->icon().isNull());
    }

    void icons_exist_and_differ()
    {
        // A resource that is missing or cannot be decoded loads as a null image.
        const QImage error(":/icons/error.png");
        const QImage bin(":/icons/delete.png");
        QVERIFY(!error.isNull());
        QVERIFY(!bin.isNull());
        QVERIFY(error != bin);
    }

    void lines_logged_before_the_window_exists_are_shown()
    {
        LogWindow::info("early");
        LogQueue::warn("early warning");
        LogWindow window;
        // Compared at once, without QTRY: no event loop turns between, so the constructor itself
        // has to take over the lines already queued.
        QCOMPARE(shown_lines(window).size(), 2);
        QCOMPARE(message_of(shown_lines(window)[0]), QString("early"));
        QCOMPARE(message_of(shown_lines(window)[1]), QString("early warning"));
    }

    void line_is_stamp_four_blanks_message()
    {
        LogWindow window;
        LogWindow::info("hello");
        QTRY_COMPARE(shown_lines(window).size(), 1);
        const QRegularExpression form("^\\d\\d:\\d\\d:\\d\\d\\.\\d    hello$");
        QVERIFY2(form.match(shown_lines(window)[0]).hasMatch(), qPrintable(shown_lines(window)[0]));
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d$").match(LogQueue::stamp()).hasMatch());
    }

    void markup_is_shown_literally()
    {
        LogWindow window;
        LogWindow::warn("<b>x</b> &amp; <img src=\"a.png\">");
        QTRY_COMPARE(shown_lines(window).size(), 1);
        QCOMPARE(message_of(shown_lines(window)[0]), QString("<b>x</b> &amp; <img src=\"a.png\">"));
        // toHtml() writes a literal angle bracket as an entity, so a raw bold tag must not turn up
        // in it.
        QVERIFY(!view_of(window)->document()->toHtml().contains("<b>x</b>"));
    }

    void lines_from_several_threads_arrive_once_in_order()
    {
        LogWindow window;
        const int threads = 4;
        const int per_thread = 200;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t] {
                for (int i = 0; i < per_thread; ++i) {
                    // One line in three is a warning, so the order is also checked across the two
                    // kinds of call within a thread.
                    if (i % 3 == 0)
                        LogWindow::warn(QString("t%1 %2").arg(t).arg(i));
                    else
                        LogWindow::info(QString("t%1 %2").arg(t).arg(i));
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        QTRY_COMPARE(shown_lines(window).size(), threads * per_thread);
        // next[t] is the number expected next from thread t. Lines of different threads may
        // interleave in any way; only the order within a thread is fixed. The message "t2 17" must
        // arrive when next[2] is 17.
        QVector<int> next(threads, 0);
        for (const QString& line : shown_lines(window)) {
            const QStringList parts = message_of(line).split(' ');
            const int t = parts[0].mid(1).toInt();
            QCOMPARE(parts[1].toInt(), next[t]);
            ++next[t];
        }
        for (int t = 0; t < threads; ++t)
            QCOMPARE(next[t], per_thread);
    }

    // More lines than the view takes at one turn of the event loop, and more
    // coming meanwhile: every one arrives, once and in order.
    void a_flood_of_lines_arrives_once_in_order()
    {
        LogWindow window;
        const int flood = 4500;
        for (int i = 0; i < flood; ++i)
            LogWindow::warn(QString("line %1").arg(i));
        // Waits only for the first lines to show, so that the last one can be logged while part of
        // the flood is still queued. Numbers 0 to 4500 make 4501 lines.
        QTRY_VERIFY(!shown_lines(window).isEmpty());
        LogWindow::info(QString("line %1").arg(flood));
        QTRY_COMPARE(shown_lines(window).size(), flood + 1);
        const QStringList lines = shown_lines(window);
        for (int i = 0; i <= flood; ++i)
            QCOMPARE(message_of(lines[i]), QString("line %1").arg(i));
    }

    void clear_keeps_pending_lines()
    {
        LogWindow window;
        LogWindow::info("shown");
        QTRY_COMPARE(shown_lines(window).size(), 1);
        LogWindow::info("pending");
        // mouseClick() sends its events directly, so the event loop does not turn between the
        // second log call and the click. Clearing may empty only what the view already shows.
        QTest::mouseClick(window.findChild<QToolButton*>("btn_clear"), Qt::LeftButton);
        QTRY_COMPARE(shown_lines(window).size(), 1);
        QCOMPARE(message_of(shown_lines(window)[0]), QString("pending"));
    }

    void show_if_necessary_needs_a_warning()
    {
        LogWindow window;
        LogWindow::info("only information");
        window.show_if_necessary();
        QVERIFY(!window.isVisible());

        LogWindow::warn("a warning");
        window.show_if_necessary();
        QVERIFY(window.isVisible());
        QVERIFY(!LogQueue::take_warning());
        // The first blink tick, 200 ms later, turns the text red; the run
        // ends with the text normal again.
        QTRY_COMPARE_WITH_TIMEOUT(view_of(window)->styleSheet(), QString("color:red;"), 1000);
        QTRY_COMPARE_WITH_TIMEOUT(view_of(window)->styleSheet(), QString(), 1000);

        // Showing the window used up the warning, so a second call with nothing new logged must
        // leave it hidden.
        window.hide();
        window.show_if_necessary();
        QVERIFY(!window.isVisible());
    }

    void hiding_clears_the_warning()
    {
        LogWindow window;
        window.show();
        LogWindow::warn("seen while visible");
        // A warning logged while the window was open counts as seen once it is hidden, and must
        // not bring the window back.
        window.hide();
        window.show_if_necessary();
        QVERIFY(!window.isVisible());
        QVERIFY(!LogQueue::take_warning());
    }

    void warning_while_visible_still_blinks()
    {
        LogWindow window;
        window.show();
        LogWindow::warn("seen while visible");
        window.show_if_necessary();
        QVERIFY(window.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(view_of(window)->styleSheet(), QString("color:red;"), 1000);
    }

    void geometry_is_remembered_on_hide()
    {
        {
            LogWindow window;
            window.show();
            window.move(130, 140);
            window.resize(420, 310);
            window.hide();
            // Changes made while hidden must not count: the next show() goes back to the 420 by
            // 310 at (130, 140) held at the moment of hiding.
            window.resize(500, 500);
            window.move(0, 0);
            window.show();
            QCOMPARE(window.size(), QSize(420, 310));
            QCOMPARE(window.pos(), QPoint(130, 140));
            window.hide();
        }
        // The first window is destroyed by now, so the geometry has to be kept outside the
        // instance.
        LogWindow another;
        another.show();
        QCOMPARE(another.size(), QSize(420, 310));
        QCOMPARE(another.pos(), QPoint(130, 140));
    }

    void blinker_flashes_five_times_and_ends_normal()
    {
        QLabel label("text");
        // Ten ticks make five pairs of red and normal; at 200 ms each, a run on the real timer
        // would take two seconds.
        U::Blinker blinker(10, &label);
        blinker.start();
        QVERIFY(blinker.isActive());
        QCOMPARE(blinker.interval(), 200);
        QSignalSpy timeouts(&blinker, &QTimer::timeout);
        QStringList sheets;
        for (int i = 0; i < 10; ++i) {
            QVERIFY(blinker.isActive());
            tick(blinker);
            sheets << label.styleSheet();
        }
        QVERIFY(!blinker.isActive());
        QCOMPARE(sheets.count("color:red;"), 5);
        // Ticks 0, 2, 4, 6 and 8 turn the text red; with exactly five red sheets counted, the odd
        // ones between must be normal.
        for (int i = 0; i < 10; i += 2)
            QCOMPARE(sheets[i], QString("color:red;"));
        QCOMPARE(label.styleSheet(), QString());
        // The blinker handles its timer events itself, so timeout() is never emitted and nothing
        // can be driven by connecting to it.
        QCOMPARE(timeouts.count(), 0);
    }

    void blinker_restart_begins_a_full_run()
    {
        QLabel label("text");
        U::Blinker blinker(10, &label);
        blinker.start();
        // Seven ticks stop partway, with the text red and three to go. After the restart nine more
        // must leave it running and the tenth end it; a count carried over would stop it after
        // three.
        for (int i = 0; i < 7; ++i)
            tick(blinker);
        blinker.start();
        for (int i = 0; i < 9; ++i)
            tick(blinker);
        QVERIFY(blinker.isActive());
        tick(blinker);
        QVERIFY(!blinker.isActive());
        QCOMPARE(label.styleSheet(), QString());
    }
};

// Widgets need a QApplication, which the guiless and appless variants of this macro do not create.
QTEST_MAIN(TestLogWindow)
#include "tst_logwindow.moc"
