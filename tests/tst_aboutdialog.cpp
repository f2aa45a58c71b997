/*
 * Runs the agreement, tips and about dialogs for real and checks what they show and what they
 * store. Because a modal dialog blocks its caller, each dialog test queues an answer first; once
 * the dialog is up, the answer notes its contents in a Seen and closes it, and the test then
 * compares the notes. The tests share the global options, which init() points at a settings file
 * in a temporary folder. Two tests read the resource texts directly and open no dialog.
 */
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/version.h"
#include "dialogs/aboutdialog.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "tests/fixtures/modalanswer.h"

namespace {

// What a dialog showed while it ran.
struct Seen {
    // Stays false when no dialog came up, which tells a dialog that was refused from one that
    // never opened.
    bool shown = false;
    QString title;
    QStringList tabs;
    QStringList buttons;
    QString focused;
    QSize size;
    QStringList hints;
    QString program;
};

// Copies texts and sizes instead of keeping widget pointers, since the tests look at the result
// only after the dialog has returned.
Seen look_at(QWidget* modal)
{
    Seen seen;
    seen.shown = true;
    seen.title = modal->windowTitle();
    seen.size = modal->size();
    // A dialog without a tab widget leaves the list of tabs empty.
    auto* tabs = modal->findChild<QTabWidget*>();
    for (int i = 0; tabs && i < tabs->count(); ++i)
        seen.tabs.append(tabs->tabText(i));
    // Only visible buttons count, and they are listed in the order of these names, not in their
    // order on screen.
    for (const char* name : {"btn_yes", "btn_no", "btn_ok"}) {
        auto* button = modal->findChild<QPushButton*>(name);
        if (button && button->isVisible())
            seen.buttons.append(button->text());
    }
    if (modal->focusWidget())
        seen.focused = modal->focusWidget()->objectName();
    if (auto* list = modal->findChild<QListWidget*>("lst_hints")) {
        for (int i = 0; i < list->count(); ++i)
            seen.hints.append(list->item(i)->text());
    }
    if (auto* label = modal->findChild<QLabel*>("lbl_program"))
        seen.program = label->text();
    return seen;
}

// Runs answer on the next modal dialog after noting what it shows.
void answer_next(Seen& seen, std::function<void(QWidget*)> answer)
{
    // The dialog is noted before it is answered, as the answer closes it. seen is held by
    // reference and must outlive the dialog's run; answer is copied.
    ModalAnswer::next([&seen, answer](QWidget* modal) {
        seen = look_at(modal);
        answer(modal);
    });
}

void press(QWidget* modal, const char* name)
{
    modal->findChild<QPushButton*>(name)->click();
}

} // namespace

// Qt Test runs the private slots as tests, except that init() runs before each test and each data
// row, and a slot ending in _data supplies the rows for the test of the same name.
class TestAboutDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void agreement_asked_unless_accepted_data();
    void agreement_asked_unless_accepted();
    void agree_saves_at_once();
    void refusals_data();
    void refusals();
    void agreement_shows_only_its_tab();
    void eleven_tips();
    void tips_with_mac_key_names();
    void about_box_names_the_version();
    void texts_are_in_place();

private:
    // One folder serves all tests of the run, so a settings file written by one test would still
    // be there for the next.
    QTemporaryDir dir;
    QString settings_path() const { return dir.filePath("settings.ini"); }
};

void TestAboutDialog::init()
{
    // No answer of an earlier test is left to take this test's dialogs.
    ModalAnswer::drop_pending();
    // Has to come before load(), or an agreement stored by an earlier test would be read back and
    // the question not asked.
    QFile::remove(settings_path());
    options.initialize();
    options.load(settings_path());
}

// A stored number of 1 or more is expected to count as accepted; 0, a negative number and text
// that is no number still bring up the question.
void TestAboutDialog::agreement_asked_unless_accepted_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("asked");
    QTest::newRow("0") << "0" << true;
    QTest::newRow("not a number") << "yes" << true;
    QTest::newRow("negative") << "-1" << true;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("larger") << "7" << false;
}

void TestAboutDialog::agreement_asked_unless_accepted()
{
    QFETCH(QString, stored);
    QFETCH(bool, asked);
    options.set("confirm_eula", stored);
    // Shared with the answer, because in the rows where no dialog opens the answer is still
    // pending after the call and must not refer to a local variable that is gone.
    auto shown = std::make_shared<bool>(false);
    ModalAnswer::next([shown](QWidget* modal) {
        *shown = true;
        press(modal, "btn_yes");
    }, 300);
    // True in every row, either at once or through the pressed button, so only shown tells whether
    // the question was asked.
    QVERIFY(AboutDialog::show_eula());
    // Let the answer expire before the next test opens a dialog.
    QTest::qWait(400);
    QCOMPARE(*shown, asked);
}

