/*
 * Checks a number field with a unit menu against a unit list given as text. make() builds a field
 * from such a list and a stored text, fix_limits() then sets the range of the loaded unit, and the
 * tests read text, range, menu and change signals from its spin box. entry() finds the menu entry
 * to trigger. Loading has to come before fix_limits(), because the range depends on the unit that
 * was loaded, and signal spies are set up after both so that loading is not counted.
 */
#include <memory>

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/table.h"
#include "foundation/options.h"

#include "widgets/widgetvalue.h"
#include "options/richspin.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// Entries are parted by semicolons, and an entry is label, unit, minimum and maximum parted by
// commas. The last one has a label alone: it opens a dialog instead of switching the unit.
const char* const FIXED_WIDTH = "Pixels,px,8,99999;Percentage of image width,%,1,1000;"
                                "Image width +/- value,px+,-99999,99999;Select value ...";
// The pixel range starts at 0 here, unlike the 8 above, so a change of the minimum to 8 after a
// pick can be seen.
const char* const TRIM_MAX_X = "Pixels,px,0,99999;Percentage of image width,%,0,100;"
                               "Image width +/- value,px+,-99999,99999;Select value ...";
const char* const STEP = "Pixels,px,1,9999;Percentage of image width,%,1,100";

} // namespace

class TestRichSpin : public QObject {
    Q_OBJECT

private slots:
    void init();

    void loads_and_fixes_the_range_of_its_unit_data();
    void loads_and_fixes_the_range_of_its_unit();
    void menu_lists_the_units_of_the_field();
    void malformed_entries_are_left_out();
    void one_entry_gives_no_menu();
    void unit_switch_notifies_exactly_data();
    void unit_switch_notifies_exactly();
    void set_text_keeps_the_range_data();
    void set_text_keeps_the_range();
    void cancelled_pick_changes_nothing();
    void picked_value_is_taken_in_pixels_data();
    void picked_value_is_taken_in_pixels();
    void size_is_limited();

private:
    // A unit spin box as the options pages make it, prepared and loaded
    // with a stored dimension text as the binding does.
    RichSpin* make(const QString& unit_list, const QString& stored);
    QAction* entry(const QString& unit) const;

    std::unique_ptr<RichSpin> rich;
};

void TestRichSpin::init()
{
    reset_globals();
}

RichSpin* TestRichSpin::make(const QString& unit_list, const QString& stored)
{
    // The former field is destroyed here, so pointers to its spin box or menu must not be used
    // after a second call.
    rich = std::make_unique<RichSpin>();
    rich->setStatusTip(unit_list);
    rich->setStyleSheet("background-color:gray;");
    set_widget_value(rich->spin(), stored);
    return rich.get();
}

QAction* TestRichSpin::entry(const QString& unit) const
{
    // Needs a field with a menu: a list of one entry gives none, and the pointer would be null
    // here.
    QMenu* menu = rich->findChild<QPushButton*>("btn")->menu();
    for (QAction* action : menu->actions()) {
        const QStringList fields = action->data().toString().split(',');
        // The unit has to match in full, so px does not find px+. An empty unit asks for the entry
        // whose data has a single field, which is the one that opens the dialog.
        if ((fields.size() == 4 && fields[1] == unit) || (fields.size() == 1 && unit.isEmpty()))
            return action;
    }
    return nullptr;
}

void TestRichSpin::loads_and_fixes_the_range_of_its_unit_data()
{
    QTest::addColumn<QString>("unit_list");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");

    QTest::newRow("percent below its range") << FIXED_WIDTH << "0 %" << "1 %" << 1 << 1000;
    QTest::newRow("pixels") << FIXED_WIDTH << "250 px" << "250 px" << 8 << 99999;
    QTest::newRow("added pixels") << FIXED_WIDTH << "-20 px+" << "-20 px+" << -99999 << 99999;
    QTest::newRow("above the depth") << "Pixels,px,0,9999;Percentage of image width,%,0,49"
                                     << "60 %" << "49 %" << 0 << 49;
    // STEP has no px+ entry, so the value stays as stored and the range is the wide -99999..99999.
    QTest::newRow("unit not offered") << STEP << "10 px+" << "10 px+" << -99999 << 99999;
    // A number with no unit counts as pixels: 50 becomes 50 px with the px range of 1..9999.
    QTest::newRow("no unit") << STEP << "50" << "50 px" << 1 << 9999;
}

