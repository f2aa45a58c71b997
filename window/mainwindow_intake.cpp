// The roads by which files enter and leave the file list, the main window's
// file prompts, and the file lists the user exports and loads.
#include "window/mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QSignalBlocker>
#include <QUrl>

#include "window/fileintake.h"
#include "app/globals.h"
#include "app/table.h"
#include "dialogs/dropdialog.h"
#include "foundation/imageheader.h"
#include "foundation/imagetypes.h"
#include "widgets/logwindow.h"
#include "foundation/options.h"
#include "widgets/prompt.h"
#include "foundation/utility.h"
#include "widgets/waitcursor.h"
#include "ui_mainwindow.h"

namespace {

const QString NO_TIME = "19700101000000";

bool has_image_format(const QFileInfo& file)
{
    // A walked folder's entries know their type already: what is no regular
    // file is refused without a further look at the disk.
    return ImageHeader(file).can_read();
}

QSet<QString> listed_sources(const Table* table)
{
    QSet<QString> sources;
    sources.reserve(table->row_count());
    for (int row = 0; row < table->row_count(); ++row)
        sources.insert(table->source(row));
    return sources;
}

bool wants_review(const QString& mode)
{
    return mode == "show" || (mode == "option" && options["display_filter"] > 0);
}

void show_log_if_necessary()
{
    if (wnd_log)
        wnd_log->show_if_necessary();
}

} // namespace

void MainWindow::add_files(QList<QFileInfo>& files, const QString& mode)
{
    if (files.isEmpty())
        return;
    if (wants_review(mode)) {
        DropDialog review(files, this);
        if (review.exec() == 0)
            return;
    }
    int added = 0;
    int last = -1;
    {
        const WaitCursor wait;
        QSet<QString> listed = listed_sources(ui->tbl);
        // One read of the workspace's count of ids for the whole addition.
        ui->tbl->reserve_ids(files.size());
        for (const QFileInfo& file : qAsConst(files)) {
            const QString path = QDir::toNativeSeparators(file.absoluteFilePath());
            if (!Table::is_listable_path(path)) {
                LogWindow::warn("File " + path + " cannot be listed.");
                continue;
            }
            if (listed.contains(path)) {
                LogWindow::warn("File " + path + " is already listed.");
                continue;
            }
            if (!has_image_format(file)) {
                LogWindow::warn("File " + path + " is not a supported image file.");
                continue;
            }
            // Without an id of the workspace's a row could take over the
            // working copy of another list's row; the table said why.
            const int row = ui->tbl->add_row(path);
            if (row < 0)
                break;
            last = row;
            listed.insert(path);
            ++added;
        }
        ui->tbl->release_ids();
        if (added == 1 && ui->tbl->selected_count() <= 1)
            ui->tbl->select_row(last);
        ui->tbl->fit_columns();
        show_log_if_necessary();
        ui->tbl->save_session(SESSION_FILENAME);
        if (ui->tbl->row_count() == 1)
            ui->tbl->select_row(0);
    }
    on_tbl_itemSelectionChanged();
}

void MainWindow::slot_add_files()
{
    const QStringList paths = prompt_for_open_multiple("Select Files");
    if (paths.isEmpty())
        return;
    QList<QFileInfo> files;
    for (const QString& path : paths)
        files.append(QFileInfo(path));
    add_files(files, "option");
}

void MainWindow::slot_add_folder()
{
    const QString folder = prompt_for_folder("Select Source Folder");
    if (folder.isEmpty())
        return;
    QList<QFileInfo> files;
    collect_files(files, QDir(folder));
    add_files(files, "option");
}

void MainWindow::slot_add_list()
{
    QList<QFileInfo> files = files_from_text(QApplication::clipboard()->text());
    if (files.isEmpty()) {
        U::Prompt(this).remind("No valid file names could be found in clipboard text!",
                               "Information");
        return;
    }
    add_files(files, "show");
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e)
{
    QList<QFileInfo> files;
    const QList<QUrl> urls = e->mimeData()->urls();
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        if (QFileInfo(path).isFile())
            files.append(QFileInfo(path));
        else
            collect_files(files, QDir(path));
    }
    add_files(files, "option");
}

void MainWindow::open_event(const QString& path)
{
    if (path.isEmpty())
        return;
    // The desktop sends one event a file: adding each alone would save the
    // session and refresh the display once a path. The queued call runs
    // after the events already waiting, before the loop goes idle.
    // Before the session is read, an addition would be saved over the list
    // it holds and then be replaced by it: the paths wait for that read.
    if (session_read && pending_paths.isEmpty())
        QMetaObject::invokeMethod(this, &MainWindow::open_pending_paths, Qt::QueuedConnection);
    pending_paths.append(path);
}

