/*
 * Tests the link between dialog widgets and stored options. Binding a key connects the widget's
 * change signal to a slot of the dialog and loads the stored value into the widget; commit later
 * reads the widgets back into the store. Between the two the store stays as it was, whatever the
 * user changes. The helpers that pick a signal, set a value and read it differ by widget class, so
 * one factory makes a sample of each kind and table rows cover the conversions.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include "widgets/connector.h"
#include "foundation/options.h"
#include "widgets/widgetvalue.h"

namespace {

// Counts how often a bound widget reports a change. It needs Q_OBJECT and a declared slot, because
// the connector is given the slot by name, as a string.
class Dialog : public QWidget {
    Q_OBJECT

public:
    int calls = 0;

public slots:
    void set_states() { ++calls; }
};

// One widget of a kind, made on the dialog. "unit" is a spin box marked as a
// dimension field by its status tip; "group" a button group of ids 0 to 2.
QObject* make(const QString& kind, Dialog* dialog)
{
    if (kind == "spin" || kind == "unit") {
        auto spin = new QSpinBox(dialog);
        spin->setRange(-1000, 1000);
        spin->setValue(-7);
        if (kind == "unit") {
            // This tip makes the stored value a text with its unit, such as "5 px", instead of a
            // bare number.
            spin->setStatusTip("px,%");
            spin->setSuffix(" px");
        }
        return spin;
    }
    if (kind == "real") {
        auto real = new QDoubleSpinBox(dialog);
        real->setDecimals(3);
        real->setValue(9.0);
        return real;
    }
    if (kind == "slider") {
        auto slider = new QSlider(dialog);
        slider->setRange(0, 255);
        slider->setValue(9);
        return slider;
    }
    if (kind == "combo" || kind == "list") {
        const QStringList items{"zero", "one", "two"};
        if (kind == "list") {
            auto list = new QListWidget(dialog);
            list->addItems(items);
            return list;
        }
        auto combo = new QComboBox(dialog);
        combo->addItems(items);
        combo->setCurrentIndex(1);
        return combo;
    }
    if (kind == "check") {
        auto check = new QCheckBox(dialog);
        check->setChecked(true);
        return check;
    }
    if (kind == "colour")
        return new QPushButton(dialog);
    if (kind == "radio")
        return new QRadioButton(dialog);
    if (kind == "tool")
        return new QToolButton(dialog);
    if (kind == "line")
        return new QLineEdit("form text", dialog);
    if (kind == "group") {
        auto group = new QButtonGroup(dialog);
        // The ids are given explicitly, since QButtonGroup would otherwise hand out negative ones
        // starting at -2.
        for (int id = 0; id < 3; ++id)
            group->addButton(new QRadioButton(dialog), id);
        return group;
    }
    // Any other kind, such as "object", gives a plain QObject, which has neither a value nor a
    // change signal.
    return new QObject(dialog);
}

} // namespace

class TestConnector : public QObject {
    Q_OBJECT

private slots:
    void commit_after_bind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("committed");
        QTest::newRow("spin text") << "spin" << QVariant("42") << QVariant(42);
        // Without the status tip the text is read as a plain number, which "10 px" is not, so the
        // result is 0.
        QTest::newRow("spin dimension text reads 0") << "spin" << QVariant("10 px") << QVariant(0);
        QTest::newRow("spin absent") << "spin" << QVariant() << QVariant(0);
        // QVariant's own toInt would round -2.9 to -3, so the expected -2 demands a cut instead.
        QTest::newRow("spin real cut toward zero") << "spin" << QVariant(-2.9) << QVariant(-2);
        QTest::newRow("unit percent") << "unit" << QVariant("100 %") << QVariant("100 %");
        // A number without a unit leaves the suffix the spin box already had, here " px" from the
        // factory.
        QTest::newRow("unit bare keeps suffix") << "unit" << QVariant(5) << QVariant("5 px");
        QTest::newRow("unit px+") << "unit" << QVariant("-20 px+") << QVariant("-20 px+");
        QTest::newRow("real text") << "real" << QVariant("0.15") << QVariant(0.15);
        QTest::newRow("real absent") << "real" << QVariant() << QVariant(0.0);
        QTest::newRow("slider") << "slider" << QVariant("30") << QVariant(30);
        QTest::newRow("combo") << "combo" << QVariant("2") << QVariant(2);
        QTest::newRow("combo absent") << "combo" << QVariant() << QVariant(0);
        QTest::newRow("list") << "list" << QVariant(1) << QVariant(1);
        QTest::newRow("check 1") << "check" << QVariant("1") << QVariant(1);
        // Any count other than 0 loads as checked, and commit writes back a plain 1, so the 3 is
        // not kept.
        QTest::newRow("check 3") << "check" << QVariant(3) << QVariant(1);
        QTest::newRow("check absent") << "check" << QVariant() << QVariant(0);
        // Colours are committed in lower case whatever case they were stored in.
        QTest::newRow("colour") << "colour" << QVariant("#FFffFF") << QVariant("#ffffff");
        QTest::newRow("colour odd") << "colour" << QVariant("#12Ab9c") << QVariant("#12ab9c");
        QTest::newRow("colour absent") << "colour" << QVariant() << QVariant("#000000");
        QTest::newRow("radio") << "radio" << QVariant("1") << QVariant(1);
        QTest::newRow("line") << "line" << QVariant("a, b") << QVariant("a, b");
        QTest::newRow("line absent") << "line" << QVariant() << QVariant("");
        QTest::newRow("group") << "group" << QVariant("2") << QVariant(2);
        QTest::newRow("group absent") << "group" << QVariant() << QVariant(0);
        // No button has id 7, so none is checked, and commit stores the group's -1 for "no
        // button".
        QTest::newRow("group unknown id") << "group" << QVariant(7) << QVariant(-1);
    }

    void commit_after_bind()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, committed);
        Dialog dialog;
        QObject* widget = make(kind, &dialog);
        U::Options store;
        // An invalid QVariant in the row stands for a key that is absent from the store.
        if (stored.isValid())
            store.set("key", stored);
        // The leading 1 is what Qt's SLOT macro puts before a slot name; a string without it would
        // not connect.
        U::Connector connector(&dialog, "1set_states()", &store);
        connector.bind("key", widget);
        connector.commit();
        const QVariant value = store.val("key");
        QCOMPARE(value, committed);
        // QVariant equality can convert between types, so "42" may equal 42. Comparing the types
        // as well makes sure a number was stored as a number.
        QCOMPARE(value.type(), committed.type());
    }

    void spin_without_status_tip_clamps_to_its_range()
    {
        Dialog dialog;
        auto spin = new QSpinBox(&dialog);
        spin->setRange(5, 10);
        U::Options store;
        U::Connector connector(&dialog, "1set_states()", &store);
        connector.bind("k", spin);
        // The absent key loads as 0, which the range 5 to 10 raises to 5.
        QCOMPARE(spin->value(), 5);
    }

    void unit_spin_shows_number_and_suffix()
    {
        Dialog dialog;
        auto spin = qobject_cast<QSpinBox*>(make("unit", &dialog));
        U::Options store;
        store.set("k", "100 %");
        // The connector is a temporary and is gone after this statement; the value was loaded
        // during bind, so the checks below still hold.
        U::Connector(&dialog, "1set_states()", &store).bind("k", spin);
        QCOMPARE(spin->value(), 100);
        QCOMPARE(spin->suffix(), QString(" %"));
    }

    void colour_button_shows_swatch_and_tip()
    {
        Dialog dialog;
        auto button = new QPushButton(&dialog);
        set_widget_value(button, QVariant());
        // The tip shows the colour name, six blanks and the three channels in decimal, so #ff8000
        // reads 255 128 0.
        QCOMPARE(button->toolTip(), QString("#000000      0 0 0"));
        set_widget_value(button, "#FF8000");
        QCOMPARE(button->toolTip(), QString("#ff8000      255 128 0"));
        QCOMPARE(button->iconSize(), QSize(16, 16));
        const QImage swatch = color_swatch_icon(QColor("#FF8000")).pixmap(QSize(16, 16)).toImage();
        QCOMPARE(swatch.size(), QSize(16, 16));
        // The swatch has a black frame one pixel wide: 0 and 15 belong to it, 1 and 14 already
        // show the colour.
        QCOMPARE(QColor(swatch.pixel(0, 0)), QColor(Qt::black));
        QCOMPARE(QColor(swatch.pixel(15, 15)), QColor(Qt::black));
        QCOMPARE(QColor(swatch.pixel(1, 1)), QColor("#ff8000"));
        QCOMPARE(QColor(swatch.pixel(14, 14)), QColor("#ff8000"));
        // A button that was never given a colour reads as black, not as an invalid value.
        QCOMPARE(widget_value(new QPushButton(&dialog)), QVariant("#000000"));
    }

    void font_combo_stores_the_family()
    {
        Dialog dialog;
        auto fonts = new QFontComboBox(&dialog);
        // A family other than the first that names itself, not an alias.
        QString family;
        // Stops before index 0, because the combo may show its first entry anyway and a bind that
        // did nothing would then go unnoticed. QFontInfo gives the family really used, so an alias
        // is passed over.
        for (int i = fonts->count() - 1; i > 0 && family.isEmpty(); --i) {
            if (QFontInfo(QFont(fonts->itemText(i))).family() == fonts->itemText(i))
                family = fonts->itemText(i);
        }
        if (family.isEmpty())
            QSKIP("needs two font families");
        U::Options store;
        store.set("caption_fontname", family);
        U::Connector connector(&dialog, "1set_states()", &store);
        connector.bind("caption_fontname", fonts);
        QCOMPARE(fonts->currentFont().family(), family);
        // Overwriting the stored name shows that commit writes it back from the widget.
        store.set("caption_fontname", "x");
        connector.commit();
        QCOMPARE(store.val("caption_fontname"), QVariant(family));
    }

    void loading_runs_the_slot_for_value_signals_only()
    {
        Dialog dialog;
        U::Options store;
        store.set("spin", 3);
        store.set("check", 0);
        store.set("colour", "#123456");
        U::Connector connector(&dialog, "1set_states()", &store);
        connector.bind("spin", make("spin", &dialog));
        // Going from -7 to 3 emits valueChanged, and the count of 1 shows that bind connects
        // before it loads.
        QCOMPARE(dialog.calls, 1);
        auto check = qobject_cast<QCheckBox*>(make("check", &dialog));
        connector.bind("check", check);
        connector.bind("colour", make("colour", &dialog));
        // Check boxes and colour buttons are watched through clicked, which setting a value from
        // code does not emit, so the count stays at 1 until the click below.
        QCOMPARE(dialog.calls, 1);
        check->click();
        QCOMPARE(dialog.calls, 2);
    }

    void empty_key_only_connects()
    {
        Dialog dialog;
        U::Options store;
        auto spin = qobject_cast<QSpinBox*>(make("spin", &dialog));
        U::Connector connector(&dialog, "1set_states()", &store);
        // A null string and an empty one are treated alike: connected, but neither loaded nor
        // remembered for commit.
        connector.bind(QString(), spin);
        connector.bind("", spin);
        QCOMPARE(spin->value(), -7);
        spin->setValue(1);
        // The spin box was bound twice, so one change runs the slot twice.
        QCOMPARE(dialog.calls, 2);
        connector.commit();
        QVERIFY(store.keys().isEmpty());
    }

    void binding_a_key_twice_commits_the_second()
    {
        Dialog dialog;
        U::Options store;
        store.set("k", 4);
        auto first = qobject_cast<QSpinBox*>(make("spin", &dialog));
        auto second = qobject_cast<QSpinBox*>(make("spin", &dialog));
        U::Connector connector(&dialog, "1set_states()", &store);
        connector.bind("k", first);
        connector.bind("k", second);
        // Both widgets hold new values, but the key now belongs to the second, so 22 is stored and
        // 11 is lost.
        first->setValue(11);
        second->setValue(22);
        connector.commit();
        QCOMPARE(store.val("k"), QVariant(22));
        const int calls = dialog.calls;
        first->setValue(12);
        // The first widget lost its key but not its connection, so its changes still reach the
        // dialog.
        QCOMPARE(dialog.calls, calls + 1);
    }

    void commit_never_stores_an_invalid_value()
    {
        Dialog dialog;
        U::Options store;
        store.set("tool", "kept");
        store.set("other", 5);
        U::Connector connector(&dialog, "1set_states()", &store);
        // A tool button and a plain object have no value to read, so commit must skip their keys
        // instead of blanking them.
        connector.bind("tool", make("tool", &dialog));
        connector.bind("other", make("object", &dialog));
        QObject* gone = make("spin", &dialog);
        connector.bind("gone", gone);
        store.set("gone", "kept too");
        // The bound widget dies before commit, which must notice this rather than follow a
        // dangling pointer, and must leave the stored text alone.
        delete gone;
        connector.commit();
        QCOMPARE(store.val("tool"), QVariant("kept"));
        QCOMPARE(store.val("other"), QVariant(5));
        QCOMPARE(store.val("gone"), QVariant("kept too"));
    }

    void commit_writes_user_changes()
    {
        Dialog dialog;
        U::Options store;
        store.set("auto_depth", "10 %");
        store.set("display_filter", 0);
        auto unit = qobject_cast<QSpinBox*>(make("unit", &dialog));
        auto check = qobject_cast<QCheckBox*>(make("check", &dialog));
        U::Connector connector(&dialog, "1set_states()", &store);
        connector.bind("auto_depth", unit);
        connector.bind("display_filter", check);
        unit->setValue(25);
        check->click();
        // The edits are still confined to the widgets, so a dialog that never calls commit changes
        // no options.
        QCOMPARE(store.val("auto_depth"), QVariant("10 %"));
        connector.commit();
        // The loaded " %" suffix stays when the number changes, so 25 is stored as "25 %", and 25
        // % of 200 gives the 50 below.
        QCOMPARE(store.val("auto_depth"), QVariant("25 %"));
        QCOMPARE(store.val("display_filter"), QVariant(1));
        QCOMPARE(store.dimension("auto_depth", 200), 50);
    }

    void change_signals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("signal");
        // The leading 2 is what Qt's SIGNAL macro adds. The rest must match the signature exactly,
        // since string connections are looked up by name at run time.
        QTest::newRow("spin") << "spin" << "2valueChanged(int)";
        QTest::newRow("unit") << "unit" << "2valueChanged(int)";
        QTest::newRow("real") << "real" << "2valueChanged(double)";
        QTest::newRow("slider") << "slider" << "2valueChanged(int)";
        QTest::newRow("combo") << "combo" << "2currentIndexChanged(int)";
        QTest::newRow("list") << "list" << "2currentRowChanged(int)";
        QTest::newRow("check") << "check" << "2clicked()";
        QTest::newRow("colour") << "colour" << "2clicked()";
        QTest::newRow("tool") << "tool" << "2clicked()";
        QTest::newRow("line") << "line" << "2textChanged(const QString &)";
        QTest::newRow("group") << "group" << "2buttonClicked(int)";
        // An object without a known change signal gives an empty string.
        QTest::newRow("object") << "object" << "";
    }

    void change_signals()
    {
        QFETCH(QString, kind);
        Dialog dialog;
        QTEST(change_signal_for(make(kind, &dialog)), "signal");
        // QFontComboBox derives from QComboBox, so it has to be recognised before its base class,
        // or it would get currentIndexChanged.
        QCOMPARE(change_signal_for(new QFontComboBox(&dialog)),
                 QString("2currentFontChanged(const QFont &)"));
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestConnector)
#include "tst_connector.moc"
