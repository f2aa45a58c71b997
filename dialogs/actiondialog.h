#pragma once

#include <memory>

#include <QDialog>
#include <QString>
#include <QStringList>

class QKeyEvent;
class QListWidgetItem;

namespace Ui {
class ActionDialog;
}

// The editor of one of the nine action groups: a toolbox of command
// templates, the group's actions in order and its name. OK stores the
// group's text in memory under "group_action<n>"; the settings file is
// written by whoever saves the options next.
class ActionDialog : public QDialog {
    Q_OBJECT

public:
    // n: the group, 1 to 9. The group is loaded by execute and by Import.
    ActionDialog(QWidget* parent, int n);
    ~ActionDialog() override;

    // Loads the group and runs the editor; true, with the group stored,
    // when it was confirmed.
    bool execute();
    // Shows the stored group in the name field and the action list.
    void fill();
    // The action-group text of what the dialog shows now.
    QString get_content() const;
    // Opens the prompt that fits the entry's verb and rewrites its line
    // from the answers.
    void edit_parameters(QListWidgetItem* entry);

    // Normalised command text, as the executor runs it.
    static QString validate(const QString& text);

public slots:
    void on_btn_add_clicked();
    void on_btn_remove_clicked();
    void on_btn_edit_clicked();
    void on_btn_moveup_clicked();
    void on_btn_movedown_clicked();
    void on_btn_import_clicked();
    void on_btn_export_clicked();
    void on_btn_clear_clicked();

protected:
    // Enter on either list has already added or edited its entry; it goes
    // no further, so it does not press OK as well.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // One-value prompts: on OK the value becomes the answer and they return
    // true; on Cancel the value stays.
    bool prompt_list(const QString& label, const QString& choices, QString& value);
    bool prompt_double(const QString& label, QString& value, double minimum, double maximum,
                       int decimals);
    bool prompt_text(const QString& label, QString& value);

    // Runs the prompt of the words' verb, padding the words to what it
    // reads; true when it was accepted and the words hold the new line.
    bool prompt_for(QStringList& words, const QString& line);
    bool prompt_numbers(int kind, QStringList& words);
    void move_current(int offset);
    // The text of a file to import; false, after a warning where the file
    // is no text, when nothing is to be stored.
    bool read_import(const QString& path, QString& text);

    std::unique_ptr<Ui::ActionDialog> ui;
    QString key;
};
