/*
 * Checks the question, warning and notice boxes of U::Prompt and the child map, tip, menu and
 * signal helpers of U::Window on real Qt widgets. A prompt blocks in its own event loop, so a
 * BoxDriver is made before the call; its timer fires inside that loop, notes what the box shows
 * and closes it, and the test compares the notes once the call returns. The window tests build a
 * small widget tree, hand its top to U::Window and then look at the widgets themselves. A method
 * ending in _data fills the table over which QtTest runs the method of the same name.
 */
#include <functional>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include "widgets/prompt.h"
#include "foundation/utility.h"
#include "widgets/window.h"
#include "tests/fixtures/titlebar.h"

namespace {

// Answers the next message box: waits for it to become the active modal
// widget, notes what it shows, then runs the given answer on it.
class BoxDriver {
public:
    // Polling starts here, so the driver has to exist before the blocking call that opens the box.
    explicit BoxDriver(std::function<void(QMessageBox*)> answer) : answer(std::move(answer))
    {
        poll();
    }

    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton focused = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QWidget* parent = nullptr;
    bool seen = false;

private:
    void poll()
    {
        // The timer holds a bare this, so the driver must stay alive until a box has been
        // answered. With no message box on screen it arms itself again, every 10 ms and without a
        // limit.
        QTimer::singleShot(10, [this] {
            auto box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                poll();
                return;
            }
            seen = true;
            buttons = box->standardButtons();
            // A box without a default button leaves focused at NoButton, which is the 0 in the
            // "YN" rows of ask_data().
            if (box->defaultButton())
                focused = box->standardButton(box->defaultButton());
            icon = box->icon();
            title = box->windowTitle();
            text = box->text();
            parent = box->parentWidget();
            // Comes last because the answer closes the box: everything the test compares has been
            // copied by then.
            answer(box);
        });
    }

    std::function<void(QMessageBox*)> answer;
};

// The button must be one the box really shows, since button() gives null for one it does not have.
std::function<void(QMessageBox*)> press(QMessageBox::StandardButton which)
{
    return [which](QMessageBox* box) { box->button(which)->click(); };
}

// Ends the box without any of its buttons.
void dismiss(QMessageBox* box)
{
    // No button counts as clicked with this result. The "YN dismissed" row expects the answer C
    // from it, although that box has no Cancel button.
    box->done(0);
}

class Receiver : public QWidget {
    Q_OBJECT

public:
    int calls = 0;

public slots:
    void slot_hit() { ++calls; }
};

} // namespace

class TestPrompt : public QObject {
    Q_OBJECT

private slots:
    void ask_data()
    {
        // A press of 0 stands for closing the box without a button, and a focused of 0 for a box
        // with no default button. The letters before the comma choose the buttons, those after it
        // the default.
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("focused");
        QTest::addColumn<QChar>("answer");
        const int y = QMessageBox::Yes, n = QMessageBox::No, c = QMessageBox::Cancel;
        QTest::newRow("YNC,C yes") << "YNC,C" << y << (y | n | c) << c << QChar('Y');
        QTest::newRow("YNC,C no") << "YNC,C" << n << (y | n | c) << c << QChar('N');
        QTest::newRow("YNC,C cancel") << "YNC,C" << c << (y | n | c) << c << QChar('C');
        QTest::newRow("YN no") << "YN" << n << (y | n) << 0 << QChar('N');
        QTest::newRow("YN dismissed") << "YN" << 0 << (y | n) << 0 << QChar('C');
        // Both letters after the comma name a button that is shown, and the last one, N, gets the
        // focus.
        QTest::newRow("later letter wins") << "YN,YN" << y << (y | n) << n << QChar('Y');
        QTest::newRow("any order") << "CY,Y" << y << (y | c) << y << QChar('Y');
        // The small y adds no button, so the box shows No alone.
        QTest::newRow("lower case ignored") << "yN" << n << n << 0 << QChar('N');
    }

    void ask()
    {
        QFETCH(QString, buttons);
        QFETCH(int, press);
        QWidget parent;
        // The fetched int hides the function of the same name, hence the leading colons.
        BoxDriver driver(press ? ::press(QMessageBox::StandardButton(press)) : dismiss);
        const char answer = U::Prompt(&parent).ask("Really?", buttons, "Confirmation");
        QVERIFY(driver.seen);
        QTEST(int(driver.buttons), "shown");
        QTEST(int(driver.focused), "focused");
        QTEST(QChar(answer), "answer");
        QCOMPARE(driver.icon, QMessageBox::Question);
        QCOMPARE(driver.title, QString("Confirmation"));
        QCOMPARE(driver.text, QString("Really?"));
        QCOMPARE(driver.parent, &parent);
    }

