/*
 * Scans the batch's lines for a restore, then counts rows whose working copy exists on disk, and
 * prompts only when both are found.
 */
#include "executor/restorequestion.h"

#include <QFileInfo>

#include "executor/executorhost.h"
#include "widgets/prompt.h"

namespace {

bool restores(const QStringList& lines)
{
    for (const QString& line : lines) {
        // The whole first word must match, case included: "restore x" counts, "restored" does not.
        if (line.section(' ', 0, 0) == QLatin1String("restore"))
            return true;
    }
    return false;
}

int rows_with_working_copy(ExecutorHost* host, const QList<int>& rows)
{
    int count = 0;
    for (int row : rows) {
        if (QFileInfo::exists(host->job_for(row).target))
            ++count;
    }
    return count;
}

} // namespace

bool RestoreQuestion::agreed(ExecutorHost* host, const QList<int>& rows, const QStringList& lines)
{
    // Tested first because the count and the prompt both dereference host.
    if (host == nullptr || !restores(lines))
        return true;
    const int count = rows_with_working_copy(host, rows);
    if (count == 0)
        return true;
    // Any answer other than 'Y' refuses the batch.
    return U::Prompt(host->window()).ask(text(count), "YN,N", "Confirmation") == 'Y';
}

QString RestoreQuestion::text(int count)
{
    if (count == 1)
        return "Restore 1 file from its original? Its edits will be lost.";
    return QString("Restore %1 files from their originals? Their edits will be lost.").arg(count);
}
