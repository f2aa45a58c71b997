#include "executor/executordialog.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QTime>
#include <QtConcurrent>

#include "engine/commandtext.h"
#include "engine/dispatcher.h"
#include "engine/photosplitjob.h"
#include "executor/cancelreport.h"
#include "executor/executorhost.h"
#include "executor/restorequestion.h"
#include "widgets/logwindow.h"
#include "widgets/waitcursor.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "foundation/utility.h"
#include "ui_executordialog.h"

bool alerting = false;

namespace {

const QString split_verb = "split_photos";

const QString crop_verbs =
    "remove_crop,trim_crop,reshape_crop,paste_crop,fixed_crop,adjust_crop,detect_crop,set_crop";

QString verb_of(const QString& line)
{
    return line.section(' ', 0, 0);
}

bool is_crop_verb(const QString& verb)
{
    return !verb.isEmpty() && crop_verbs.split(',').contains(verb);
}

ExecutorDialog::Observer& observer()
{
    static ExecutorDialog::Observer instance;
    return instance;
}

QString as_clock(qint64 msecs)
{
    return QTime(0, 0).addMSecs(int(msecs)).toString("h:mm:ss");
}

} // namespace

ExecutorDialog::ExecutorDialog(const QString& title, const QString& text, int group)
    : QDialog(ExecutorHost::installed() ? ExecutorHost::installed()->window() : nullptr,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint),
      form(new Ui::ExecutorDialog), host(ExecutorHost::installed())
{
    if (observer())
        observer()(title, text);
    form->setupUi(this);
    setWindowTitle(title);
    const QStringList validated = CommandText::validate(text).split('\n');
    const QList<int> rows = host ? host->selected_rows() : QList<int>();
    // Answered No, the batch changes nothing: not even the layer shown.
    if (!RestoreQuestion::agreed(host, rows, validated))
        return;
    started = true;
    connect(&timer, &QTimer::timeout, this, &ExecutorDialog::slot_periodic);
    connect(&watcher, &QFutureWatcher<Cropper*>::finished, this, &ExecutorDialog::slot_finished);
    if (host)
        host->batch_starting();
    set_operation_info(0, -1);
    set_operation_info(1, -1);

    const QStringList lines = command_lines(validated, group);
    batch_rows = rows;
    // Every run refreshes the rows' export names, so that "export" writes
    // under the stored export settings.
    if (host)
        host->make_export_names(rows);
    build_queue(rows, lines);

    total = int(queue.size());
    elapsed.start();
    timer.start(500);
    form->chk_alert->setChecked(alerting);
    // Dust cleaning can take long enough to want its Cancel button; a split
    // adds rows and finds prints over the whole scan.
    synchronous = total == 1 && !lines.first().startsWith("clean") && verb_of(lines.first()) != split_verb;
    slot_process();
    if (!synchronous)
        exec();
}

void ExecutorDialog::set_observer(Observer function)
{
    observer() = std::move(function);
}

ExecutorDialog::~ExecutorDialog()
{
    if (!started) {
        delete form;
        return;
    }
    wait_for_running_job();
    keep_changed_row();
    // Jobs left in the queue were cancelled.
    if (!queue.empty())
        CancelReport::log(jobs_of_row, queue);
    if (wnd_log)
        wnd_log->show_if_necessary();
    if (host)
        host->batch_ended();
    delete form;
}

QStringList ExecutorDialog::command_lines(const QStringList& validated, int group) const
{
    QStringList lines = validated;
    if (lines.first().startsWith("name ")) {
        const int number = group > 0 ? group : options["group_index"];
        LogWindow::info(QString("Action group %1 (%2) started.").arg(number).arg(lines.first().mid(5)));
        lines.removeFirst();
    }
    return lines;
}

void ExecutorDialog::build_queue(const QList<int>& batch, const QStringList& lines)
{
    for (int row : batch) {
        Cropper job = host->job_for(row);
        job.row = row;
        for (const QString& line : lines) {
            queue.push_back(job);
            queue.back().action = line;
            ++jobs_of_row[row];
        }
    }
}

void ExecutorDialog::slot_process()
{
    if (queue.empty()) {
        slot_done();
        return;
    }
    Cropper& job = queue.front();
    // A Cancel between two jobs stops the batch before the next one starts.
    if (job.cancel.load() != 0) {
        reject();
        return;
    }
    if (verb_of(job.action) == split_verb && host && host->shares_source(job.row)) {
        LogWindow::info(job.source + " is already split into photos.");
        queue.pop_front();
        QTimer::singleShot(1, this, &ExecutorDialog::slot_process);
        return;
    }
    sentineltimer.start(options["general_timeout"]);
    slot_periodic();
    // An earlier job of the same row may have changed the crop.
    if (host)
        job.crop = host->job_for(job.row).crop;
    if (verb_of(job.action) == "paste_crop")
        job.clipboard = QApplication::clipboard()->text();
    if (synchronous) {
        {
            const WaitCursor wait;
            _process(&job);
        }
        slot_finished();
        return;
    }
    watcher.setFuture(QtConcurrent::run(_process, &job));
}