void TestRichSpin::loads_and_fixes_the_range_of_its_unit()
{
    QFETCH(QString, unit_list);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(int, minimum);
    QFETCH(int, maximum);

    RichSpin* field = make(unit_list, stored);
    field->fix_limits();
    QSpinBox* spin = field->spin();
    QCOMPARE(spin->text(), shown);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(widget_value(spin).toString(), shown);
}

void TestRichSpin::menu_lists_the_units_of_the_field()
{
    make(FIXED_WIDTH, "100 %");
    QPushButton* button = rich->findChild<QPushButton*>("btn");
    QVERIFY(button->menu());
    QStringList labels;
    for (const QAction* action : button->menu()->actions())
        labels << action->text();
    QCOMPARE(labels, QStringList({"Pixels", "Percentage of image width", "Image width +/- value",
                                  "Select value ..."}));
    // The spin box carries the unit list, so the binding stores text.
    QCOMPARE(rich->spin()->statusTip(), QString(FIXED_WIDTH));
    QVERIFY(rich->styleSheet().isEmpty());
}

void TestRichSpin::malformed_entries_are_left_out()
{
    // The second entry has three fields and the third has five, so both go and two entries remain,
    // still enough for a menu. The maximum of 100 then shows that % took its range from the whole
    // entry.
    make("Pixels,px,8,99999;Broken,%,1;Too,many,fields,1,2;Percentage,%,1,100", "20 %");
    QMenu* menu = rich->findChild<QPushButton*>("btn")->menu();
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[1]->text(), QString("Percentage"));
    rich->fix_limits();
    QCOMPARE(rich->spin()->maximum(), 100);
}

void TestRichSpin::one_entry_gives_no_menu()
{
    make("Pixels,px,5,50", "500 px");
    QVERIFY(!rich->findChild<QPushButton*>("btn")->menu());
    rich->fix_limits();
    // With no menu fix_limits() leaves the range alone: 500 stays although the single entry says
    // 5..50.
    QCOMPARE(rich->spin()->minimum(), -99999);
    QCOMPARE(rich->spin()->value(), 500);
}

void TestRichSpin::unit_switch_notifies_exactly_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("notifications");

    // Choosing the unit already in use still reports one change, 50 % to 50 %, except where the
    // number is the minimum of the range.
    QTest::newRow("same unit inside the range") << "50 %" << "%" << "50 %" << 1;
    QTest::newRow("same unit at the maximum") << "1000 %" << "%" << "1000 %" << 1;
    QTest::newRow("same unit at the minimum") << "1 %" << "%" << "1 %" << 0;
    // The number is kept, not converted: 300 lies in 1..1000, so 300 px becomes 300 %.
    QTest::newRow("pixels to percent") << "300 px" << "%" << "300 %" << 1;
    // The new range clamps the number, which is the one change reported.
    QTest::newRow("pixels clamped into percent") << "2000 px" << "%" << "1000 %" << 1;
    QTest::newRow("percent to added pixels") << "5 %" << "px+" << "5 px+" << 1;
}

void TestRichSpin::unit_switch_notifies_exactly()
{
    QFETCH(QString, stored);
    QFETCH(QString, unit);
    QFETCH(QString, shown);
    QFETCH(int, notifications);

    make(FIXED_WIDTH, stored);
    rich->fix_limits();
    QSignalSpy changes(rich->spin(), QOverload<int>::of(&QSpinBox::valueChanged));
    entry(unit)->trigger();
    QCOMPARE(rich->spin()->text(), shown);
    QCOMPARE(changes.size(), notifications);
}

