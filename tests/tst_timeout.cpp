/*
 * Checks the deadline class, which counts in whole seconds, and the global deadline and progress
 * numbers that long operations poll. The deadline and the numbers are global, so the polling test
 * puts the deadline in a known state first and turns it off again at the end.
 */
#include <ctime>
#include <thread>

#include <QtTest>

#include "foundation/timeout.h"

class TestTimeout : public QObject {
    Q_OBJECT

private slots:
    void fresh_deadline_is_off()
    {
        U::Timeout t;
        QVERIFY(!t.realized());
        QVERIFY(!t.forced());
    }

    void start_zero_expires_on_the_next_second()
    {
        U::Timeout t;
        // Start right after a second boundary so the check below stays inside
        // it; should a loaded machine stall the thread into the next second,
        // nothing can be told and it starts again.
        std::time_t started = 0;
        bool within_the_second = false;
        bool realized_at_once = false;
        // An attempt counts only if the clock shows the same second before start and after
        // realized. Ten failures in a row fail the test instead of looping forever.
        for (int attempt = 0; attempt < 10 && !within_the_second; ++attempt) {
            const std::time_t now = std::time(nullptr);
            while (std::time(nullptr) == now)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            started = std::time(nullptr);
            t.start(0);
            realized_at_once = t.realized();
            within_the_second = std::time(nullptr) == started;
        }
        QVERIFY(within_the_second);
        QVERIFY(!realized_at_once);
        while (std::time(nullptr) == started)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY(t.realized());
        // Running out by the clock is not the same as being forced: realized turns true, forced
        // stays false.
        QVERIFY(!t.forced());
    }

    void force_then_start_clears()
    {
        U::Timeout t;
        t.force();
        QVERIFY(t.realized());
        QVERIFY(t.forced());
        // A new start also withdraws an earlier force, so one deadline object can be used again.
        t.start(60);
        QVERIFY(!t.realized());
        QVERIFY(!t.forced());
    }

    void poll_publishes_steps_and_obeys_the_global_deadline()
    {
        sentineltimer.disable();
        // Each poll stores its step in slot 0, so the last value left is 999.
        for (int i = 0; i < 1000; ++i)
            QVERIFY(!operation_timed_out(i));
        QCOMPARE(operation_info[0].load(), 999);
        QVERIFY(!operation_timed_out(0));
        QCOMPARE(operation_info[0].load(), 0);
        sentineltimer.force();
        // Only the deadline decides the answer; the step number has no part in it.
        QVERIFY(operation_timed_out(5));
        sentineltimer.disable();
        set_operation_info(1, -1);
        QCOMPARE(operation_info[1].load(), -1);
    }
};

QTEST_GUILESS_MAIN(TestTimeout)
#include "tst_timeout.moc"