    void warn_and_remind_data()
    {
        QTest::addColumn<int>("kind");   // 0 warn, 1 critical, 2 remind
        QTest::addColumn<int>("icon");
        QTest::newRow("warning") << 0 << int(QMessageBox::Warning);
        QTest::newRow("critical") << 1 << int(QMessageBox::Critical);
        QTest::newRow("notice") << 2 << int(QMessageBox::Information);
    }

    void warn_and_remind()
    {
        // Kinds 0 and 1 both go through warn() and differ in its last argument, which turns the
        // Warning icon into Critical. The prompt has no parent here, so the box must have none
        // either.
        QFETCH(int, kind);
        BoxDriver driver(press(QMessageBox::Ok));
        const U::Prompt prompt;
        if (kind == 2)
            prompt.remind("Done.", "Information");
        else
            prompt.warn("Failed.", "Error", kind == 1);
        QVERIFY(driver.seen);
        QCOMPARE(int(driver.buttons), int(QMessageBox::Ok));
        QTEST(int(driver.icon), "icon");
        QCOMPARE(driver.parent, nullptr);
    }

    void fit_to_title_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("contents");
        QTest::newRow("long title, small contents") << "Changing Shortcut Of A Tool" << 40;
        QTest::newRow("short title, small contents") << "Enter Value" << 40;
        QTest::newRow("wide contents") << "Go" << 600;
    }

    // The title shows whole, a wider dialog keeps its width, and the height
    // is what the contents ask for.
    void fit_to_title()
    {
        QFETCH(QString, title);
        QFETCH(int, contents);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* label = new QLabel("x", &dialog);
        label->setFixedSize(contents, 30);
        layout->addWidget(label);
        dialog.setWindowTitle(title);
        // Taken before the call, so that the later checks compare with what the layout asked for
        // by itself.
        const QSize hint = dialog.sizeHint();
        U::Window::fit_to_title(&dialog);
        QVERIFY(TitleBar::shows_whole_title(&dialog));
        QVERIFY(dialog.width() >= hint.width());
        // At 600 the contents are wider than the short title needs, so the width must stay exactly
        // as it was. The other rows may be widened.
        if (contents == 600)
            QCOMPARE(dialog.width(), hint.width());
        QCOMPARE(dialog.height(), hint.height());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(TitleBar::shows_whole_title(&dialog));
    }

    void window_maps_descendants_later_name_wins()
    {
        QWidget top;
        auto outer = new QWidget(&top);
        outer->setObjectName("frm_outer");
        auto first = new QLabel(outer);
        first->setObjectName("lbl_same");
        // Shares its name with the label inside the outer frame. The map holds one widget for a
        // name, and this one must replace the nested one.
        auto second = new QLabel(&top);
        second->setObjectName("lbl_same");
        auto spin = new QSpinBox(&top);
        spin->setObjectName("spn_value");

        U::Window window(&top);
        const QList<QWidget*> labels = window.children("lbl_");
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels[0], second);
    }

    void children_are_unique_across_prefixes()
    {
        QWidget top;
        auto label = new QLabel(&top);
        label->setObjectName("lbl_size");
        auto spin = new QSpinBox(&top);
        spin->setObjectName("spn_size");
        auto button = new QPushButton(&top);
        button->setObjectName("btn_go");
        U::Window window(&top);
        // lbl_size matches both the first and the last prefix but is listed once, so two widgets
        // come back, not three.
        const QList<QWidget*> found = window.children("lbl_,spn_,lbl_s");
        QCOMPARE(found.size(), 2);
        QVERIFY(found.contains(label));
        QVERIFY(found.contains(spin));
        // Prefixes are matched with their case, and an empty one also finds the button that no
        // prefix above named.
        QVERIFY(window.children("Lbl_").isEmpty());
        QVERIFY(window.children("").contains(button));
    }

    void setup_after_construction_maps_later_children()
    {
        QWidget top;
        U::Window window;
        auto label = new QLabel(&top);
        label->setObjectName("lbl_late");
        // The label already exists, but the window has no widget to search before setup() is
        // called.
        QVERIFY(window.children("lbl_").isEmpty());
        window.setup(&top);
        QCOMPARE(window.children("lbl_"), QList<QWidget*>() << label);
        // A null widget leaves the map as it was: the late label is still found.
        window.setup(nullptr);
        QCOMPARE(window.children("lbl_").size(), 1);
    }

    void replace_in_tips_changes_only_matching_tips()
    {
        QWidget top;
        auto save = new QToolButton(&top);
        save->setObjectName("btn_save");
        save->setToolTip("Save ( Ctrl+S ), or Ctrl+Shift+S");
        auto plain = new QToolButton(&top);
        plain->setObjectName("btn_plain");
        plain->setToolTip("Rotate, ctrl+R");
        U::Window window(&top);
        // Both places in the first tip change, while the lower case ctrl+ in the second does not
        // match. The Alt+ call finds nothing and must leave the tips alone.
        window.replace_in_tips("Ctrl+", "Cmd+");
        window.replace_in_tips("Alt+", "Opt+");
        QCOMPARE(save->toolTip(), QString("Save ( Cmd+S ), or Cmd+Shift+S"));
        QCOMPARE(plain->toolTip(), QString("Rotate, ctrl+R"));
        delete plain;   // a mapped widget may go before the map does
        window.replace_in_tips("Cmd+", "Ctrl+");
        QCOMPARE(save->toolTip(), QString("Save ( Ctrl+S ), or Ctrl+Shift+S"));
    }

    void this_platform_keeps_portable_key_names()
    {
        QWidget top;
        auto save = new QToolButton(&top);
        save->setToolTip("Save ( Ctrl+S ) Alt+X");
        U::Window window(&top);
        window.use_platform_key_names();
        QCOMPARE(save->toolTip(), QString("Save ( Ctrl+S ) Alt+X"));
        QCOMPARE(platform_key_names("Hold CTRL or ALT"), QString("Hold CTRL or ALT"));
    }

    void add_menu_twice_gives_one_menu_with_two_submenus()
    {
        Receiver owner;
        auto button = new QToolButton(&owner);
        U::Window window(&owner);
        QMenu* first = window.add_menu(button, "Add", ":/icons/none.png");
        QMenu* menu = button->menu();
        QVERIFY(menu);
        QCOMPARE(button->popupMode(), QToolButton::InstantPopup);
        // The first call gave the button its menu; this one must add to that same menu instead of
        // putting a new one in its place.
        QMenu* second = window.add_menu(button, "Remove", "");
        QCOMPARE(button->menu(), menu);
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->menu(), first);
        QCOMPARE(menu->actions()[1]->menu(), second);
        QCOMPARE(first->title(), QString("Add"));
    }

    void menu_items_run_the_owner_slot()
    {
        Receiver owner;
        auto button = new QToolButton(&owner);
        U::Window window(&owner);
        QMenu* sub = window.add_menu(button, "Files", "");
        // The leading 1 is what Qt's SLOT() macro puts before a signature, so the string can be
        // used as a slot for connecting. Given a submenu, the item goes there; given the button,
        // as in the next call, it goes into the button's own menu.
        QAction* open = window.add_menu_item("1slot_hit()", sub, "Open", "Ctrl+O");
        QAction* plain = window.add_menu_item("1slot_hit()", button, "Plain", "");
        QCOMPARE(open->text(), QString("Open"));
        QCOMPARE(open->shortcut(), QKeySequence(Qt::CTRL + Qt::Key_O));
        QVERIFY(plain->shortcut().isEmpty());
        QCOMPARE(button->menu()->actions().last(), plain);
        open->trigger();
        plain->trigger();
        QCOMPARE(owner.calls, 2);

        QAction shared("Shared");
        // An action that already exists is added as it is and handed back, not copied.
        QCOMPARE(window.add_menu_item(button, &shared), &shared);
        QCOMPARE(button->menu()->actions().last(), &shared);
    }

    void bind_ui_connects_named_children_and_skips_missing()
    {
        Receiver owner;
        auto frame = new QWidget(&owner);
        auto deep = new QPushButton(frame);
        deep->setObjectName("btn_deep");
        auto spin = new QSpinBox(&owner);
        spin->setObjectName("spn_n");
        auto label = new QLabel(&owner);
        label->setObjectName("lbl_x");
        // The first button sits a level deeper, inside the frame, and the last name belongs to no
        // widget. The count of 2 is one click plus one value change from 0 to 3.
        U::Window::bind_ui("btn_deep,spn_n,lbl_x,btn_missing", &owner, "1slot_hit()");
        deep->click();
        spin->setValue(3);
        QCOMPARE(owner.calls, 2);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT classes are declared in a source file.
QTEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
