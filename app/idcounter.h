#pragma once

#include <QSet>
#include <QString>
#include <QVector>

// Every list whose working copies lie in one workspace folder (the lists of
// other data folders, the rows a start could not load and kept aside) hands
// out its row ids from one count kept in that folder: the file "id_counter"
// holds the last id handed out, and is read and raised under the lock file
// "id_counter.lock". Neither name can be a row id. GUI thread.
class IdCounter {
public:
    // An empty folder is no workspace: only the list's own ids count.
    explicit IdCounter(const QString& workspace);

    // Up to count ids, ascending, each above both floor (the list's highest
    // id) and the count, none whose working copy exists; the count is raised
    // past them before they are used. Fewer, or none, at the top of the id
    // range.
    QVector<qint64> take(qint64 floor, int count) const;

    // Whether anything stands at the id's working-copy path.
    bool has_working_copy(qint64 id) const;

    // The id as a row stores it: 8 upper-case hexadecimal digits.
    static QString id_text(qint64 id);

private:
    // The count as stored; -1 when there is none or it cannot be read.
    qint64 read_count() const;
    // Whether the count may be read and replaced: it is missing or a
    // regular file (no link, no FIFO, no folder).
    bool count_usable() const;
    // The names in the folder that a working copy could have, from one
    // listing of it.
    QSet<QString> working_copy_names() const;

    QString folder;
};
