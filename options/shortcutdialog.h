#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QAbstractButton;
class QKeyEvent;
class QTableWidget;
class QTableWidgetItem;

namespace Ui {
class ShortcutDialog;
}

// The "Shortcut Editor" of the quick-edit panel's 34 re-keyable tools: one
// row per tool with its key, keys chosen from a fixed list, a key taken from
// another tool only after asking. OK applies the keys to the buttons and
// their tool tips and stores them in general_shortcuts as "name#key#" per
// row, in the order the table shows. The same class gives the buttons their
// stored keys once at start-up.
class ShortcutDialog : public QDialog {
    Q_OBJECT

public:
    explicit ShortcutDialog(QWidget* parent);
    ~ShortcutDialog() override;

    // The 34 re-keyable buttons of the panel, in their fixed order; those
    // the panel lacks are left out (none while there is no panel).
    static QList<QAbstractButton*> get_buttons();
    // The shortcut text of the table, top to bottom; applies every row's
    // key and tool tip to its button on the way.
    QString get_setup();
    // Applies the stored keys to the panel at start-up; with nothing stored
    // it stores the built-in keys (in memory only).
    static void assign_shortcuts();

    // The shortcut text of the built-in keys, taken by assign_shortcuts.
    static QString defaults;

protected:
    // Enter on the table has already opened the key chooser for its row; it
    // goes no further, so the default button does not open it again.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_tbl_itemActivated(QTableWidgetItem* item);
    void on_btn_change_clicked();
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();

private:
    void fill_table();

    Ui::ShortcutDialog* ui;
};

// The first row, from the top, whose "Shortcut" cell is exactly the key;
// -1 when none is.
int find_shortcut(const QTableWidget* table, const QString& key);
