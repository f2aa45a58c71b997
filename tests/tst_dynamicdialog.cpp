/*
 * Tests a dialog that is filled row by row through its add_ calls and then run by execute(), which
 * hands back one value per row, or an empty list on Cancel. The prompt is answered from a
 * callback, so a test has to queue its answer before it calls execute(). The callback copies what
 * the prompt shows into a Shown and presses a button. The checks run afterwards, once execute()
 * has returned.
 */
#include <functional>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "dialogs/dynamicdialog.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// What the prompt showed when it was answered.
struct Shown {
    // Stays false if no prompt came up, which keeps an empty result from passing when nothing was
    // shown.
    bool seen = false;
    QStringList labels;
    QStringList combo_entries;
    // A combo box without a selection reports -1, so -2 marks that no combo box was found.
    int combo_index = -2;
    QString title;
    Qt::WindowFlags flags;
};

// Answers the next prompt: notes what it shows, lets edit change its
// widgets, then presses the button of that text.
void answer(Shown& shown, const QString& button, std::function<void(QWidget*)> edit = {})
{
    // The callback runs after answer() has returned. It therefore copies button and edit, but
    // holds shown by reference, so the caller's Shown must outlive the prompt.
    ModalAnswer::next([&shown, button, edit](QWidget* modal) {
        shown.seen = true;
        shown.title = modal->windowTitle();
        shown.flags = modal->windowFlags();
        for (QLabel* label : modal->findChildren<QLabel*>())
            shown.labels.append(label->text());
        // Records a single combo box, which is enough because no test adds more than one list row.
        if (auto* combo = modal->findChild<QComboBox*>()) {
            for (int i = 0; i < combo->count(); ++i)
                shown.combo_entries.append(combo->itemText(i));
            shown.combo_index = combo->currentIndex();
        }
        // The default edit is empty, and calling an empty std::function throws.
        if (edit)
            edit(modal);
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            // The text must match exactly; if no button has it, this callback leaves the prompt
            // open.
            if (b->text() == button) {
                b->click();
                return;
            }
        }
    });
}

} // namespace

