#include "foundation/idcounter.h"

#include <algorithm>
#include <utility>

#include <QDir>
#include <QFileInfo>

#include "foundation/logqueue.h"
#include "foundation/ownfile.h"
#include "foundation/safefile.h"
#include "platform/filelock.h"
#include "platform/guardedfile.h"

namespace {

constexpr qint64 largest_id = 0x7FFFFFFF;

// The lock is held for one read and one write of a few bytes; a program
// that holds it longer is not waited for beyond this, on the GUI thread.
constexpr int lock_wait_ms = 2000;

// Enough for an id and a line end, and bounded whatever the file holds.
constexpr qint64 longest_count_file = 64;

const char* const count_name = "id_counter";
const char* const lock_name = "id_counter.lock";

QString lock_refusal(const QString& path, FileLock::Outcome outcome)
{
    switch (outcome) {
    case FileLock::Outcome::held:
        return "The lock " + path + " of the row ids is held by another program.";
    case FileLock::Outcome::not_regular:
        return "The lock " + path + " of the row ids is not a regular file.";
    default:
        return "The lock " + path + " of the row ids cannot be made.";
    }
}

} // namespace

IdCounter::IdCounter(ListIds ids_of_list) : list_ids(std::move(ids_of_list)) {}

QString IdCounter::next(const QString& workspace)
{
    const qint64 largest = highest_id();
    if (next_reserved >= reserved.size() && wanted > 0) {
        // The first id of an addition: the count is read then, not for an
        // addition that adds nothing.
        const int count = wanted;
        wanted = 0;
        next_reserved = 0;
        if (!take_reserved(workspace, largest, count))
            return QString();
    }
    while (next_reserved < reserved.size()) {
        const qint64 number = reserved.at(next_reserved++);
        // A row stored with that id since the reservation passes it by.
        if (number > largest || !listed_ids().contains(number))
            return id_text(number);
    }
    if (!take_reserved(workspace, largest, 1))
        return QString();
    next_reserved = reserved.size();
    return id_text(reserved.first());
}

void IdCounter::reserve(int count)
{
    release();
    wanted = count;
}

void IdCounter::release()
{
    reserved.clear();
    next_reserved = 0;
    wanted = 0;
}

bool IdCounter::take_reserved(const QString& workspace, qint64 floor, int count)
{
    const Grant grant = take(workspace, floor, count);
    reserved = grant.ids;
    if (grant.refusal.isEmpty())
        return true;
    LogQueue::warn(grant.refusal + " No file is added.");
    return false;
}

void IdCounter::forget_list()
{
    if (row_being_added < -1)
        highest_valid = listed_valid = false;
}

void IdCounter::adding(const QString& id)
{
    row_being_added = parse_id(id);
}

void IdCounter::added()
{
    if (highest_valid)
        highest_known = std::max(highest_known, row_being_added);
    if (listed_valid)
        listed_known.insert(row_being_added);
    row_being_added = -2;
}

const QSet<qint64>& IdCounter::listed_ids()
{
    if (!listed_valid) {
        listed_known.clear();
        for (const QString& id : list_ids())
            listed_known.insert(parse_id(id));
        listed_valid = true;
    }
    return listed_known;
}

qint64 IdCounter::highest_id()
{
    if (!highest_valid) {
        highest_known = -1;
        for (const QString& id : list_ids())
            highest_known = std::max(highest_known, parse_id(id));
        highest_valid = true;
    }
    return highest_known;
}

QString IdCounter::id_text(qint64 id)
{
    return QString::asprintf("%08X", static_cast<unsigned>(id));
}

qint64 IdCounter::parse_id(const QString& text)
{
    if (text.isEmpty() || text.size() > 8)
        return -1;
    qint64 value = 0;
    for (const QChar c : text) {
        const int digit = QStringLiteral("0123456789ABCDEF").indexOf(c.toUpper());
        if (digit < 0 || c.unicode() > 127)
            return -1;
        value = value * 16 + digit;
    }
    return value <= largest_id ? value : -1;
}

