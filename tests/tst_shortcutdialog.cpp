#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/editpanel.h"
#include "foundation/options.h"
#include "options/shortcutdialog.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/titlebar.h"
#include "tests/fixtures/resetglobals.h"
// The panel's header brings its form.
#include "quickedit/quickeditwidget.h"

namespace {

// The quick-edit panel's form with its built-in keys and tool tips, without
// the panel's tools.
class FormPanel : public QWidget, public EditPanel {
public:
    FormPanel()
    {
        ui.setupUi(this);
        edit_panel = this;
    }
    ~FormPanel() override { edit_panel = nullptr; }

    void refresh_states() override {}
    void update_spinners() override {}
    QAbstractButton* picker() const override { return nullptr; }
    void add_crop() override {}
    void grow_crop() override {}
    void shrink_crop() override {}

    QAbstractButton* button(const QString& name) const
    {
        return findChild<QAbstractButton*>("btn_" + name);
    }
    QString key(const QString& name) const
    {
        return button(name)->shortcut().toString(QKeySequence::PortableText);
    }
    QString tip(const QString& name) const { return button(name)->toolTip(); }

    Ui::QuickEditWidget ui;
};

const char* const DEFAULT_START = "saveas##launch#Ctrl+L#explore##previous##next##rotateleft#Q#";
const char* const DEFAULT_END =
    "pick#P#frame##caption##fill##group##clean##touch##correcttilt#E#";

// Answers the key chooser that the next activation opens with the key;
// the entries offered and the one preselected are kept for checks.
struct Chooser {
    QStringList offered;
    QString preselected;
    bool opened = false;
    bool whole_title = false;

    void answer(const QString& key, bool confirm = true)
    {
        ModalAnswer::next([this, key, confirm](QWidget* modal) {
            auto* dialog = qobject_cast<QInputDialog*>(modal);
            opened = true;
            offered = dialog->comboBoxItems();
            preselected = dialog->textValue();
            whole_title = TitleBar::shows_whole_title(dialog);
            dialog->setTextValue(key);
            confirm ? dialog->accept() : dialog->reject();
        });
    }
};

QTableWidget* table_of(ShortcutDialog& dialog)
{
    return dialog.findChild<QTableWidget*>("tbl");
}

int row_of(QTableWidget* table, const QString& label)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0)->text() == label)
            return row;
    }
    return -1;
}

void activate(ShortcutDialog& dialog, const QString& label)
{
    QTableWidget* table = table_of(dialog);
    const int row = row_of(table, label);
    QVERIFY2(row >= 0, qPrintable(label));
    emit table->itemActivated(table->item(row, 0));
}

void press_ok(ShortcutDialog& dialog)
{
    dialog.findChild<QPushButton*>("btn_ok")->click();
}

} // namespace

class TestShortcutDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void first_start_stores_the_built_in_keys();
    void table_lists_the_34_buttons();
    void ok_without_changes_keeps_text_and_tips();
    void key_list_has_72_entries();
    void conflict_asks_before_taking_a_key_data();
    void conflict_asks_before_taking_a_key();
    void chosen_keys_reach_buttons_and_text_data();
    void chosen_keys_reach_buttons_and_text();
    void cancel_changes_nothing();
    void enter_on_a_row_opens_one_chooser_data();
    void enter_on_a_row_opens_one_chooser();
    void sorted_table_writes_its_order();
    void stored_text_rekeys_at_start();

private:
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<FormPanel> panel;
};

void TestShortcutDialog::init()
{
    reset_globals();
    folder = std::make_unique<QTemporaryDir>();
    options.save(folder->path() + "/settings.ini");
    panel = std::make_unique<FormPanel>();
}

void TestShortcutDialog::cleanup()
{
    panel.reset();
}