void MainWindow::open_pending_paths()
{
    const QStringList paths = pending_paths;
    pending_paths.clear();
    open_paths(paths);
}

void MainWindow::open_paths(const QStringList& paths)
{
    QList<QFileInfo> files;
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (info.isDir())
            collect_files(files, QDir(path));
        else if (info.isFile())
            files.append(info);
    }
    add_files(files, "hide");
}

void MainWindow::on_btn_acquire_clicked()
{
    const QString folder = options.sval("general_externalfolder");
    if (folder.isEmpty() || !QDir(folder).exists()) {
        const QString shown = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
        U::Prompt(this).warn("The external source folder does not exist:\n\n" + shown
                                 + "\n\nYou may want to change 'Options | General | External "
                                   "Source Folder'.",
                             "Warning");
        return;
    }
    // Taken before the walk, one second early: a file written during the
    // walk, or in the second the walk began, is newer than the stored time
    // and is taken by the next press.
    const QDateTime scan_start = QDateTime::currentDateTime().addSecs(-1);
    const QString threshold =
        options["general_externalcheck"] == 0 ? NO_TIME : options.sval("general_externaltime");
    QList<QFileInfo> files = acquirable_files(folder, threshold);
    add_files(files, "hide");
    options.set("general_externaltime", time_stamp(scan_start));
    options.save("");
}

QList<QFileInfo> MainWindow::acquirable_files(const QString& folder,
                                              const QString& threshold) const
{
    const WaitCursor wait;
    const QSet<QString> listed = listed_sources(ui->tbl);
    QList<QFileInfo> found;
    collect_files(found, QDir(folder));
    QList<QFileInfo> files;
    for (const QFileInfo& file : qAsConst(found)) {
        const QString path = QDir::toNativeSeparators(file.absoluteFilePath());
        if (!listed.contains(path) && older(file, threshold) && has_image_format(file))
            files.append(file);
    }
    return files;
}

void MainWindow::on_btn_remove_clicked()
{
    {
        const WaitCursor wait;
        {
            // The display follows once the rows are gone, not once a row.
            const QSignalBlocker blocker(ui->tbl);
            ui->tbl->remove_selected();
        }
        on_tbl_itemSelectionChanged();
        ui->tbl->setFocus();
    }
}

QString MainWindow::prompt_for_folder(const QString& title)
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, title, options.sval("last_open_folder"), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        options.set("last_open_folder", QFileInfo(QDir::cleanPath(folder)).absolutePath());
    return folder;
}

QString MainWindow::prompt_for_open(const QString& title)
{
    const QString file =
        QFileDialog::getOpenFileName(this, title, options.sval("last_open_folder"));
    if (!file.isEmpty())
        options.set("last_open_folder", QFileInfo(file).absolutePath());
    return file;
}

QStringList MainWindow::prompt_for_open_multiple(const QString& title)
{
    const QStringList files =
        QFileDialog::getOpenFileNames(this, title, options.sval("last_open_folder"));
    if (!files.isEmpty())
        options.set("last_open_folder", QFileInfo(files.first()).absolutePath());
    return files;
}

QString MainWindow::prompt_for_saveas(const QString& title, QString ext)
{
    QString filters = "*." + ImageTypes::extensions().join(";;*.");
    QString selected = ("*." + ext).toLower();
    if (selected == "*.*") {
        filters.clear();
        selected.clear();
    }
    QString name = QFileDialog::getSaveFileName(this, title, options.sval("last_open_folder"),
                                                filters, &selected);
    if (name.isEmpty())
        return QString();
    options.set("last_open_folder", QFileInfo(name).absolutePath());
    // Only a filter of one extension names one; without a filter of its own
    // the dialog reports its "All Files (*)".
    static const QRegularExpression one_extension("\\A\\*\\.[0-9A-Za-z]+\\z");
    if (QFileInfo(name).suffix().isEmpty() && one_extension.match(selected).hasMatch())
        name += selected.mid(1);
    return name;
}

void MainWindow::slot_export_list()
{
    const QString name = QFileDialog::getSaveFileName(this, "Export Session To File",
                                                      options.sval("last_open_folder"));
    if (name.isEmpty())
        return;
    options.set("last_open_folder", QFileInfo(name).absolutePath());
    ui->tbl->save_session(name);
}

void MainWindow::slot_load_list()
{
    const QString name = prompt_for_open("Load Session From File");
    if (name.isEmpty())
        return;
    // A refused file left the list as it was: the session has nothing new.
    if (ui->tbl->load_session(name, Table::Refusal::forget))
        ui->tbl->save_session(SESSION_FILENAME);
    ui->tbl->setFocus();
}