void ExecutorDialog::slot_finished()
{
    if (queue.empty())
        return;
    const Cropper& job = queue.front();
    if (job.cancel.load() != 0) {
        keep_changed_row();
        reject();
        return;
    }
    write_back(job);
    queue.pop_front();
    if (synchronous)
        slot_process();
    else
        QTimer::singleShot(1, this, &ExecutorDialog::slot_process);
}

void ExecutorDialog::keep_changed_row()
{
    // A Cancel that came after the job had changed the working copy is too
    // late to keep the row as it was: the rest of its results follow the
    // picture, so the row is never half-changed. Otherwise nothing of the
    // job is written back.
    if (queue.empty() || !queue.front().changed_working_copy)
        return;
    write_back(queue.front());
    queue.pop_front();
}

void ExecutorDialog::write_back(const Cropper& job)
{
    if (!host)
        return;
    // Only a crop verb sets the crop state; every other verb keeps it (an
    // empty crop still gives "No Crop").
    const QString verb = verb_of(job.action);
    const bool crop_verb = is_crop_verb(verb);
    const int state = !crop_verb ? -1 : job.crop.isEmpty() ? 0 : verb == "detect_crop" ? 1 : 2;
    const QString exportname = host->store_results(job.row, job.crop, state, job.exportname);
    // A format conversion changes the export name for the row's later jobs.
    for (auto it = std::next(queue.begin()); it != queue.end(); ++it)
        if (it->row == job.row)
            it->exportname = exportname;

    if (verb == split_verb && job.changed_working_copy)
        add_print_rows(job);

    if (host->current_row() == -1)
        return;
    host->show_crop(string_to_rect(job.crop));
    if (!crop_verb)
        host->show_picture(job.image);
}

void ExecutorDialog::add_print_rows(const Cropper& job)
{
    const int added = host->insert_print_rows(job.row, further_prints(job.target));
    if (added <= 0)
        return;
    // The rows below the split one moved down; the lines of the run still
    // to come for it go on over each new row in turn, right after it.
    auto last_of_row = queue.begin();
    QStringList later;
    for (auto it = std::next(queue.begin()); it != queue.end(); ++it) {
        if (it->row > job.row) {
            it->row += added;
        } else if (it->row == job.row) {
            later.append(it->action);
            last_of_row = it;
        }
    }
    auto insert_at = std::next(last_of_row);
    for (int k = 1; k <= added; ++k) {
        Cropper each = host->job_for(job.row + k);
        each.row = job.row + k;
        for (const QString& line : qAsConst(later)) {
            queue.insert(insert_at, each);
            std::prev(insert_at)->action = line;
        }
    }
    total += added * later.size();
    // The new rows are named as the run's rows were at its start.
    for (int& row : batch_rows)
        if (row > job.row)
            row += added;
    const int at = batch_rows.indexOf(job.row) + 1;
    for (int k = added; k >= 1; --k)
        batch_rows.insert(at, job.row + k);
    host->make_export_names(batch_rows);
    for (auto it = std::next(queue.begin()); it != queue.end(); ++it)
        it->exportname = host->job_for(it->row).exportname;
}

void ExecutorDialog::slot_periodic()
{
    if (queue.empty()) {
        slot_done();
        return;
    }
    const int steps = operation_info[0].load();
    const QString steps_text = steps >= 1 ? QString("   ( Steps left: %1 )").arg(steps) : QString();
    const int remaining = int(queue.size());
    form->bar->setValue(int(100.0 - remaining * 100.0 / total));

    const Cropper& job = queue.front();
    // Before the dialog is first laid out the label has no width of its own.
    const int width = isVisible() ? form->lbl_file->width() : this->width() - 22;
    form->lbl_file->setText(
        form->lbl_file->fontMetrics().elidedText(job.source, Qt::ElideMiddle, width));
    form->lbl_progress->setText(QString("%1 / %2  -  %3 %4")
                                    .arg(total - remaining + 1)
                                    .arg(total)
                                    .arg(as_clock(elapsed.elapsed()))
                                    .arg(steps_text));
    form->lbl_command->setText(job.action);
}

void ExecutorDialog::slot_done()
{
    if (synchronous || !alerting) {
        reject();
        return;
    }
    timer.stop();
    form->lbl_file->setText("Completed: " + QTime::currentTime().toString("hh:mm:ss"));
    form->lbl_command->setText("Duration: " + as_clock(elapsed.elapsed()));
    form->lbl_progress->clear();
    form->bar->setValue(100);
    form->btn_cancel->setText("Close");
    QApplication::beep();
}

void ExecutorDialog::on_chk_alert_clicked()
{
    alerting = form->chk_alert->isChecked();
}

void ExecutorDialog::on_btn_cancel_clicked()
{
    if (queue.empty()) {
        reject();
        return;
    }
    // Long loops of the running job stop at their next poll and its save is
    // refused; the dialog closes when the job has returned.
    sentineltimer.force();
    queue.front().cancel.store(1);
}

void ExecutorDialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    on_btn_cancel_clicked();
}

void ExecutorDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        on_btn_cancel_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ExecutorDialog::wait_for_running_job()
{
    if (!watcher.isRunning())
        return;
    sentineltimer.force();
    if (!queue.empty())
        queue.front().cancel.store(1);
    const WaitCursor wait;
    watcher.waitForFinished();
}