void TestShortcutDialog::first_start_stores_the_built_in_keys()
{
    const QString apply_tip = panel->tip("applycrop");
    ShortcutDialog::assign_shortcuts();
    const QString text = options.sval("general_shortcuts");
    QVERIFY(text.startsWith(DEFAULT_START));
    QVERIFY(text.endsWith(DEFAULT_END));
    QVERIFY(text.contains("applycrop#Space#"));
    QCOMPARE(text.count('#'), 68);
    QCOMPARE(ShortcutDialog::defaults, text);
    QCOMPARE(panel->tip("applycrop"), apply_tip);
    QCOMPARE(panel->tip("launch"), QString("Launch Original Image ( Ctrl+L )"));
    QCOMPARE(panel->key("rotateleft"), QString("Q"));
    // Stored in memory only: the file gets it at the next save.
    QVERIFY(QSettings(options.path(), QSettings::IniFormat).value("general_shortcuts").toString()
                .isEmpty());
}

void TestShortcutDialog::table_lists_the_34_buttons()
{
    ShortcutDialog dialog(nullptr);
    QTableWidget* table = table_of(dialog);
    QCOMPARE(table->rowCount(), 34);
    QCOMPARE(table->columnCount(), 2);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Action"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Shortcut"));
    QCOMPARE(table->item(0, 0)->text(), QString("Save As"));
    QCOMPARE(table->item(1, 0)->text(), QString("Launch Original Image"));
    QCOMPARE(table->item(1, 1)->text(), QString("Ctrl+L"));
    QCOMPARE(table->item(12, 0)->text(), QString("Apply Crop "));
    QCOMPARE(table->item(12, 1)->text(), QString("Space"));
    QCOMPARE(table->item(33, 0)->text(), QString("Correct Tilt"));
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), -1);
    QVERIFY(table->isSortingEnabled());
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(dialog.windowTitle(), QString("Shortcut Editor"));
}

void TestShortcutDialog::ok_without_changes_keeps_text_and_tips()
{
    QMap<QString, QString> tips;
    for (QAbstractButton* button : ShortcutDialog::get_buttons())
        tips[button->objectName()] = button->toolTip();
    QCOMPARE(tips.size(), 34);
    QString first;
    for (int round = 0; round < 3; ++round) {
        ShortcutDialog dialog(nullptr);
        press_ok(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        if (round == 0)
            first = options.sval("general_shortcuts");
        QCOMPARE(options.sval("general_shortcuts"), first);
    }
    QVERIFY(first.startsWith(DEFAULT_START));
    QVERIFY(first.endsWith(DEFAULT_END));
    for (QAbstractButton* button : ShortcutDialog::get_buttons())
        QCOMPARE(button->toolTip(), tips[button->objectName()]);
    QCOMPARE(panel->tip("applycrop"), QString("Apply Crop  ( Space )"));
    // OK saves the settings file.
    QCOMPARE(QSettings(options.path(), QSettings::IniFormat).value("general_shortcuts").toString(),
             first);
}

void TestShortcutDialog::key_list_has_72_entries()
{
    ShortcutDialog dialog(nullptr);
    Chooser chooser;
    chooser.answer("", false);
    activate(dialog, "Apply Crop ");
    QVERIFY(chooser.opened);
    QVERIFY(chooser.whole_title);
    QCOMPARE(chooser.offered.size(), 72);
    QCOMPARE(chooser.offered.first(), QString());
    QCOMPARE(chooser.offered.last(), QString("Alt+Z"));
    QVERIFY(chooser.offered.indexOf("Q") < chooser.offered.indexOf("P"));
    QVERIFY(chooser.offered.indexOf("Ctrl+Q") < chooser.offered.indexOf("Ctrl+P"));
    QVERIFY(!chooser.offered.contains("Ctrl+C"));
    QCOMPARE(chooser.offered.filter("Ctrl+").size(), 19);
    QCOMPARE(chooser.offered.filter("Alt+").size(), 26);
    // Space is not in the list: the empty entry is preselected.
    QCOMPARE(chooser.preselected, QString());

    chooser.answer("", false);
    activate(dialog, "Rotate Left");
    QCOMPARE(chooser.preselected, QString("Q"));
}

void TestShortcutDialog::conflict_asks_before_taking_a_key_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << true;
    QTest::newRow("No") << false;
}

