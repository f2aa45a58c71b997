/*
 * Builds the options dialog from separate page forms, loads the stored options into their widgets
 * and writes them back on OK. Changes of bound widgets run through set_states(), which takes each
 * step in a fixed order: colour picking and the time stamp act only on the widget that sent the
 * signal, the later steps recompute the whole view. Edits stay in the widgets until accept()
 * commits them, while the time stamp, the single-page choice and a reset write to the options
 * directly. List rows and stack pages are numbered differently because the list also holds
 * separators.
 */
#include "options/optionsdialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>

#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "dialogs/exportdialog.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "widgets/pathfield.h"
#include "widgets/widgetvalue.h"
#include "options/comparator.h"
#include "options/optionbindings.h"
#include "options/richspin.h"
#include "options/shortcutdialog.h"
#include "ui_adjustpage.h"
#include "ui_autocroppage.h"
#include "ui_captionpage.h"
#include "ui_cleanpage.h"
#include "ui_displaypage.h"
#include "ui_fixedcroppage.h"
#include "ui_framepage.h"
#include "ui_generalpage.h"
#include "ui_integrationpage.h"
#include "ui_memorizedpage.h"
#include "ui_optionsdialog.h"
#include "ui_recolorpage.h"
#include "ui_reshapepage.h"
#include "ui_resizepage.h"
#include "ui_trimpage.h"

// The forms of the fourteen pages, in the order of the page stack.
struct OptionsPages {
    // The forms only point to their widgets; the widgets belong to the dialog through Qt's parent
    // chain.
    Ui::GeneralPage general;
    Ui::DisplayPage display;
    Ui::IntegrationPage integration;
    Ui::FixedCropPage fixed;
    Ui::MemorizedPage memorized;
    Ui::AdjustPage adjust;
    Ui::TrimPage trim;
    Ui::ReshapePage reshape;
    Ui::AutoCropPage autocrop;
    Ui::ResizePage resize;
    Ui::RecolorPage recolor;
    Ui::FramePage frame;
    Ui::CaptionPage caption;
    Ui::CleanPage clean;
};

