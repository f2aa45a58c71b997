/*
 * Edits the keyboard shortcuts of the panel's buttons in a table and carries them to and from one
 * option string. The table is filled from the live buttons, and each row keeps a pointer to its
 * button, so edits change only cells until OK reads the rows back, rekeys the buttons and saves.
 * At start-up the same table code runs on a dialog that is never shown, to record the built-in
 * keys before stored ones replace them.
 */
#include "options/shortcutdialog.h"

#include <algorithm>

#include <QAbstractButton>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>
#include <QTableWidgetItem>

#include "app/editpanel.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "widgets/prompt.h"
#include "widgets/widgetvalue.h"
#include "widgets/window.h"
#include "ui_shortcutdialog.h"

// Empty until assign_shortcuts has run, and also afterwards if there was no panel to read.
QString ShortcutDialog::defaults;

namespace {

// The order here is the order of the rows when the editor opens, and so of the built-in setup
// text. Each name must start with the four characters "btn_": get_setup cuts them off and
// assign_shortcuts puts them back.
const char* const BUTTON_NAMES[] = {
    "btn_saveas",       "btn_launch",       "btn_explore",        "btn_previous",
    "btn_next",         "btn_rotateleft",   "btn_rotate",         "btn_rotateright",
    "btn_fliphorizontal", "btn_flipvertical", "btn_resize",       "btn_convert",
    "btn_applycrop",    "btn_autodark",     "btn_autolight",      "btn_autodocument",
    "btn_cropfixed",    "btn_croptrim",     "btn_compute",        "btn_grow",
    "btn_shrink",       "btn_edges",        "btn_colortone",      "btn_colorbalance",
    "btn_colornegate",  "btn_histogram",    "btn_pick",           "btn_frame",
    "btn_caption",      "btn_fill",         "btn_group",          "btn_clean",
    "btn_touch",        "btn_correcttilt"};

// The keys offered, the empty entry (no key) first. Q stands before P in
// each run, as users of the earlier versions know the list.
const char* const KEY_LIST =
    ",A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,Q,P,R,S,T,U,V,W,X,Y,Z,"
    "Ctrl+B,Ctrl+D,Ctrl+E,Ctrl+F,Ctrl+G,Ctrl+H,Ctrl+I,Ctrl+J,Ctrl+K,Ctrl+L,Ctrl+M,Ctrl+N,"
    "Ctrl+O,Ctrl+Q,Ctrl+P,Ctrl+R,Ctrl+T,Ctrl+U,Ctrl+W,"
    "Alt+A,Alt+B,Alt+C,Alt+D,Alt+E,Alt+F,Alt+G,Alt+H,Alt+I,Alt+J,Alt+K,Alt+L,Alt+M,Alt+N,"
    "Alt+O,Alt+Q,Alt+P,Alt+R,Alt+S,Alt+T,Alt+U,Alt+V,Alt+W,Alt+X,Alt+Y,Alt+Z";

enum Column { ACTION = 0, SHORTCUT = 1 };

// The panel is above this library; its buttons are found by object name.
QWidget* panel_widget()
{
    return dynamic_cast<QWidget*>(edit_panel);
}

// The tool tip without its key hint: the part from the first "(" to the
// last ")" goes, with the one blank before it.
QString action_label(const QString& tip)
{
    // For "Rotate ( R )" open is 7 and close is 11; the blank at 6 goes too, which leaves
    // "Rotate". A tip without a complete pair comes back unchanged.
    const int open = tip.indexOf('(');
    const int close = tip.lastIndexOf(')');
    if (open < 0 || close < open)
        return tip;
    const int start = open > 0 && tip[open - 1] == ' ' ? open - 1 : open;
    return tip.left(start) + tip.mid(close + 1);
}

// Gives the button the key and a tool tip of the label and the key hint.
void rekey(QAbstractButton* button, const QString& label, const QString& key)
{
    // The label must come without its old hint, or hints would pile up in the tool tip. An empty
    // key gives an empty sequence, which removes the button's shortcut.
    const QString tip = key.isEmpty() ? label : label + QString(" ( %1 )").arg(key);
    // The key is parsed in its portable spelling, the one the option stores; only the tool tip
    // gets platform names.
    button->setShortcut(QKeySequence::fromString(key, QKeySequence::PortableText));
    button->setToolTip(platform_shortcut_names(tip));
}

QAbstractButton* button_of(const QTableWidget* table, int row)
{
    // The button is read from the item, not from the row number, because sorting moves rows. The
    // static_cast holds because fill_table stores nothing but QAbstractButton pointers under this
    // role.
    const QTableWidgetItem* item = table->item(row, ACTION);
    return item ? static_cast<QAbstractButton*>(item->data(Qt::UserRole).value<QObject*>())
                : nullptr;
}

} // namespace

ShortcutDialog::ShortcutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      ui(new Ui::ShortcutDialog)
{
    ui->setupUi(this);
    fill_table();
}

ShortcutDialog::~ShortcutDialog()
{
    delete ui;
}

