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
// within a moment refuses the ids, and nothing in the folder changes. The
// counter knows the workspace only; a list asks it for ids. GUI thread.
class IdCounter {
public:
    // Ids for an addition, or why none may be given.
    struct Grant {
        QVector<qint64> ids;
        // The warning, naming the file at fault; empty when ids were given.
        QString refusal;
    };

    // An empty folder is no workspace: only the list's own ids count.
    explicit IdCounter(const QString& workspace);

    // Up to count ids, none whose working copy exists: each above both floor
    // (the list's highest id) and the count while the range lasts; at its
    // top, the lowest free from 1 that is none of listed() (the list's ids,
    // asked for only then) either. The count is raised past them before they
    // are used. No ids, with the refusal, when none is free.
    Grant take(qint64 floor, int count, const std::function<QSet<qint64>()>& listed) const;

    // The id as a row stores it: 8 upper-case hexadecimal digits.
    static QString id_text(qint64 id);
    // 1 to 8 hexadecimal digits, at most 7FFFFFFF; -1 for anything else.
    static qint64 parse_id(const QString& text);

private:
    // The count as stored, -1 when there is none yet; a refusal when the
    // file cannot be used.
    struct Count {
        qint64 value = -1;
        QString refusal;
    };
    Count read_count() const;
    // The ids that working copies in the folder hold, from one listing.
    QSet<qint64> working_copy_ids() const;
    // The ids from floor and the count up, then from 1 at the top; the count
    // to store after them in raised.
    static QVector<qint64> next_ids(qint64 floor, qint64 stored, int count,
                                    const QSet<qint64>& copies,
                                    const std::function<QSet<qint64>()>& listed,
                                    qint64& raised);

    QString folder;
};
