#pragma once

#include <functional>
#include <list>

#include <QDialog>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QString>
#include <QTimer>

#include "engine/cropper.h"

class ExecutorHost;

namespace Ui {
class ExecutorDialog;
}

// Runs command text: one crop job per selected file-table row and command
// line, row by row, one job at a time. Constructing the dialog runs the whole
// batch and returns when it is over or cancelled. A single quick job runs at
// once on the GUI thread without showing the dialog; otherwise the dialog is
// shown modally with the progress while each job runs on a worker thread.
// After each job its crop, crop state, export name and picture go back to the
// table and the views through the installed ExecutorHost. A batch that
// restores rows with a working copy runs only once the user agreed.
class ExecutorDialog : public QDialog {
    Q_OBJECT

public:
    // group: the action group's number for the log line of a "name " line;
    // 0 takes the option group_index.
    ExecutorDialog(const QString& title, const QString& text, int group = 0);
    ~ExecutorDialog() override;

    // Sees the title and command text of every executor as it is built,
    // before its batch runs: lets tests of the callers check what they send.
    // An empty function removes it.
    using Observer = std::function<void(const QString& title, const QString& text)>;
    static void set_observer(Observer observer);

protected:
    // Closing and Escape act as Cancel: the dialog closes only once the
    // running job has returned.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void slot_process();
    void slot_finished();
    void slot_periodic();
    void slot_done();
    void on_chk_alert_clicked();
    void on_btn_cancel_clicked();

private:
    // The validated lines without a first "name " line, which is logged.
    QStringList command_lines(const QStringList& validated, int group) const;
    void build_queue(const QList<int>& batch, const QStringList& lines);
    void write_back(const Cropper& job);
    // After a split: rows for its further prints below the job's row, the
    // run's later lines queued for each, and their export names.
    void add_print_rows(const Cropper& job);
    // Writes back the front job, which returned after a Cancel, when it had
    // already changed the row's working copy, and drops it.
    void keep_changed_row();
    void wait_for_running_job();

    Ui::ExecutorDialog* form;
    QFutureWatcher<Cropper*> watcher;
    // The jobs still to run, the running one first. A std::list keeps each
    // job's address while the worker uses it and others are removed.
    std::list<Cropper> queue;
    // The run's rows, those a split added among them.
    QList<int> batch_rows;
    int total = 0;
    // The number of jobs queued for each row, for the log of a Cancel.
    QHash<int, int> jobs_of_row;
    QTimer timer;
    QElapsedTimer elapsed;
    bool synchronous = false;
    // False when the batch was refused before it began.
    bool started = false;
    ExecutorHost* host;
};

// State of the "Alert on completion" box, kept for the program run.
extern bool alerting;
