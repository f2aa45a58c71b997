#pragma once

#include <QList>
#include <QStringList>

class ExecutorHost;

// Restore From Original deletes a row's working copy, and with it every
// edit made to the row: a batch that would do so asks the user first, once
// for the whole batch however many rows and lines it has.
class RestoreQuestion {
public:
    // Whether the batch of lines over rows may run: true without a question
    // when no line restores or no row has a working copy; otherwise the
    // answer to "Restore N files from their originals?", No the default.
    static bool agreed(ExecutorHost* host, const QList<int>& rows, const QStringList& lines);
    // The question for count rows with a working copy.
    static QString text(int count);
};
