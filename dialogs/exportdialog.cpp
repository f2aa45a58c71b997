/*
 * Names the export files of the given rows and writes them one at a time on a worker thread while
 * the dialog stays responsive. An export names all rows first; slot_process then takes them from
 * the front of pending, and slot_exported logs each result and schedules the next row or ends the
 * run. The table is touched on the dialog's own thread only, and the worker gets copies of what it
 * needs. Without rows the dialog is just a settings form, and make_filenames also works on a
 * dialog that is never shown.
 */
#include "dialogs/exportdialog.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent>

#include "app/exportwriter.h"
#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "dialogs/knownfolders.h"
#include "dialogs/validator.h"
#include "widgets/logwindow.h"
#include "widgets/pathfield.h"
#include "foundation/options.h"
#include "ui_exportdialog.h"

namespace {

const QString skip_note =
    "<span style='color:red'>%1 resides in destination folder, and will be skipped.</span>";

// The main window's folder prompt; without a main window (a dialog built
// alone) a plain folder picker over the dialog.
QString prompt_for_folder(QWidget* parent, const QString& title)
{
    if (main_window_interface)
        return main_window_interface->prompt_for_folder(title);
    return QFileDialog::getExistingDirectory(parent, title, options.sval("last_open_folder"),
                                             QFileDialog::ShowDirsOnly);
}

} // namespace

// Covers every row of the table, not just those being exported, so that names also stay clear of
// pictures this run leaves alone.
ListedFiles ExportDialog::listed_sources()
{
    ListedFiles sources;
    if (wgt_table == nullptr)
        return sources;
    for (int row = 0; row < wgt_table->row_count(); ++row)
        sources.add(wgt_table->source(row), row);
    return sources;
}

// The connector gets set_states as text, in the form Qt's SLOT macro produces, so the compiler
// will not notice if that slot is renamed.
ExportDialog::ExportDialog(QWidget* parent, const QList<int>& rows_)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint),
      form(new Ui::ExportDialog), connector(this, "1set_states()", &options),
      location_group(new QButtonGroup(this)), rows(rows_)
{
    form->setupUi(this);
    prompts.setup(this);
    // The button ids are the path types themselves, so checkedId() serves directly as the path
    // type in rules() and set_states.
    location_group->addButton(form->rad_suffix, ExportNaming::NearWithSuffix);
    location_group->addButton(form->rad_subfolder, ExportNaming::InSubfolder);
    location_group->addButton(form->rad_folder, ExportNaming::ToFolder);
    location_group->addButton(form->rad_overwrite, ExportNaming::OverOriginal);
    bind_settings();
    PathField::show_start(form->txt_folder);
    repair_loaded_values();

    form->txt_suffix->setValidator(new Validator(this, Validator::Field::NamePart));
    form->txt_subfolder->setValidator(new Validator(this, Validator::Field::FolderName));
    form->btn_retry->hide();
    form->btn_cancel->hide();
    if (form->txt_suffix->text().isEmpty())
        form->txt_suffix->setText("_cropped");
    if (form->txt_subfolder->text().isEmpty())
        form->txt_subfolder->setText("cropped");
    // With nothing to export, the close button becomes OK and accepts, while Cancel, hidden
    // otherwise, rejects.
    if (rows.isEmpty()) {
        setWindowTitle("Configure Export Options");
        form->btn_export->hide();
        form->lbl_log->hide();
        form->txt_log->hide();
        form->btn_close->setText("OK");
        form->btn_cancel->show();
    }
    // The watcher reports on the thread the dialog lives in, so slot_exported may use the table
    // and the widgets.
    connect(&watcher, &QFutureWatcher<bool>::finished, this, &ExportDialog::slot_exported);
    set_states();
    adjustSize();
    resize(width(), 100);
    form->btn_export->setFocus();
}

ExportDialog::~ExportDialog()
{
    // A row being written is finished first: its file is complete or absent.
    pending.clear();
    closed = true;
    // The form may go only after the worker is done.
    watcher.waitForFinished();
    delete form;
}

void ExportDialog::bind_settings()
{
    connector.bind("export_pathtype", location_group);
    connector.bind("export_suffix", form->txt_suffix);
    connector.bind("export_subfolder", form->txt_subfolder);
    connector.bind("export_folder", form->txt_folder);
    connector.bind("export_namecase", form->cmb_name);
    connector.bind("export_extensioncase", form->cmb_extension);
    connector.bind("export_extensionstyle", form->cmb_style);
    connector.bind("export_xcopy", form->chk_xcopy);
}

// A hand-edited settings file may hold indices that mean nothing: they read
// as the defaults.
void ExportDialog::repair_loaded_values()
{
    const int type = options["export_pathtype"];
    if (type < ExportNaming::NearWithSuffix || type > ExportNaming::OverOriginal)
        form->rad_folder->setChecked(true);
    // A combo box without a current entry reports -1, which rules() would pass on as it stands.
    for (QComboBox* combo : {form->cmb_name, form->cmb_extension, form->cmb_style})
        if (combo->currentIndex() < 0)
            combo->setCurrentIndex(0);
}