namespace {

// These buttons hold a colour as their value, and a click on one opens the colour picker.
const char* const COLOR_BUTTONS[] = {"btn_fillcolor", "btn_outercolor", "btn_middlecolor",
                                     "btn_innercolor", "btn_captioncolor"};
// The list rows that are separators. stack_index() has the same two numbers written out, so the
// two must change together.
const int SEPARATOR_ROWS[] = {3, 10};

// A template because the generated form classes share no base class, only a setupUi() of the same
// shape.
template <class Form>
QWidget* set_up_page(Form& form, QWidget* owner)
{
    auto* page = new QWidget(owner);
    form.setupUi(page);
    return page;
}

// The page of a list row: the separator rows count in the list only.
int stack_index(int row)
{
    // Past both separators: row 11 gives page 9 (resize) and row 15 gives page 13 (clean), the
    // last one.
    if (row > 10)
        return row - 2;
    // Past the first separator only: row 4 gives page 3. The second separator, row 10, gives page
    // 9, the same as the row below it.
    if (row > 3)
        return row - 1;
    return row;
}

bool is_color_button(const QObject* object)
{
    if (!object)
        return false;
    return std::any_of(std::begin(COLOR_BUTTONS), std::end(COLOR_BUTTONS),
                       [object](const char* name) { return object->objectName() == name; });
}

// The state a visibility rule reads: a combo box's index, a check box's tick.
int state_of(const QWidget* widget)
{
    if (auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->currentIndex();
    if (auto* check = qobject_cast<const QAbstractButton*>(widget))
        return check->isChecked() ? 1 : 0;
    // Also reached for a null widget, since qobject_cast passes null through. No mask matches -1,
    // so a rule without its source hides its widgets.
    return -1;
}

bool in_states(unsigned states, int state)
{
    // The range is tested first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined. With mask 5 (bits 0 and 2), state 2 gives 5 >> 2 = 1 and matches, while
    // state 1 gives 2, whose low bit is 0.
    return state >= 0 && state < 32 && (states >> state & 1u);
}

QColor color_of(const QAbstractButton* button)
{
    return QColor(widget_value(button).toString());
}

// Whether a folder can hold the working copies: a folder made in it must
// exist afterwards. The test folder goes again unless it was there before.
bool can_write_to(const QString& folder)
{
    const QString probe = folder + "/QuorvaneWorkspaceFolder";
    const bool existed = QDir(probe).exists();
    // The result is judged by looking for the folder afterwards. mkpath() also creates missing
    // parents, and the rmdir() below removes the last level only, so a newly made parent stays.
    QDir().mkpath(probe);
    const bool written = QDir(probe).exists();
    if (written && !existed)
        QDir().rmdir(probe);
    return written;
}

QString prompt_for_folder()
{
    if (!main_window_interface)
        return QString();
    return main_window_interface->prompt_for_folder("Select Folder");
}

bool file_list_has_rows()
{
    // Without a table the list counts as empty, and the workspace folder may be changed.
    return wgt_table && wgt_table->row_count() > 0;
}

} // namespace

// The order matters. A requested page is stored as "last_page" before the list is bound to that
// key, so that the binding picks it up. fix_limits() comes after bind_pages(), because it needs
// the unit menu that RichSpin::spin() builds during binding. The direct call of set_states() has
// no sender, so it refreshes the view without opening a colour picker or setting the time stamp.
OptionsDialog::OptionsDialog(int page, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      ui(new Ui::OptionsDialog), pages(new OptionsPages), window(nullptr),
      connector(this, "1set_states()", &options)
{
    build_forms();
    window.setup(this);
    if (page >= 0)
        keep_single_page(page);
    connector.bind("last_page", ui->lst);
    bind_pages();
    show_path_starts();
    for (RichSpin* spin : findChildren<RichSpin*>())
        spin->fix_limits();
    set_states();
    window.use_platform_key_names();
    shape_list();
    fill_memorized();
    pages->frame.lbl_frame->installEventFilter(this);
}

// Defined here and not in the header, because the unique_ptr members need the complete form types
// to delete them.
OptionsDialog::~OptionsDialog() = default;

void OptionsDialog::build_forms()
{
    // The pages are the dialog's children before the frame is set up, so
    // that the frame's connection by name also reaches the page buttons.
    OptionsPages& p = *pages;
    const QList<QWidget*> stack = {
        set_up_page(p.general, this),   set_up_page(p.display, this),
        set_up_page(p.integration, this), set_up_page(p.fixed, this),
        set_up_page(p.memorized, this), set_up_page(p.adjust, this),
        set_up_page(p.trim, this),      set_up_page(p.reshape, this),
        set_up_page(p.autocrop, this),  set_up_page(p.resize, this),
        set_up_page(p.recolor, this),   set_up_page(p.frame, this),
        set_up_page(p.caption, this),   set_up_page(p.clean, this)};
    ui->setupUi(this);
    // The position in this list becomes the page number that stack_index() returns, so a new page
    // shifts the numbers after it.
    for (QWidget* page : stack)
        ui->stk->addWidget(page);
    ui->stk->setCurrentIndex(0);
}

void OptionsDialog::keep_single_page(int page)
{
    options.set("last_page", page);
    for (int row = 0; row < ui->lst->count(); ++row) {
        // A row without flags can be neither selected nor enabled, which keeps the user on the one
        // page.
        if (row != page)
            ui->lst->item(row)->setFlags(Qt::NoItemFlags);
    }
}

void OptionsDialog::bind_pages()
{
    for (const OptionBinding& binding : option_bindings()) {
        QWidget* widget = findChild<QWidget*>(binding.widget);
        // This test must come first: a RichSpin is a QWidget too, and the general branch would
        // bind the outer widget instead of its spin box.
        if (auto* rich = qobject_cast<RichSpin*>(widget))
            connector.bind(binding.key, rich->spin());
        else if (widget)
            connector.bind(binding.key, widget);
    }
}

void OptionsDialog::shape_list()
{
    ui->lst->setStyleSheet("QListView::item { min-height:24px;}");
    for (int row : SEPARATOR_ROWS)
        ui->lst->item(row)->setSizeHint(QSize(8, 8));
    // Measured last, since the style sheet and the size hints set above can affect the width.
    ui->lst->setFixedWidth(ui->lst->sizeHintForColumn(0) + 2);
}

void OptionsDialog::fill_memorized()
{
    QString text;
    // The slots are shown as text only, read from the keys crop_1 to crop_9; they have no binding
    // and are not written back.
    for (int slot = 1; slot <= 9; ++slot)
        text += QString("Slot %1:  %2\n")
                    .arg(QString::number(slot), options.sval(QString("crop_%1").arg(slot)));
    pages->memorized.txt_memorized->setPlainText(text);
}

void OptionsDialog::set_states()
{
    // Null when called directly and not through a signal. Picking comes before the frame sample,
    // so that the sample shows the new colour, and visibility comes before the page step, which
    // sorts the widgets by position.
    QObject* source = sender();
    pick_color(source);
    stamp_new_files(source);
    apply_visibility();
    draw_frame_sample();
    adjust_page();
}

void OptionsDialog::pick_color(QObject* source)
{
    if (!is_color_button(source))
        return;
    // A cancelled picker returns an invalid colour, and the button then keeps the one it has.
    const QColor colour = QColorDialog::getColor(Qt::white, nullptr, QString());
    if (colour.isValid())
        show_color_on_button(static_cast<QAbstractButton*>(source), colour);
}

void OptionsDialog::stamp_new_files(QObject* source)
{
    // From the moment the box is ticked, only files that arrive later count
    // as new; the stamp stands even if the dialog is cancelled.
    QCheckBox* check = pages->integration.chk_externalcheck;
    // set_states() runs for other widgets as well; without the sender test each of those changes
    // would move the stamp forward while the box is ticked.
    if (source != check || !check->isChecked())
        return;
    options.set("general_externaltime", time_stamp(QDateTime::currentDateTime()));
    options.save(QString());
}

void OptionsDialog::apply_visibility()
{
    Ui::AutoCropPage& autocrop = pages->autocrop;
    const bool fixed = autocrop.chk_autofixed->isChecked();
    // Fixed detection excludes these two options. They are cleared before the rules run, so that
    // their frames disappear in the same pass. Unticking the fixed box enables them again but does
    // not bring back their ticks.
    for (QCheckBox* check : {autocrop.chk_autolimit, autocrop.chk_autoadjust}) {
        if (fixed) {
            // Without the blocker, clearing the box would signal a change and enter set_states()
            // again from within itself.
            const QSignalBlocker quiet(check);
            check->setChecked(false);
        }
        check->setEnabled(!fixed);
    }
    for (const VisibilityRule& rule : visibility_rules()) {
        const bool shown = in_states(rule.states, state_of(findChild<QWidget*>(rule.source)));
        for (const QString& name : QString(rule.widgets).split(',')) {
            if (QWidget* widget = findChild<QWidget*>(name))
                widget->setVisible(shown);
        }
    }
}

void OptionsDialog::draw_frame_sample()
{
    // The corner of a framed picture at one pixel per unit: the three bands
    // as they stand on the page, then the picture as a cross-hatch.
    const Ui::FramePage& frame = pages->frame;
    QImage sample(frame.lbl_frame->size(), QImage::Format_RGB888);
    sample.fill(palette().color(QPalette::Window));
    QPainter painter(&sample);
    int d = 0;
    auto square = [&painter, &d](const QBrush& brush) {
        // Each square starts where the bands so far end and paints over the rest of the one
        // before, leaving a strip of it at the top and left. With widths 10, 5 and 3 the squares
        // start at 0, 10 and 15, and the picture at 18.
        painter.fillRect(QRect(d, d, 200, 200), brush);
    };
    square(color_of(frame.btn_outercolor));
    d += frame.spn_outerwidth->value();
    square(color_of(frame.btn_middlecolor));
    d += frame.spn_middlewidth->value();
    square(color_of(frame.btn_innercolor));
    d += frame.spn_innerwidth->value();
    // The hatch pattern leaves its gaps unpainted, so white goes underneath; otherwise the inner
    // band's colour would show through.
    square(Qt::white);
    square(QBrush(Qt::black, Qt::DiagCrossPattern));
    painter.end();
    frame.lbl_frame->setPixmap(QPixmap::fromImage(sample));
}

void OptionsDialog::adjust_page()
{
    int row = ui->lst->currentRow();
    // With no current row there would be no item to take the title from, so the first row is
    // selected.
    if (row < 0) {
        ui->lst->setCurrentRow(0);
        row = 0;
    }
    ui->stk->setCurrentIndex(stack_index(row));
    setWindowTitle("Options - " + ui->lst->item(row)->text());
    order_tabs(ui->stk->currentWidget());
}

void OptionsDialog::order_tabs(QWidget* page)
{
    if (!page)
        return;
    QList<QWidget*> widgets;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        // Names starting with "qt_" belong to the inner parts of Qt's own widgets, such as the
        // line edit of a spin box, which are no stops of their own.
        if (widget->focusPolicy() != Qt::NoFocus && !name.isEmpty() && !name.startsWith("qt_"))
            widgets.append(widget);
    }
    if (widgets.isEmpty())
        return;
    std::stable_sort(widgets.begin(), widgets.end(), Comparator<QWidget>());
    // setTabOrder() links one pair at a time, so the chain is built front to back: the page list,
    // the sorted widgets, OK, Cancel.
    QWidget* previous = ui->lst;
    for (QWidget* widget : widgets) {
        setTabOrder(previous, widget);
        previous = widget;
    }
    setTabOrder(previous, ui->btn_ok);
    setTabOrder(ui->btn_ok, ui->btn_cancel);
}

bool OptionsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pages->frame.lbl_frame && event->type() == QEvent::Resize)
        draw_frame_sample();
    return QDialog::eventFilter(watched, event);
}