void ShortcutDialog::fill_table()
{
    // Rows added while sorting is on would be sorted at once; the editor
    // opens in the fixed order with no column sorted.
    ui->tbl->setSortingEnabled(false);
    const QList<QAbstractButton*> buttons = get_buttons();
    ui->tbl->setRowCount(buttons.size());
    for (int row = 0; row < buttons.size(); ++row) {
        QAbstractButton* button = buttons[row];
        auto* action = new QTableWidgetItem(button->icon(), action_label(button->toolTip()));
        action->setData(Qt::UserRole, QVariant::fromValue<QObject*>(button));
        ui->tbl->setItem(row, ACTION, action);
        ui->tbl->setItem(row, SHORTCUT, new QTableWidgetItem(key_text(button)));
    }
    ui->tbl->resizeColumnsToContents();
    ui->tbl->resizeRowsToContents();
    ui->tbl->horizontalHeader()->setStretchLastSection(true);
    // Turning sorting on sorts at once by the column the header indicates, so the indicator is
    // cleared first.
    ui->tbl->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    ui->tbl->setSortingEnabled(true);
    if (!buttons.isEmpty())
        ui->tbl->selectRow(0);
}

QList<QAbstractButton*> ShortcutDialog::get_buttons()
{
    QList<QAbstractButton*> buttons;
    QWidget* panel = panel_widget();
    if (!panel)
        return buttons;
    for (const char* name : BUTTON_NAMES) {
        // A missing button leaves no gap, so a row number is not an index into BUTTON_NAMES.
        if (auto* button = panel->findChild<QAbstractButton*>(name))
            buttons.append(button);
    }
    return buttons;
}

QString ShortcutDialog::get_setup()
{
    QString setup;
    for (int row = 0; row < ui->tbl->rowCount(); ++row) {
        QAbstractButton* button = button_of(ui->tbl, row);
        if (!button)
            continue;
        const QString key = ui->tbl->item(row, SHORTCUT)->text();
        rekey(button, ui->tbl->item(row, ACTION)->text(), key);
        // A button btn_rotate with the key R adds "rotate#R#"; without a key it adds "rotate##".
        setup += button->objectName().mid(4) + "#" + key + "#";
    }
    return setup;
}

void ShortcutDialog::assign_shortcuts()
{
    {
        // This must run before any stored key is applied, since the dialog reads whatever keys the
        // buttons have now. Its get_setup also rekeys each button, but with the key it already
        // has.
        ShortcutDialog built_in(nullptr);
        defaults = built_in.get_setup();
    }
    const QString stored = options.sval("general_shortcuts");
    // The buttons already carry the built-in keys here, so nothing has to be applied to them.
    if (stored.isEmpty()) {
        options.set("general_shortcuts", defaults);
        return;
    }
    QWidget* panel = panel_widget();
    if (!panel)
        return;
    const QStringList parts = stored.split('#');
    // "rotate#R#next##" splits into rotate, R, next and two empty parts. The pairs start at 0 and
    // 2; the last part has no partner and ends the loop. Buttons the text does not name keep their
    // keys.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        auto* button = panel->findChild<QAbstractButton*>("btn_" + parts[i]);
        if (button)
            rekey(button, action_label(button->toolTip()), parts[i + 1]);
    }
}

int find_shortcut(const QTableWidget* table, const QString& key)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, SHORTCUT);
        if (item && item->text() == key)
            return row;
    }
    return -1;
}

void ShortcutDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && focusWidget() == ui->tbl) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShortcutDialog::on_tbl_itemActivated(QTableWidgetItem* item)
{
    if (!item)
        return;
    // Either cell of a row may be activated; the key cell is the one edited.
    const int row = item->row();
    QTableWidgetItem* cell = ui->tbl->item(row, SHORTCUT);
    const QString current = cell->text();
    const QStringList keys = QString(KEY_LIST).split(',');
    QInputDialog chooser(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    chooser.setWindowTitle("Changing Shortcut");
    chooser.setLabelText("New Shortcut Key");
    chooser.setComboBoxItems(keys);
    chooser.setComboBoxEditable(false);
    // A key outside the list, such as Ctrl+S, gives index -1, which std::max turns into 0, the
    // empty entry.
    chooser.setTextValue(keys.value(std::max(0, keys.indexOf(current))));
    U::Window::fit_to_title(&chooser);
    if (chooser.exec() != QDialog::Accepted)
        return;
    const QString key = chooser.textValue();
    if (key == current)
        return;
    // Any number of tools may have no key, so only a real key is checked for another holder.
    if (!key.isEmpty()) {
        const int holder = find_shortcut(ui->tbl, key);
        if (holder >= 0 && holder != row) {
            const QString question = QString("This shortcut is in use by '%1'.\n"
                                             "Do you want to release and assign it to this button?")
                                         .arg(ui->tbl->item(holder, ACTION)->text());
            if (U::Prompt(this).ask(question, "YN", "Confirmation") != 'Y')
                return;
            // With the table sorted by key, this change can move rows at once. From here on the
            // row numbers may be stale, while the cell pointer still names the right item.
            ui->tbl->item(holder, SHORTCUT)->setText(QString());
        }
    }
    // Only the table changes here; the button gets its key when OK calls get_setup.
    cell->setText(key);
}

void ShortcutDialog::on_btn_change_clicked()
{
    const int row = ui->tbl->currentRow();
    if (row >= 0)
        on_tbl_itemActivated(ui->tbl->item(row, SHORTCUT));
}

void ShortcutDialog::on_btn_ok_clicked()
{
    // get_setup does two jobs here: it puts the keys on the buttons and returns the text to store.
    options.set("general_shortcuts", get_setup());
    options.save(QString());
    accept();
}

void ShortcutDialog::on_btn_cancel_clicked()
{
    // Nothing has to be undone, as the edits so far are only in the table's cells.
    reject();
}