class TestDynamicDialog : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls init() before each test function and each data row, so no global state
        // carries over.
        reset_globals();
    }

    void returns_the_rows_values_in_row_order()
    {
        DynamicDialog dialog(nullptr, "Some Title");
        dialog.add_int("Count", 7, 0, 10, 1);
        dialog.add_text("Words", "two words");
        dialog.add_list("Choice", "a,b,c", "b");
        dialog.add_double("Angle", 1.5, -10, 10, 1, 2);
        Shown shown;
        answer(shown, "OK");
        const QList<QVariant> values = dialog.execute();
        QVERIFY(shown.seen);
        QCOMPARE(shown.title, QString("Some Title"));
        QVERIFY(shown.labels.contains("Count") && shown.labels.contains("Angle"));
        QCOMPARE(values.size(), 4);
        QCOMPARE(values[0].toInt(), 7);
        QCOMPARE(values[1].toString(), QString("two words"));
        QCOMPARE(values[2].toString(), QString("b"));
        QCOMPARE(values[3].toDouble(), 1.5);
        // A title bar with its menu and close button, nothing else.
        QVERIFY(!(shown.flags & Qt::WindowContextHelpButtonHint));
        QVERIFY(!(shown.flags & Qt::WindowMinMaxButtonsHint));
        QVERIFY(shown.flags & Qt::WindowCloseButtonHint);
    }

    // The row holds a valid 7, so an empty list can only stem from the button.
    void cancel_gives_an_empty_list()
    {
        DynamicDialog dialog(nullptr, "T");
        dialog.add_int("Count", 7, 0, 10, 1);
        Shown shown;
        answer(shown, "Cancel");
        QVERIFY(dialog.execute().isEmpty());
        QVERIFY(shown.seen);
    }

    // Even with OK the list is empty, so the result alone does not tell this case from Cancel.
    void a_dialog_without_rows_gives_an_empty_list()
    {
        DynamicDialog dialog(nullptr, "T");
        Shown shown;
        answer(shown, "OK");
        QVERIFY(dialog.execute().isEmpty());
        QVERIFY(shown.seen);
    }

    // Qt Test pairs this with the test of the same name without _data; QFETCH there must use the
    // same column names and types.
    void numbers_are_clamped_and_rounded_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("expected");
        QTest::newRow("above") << 1000.0 << -360.0 << 360.0 << 2 << 360.0;
        QTest::newRow("below") << -1000.0 << -360.0 << 360.0 << 2 << -360.0;
        QTest::newRow("rounded") << 12.345678 << -360.0 << 360.0 << 2 << 12.35;
        QTest::newRow("no decimals") << 2.6 << 0.0 << 10.0 << 0 << 3.0;
        QTest::newRow("inside") << -12.5 << -360.0 << 360.0 << 2 << -12.5;
    }

    void numbers_are_clamped_and_rounded()
    {
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, decimals);
        QFETCH(double, expected);
        DynamicDialog dialog(nullptr, "T");
        dialog.add_double("Real", value, minimum, maximum, 1, decimals);
        // int() cuts towards zero before the row sees the number: 2.6 goes in as 2 while the
        // double row rounds it to 3, and -12.5 goes in as -12.
        dialog.add_int("Integer", int(value), int(minimum), int(maximum), 1);
        Shown shown;
        answer(shown, "OK");
        const QList<QVariant> values = dialog.execute();
        QCOMPARE(values.size(), 2);
        QCOMPARE(values[0].toDouble(), expected);
        QCOMPARE(values[1].toInt(), qBound(int(minimum), int(value), int(maximum)));
    }

    void list_entries_split_at_semicolons_and_commas_data()
    {
        QTest::addColumn<QString>("choices");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("index");
        QTest::newRow("mixed separators") << "a;b,c" << "c" << QStringList{"a", "b", "c"} << 2;
        // Empty entries are kept, which puts "b" at index 2 rather than 1.
        QTest::newRow("empty entry") << "a,,b" << "b" << QStringList{"a", "", "b"} << 2;
        // Matching is case-sensitive, and a current value that is not found leaves nothing
        // selected instead of falling back to the first entry.
        QTest::newRow("no match") << "dark,light" << "Dark" << QStringList{"dark", "light"} << -1;
        QTest::newRow("empty current matches empty entry") << "x,,y" << "" << QStringList{"x", "", "y"} << 1;
    }

    void list_entries_split_at_semicolons_and_commas()
    {
        QFETCH(QString, choices);
        QFETCH(QString, current);
        QFETCH(QStringList, entries);
        QFETCH(int, index);
        DynamicDialog dialog(nullptr, "T");
        dialog.add_list("List", choices, current);
        Shown shown;
        answer(shown, "OK");
        const QList<QVariant> values = dialog.execute();
        QCOMPARE(shown.combo_entries, entries);
        QCOMPARE(shown.combo_index, index);
        QCOMPARE(values.size(), 1);
        // An index of -1 must not reach entries[]; with nothing selected the row yields an empty
        // string.
        QCOMPARE(values[0].toString(), index < 0 ? QString() : entries[index]);
    }

    void the_dialog_is_made_wider_than_its_contents()
    {
        DynamicDialog dialog(nullptr, "T");
        dialog.add_text("Log Message", "message");
        int width = 0;
        int hint = 0;
        // The sizes are read while the dialog is up, and accept() then closes it so that execute()
        // can return. Capturing by reference works because width and hint live until the end of
        // the test.
        ModalAnswer::next([&](QWidget* modal) {
            width = modal->width();
            hint = modal->sizeHint().width();
            qobject_cast<QDialog*>(modal)->accept();
        });
        dialog.execute();
        // Fails if the callback never ran, since hint would still be 0.
        QVERIFY(hint > 0);
        // Comparing with the size hint taken at the same moment keeps the check independent of
        // fonts and style.
        QCOMPARE(width, hint + 40);
    }
};

QTEST_MAIN(TestDynamicDialog)
#include "tst_dynamicdialog.moc"
