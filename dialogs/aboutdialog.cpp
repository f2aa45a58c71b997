/*
 * Shows the licence text, the usability tips and the about box as modal dialogs, each built as a
 * local object by a static entry point. The constructor fills in the legal, credit and tip texts,
 * keep_only then cuts the dialog down to the tabs and buttons of the purpose at hand, and exec
 * runs it. The button slots end that run through accept or reject, which show_eula turns into its
 * answer.
 */
#include "dialogs/aboutdialog.h"

#include <QDesktopServices>
#include <QFile>
#include <QIcon>
#include <QListWidgetItem>
#include <QUrl>

#include "app/globals.h"
#include "app/mainwindowinterface.h"
#include "foundation/options.h"
#include "foundation/safefile.h"
#include "foundation/utility.h"
#include "ui_aboutdialog.h"

namespace {

const QString SITE = "https://www.velmont.example/";
const QString UPDATE_PAGE = "https://www.velmont.example/update";
const QString SPONSOR_PAGE = "https://www.velmont.example/quorvane";

const Qt::WindowFlags DIALOG_HINTS =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

} // namespace

// The texts are compiled into the program (":/"), which no descriptor can
// open; the check keeps a disk path from being read unless it is a file.
QString read_resource_text(const QString& path)
{
    QFile file(path);
    if (!U::is_regular_file(path) || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, DIALOG_HINTS)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->txt_eula->setText(read_resource_text(":/icons/license.txt"));
    ui->txt_acknowledgments->setText(read_resource_text(":/icons/acknowledgments.txt"));
    // The tips name the keys as the platform does (CMD where macOS says so).
    const QString hints = platform_key_names(read_resource_text(":/icons/hints.txt"));
    // split keeps empty parts, so a blank line in the text becomes a blank row, and so does a line
    // end after the last tip.
    for (const QString& hint : hints.split('\n'))
        ui->lst_hints->addItem(hint);
}

AboutDialog::~AboutDialog()
{
    // This frees the holder of the widget pointers; the widgets themselves are children of the
    // dialog and go with it.
    delete ui;
}

bool AboutDialog::show_eula()
{
    // Any value below 1 asks again; on_btn_yes_clicked stores the 1.
    if (options["confirm_eula"] >= 1)
        return true;
    AboutDialog dialog(nullptr);
    dialog.keep_only(dialog.ui->tab_legal, {dialog.ui->btn_yes, dialog.ui->btn_no});
    dialog.setWindowTitle("Confirmation");
    dialog.setWindowIcon(QIcon(":/icons/information.png"));
    dialog.resize(512, 360);
    // With the focus on No, a stray press of Space declines instead of agreeing.
    dialog.ui->btn_no->setFocus();
    // Escape and the title bar's close button reject as well, and Yes is the one visible button
    // that accepts.
    return dialog.exec() == QDialog::Accepted;
}

void AboutDialog::show_hints()
{
    AboutDialog dialog(main_window_widget());
    dialog.keep_only(dialog.ui->tab_hints, {dialog.ui->btn_ok});
    dialog.setWindowTitle("Information");
    dialog.setWindowIcon(QIcon(":/icons/ruby.png"));
    dialog.resize(680, 400);
    dialog.exec();
}

void AboutDialog::show_about()
{
    AboutDialog dialog(main_window_widget());
    dialog.keep_only(nullptr, {dialog.ui->btn_ok});
    // Has to follow keep_only, which makes the first tab current.
    dialog.ui->tabs->setCurrentWidget(dialog.ui->tab_general);
    dialog.ui->lbl_program->setText(dialog.program_text());
    dialog.setWindowTitle("About");
    dialog.setWindowIcon(QIcon(":/icons/information.png"));
    dialog.resize(512, 360);
    dialog.exec();
}

void AboutDialog::mouseDoubleClickEvent(QMouseEvent*)
{
}

void AboutDialog::on_btn_ok_clicked()
{
    accept();
}

void AboutDialog::on_btn_no_clicked()
{
    reject();
}

void AboutDialog::on_btn_yes_clicked()
{
    // Saved at once, so the acceptance survives a crash before the next save.
    options.set("confirm_eula", 1);
    options.save("");
    accept();
}

void AboutDialog::on_btn_sponsor_clicked()
{
    QDesktopServices::openUrl(QUrl(SPONSOR_PAGE));
}

void AboutDialog::keep_only(QWidget* tab, const QList<QWidget*>& buttons)
{
    if (tab) {
        // Runs from the last tab down because removeTab shifts the later indices; going up, the
        // tab after a removed one would be skipped. removeTab does not delete the page, so the ui
        // pointers to removed pages stay valid.
        for (int i = ui->tabs->count() - 1; i >= 0; --i) {
            if (ui->tabs->widget(i) != tab)
                ui->tabs->removeTab(i);
        }
    }
    ui->tabs->setCurrentIndex(0);
    // Each of the three is set either way, so a button left out of the list is hidden.
    for (QWidget* button : {ui->btn_yes, ui->btn_no, ui->btn_ok})
        button->setVisible(buttons.contains(button));
}

QString AboutDialog::program_text() const
{
    return "<html><body>Quorvane " + VERSION + "<br>"
           + "Copyright (C) Velmont. Free to use under the terms of its licence agreement."
           + "<br><br>" + "<a href=\"" + SITE + "\">" + SITE + "</a>" + "<br><br>"
           + "<a href=\"" + UPDATE_PAGE + "?version=" + VERSION + "\">Check for updates</a>"
           + "<br><br>" + "</body></html>";
}