void TestAboutDialog::agree_saves_at_once()
{
    Seen seen;
    answer_next(seen, [](QWidget* modal) { press(modal, "btn_yes"); });
    QVERIFY(AboutDialog::show_eula());
    QCOMPARE(options["confirm_eula"], 1);
    // On disk before anything else saves: an acceptance survives a crash.
    QSettings file(settings_path(), QSettings::IniFormat);
    QCOMPARE(file.value("confirm_eula").toInt(), 1);
}

void TestAboutDialog::refusals_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Decline") << "decline";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close button") << "close";
}

// All three ways out must have the same effect: a false result, the option still 0 and nothing
// written.
void TestAboutDialog::refusals()
{
    QFETCH(QString, how);
    Seen seen;
    answer_next(seen, [how](QWidget* modal) {
        if (how == "decline")
            press(modal, "btn_no");
        else if (how == "escape")
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            modal->close();
    });
    QVERIFY(!AboutDialog::show_eula());
    QVERIFY(seen.shown);
    QCOMPARE(options["confirm_eula"], 0);
    // init() removed the file, so finding one here would mean that the refusal had saved
    // something.
    QVERIFY(!QFile::exists(settings_path()));
}

void TestAboutDialog::agreement_shows_only_its_tab()
{
    Seen seen;
    answer_next(seen, [](QWidget* modal) { press(modal, "btn_no"); });
    AboutDialog::show_eula();
    QCOMPARE(seen.title, QString("Confirmation"));
    QCOMPARE(seen.tabs, QStringList("EULA"));
    QCOMPARE(seen.buttons, QStringList({"Agree", "Decline"}));
    // With the focus on this button, pressing Space right after the dialog opens declines instead
    // of agreeing.
    QCOMPARE(seen.focused, QString("btn_no"));
    QCOMPARE(seen.size, QSize(512, 360));
}

void TestAboutDialog::eleven_tips()
{
    Seen seen;
    answer_next(seen, [](QWidget* modal) { press(modal, "btn_ok"); });
    AboutDialog::show_hints();
    QCOMPARE(seen.title, QString("Information"));
    QCOMPARE(seen.tabs, QStringList("Usability Tips"));
    QCOMPARE(seen.buttons, QStringList("OK"));
    QCOMPARE(seen.size, QSize(680, 400));
    QCOMPARE(seen.hints.size(), 11);
    for (const QString& hint : qAsConst(seen.hints))
        QVERIFY(!hint.trimmed().isEmpty());
    // This platform names the keys CTRL and ALT as they stand.
    QVERIFY(seen.hints.at(0).contains("holding CTRL and left mouse button"));
    QVERIFY(seen.hints.at(2).contains("SHIFT"));
}

// Calls mac_key_names() directly, so the Mac wording is checked on whatever platform the tests
// run.
void TestAboutDialog::tips_with_mac_key_names()
{
    QString text = read_resource_text(":/icons/hints.txt");
    // A final line break would make split() return a twelfth, empty tip.
    QVERIFY(!text.endsWith('\n'));
    const QString renamed = mac_key_names(text);
    const QStringList tips = renamed.split('\n');
    QCOMPARE(tips.size(), 11);
    QVERIFY(!renamed.contains("CTRL"));
    // Counted from 0, so these are the first, second and tenth tips.
    for (int line : {0, 1, 9})
        QVERIFY2(tips.at(line).contains("CMD"), qPrintable(tips.at(line)));
    QVERIFY(tips.at(2).contains("SHIFT"));
}

void TestAboutDialog::about_box_names_the_version()
{
    Seen seen;
    answer_next(seen, [](QWidget* modal) { press(modal, "btn_ok"); });
    AboutDialog::show_about();
    QCOMPARE(seen.tabs, QStringList({"General", "EULA", "Acknowledgments", "Usability Tips"}));
    QCOMPARE(seen.buttons, QStringList("OK"));
    // Once after the program's name and once in the link that checks for updates; the next two
    // checks pin both places.
    QCOMPARE(seen.program.count(VERSION), 2);
    QVERIFY(seen.program.startsWith("<html><body>Quorvane " + VERSION));
    QVERIFY(seen.program.contains("version=" + VERSION + "\">Check for updates</a>"));
    QVERIFY(seen.program.contains(".example"));
}

void TestAboutDialog::texts_are_in_place()
{
    const QString licence = read_resource_text(":/icons/license.txt");
    QVERIFY(licence.contains("Quorvane"));
    const QString thanks = read_resource_text(":/icons/acknowledgments.txt");
    for (const char* library : {"Qt ---", "OpenCV ---", "libexif ---", "FreeImage ---"})
        QVERIFY2(thanks.contains(library), library);
    // A path with no resource behind it reads as empty text, so a missing file would make the
    // checks above fail.
    QVERIFY(read_resource_text(":/icons/nothing.txt").isEmpty());
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