void TestShortcutDialog::conflict_asks_before_taking_a_key()
{
    QFETCH(bool, yes);

    ShortcutDialog dialog(nullptr);
    QTableWidget* table = table_of(dialog);
    QString question;
    ModalAnswer::next([&question, yes](QWidget* modal) {
        auto* chooser = qobject_cast<QInputDialog*>(modal);
        ModalAnswer::next([&question, yes](QWidget* box_widget) {
            auto* box = qobject_cast<QMessageBox*>(box_widget);
            question = box->windowTitle() + ": " + box->text();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        chooser->setTextValue("Q");
        chooser->accept();
    });
    activate(dialog, "Rotate Right");
    QCOMPARE(question, QString("Confirmation: This shortcut is in use by 'Rotate Left'.\n"
                               "Do you want to release and assign it to this button?"));
    const int left = row_of(table, "Rotate Left");
    const int right = row_of(table, "Rotate Right");
    QCOMPARE(table->item(left, 1)->text(), yes ? QString() : QString("Q"));
    QCOMPARE(table->item(right, 1)->text(), yes ? QString("Q") : QString("W"));
    // Only the table changed so far.
    QCOMPARE(panel->key("rotateleft"), QString("Q"));
    press_ok(dialog);
    QCOMPARE(panel->key("rotateleft"), yes ? QString() : QString("Q"));
    QCOMPARE(panel->tip("rotateleft"), yes ? QString("Rotate Left") : QString("Rotate Left ( Q )"));
    QCOMPARE(panel->tip("rotateright"), yes ? QString("Rotate Right ( Q )")
                                            : QString("Rotate Right ( W )"));
}

void TestShortcutDialog::chosen_keys_reach_buttons_and_text_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");

    QTest::newRow("no key") << "Fixed Crop" << "" << "cropfixed" << "Fixed Crop";
    QTest::newRow("Ctrl") << "Save As" << "Ctrl+B" << "saveas" << "Save As ( Ctrl+B )";
    QTest::newRow("Alt") << "Negate" << "Alt+Q" << "colornegate" << "Negate ( Alt+Q )";
    QTest::newRow("letter over Space") << "Apply Crop " << "Y" << "applycrop"
                                       << "Apply Crop  ( Y )";
}

void TestShortcutDialog::chosen_keys_reach_buttons_and_text()
{
    QFETCH(QString, label);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, tip);

    ShortcutDialog dialog(nullptr);
    Chooser chooser;
    chooser.answer(key);
    activate(dialog, label);
    QCOMPARE(table_of(dialog)->item(row_of(table_of(dialog), label), 1)->text(), key);
    press_ok(dialog);
    QVERIFY(options.sval("general_shortcuts").contains(name + "#" + key + "#"));
    QCOMPARE(panel->tip(name), tip);
    QCOMPARE(panel->key(name), key);
}

void TestShortcutDialog::cancel_changes_nothing()
{
    options.set("general_shortcuts", "kept");
    ShortcutDialog dialog(nullptr);
    Chooser chooser;
    chooser.answer("K");
    activate(dialog, "Rotate Left");
    chooser.answer("");
    dialog.findChild<QTableWidget*>("tbl")->selectRow(row_of(table_of(dialog), "Launch Original Image"));
    dialog.findChild<QPushButton*>("btn_change")->click();
    QCOMPARE(table_of(dialog)->item(1, 1)->text(), QString());
    dialog.findChild<QPushButton*>("btn_cancel")->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(options.sval("general_shortcuts"), QString("kept"));
    QCOMPARE(panel->key("rotateleft"), QString("Q"));
    QCOMPARE(panel->key("launch"), QString("Ctrl+L"));
}

void TestShortcutDialog::enter_on_a_row_opens_one_chooser_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