void OptionsDialog::accept()
{
    // Must come first: the test below and save() read the options, which hold the old values until
    // the widgets are committed.
    connector.commit();
    if (options["metadata_confirm"] == 0 && options["metadata_copy"] == 1) {
        window.warn(pages->general.chk_metadatacopy->toolTip(), "Warning");
        // Remembers that the warning was shown, so it does not come up at each OK; a reset of the
        // options sets it back to 0.
        options.set("metadata_confirm", 1);
    }
    options.save(QString());
    QDialog::accept();
}

void OptionsDialog::on_btn_ok_clicked()
{
    accept();
}

void OptionsDialog::on_btn_cancel_clicked()
{
    reject();
}

void OptionsDialog::on_btn_export_clicked()
{
    ExportDialog dialog(this, QList<int>());
    dialog.exec();
}

void OptionsDialog::on_btn_externalfolder_clicked()
{
    const QString folder = prompt_for_folder();
    if (!folder.isEmpty())
        PathField::set_path(pages->integration.txt_external, folder);
}

void OptionsDialog::on_btn_toolfolder_clicked()
{
    const QString folder = prompt_for_folder();
    if (!folder.isEmpty())
        PathField::set_path(pages->integration.txt_toolfolder, folder);
}

void OptionsDialog::on_btn_workspace_clicked()
{
    if (file_list_has_rows()) {
        window.warn("Workspace folder can only be changed when the file list is empty.", "Warning");
        return;
    }
    const QString folder = prompt_for_folder();
    if (folder.isEmpty())
        return;
    if (!can_write_to(folder)) {
        window.warn("Cannot write to this folder. Please check permissions.", "Warning");
        return;
    }
    // Only the field changes here; the option itself follows when OK commits the widgets.
    PathField::set_path(pages->general.txt_workspace, QDir::toNativeSeparators(folder));
}

