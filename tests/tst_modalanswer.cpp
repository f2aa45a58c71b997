/*
 * Tests that arm an answer first and then open a modal dialog, whose exec() blocks until something
 * closes it. The armed answer must therefore act from within the dialog's own event loop, and the
 * returned result shows which answer arrived. Where no answer should come, a 300 ms timer rejects
 * the dialog, so the test ends and an Accepted result would expose a leftover answer.
 */
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"

// The dialog answerer and the reset between tests that every GUI test
// relies on.
class TestModalAnswer : public QObject {
    Q_OBJECT

private slots:
    void presses_the_named_button_of_a_message_box_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("yes") << int(QMessageBox::Yes);
        QTest::newRow("no") << int(QMessageBox::No);
    }

    void presses_the_named_button_of_a_message_box()
    {
        QFETCH(int, button);
        // Must come before question(), which does not return until a button is chosen.
        ModalAnswer::press_next(QMessageBox::StandardButton(button));
        const int answer = QMessageBox::question(nullptr, "Title", "Go on?", QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(answer, button);
        QCOMPARE(ModalAnswer::last_text(), QString("Go on?"));
    }

    void accepts_and_rejects_dialogs()
    {
        QDialog dialog;
        ModalAnswer::accept_next();
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        ModalAnswer::reject_next();
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void answers_a_dialog_opened_from_inside_another()
    {
        QDialog outer;
        QDialog inner(&outer);
        // Runs while outer.exec() is still blocking. The inner answer is armed here, just before
        // inner.exec(), and outer is accepted only once that nested loop has returned.
        ModalAnswer::next([&](QWidget*) {
            ModalAnswer::accept_next();
            inner.exec();
            outer.accept();
        });
        QCOMPARE(outer.exec(), int(QDialog::Accepted));
        QVERIFY(!inner.isVisible());
    }

    void a_dropped_answer_answers_nothing()
    {
        QDialog dialog;
        ModalAnswer::accept_next();
        ModalAnswer::drop_pending();
        // Only the test's own late answer closes the dialog.
        bool late = false;
        QTimer::singleShot(300, &dialog, [&] {
            late = true;
            dialog.reject();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // Stays false if anything closed the dialog before the timer fired.
        QVERIFY(late);
    }

    void the_reset_drops_waiting_answers_and_lets_go_of_held_keys()
    {
        QDialog dialog;
        QTest::keyPress(&dialog, Qt::Key_Control, Qt::ControlModifier);
        QTest::mousePress(&dialog, Qt::LeftButton, Qt::ShiftModifier);
        QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::ShiftModifier);
        // Shift alone is expected, though Control was pressed first and never released: the later
        // mouse events carried only Shift.
        QCOMPARE(QGuiApplication::queryKeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));
        ModalAnswer::accept_next();
        reset_globals();
        QCOMPARE(QGuiApplication::queryKeyboardModifiers(), Qt::KeyboardModifiers(Qt::NoModifier));
        QCOMPARE(QGuiApplication::keyboardModifiers(), Qt::KeyboardModifiers(Qt::NoModifier));
        QTimer::singleShot(300, &dialog, &QDialog::reject);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestModalAnswer)
#include "tst_modalanswer.moc"