// Enter on a row is the row's activation; the Change button, the editor's
// default button, must not take the same key and ask a second time.
void TestShortcutDialog::enter_on_a_row_opens_one_chooser()
{
    QFETCH(int, key);
    ShortcutDialog dialog(nullptr);
    int choosers = 0;
    QString shown_after_enter;
    bool open_after_enter = false;
    // The first chooser takes K; any further one is counted and cancelled.
    std::function<void(QWidget*)> answer = [&](QWidget* modal) {
        ++choosers;
        ModalAnswer::next(answer);
        auto* chooser = qobject_cast<QInputDialog*>(modal);
        if (chooser == nullptr)
            return;
        if (choosers == 1) {
            chooser->setTextValue("K");
            chooser->accept();
        } else {
            chooser->reject();
        }
    };
    ModalAnswer::next([&](QWidget* editor) {
        QTableWidget* table = editor->findChild<QTableWidget*>("tbl");
        const int row = row_of(table, "Rotate Left");
        table->setFocus();
        table->setCurrentCell(row, 0);
        ModalAnswer::next(answer);
        QTest::keyClick(table, Qt::Key(key));
        ModalAnswer::drop_pending();
        shown_after_enter = table->item(row, 1)->text();
        open_after_enter = editor->isVisible();
        editor->findChild<QPushButton*>("btn_cancel")->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(choosers, 1);
    QCOMPARE(shown_after_enter, QString("K"));
    QVERIFY(open_after_enter);
    QCOMPARE(panel->key("rotateleft"), QString("Q"));
}

void TestShortcutDialog::sorted_table_writes_its_order()
{
    ShortcutDialog dialog(nullptr);
    QTableWidget* table = table_of(dialog);
    table->sortByColumn(0, Qt::AscendingOrder);
    QStringList labels;
    for (int row = 0; row < table->rowCount(); ++row)
        labels << table->item(row, 0)->text();
    QStringList sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(labels, sorted);
    press_ok(dialog);
    const QString text = options.sval("general_shortcuts");
    QVERIFY(text.startsWith("caption##frame##colortone##applycrop#Space#"));
    QCOMPARE(text.count('#'), 68);

    // Applied in that order at the next start, the keys are the same.
    panel = std::make_unique<FormPanel>();
    ShortcutDialog::assign_shortcuts();
    QCOMPARE(panel->key("applycrop"), QString("Space"));
    QCOMPARE(panel->key("correcttilt"), QString("E"));
    QCOMPARE(panel->tip("applycrop"), QString("Apply Crop  ( Space )"));
}

void TestShortcutDialog::stored_text_rekeys_at_start()
{
    options.set("general_shortcuts",
                "oldtool#K#rotateleft#Alt+R#export#Ctrl+J#launch##cropfixed");
    ShortcutDialog::assign_shortcuts();
    QCOMPARE(panel->key("rotateleft"), QString("Alt+R"));
    QCOMPARE(panel->tip("rotateleft"), QString("Rotate Left ( Alt+R )"));
    QCOMPARE(panel->key("launch"), QString());
    QCOMPARE(panel->tip("launch"), QString("Launch Original Image"));
    // A button outside the editor's list is keyed too.
    QCOMPARE(panel->key("export"), QString("Ctrl+J"));
    // The last name has no key part: it is ignored.
    QCOMPARE(panel->key("cropfixed"), QString("C"));
    QVERIFY(ShortcutDialog::defaults.startsWith(DEFAULT_START));
    QCOMPARE(options.sval("general_shortcuts"),
             QString("oldtool#K#rotateleft#Alt+R#export#Ctrl+J#launch##cropfixed"));

    // The editor writes its 34 rows only.
    ShortcutDialog dialog(nullptr);
    press_ok(dialog);
    const QString text = options.sval("general_shortcuts");
    QVERIFY(!text.contains("export#"));
    QVERIFY(!text.contains("oldtool"));
    QVERIFY(text.contains("rotateleft#Alt+R#"));
}

QTEST_MAIN(TestShortcutDialog)
#include "tst_shortcutdialog.moc"