void OptionsDialog::show_path_starts()
{
    for (QLineEdit* field : {pages->general.txt_workspace, pages->integration.txt_external,
                             pages->integration.txt_toolfolder, pages->integration.txt_toolcommand})
        PathField::show_start(field);
}

void OptionsDialog::on_btn_trimreset_clicked()
{
    Ui::TrimPage& trim = pages->trim;
    // set_text() splits the text into number and unit, so "100 %" becomes the value 100 with the
    // suffix " %".
    trim.spn_trimxmin->set_text("0 %");
    trim.spn_trimxmax->set_text("100 %");
    trim.spn_trimymin->set_text("0 %");
    trim.spn_trimymax->set_text("100 %");
}

void OptionsDialog::on_btn_reset_clicked()
{
    const QString question = "Do you really want to reset all options to default values?\n\n"
                             "(Action groups will be preserved.)";
    if (window.ask(question, "YNC,C", "Confirmation") != 'Y')
        return;
    // Closes the dialog without committing, so the old widget values cannot overwrite the
    // defaults. The method runs on after this, and the final message has no parent because the
    // dialog is already hidden.
    reject();
    // The working copies of listed files live in the workspace folder: a
    // new folder would leave them behind.
    const bool keep_workspace = file_list_has_rows();
    // Read before initialize(), which puts the defaults in place of the stored values.
    const QString workspace = options.sval("workspace_folder");
    options.initialize();
    if (keep_workspace) {
        options.set("workspace_folder", workspace);
        LogQueue::info("Workspace folder kept while the file list has files: " + workspace);
    }
    options.set("metadata_confirm", 0);
    options.set("confirm_eula", 1);
    options.save(QString());
    U::Prompt(nullptr).remind("Your options have been reset.", "Information");
}

void OptionsDialog::on_btn_shortcuts_clicked()
{
    ShortcutDialog dialog(this);
    dialog.exec();
}
