#pragma once

#include <functional>

#include <QSet>
#include <QString>
#include <QVector>

// Every list whose working copies lie in one workspace folder (the lists of
// other data folders, the rows a start could not load and kept aside) hands
// out its row ids from one count kept in that folder: the file "id_counter"
// holds the last id handed out, and is read and raised under the kernel's
// lock on "id_counter.lock". Neither name can be a row id. An id is never
// handed out without both: a count that cannot be used or a lock not had
// within a moment refuses the ids, the log says why, and nothing in the
// folder changes. One counter serves one list: it reserves the ids of an
// addition and keeps what it knows of the list's own ids, which it reads
// through list_ids only when told they may have changed. GUI thread.
class IdCounter {
public:
    // The list's ids as its rows hold them, one a row.
    using ListIds = std::function<QVector<QString>()>;

    explicit IdCounter(ListIds list_ids);

    // An id that no list sharing the workspace folder has handed out and
    // whose working-copy path there is free: one above both the list's
    // highest id and the workspace's count, the lowest free one at the top
    // of the range. Taken from the ids reserved, while they last. Empty,
    // with a warning naming the file at fault, when the workspace gives no
    // id. An empty workspace is none: only the list's own ids count.
    QString next(const QString& workspace);
    // Ids for up to count new rows come from one read of the workspace's
    // count, at the first next, so that adding many rows reads it once; the
    // ids not taken are dropped by release.
    void reserve(int count);
    void release();

    // The list's ids may have changed: they are read again when needed.
    void forget_list();
    // A row of id is being added to the list: until added, the list's
    // changes are that row's alone and need no new read.
    void adding(const QString& id);
    void added();

    // The id as a row stores it: 8 upper-case hexadecimal digits.
    static QString id_text(qint64 id);
    // 1 to 8 hexadecimal digits, at most 7FFFFFFF; -1 for anything else.
    static qint64 parse_id(const QString& text);

private:
    // Ids for an addition, or why none may be given.
    struct Grant {
        QVector<qint64> ids;
        // The warning, naming the file at fault; empty when ids were given.
        QString refusal;
    };
    // Up to count ids, none whose working copy exists: each above both floor
    // (the list's highest id) and the count while the range lasts; at its
    // top, the lowest free from 1 that is none of the list's ids (asked for
    // only then) either. The count is raised past them before they are used.
    // No ids, with the refusal, when none is free.
    Grant take(const QString& workspace, qint64 floor, int count);
    // Up to count ids into reserved; false, with the refusal logged, when
    // the workspace gives none.
    bool take_reserved(const QString& workspace, qint64 floor, int count);

    // The count as stored, -1 when there is none yet; a refusal when the
    // file cannot be used.
    struct Count {
        qint64 value = -1;
        QString refusal;
    };
    static Count read_count(const QString& workspace);
    // The ids that working copies in the folder hold, from one listing.
    static QSet<qint64> working_copy_ids(const QString& workspace);
    // The ids from floor and the count up, then from 1 at the top; the count
    // to store after them in raised.
    QVector<qint64> next_ids(qint64 floor, qint64 stored, int count,
                             const QSet<qint64>& copies, qint64& raised);

    // The ids of the list's rows, kept until forget_list.
    const QSet<qint64>& listed_ids();
    // The highest id of the list, kept until forget_list so that adding
    // many rows does not read every id once a row; -1 when no id parses.
    qint64 highest_id();

    ListIds list_ids;
    // Ids reserved for the rows being added, and the next to take; the
    // number of rows an addition may add until their ids are reserved.
    QVector<qint64> reserved;
    int next_reserved = 0;
    int wanted = 0;
    qint64 highest_known = -1;
    bool highest_valid = false;
    QSet<qint64> listed_known;
    bool listed_valid = false;
    // The id of the row being added, -2 when none is.
    qint64 row_being_added = -2;
};
