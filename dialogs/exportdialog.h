#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <QString>

#include "dialogs/exportnaming.h"
#include "dialogs/takennames.h"
#include "widgets/connector.h"
#include "widgets/window.h"

class KnownFolders;
class QButtonGroup;

namespace Ui {
class ExportDialog;
}

// Sets the export rules and exports a batch of file-table rows: makes every
// row's export name, then writes the rows one after another, each on a
// worker thread so that the window stays live, with a log line per row,
// Stop, a summary and Retry of the rows that failed. Built with no rows it
// only edits the export settings ("Configure Export Options"). Built and
// never shown, it makes the rows' export names from the stored settings.
class ExportDialog : public QDialog {
    Q_OBJECT

public:
    ExportDialog(QWidget* parent, const QList<int>& rows);
    ~ExportDialog() override;

    // The deepest folder holding every row's source.
    QString find_shared_root();
    // The export path of one row by the rules in the form; empty when the
    // row is skipped. Changes nothing.
    QString make_filename(int row);
    // Stores every row's export name in the table, numbering repeated names
    // and, but over the original file, names that reach a listed row's
    // source; notes skipped rows in the log and drops them from the pending
    // rows.
    void make_filenames();
    // The names the last make_filenames gave, with the listed sources it
    // kept them clear of.
    const TakenNames& taken_names() const { return taken; }

    // The sources of every listed row, each looked at once, keyed by row.
    static ListedFiles listed_sources();

    // Ends a running batch too: rows not yet exported stay so.
    void done(int result) override;

public slots:
    void accept() override;
    void set_states();

private slots:
    void on_btn_cancel_clicked();
    void on_btn_export_clicked();
    void on_btn_retry_clicked();
    void on_btn_close_clicked();
    void on_btn_folder_clicked();
    void slot_process();
    void slot_exported();

private:
    ExportNaming::Rules rules() const;
    // The same, with the folders that the batch has looked up so far.
    QString make_filename(int row, KnownFolders* known);
    void bind_settings();
    void repair_loaded_values();
    void start_run(const QList<int>& run_rows);
    void end_run();
    void finish_stop();
    void append_log(const QString& html);

    Ui::ExportDialog* form;
    U::Window prompts;
    U::Connector connector;
    QButtonGroup* location_group;
    QList<int> rows;
    QList<int> pending;
    QList<int> failed;
    int total = 0;
    QString shared_root;
    bool shared_root_known = false;
    TakenNames taken;

    // The row being written on the worker thread, with its log counter.
    QFutureWatcher<bool> watcher;
    int running_row = -1;
    QString running_counter;
    bool stop_requested = false;
    bool closed = false;
};
