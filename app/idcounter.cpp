#include "app/idcounter.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include "app/table.h"
#include "foundation/safefile.h"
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

} // namespace

IdCounter::IdCounter(const QString& workspace) : folder(workspace) {}

QString IdCounter::id_text(qint64 id)
{
    return QString::asprintf("%08X", static_cast<unsigned>(id));
}

bool IdCounter::has_working_copy(qint64 id) const
{
    if (folder.isEmpty())
        return false;
    const QFileInfo entry(folder + "/" + id_text(id));
    return entry.exists() || entry.isSymLink();
}

QVector<qint64> IdCounter::take(qint64 floor, int count) const
{
    QVector<qint64> ids;
    if (count <= 0)
        return ids;
    // Without its folder the count has nowhere to be kept; the folder is the
    // one the working copies will be written to anyway.
    const bool shared = !folder.isEmpty() && (QDir(folder).exists() || QDir().mkpath(folder));
    QLockFile lock(shared ? folder + "/" + lock_name : QString());
    if (shared)
        lock.tryLock(lock_wait_ms);
    const bool counted = shared && count_usable();
    const QSet<QString> copies = shared ? working_copy_names() : QSet<QString>();
    // Ids start at 1.
    qint64 number = std::max({floor, counted ? read_count() : qint64(-1), qint64(0)});
    ids.reserve(count);
    while (ids.size() < count && number < largest_id) {
        ++number;
        if (!copies.contains(id_text(number)))
            ids.append(number);
    }
    if (counted && !ids.isEmpty())
        U::write_file_safely(folder + "/" + count_name, id_text(number).toLatin1() + "\n");
    return ids;
}

bool IdCounter::count_usable() const
{
    const QFileInfo entry(folder + "/" + count_name);
    if (entry.isSymLink())
        return false;
    return !entry.exists() || entry.isFile();
}

qint64 IdCounter::read_count() const
{
    GuardedFile file(folder + "/" + count_name);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return Table::parse_id(QString::fromLatin1(file.read(longest_count_file)).trimmed());
}

QSet<QString> IdCounter::working_copy_names() const
{
    QSet<QString> names;
    const QStringList entries = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& name : entries) {
        if (name.size() == 8)
            names.insert(name);
    }
    return names;
}
