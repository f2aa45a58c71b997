/*
 * Steps through the action groups and shows the chosen one as stored text. The options are the
 * shared state: ActionDialog writes a group there, and show_group reads it back after an edit, an
 * import or a change of the spinner. In this dialog only OK and a confirmed reset write the
 * settings file.
 */
#include "dialogs/actionviewdialog.h"

#include "dialogs/actiondialog.h"
#include "dialogs/dialogflags.h"
#include "foundation/options.h"
#include "widgets/prompt.h"
#include "foundation/utility.h"
#include "ui_actionviewdialog.h"

ActionViewDialog::ActionViewDialog(QWidget* parent)
    : QDialog(parent, dialog_window_flags()),
      ui(new Ui::ActionViewDialog)
{
    ui->setupUi(this);
    // Called by hand, since the spinner signals only a change of its value.
    show_group();
    // The spinner's tool tip keeps the portable key names; the hint shows
    // the platform's.
    ui->lbl_group->setText(platform_shortcut_names(ui->lbl_group->text()));
}

ActionViewDialog::~ActionViewDialog() = default;

void ActionViewDialog::show_group()
{
    const int n = ui->spn_groupindex->value();
    ui->txt_group->setPlainText(options.sval(QString("group_action%1").arg(n)));
}

void ActionViewDialog::on_spn_groupindex_valueChanged(int)
{
    show_group();
}

void ActionViewDialog::on_btn_groupedit_clicked()
{
    ActionDialog editor(this, ui->spn_groupindex->value());
    editor.execute();
    show_group();
}

void ActionViewDialog::on_btn_groupimport_clicked()
{
    // The editor is not shown; its import slot stores the group by itself.
    ActionDialog editor(this, ui->spn_groupindex->value());
    editor.on_btn_import_clicked();
    show_group();
}

void ActionViewDialog::on_btn_ok_clicked()
{
    options.set("group_index", ui->spn_groupindex->value());
    options.save(QString());
    accept();
}

void ActionViewDialog::on_btn_cancel_clicked()
{
    reject();
}

void ActionViewDialog::on_btn_reset_clicked()
{
    const char answer = U::Prompt(this).ask("Do you really want to clear all action groups?",
                                           "YNC,C", "Confirmation");
    if (answer != 'Y')
        return;
    // reject hides the dialog and returns, so the two calls below still run; the caller sees a
    // cancelled dialog.
    reject();
    options.reset_actiongroups();
    options.save(QString());
}