void TestRichSpin::set_text_keeps_the_range_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("percent") << "100 %" << "100 %";
    QTest::newRow("zero percent") << "0 %" << "0 %";
    QTest::newRow("pixels") << "10 px" << "10 px";
    QTest::newRow("added pixels") << "10 px+" << "10 px+";
    // Unlike a loaded value, a text with no unit does not become pixels: the number is followed by
    // a blank and no unit.
    QTest::newRow("no unit") << "42" << "42 ";
    QTest::newRow("empty") << "" << "0 ";
}

void TestRichSpin::set_text_keeps_the_range()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    make(TRIM_MAX_X, "500 px");
    rich->fix_limits();
    rich->set_text(text);
    QCOMPARE(rich->spin()->text(), shown);
    // The range is still that of the loaded 500 px, whatever unit the new text has.
    QCOMPARE(rich->spin()->minimum(), 0);
    QCOMPARE(rich->spin()->maximum(), 99999);
}

void TestRichSpin::cancelled_pick_changes_nothing()
{
    make(TRIM_MAX_X, "70 %");
    rich->fix_limits();
    QSignalSpy changes(rich->spin(), QOverload<int>::of(&QSpinBox::valueChanged));
    bool asked = false;
    // The answer has to be in place before the trigger, which opens the dialog and returns after
    // it was closed; the flag shows that a dialog came up at all.
    ModalAnswer::next([&asked](QWidget* modal) {
        asked = true;
        qobject_cast<QDialog*>(modal)->reject();
    });
    entry("")->trigger();
    QVERIFY(asked);
    QCOMPARE(rich->spin()->text(), QString("70 %"));
    QCOMPARE(rich->spin()->minimum(), 0);
    QCOMPARE(rich->spin()->maximum(), 100);
    QCOMPARE(changes.size(), 0);
}

void TestRichSpin::picked_value_is_taken_in_pixels_data()
{
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("notifications");

    // A pick clamped to the minimum is set silently, like any value there.
    QTest::newRow("below the pixel minimum") << "btn_minwcrop" << "8 px" << 0;
    QTest::newRow("largest crop width") << "btn_maxwcrop" << "300 px" << 1;
    QTest::newRow("largest crop height") << "btn_maxhcrop" << "200 px" << 1;
}

void TestRichSpin::picked_value_is_taken_in_pixels()
{
    QFETCH(QString, figure);
    QFETCH(QString, shown);
    QFETCH(int, notifications);

    QTemporaryDir folder;
    options.set("workspace_folder", folder.path());
    Table table;
    table.setup();
    set_view_globals(&table);
    // The crops are 5 and 300 wide, and the smaller one lies under the pixel minimum of 8, so
    // picking it gives 8 px.
    table.new_row(folder.filePath("a.png"), table.get_id(), "0;0;5;7");
    table.new_row(folder.filePath("b.png"), table.get_id(), "10;10;300;200");
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.select_rows({0, 1});

    make(TRIM_MAX_X, "70 %");
    rich->fix_limits();
    QSignalSpy changes(rich->spin(), QOverload<int>::of(&QSpinBox::valueChanged));
    ModalAnswer::next([figure](QWidget* modal) {
        modal->findChild<QToolButton*>(figure)->click();
    });
    entry("")->trigger();
    // Cleared before the first comparison: a failed one returns at once, and the globals would
    // keep pointing at the local table.
    clear_view_globals();
    QCOMPARE(rich->spin()->text(), shown);
    // The pick narrows even this field's own pixel range, which starts at 0.
    QCOMPARE(rich->spin()->minimum(), 8);
    QCOMPARE(rich->spin()->maximum(), 99999);
    QCOMPARE(changes.size(), notifications);
}

void TestRichSpin::size_is_limited()
{
    make(FIXED_WIDTH, "100 %");
    const int widest = QFontMetrics(rich->spin()->font()).horizontalAdvance("-33333 px+") + 48;
    QCOMPARE(rich->maximumWidth(), widest);
    QCOMPARE(rich->minimumHeight(), 24);
    QCOMPARE(rich->maximumHeight(), 24);
}

QTEST_MAIN(TestRichSpin)
#include "tst_richspin.moc"