// Reads the widgets, not the stored options, so names follow what the form shows, whether
// committed or not.
ExportNaming::Rules ExportDialog::rules() const
{
    ExportNaming::Rules r;
    r.pathtype = location_group->checkedId();
    r.suffix = form->txt_suffix->text();
    r.subfolder = form->txt_subfolder->text();
    r.folder = form->txt_folder->text();
    r.namecase = form->cmb_name->currentIndex();
    r.extensioncase = form->cmb_extension->currentIndex();
    r.extensionstyle = form->cmb_style->currentIndex();
    r.xcopy = form->chk_xcopy->isChecked();
    return r;
}

// Needs a table as soon as there are rows.
QString ExportDialog::find_shared_root()
{
    QStringList sources;
    sources.reserve(rows.size());
    for (int row : rows)
        sources << wgt_table->source(row);
    return ExportNaming::shared_root(sources);
}

QString ExportDialog::make_filename(int row)
{
    return make_filename(row, nullptr);
}

// The folder and base of the name come from the source, the format from the working image. known
// is null for a single name such as the preview; make_filenames shares one KnownFolders among all
// its rows.
QString ExportDialog::make_filename(int row, KnownFolders* known)
{
    const QString source = wgt_table->source(row);
    const ExportNaming::Rules r = rules();
    // Over the original file, nothing is read: the name is the source's.
    const QString format = r.pathtype == ExportNaming::OverOriginal
        ? QString()
        : ExportNaming::format_of(wgt_table->working_image_path(row));
    return ExportNaming::filename(r, source, format, shared_root, known);
}

void ExportDialog::make_filenames()
{
    // Counts of each name as made, and every name taken: a numbered name
    // never repeats another row's name either. Outside "Over original file"
    // the listed rows' sources are taken too, so that no export replaces a
    // picture that a row is still to be read from; there each row's name is
    // its own source. Each source is looked at once, here.
    QHash<QString, int> made;
    const bool over_original = rules().pathtype == ExportNaming::OverOriginal;
    // Replaced as a whole, so names given by an earlier export from this dialog no longer count as
    // taken.
    taken = TakenNames(listed_sources(), over_original);
    KnownFolders folders;
    QStringList sources;
    for (int row = 0; row < wgt_table->row_count(); ++row)
        sources.append(wgt_table->source(row));
    const QVector<int> places = ExportNaming::places_by_source(sources);
    for (int row : qAsConst(rows)) {
        const QString name = make_filename(row, &folders);
        // An empty name means the row is skipped. It leaves pending but stays in rows, so the next
        // export tries it again, and the empty name is stored so that no older one remains in the
        // table.
        if (name.isEmpty()) {
            append_log(skip_note.arg(wgt_table->source(row).toHtmlEscaped()));
            pending.removeOne(row);
            wgt_table->set_exportname(row, name);
            continue;
        }
        const int count = made.value(name, 0);
        made[name] = count + 1;
        // Places are worked out over the whole table, so a row's number does not depend on which
        // rows are being exported. A row without a place falls back on the count: three such rows
        // made to the same name get 0, 1 and 2.
        const int place = row >= 0 && row < places.size() ? places[row] : -1;
        const int k = place >= 0 ? place : count;
        wgt_table->set_exportname(row, over_original ? name : taken.give(name, row, k));
    }
    append_log(QString());
}

void ExportDialog::set_states()
{
    if (!shared_root_known) {
        // The rows' sources do not change while the dialog lives.
        shared_root = find_shared_root();
        shared_root_known = true;
    }
    // Retry uses the names already in the table, and these may no longer fit once a setting has
    // changed, so the button goes until a run fails again.
    form->btn_retry->hide();
    const int type = location_group->checkedId();
    form->txt_suffix->setVisible(type == ExportNaming::NearWithSuffix);
    form->txt_subfolder->setVisible(type == ExportNaming::InSubfolder);
    form->txt_folder->setVisible(type == ExportNaming::ToFolder);
    form->btn_folder->setVisible(type == ExportNaming::ToFolder);
    form->chk_xcopy->setVisible(type == ExportNaming::ToFolder);
    form->btn_export->setIcon(type == ExportNaming::OverOriginal ? QIcon(":/icons/exclamation.png")
                                                                  : QIcon());
    if (rows.isEmpty())
        return;
    // The sample is the name before make_filenames keeps it clear of others, so the file written
    // may be called differently.
    form->txt_log->setPlainText(QString("Number of files to be exported : %1\n").arg(rows.size())
                                + "Sample name preview : \n\n   " + make_filename(rows.first()));
}

void ExportDialog::append_log(const QString& html)
{
    form->txt_log->append(html);
}

void ExportDialog::on_btn_export_clicked()
{
    // The button's text is the state of the run: start_run sets "Stop", end_run and finish_stop
    // set "Export". A change of wording must reach all of them.
    if (form->btn_export->text() == "Stop") {
        pending.clear();
        stop_requested = true;
        // A write in progress cannot be broken off, so slot_exported finishes the stop when it
        // returns. With no write running, as in the short wait before slot_process, the run is
        // closed here; the waiting call then finds pending empty and returns.
        if (watcher.isRunning())
            form->btn_export->setEnabled(false); // until the row being written returns
        else
            finish_stop();
        return;
    }
    form->btn_retry->hide();
    form->txt_log->clear();
    // Must be filled before make_filenames, which strikes the skipped rows from it.
    pending = rows;
    make_filenames();
    start_run(pending);
}

