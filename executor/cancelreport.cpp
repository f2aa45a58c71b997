/*
 * Turns the jobs left over from a cancelled batch into log lines. Leftovers are counted per row
 * and compared with the row's full job count; rows with none left are not mentioned.
 */
#include "executor/cancelreport.h"

#include <map>

#include "engine/cropper.h"
#include "widgets/logwindow.h"

namespace {

QString files(int count)
{
    return QString(count == 1 ? "%1 file" : "%1 files").arg(count);
}

} // namespace

void CancelReport::log(const QHash<int, int>& jobs_of_row, const std::list<Cropper>& remaining)
{
    // By row, in the table's order.
    std::map<int, int> left;
    std::map<int, QString> sources;
    for (const Cropper& job : remaining) {
        ++left[job.row];
        sources[job.row] = job.source;
    }
    int not_started = 0;
    QStringList part_way;
    for (const auto& [row, count] : left) {
        const int jobs = jobs_of_row.value(row);
        // Nothing ran for this row. With 3 jobs and 1 left, the row is part-way instead, with 2 of
        // 3 done.
        if (count >= jobs) {
            ++not_started;
            continue;
        }
        // The source is filled in last, so a "%1" in a file name is not taken for a placeholder.
        part_way << QString("Left part-way (%1 of %2 lines done): %3")
                        .arg(jobs - count)
                        .arg(jobs)
                        .arg(sources[row]);
    }
    const QString line = summary(part_way.size(), not_started);
    if (part_way.isEmpty()) {
        LogWindow::info(line);
        return;
    }
    LogWindow::warn(line);
    for (const QString& entry : part_way)
        LogWindow::warn(entry);
}

QString CancelReport::summary(int part_way, int not_started)
{
    return QString("Cancelled: %1 left part-way, %2 not started.")
        .arg(files(part_way), files(not_started));
}
