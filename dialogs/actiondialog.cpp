/*
 * Edits one action group, kept in the options as lines of text: a name line, then one command per
 * line. fill splits the stored text into the name field and the action list, the slots change that
 * list, and get_content joins it again for execute to store on OK. Adding or editing an action
 * goes through edit_parameters and prompt_for, which choose a prompt by the line's first words and
 * rewrite the line from the answers. Import takes a shorter way: it checks the file, stores the
 * text at once and calls fill, so it also works on a dialog that is not shown.
 */
#include "dialogs/actiondialog.h"

#include <cmath>
#include <iterator>

#include <QChar>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QTextCodec>

#include "app/mainwindowinterface.h"
#include "dialogs/dialogflags.h"
#include "dialogs/dynamicdialog.h"
#include "engine/commandtext.h"
#include "foundation/options.h"
#include "widgets/prompt.h"
#include "foundation/safefile.h"
#include "ui_actiondialog.h"
#include "platform/guardedfile.h"

namespace {

// The blank at the end is part of the match, and fill cuts off exactly this many characters to get
// the name.
const QString name_prefix = "name ";

// Group files are a few lines of text; anything far larger is not one.
const qint64 max_import_bytes = 1024 * 1024;

// A command whose second word comes from a fixed list. The verb must equal the line's first word
// exactly. The choices are separated by commas, and a choice must hold no blank, since lines are
// split at blanks when they are edited again.
struct ListPrompt {
    const char* verb;
    const char* label;
    const char* choices;
};

const ListPrompt list_prompts[] = {
    {"detect_crop", "Auto Detect Crop", "dark,light,document"},
    {"adjust_crop", "Adjust Crop",
     "all_sides_in,all_sides_out,top_in,top_out,bottom_in,bottom_out,left_in,left_out,"
     "right_in,right_out,move_up,move_down,move_left,move_right"},
    {"flip", "Flip Direction", "horizontal,vertical"},
    {"convert", "Convert To",
     "jpeg,png,bmp,tiff,24_bit_color,8_bit_color,8_bit_gray_scale,1_bit_mono"},
};

struct NumberRow {
    const char* label;
    int minimum;
    int maximum;
};

// The "recolor" kinds with numbers; the numbers are words 2 onwards.
struct NumbersPrompt {
    const char* kind;
    const char* title;
    // The number of rows in use; a row beyond it is empty, with a null label, and must not be
    // read.
    int count;
    NumberRow rows[4];
};

const NumbersPrompt recolor_prompts[] = {
    {"balance", "White Balance Reference Color", 3,
     {{"Red", 0, 255}, {"Green", 0, 255}, {"Blue", 0, 255}, {}}},
    {"tone", "Color Tone Parameters", 3,
     {{"Saturation", -100, 100}, {"Brightness", -100, 100}, {"Contrast", -100, 100}, {}}},
    {"recovery", "Recovery Parameters", 4,
     {{"Shadows", -100, 100}, {"Highlights", -100, 100}, {"Strength", 1, 200},
      {"Block Size", 2, 64}}},
};

const int first_number = 2;

// Lines brought in by Import may lack the words a prompt reads.
void pad(QStringList& words, int count)
{
    while (words.size() < count)
        words.append(QString());
}

double number_or_zero(const QString& text)
{
    const double value = text.toDouble();
    return std::isfinite(value) ? value : 0.0;
}

// Line ends and tabs belong in a text file; other control characters (a NUL
// above all) mean the file is not one.
bool holds_control_characters(const QString& text)
{
    for (const QChar ch : text) {
        if (ch == '\n' || ch == '\r' || ch == '\t')
            continue;
        if (ch.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

ActionDialog::ActionDialog(QWidget* parent, int n)
    : QDialog(parent, dialog_window_flags()),
      ui(new Ui::ActionDialog),
      key(QString("group_action%1").arg(n))
{
    ui->setupUi(this);
    // OK and Cancel have no slots named after them in this class, so they are connected by hand;
    // setupUi connects the on_..._clicked slots by their names.
    connect(ui->btn_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->lst_toolbox, &QListWidget::itemActivated, this, &ActionDialog::on_btn_add_clicked);
    connect(ui->lst_actions, &QListWidget::itemActivated, this,
            &ActionDialog::on_btn_edit_clicked);
    // No template is current at the start, so Add does nothing until one is picked.
    ui->lst_toolbox->setCurrentRow(-1);
    // A list that gets the focus first makes its first row current.
    ui->txt_name->setFocus();
}

// Defined here, where Ui::ActionDialog is a complete type, which unique_ptr needs in order to
// delete it.
ActionDialog::~ActionDialog() = default;

QString ActionDialog::validate(const QString& text)
{
    return CommandText::validate(text);
}

void ActionDialog::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    QWidget* focused = focusWidget();
    // QDialog would turn Enter into a press of its default button.
    if (enter && (focused == ui->lst_toolbox || focused == ui->lst_actions)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ActionDialog::execute()
{
    fill();
    if (exec() != QDialog::Accepted)
        return false;
    options.set(key, get_content());
    return true;
}

void ActionDialog::fill()
{
    ui->txt_name->clear();
    ui->lst_actions->clear();
    // split returns at least one piece even for an empty text, so pieces[0] exists. The lines
    // "name Scan", "rotate 90", a blank one and "flip vertical" give the name Scan and two rows,
    // as blank lines are dropped.
    QStringList pieces = options.sval(key).split('\n');
    for (QString& piece : pieces)
        piece.remove('\r');
    int first_action = 0;
    const QString first = pieces[0].trimmed();
    if (first.startsWith(name_prefix)) {
        ui->txt_name->setText(first.mid(name_prefix.size()));
        first_action = 1;
    }
    for (int i = first_action; i < pieces.size(); ++i) {
        const QString action = pieces[i].trimmed();
        if (!action.isEmpty())
            ui->lst_actions->addItem(action);
    }
}

QString ActionDialog::get_content() const
{
    const QString name = ui->txt_name->text();
    // An empty dialog gives an empty text rather than a lone name line.
    if (ui->lst_actions->count() == 0 && name.isEmpty())
        return QString();
    // The name line comes first because fill looks for it only there. Without a name, a single
    // action "rotate 90" is stored as "name unnamed" and "rotate 90", and the next fill shows
    // "unnamed" in the name field.
    QString content = name.isEmpty() ? "name unnamed" : name_prefix + name;
    for (int row = 0; row < ui->lst_actions->count(); ++row)
        content += '\n' + ui->lst_actions->item(row)->text();
    return content;
}

void ActionDialog::on_btn_add_clicked()
{
    const QListWidgetItem* entry = ui->lst_toolbox->currentItem();
    if (entry == nullptr)
        return;
    // A toolbox row carries its command template in the status tip, not in its visible text.
    auto* action = new QListWidgetItem(entry->statusTip());
    ui->lst_actions->addItem(action);
    ui->lst_actions->setCurrentItem(action);
    // The template is already in the list, so cancelling the prompt keeps it as it stands.
    edit_parameters(action);
}

void ActionDialog::on_btn_remove_clicked()
{
    // Deleting an item also takes it out of its list; with no current row the pointer is null and
    // delete does nothing.
    delete ui->lst_actions->currentItem();
}

void ActionDialog::on_btn_edit_clicked()
{
    edit_parameters(ui->lst_actions->currentItem());
}

void ActionDialog::on_btn_moveup_clicked()
{
    move_current(-1);
}

void ActionDialog::on_btn_movedown_clicked()
{
    move_current(1);
}

void ActionDialog::move_current(int offset)
{
    QListWidget* list = ui->lst_actions;
    const int row = list->currentRow();
    const int target = row + offset;
    if (row < 0 || target < 0 || target >= list->count())
        return;
    // takeItem hands the item over without deleting it, and insertItem gives it back to the list.
    // The same target works in both directions: moving B down in A, B, C first leaves A, C, and
    // inserting at row 2 gives A, C, B.
    QListWidgetItem* action = list->takeItem(row);
    list->insertItem(target, action);
    list->setCurrentItem(action);
}

void ActionDialog::on_btn_clear_clicked()
{
    ui->lst_actions->clear();
    ui->txt_name->clear();
}

bool ActionDialog::read_import(const QString& path, QString& text)
{
    // Only a plain file: reading a FIFO, a device or a kernel file could
    // never end.
    GuardedFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Asks for one byte over the limit, so a file of exactly 1 MiB passes while a larger one is
    // noticed without being read whole.
    const QByteArray bytes = file.read(max_import_bytes + 1);
    const U::Prompt prompt(this);
    if (bytes.size() > max_import_bytes) {
        prompt.warn("File " + path + " is larger than 1 MiB: it holds no action group.",
                    "Import From File");
        return false;
    }
    // UTF-8 unless a byte-order mark names another encoding; the mark is dropped.
    QTextCodec* codec = QTextCodec::codecForUtfText(bytes, QTextCodec::codecForName("UTF-8"));
    text = codec->toUnicode(bytes);
    // The UTF-16 and UTF-32 decoders keep the mark as a leading character.
    if (text.startsWith(QChar(QChar::ByteOrderMark)))
        text.remove(0, 1);
    // Checked after decoding, because the raw bytes of UTF-16 text are often NULs.
    if (holds_control_characters(text)) {
        prompt.warn("File " + path + " is not a text file: it holds no action group.",
                    "Import From File");
        return false;
    }
    // Editors end lines with CR LF, LF or (classic macOS) a CR alone.
    text.replace("\r\n", "\n");
    // Must come after the CR LF step; the other way round, each CR LF would turn into two line
    // ends.
    text.replace('\r', '\n');
    return true;
}

void ActionDialog::on_btn_import_clicked()
{
    if (main_window_interface == nullptr)
        return;
    const QString path = main_window_interface->prompt_for_open("Select File To Import");
    QString text;
    if (path.isEmpty() || !read_import(path, text))
        return;
    // Replaces the stored group without waiting for OK; fill then overwrites what the dialog
    // showed before.
    options.set(key, validate(text));
    fill();
}

void ActionDialog::on_btn_export_clicked()
{
    if (main_window_interface == nullptr)
        return;
    const QString path = main_window_interface->prompt_for_saveas("Select File To Export", "*");
    if (path.isEmpty())
        return;
    // Writes what the dialog shows now, including edits that OK has not stored yet.
    U::write_file_safely(path, get_content().toUtf8());
}

void ActionDialog::edit_parameters(QListWidgetItem* entry)
{
    if (entry == nullptr)
        return;
    const QString line = entry->text();
    QStringList words = line.split(' ');
    // On Cancel the line keeps its own words, without the padding.
    if (prompt_for(words, line))
        entry->setText(words.join(' '));
}

bool ActionDialog::prompt_for(QStringList& words, const QString& line)
{
    const QString verb = words[0];
    for (const ListPrompt& prompt : list_prompts) {
        if (verb == prompt.verb) {
            pad(words, 2);
            // words[1] is passed by reference, so the answer goes straight into the line; words
            // after it are kept.
            return prompt_list(prompt.label, prompt.choices, words[1]);
        }
    }
    if (verb == "rotate") {
        pad(words, 2);
        return prompt_double("Rotation Angle", words[1], -360, 360, 2);
    }
    // A kind that is not in the table falls through to the final return, which leaves its line
    // unchanged.
    if (verb == "recolor" && words.size() > 1) {
        for (int kind = 0; kind < int(std::size(recolor_prompts)); ++kind) {
            if (words[1] == recolor_prompts[kind].kind)
                return prompt_numbers(kind, words);
        }
    }
    if (verb == "log") {
        // The message is everything after "log ", blanks included.
        QString message = line.mid(4);
        if (!prompt_text("Log Message", message))
            return false;
        // Replaces all the words, since the old message may have been split over several of them.
        words = QStringList{"log", message};
        return true;
    }
    return false;
}

bool ActionDialog::prompt_numbers(int kind, QStringList& words)
{
    const NumbersPrompt& prompt = recolor_prompts[kind];
    // For "recolor balance 10" this pads three words to 2 + 3 = 5; the two missing numbers are
    // then empty strings, which toInt reads as 0.
    pad(words, first_number + prompt.count);
    DynamicDialog dialog(this, prompt.title);
    for (int i = 0; i < prompt.count; ++i) {
        const NumberRow& row = prompt.rows[i];
        dialog.add_int(row.label, words[first_number + i].toInt(), row.minimum, row.maximum, 1);
    }
    const QList<QVariant> answers = dialog.execute();
    // Tested before any word is changed, so a short or empty answer list cannot leave a
    // half-written line.
    if (answers.size() != prompt.count)
        return false;
    for (int i = 0; i < prompt.count; ++i)
        words[first_number + i] = QString::number(answers[i].toInt());
    return true;
}

bool ActionDialog::prompt_list(const QString& label, const QString& choices, QString& value)
{
    DynamicDialog dialog(this, "Edit Parameter");
    dialog.add_list(label, choices, value);
    const QList<QVariant> answers = dialog.execute();
    if (answers.isEmpty())
        return false;
    value = answers[0].toString();
    return true;
}

bool ActionDialog::prompt_double(const QString& label, QString& value, double minimum,
                                 double maximum, int decimals)
{
    DynamicDialog dialog(this, "Edit Parameter");
    dialog.add_double(label, number_or_zero(value), minimum, maximum, 1, decimals);
    const QList<QVariant> answers = dialog.execute();
    if (answers.isEmpty())
        return false;
    // Six significant digits hold any angle the rotate prompt offers, such as -359.99, and 'g'
    // drops trailing zeros, so 90.00 is written as 90.
    value = QString::number(answers[0].toDouble(), 'g', 6);
    return true;
}

bool ActionDialog::prompt_text(const QString& label, QString& value)
{
    DynamicDialog dialog(this, "Edit Parameter");
    dialog.add_text(label, value);
    const QList<QVariant> answers = dialog.execute();
    if (answers.isEmpty())
        return false;
    value = answers[0].toString();
    return true;
}