void ExportDialog::on_btn_retry_clicked()
{
    form->txt_log->clear();
    form->btn_retry->hide();
    start_run(failed);
}

void ExportDialog::start_run(const QList<int>& run_rows)
{
    // run_rows can be failed or pending itself, passed by reference. It is copied before failed is
    // cleared; the other way round, a retry would have no rows left.
    pending = run_rows;
    total = pending.size();
    failed.clear();
    stop_requested = false;
    if (pending.isEmpty()) {
        // Every row was skipped: nothing to wait for.
        end_run();
        return;
    }
    form->btn_export->setText("Stop");
    setCursor(Qt::BusyCursor);
    // Going through the event loop lets the window redraw and a click on Stop get in before the
    // first row.
    QTimer::singleShot(10, this, &ExportDialog::slot_process);
}

void ExportDialog::slot_process()
{
    // A timer set before a stop or a close still fires and must find nothing to do. Only one write
    // may run at a time, since running_row and running_counter describe a single row.
    if (pending.isEmpty() || watcher.isRunning())
        return;
    // Worked out before the row is taken: with 5 rows in all and 5 pending, 5 - 5 + 1 gives "1 /
    // 5".
    running_counter =
        QString("[ %1 / %2 ] &nbsp; &nbsp; ").arg(total - pending.size() + 1).arg(total);
    running_row = pending.takeFirst();
    const QString name = wgt_table->exportname(running_row);
    const QString source = wgt_table->source(running_row);
    const QString file = wgt_table->working_image_path(running_row);
    // The writer gets its own copy of the listed sources: the worker never
    // reads the table.
    watcher.setFuture(
        QtConcurrent::run(&ExportWriter::export_image, name, file, source, taken.sources()));
}

void ExportDialog::slot_exported()
{
    // Once the dialog is closed, the last result is dropped without touching table or log.
    if (closed)
        return;
    const QString name = wgt_table->exportname(running_row).toHtmlEscaped();
    if (watcher.result()) {
        append_log(QString("<span>%1 %2</span>").arg(running_counter, name));
    } else {
        failed << running_row;
        append_log(QString("<span style='color:red'>%1 %2</span>").arg(running_counter, name));
    }
    running_row = -1;
    // The stop is tested first: it has emptied pending, which would otherwise read as a completed
    // run and bring up the success summary.
    if (stop_requested)
        finish_stop();
    else if (!pending.isEmpty())
        QTimer::singleShot(10, this, &ExportDialog::slot_process);
    else
        end_run();
}

void ExportDialog::end_run()
{
    form->btn_export->setText("Export");
    unsetCursor();
    append_log(QString());
    const QString summary = failed.isEmpty()
        ? QString("%1 files exported successfully.").arg(total)
        : QString("%1 of %2 files could not be exported!").arg(failed.size()).arg(total);
    append_log("<b style='color:red'><br/>" + summary + "</b>");
    LogWindow::info(summary);
    form->btn_retry->setVisible(!failed.isEmpty());
}

// Ends a run without a summary. The rows not reached are in neither pending nor failed, so Retry
// covers only those that failed and the others need a new export.
void ExportDialog::finish_stop()
{
    stop_requested = false;
    form->btn_export->setEnabled(true);
    form->btn_export->setText("Export");
    unsetCursor();
    form->txt_log->append("\nStopped by user.");
    form->btn_retry->setVisible(!failed.isEmpty());
}

void ExportDialog::on_btn_folder_clicked()
{
    const QString folder = prompt_for_folder(this, "Select Folder");
    if (folder.isEmpty())
        return;
    // The canonical path resolves links, so a link to a root folder is refused as well.
    if (QDir(QFileInfo(folder).canonicalFilePath()).isRoot()) {
        prompts.warn("The export folder cannot be a root folder.", "Warning");
        return;
    }
    PathField::set_path(form->txt_folder, QDir::toNativeSeparators(folder));
}

void ExportDialog::accept()
{
    // Trimmed before the commit, so a subfolder typed as " out " is stored as "out".
    const QString trimmed = form->txt_subfolder->text().trimmed();
    if (trimmed != form->txt_subfolder->text())
        form->txt_subfolder->setText(trimmed);
    connector.commit();
    options.save("");
    QDialog::accept();
}

// QDialog's accept and reject both end here, so OK, Cancel, Escape and the title bar's button are
// all covered. closed is not set back, so another export needs a new dialog object.
void ExportDialog::done(int result)
{
    // Closing ends a run: the rows not yet written are not exported, and
    // the row being written only finishes.
    pending.clear();
    closed = true;
    QDialog::done(result);
}

void ExportDialog::on_btn_close_clicked()
{
    // Closing with this button commits the settings even when nothing was exported; reject skips
    // that step.
    accept();
}

void ExportDialog::on_btn_cancel_clicked()
{
    reject();
}