IdCounter::Grant IdCounter::take(const QString& folder, qint64 floor, int count)
{
    Grant grant;
    if (count <= 0)
        return grant;
    qint64 raised = 0;
    if (folder.isEmpty()) {
        grant.ids = next_ids(floor, -1, count, {}, raised);
    } else {
        // The folder is the one the working copies will be written to anyway.
        if (!QDir(folder).exists())
            QDir().mkpath(folder);
        FileLock count_lock(folder + "/" + lock_name);
        const FileLock::Outcome locked = count_lock.take(lock_wait_ms);
        if (locked != FileLock::Outcome::taken) {
            grant.refusal = lock_refusal(count_lock.path(), locked);
            return grant;
        }
        const Count stored = read_count(folder);
        if (!stored.refusal.isEmpty()) {
            grant.refusal = stored.refusal;
            return grant;
        }
        grant.ids = next_ids(floor, stored.value, count, working_copy_ids(folder), raised);
        const QString count_path = folder + "/" + count_name;
        if (!grant.ids.isEmpty()
            && !OwnFile::write(count_path, id_text(raised).toLatin1() + "\n")) {
            grant.ids.clear();
            grant.refusal = "The count of row ids " + count_path + " cannot be written.";
            return grant;
        }
    }
    if (grant.ids.isEmpty())
        grant.refusal = folder.isEmpty() ? QString("No row id is free.")
                                         : "No row id is free in the workspace " + folder + ".";
    return grant;
}

QVector<qint64> IdCounter::next_ids(qint64 floor, qint64 stored, int count,
                                    const QSet<qint64>& copies, qint64& raised)
{
    QVector<qint64> ids;
    raised = std::max(stored, qint64(0));
    // Ids start at 1.
    qint64 number = std::max({floor, raised, qint64(0)});
    while (ids.size() < count && number < largest_id) {
        raised = ++number;
        if (!copies.contains(number))
            ids.append(number);
    }
    if (ids.size() == count)
        return ids;
    // The top of the range: the lowest free ids from 1, below the top. A
    // count at the top starts again with them; a lower one (another list
    // went on from there) stays, so that its ids are not given again.
    if (raised >= largest_id)
        raised = 0;
    QSet<qint64> taken = listed_ids();
    taken.unite(copies);
    for (const qint64 id : qAsConst(ids))
        taken.insert(id);
    for (number = 1; ids.size() < count && number < largest_id; ++number) {
        if (!taken.contains(number)) {
            ids.append(number);
            raised = std::max(raised, number);
        }
    }
    return ids;
}

IdCounter::Count IdCounter::read_count(const QString& folder)
{
    Count count;
    const QString path = folder + "/" + count_name;
    const QFileInfo entry(path);
    // The guarded open follows links; the count is never a link's target.
    if (entry.isSymLink() || (entry.exists() && !entry.isFile())) {
        count.refusal = "The count of row ids " + path + " is not a regular file.";
        return count;
    }
    if (!entry.exists())
        return count;
    GuardedFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        count.refusal = file.refused()
                            ? "The count of row ids " + path + " is not a regular file."
                            : "The count of row ids " + path + " cannot be read.";
        return count;
    }
    count.value = parse_id(QString::fromLatin1(file.read(longest_count_file)).trimmed());
    if (count.value < 0)
        count.refusal = "The count of row ids " + path + " holds no row id.";
    return count;
}

QSet<qint64> IdCounter::working_copy_ids(const QString& folder)
{
    QSet<qint64> ids;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : entries) {
        // Whatever stands at an id's working-copy path holds the id: a file,
        // a folder, a link.
        const qint64 id = name.size() == 8 ? parse_id(name) : -1;
        if (id >= 0 && id_text(id) == name)
            ids.insert(id);
    }
    return ids;
}
