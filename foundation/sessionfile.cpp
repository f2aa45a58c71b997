#include "foundation/sessionfile.h"

#include <algorithm>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "foundation/idcounter.h"
#include "foundation/linereader.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/ownfile.h"
#include "foundation/safefile.h"
#include "foundation/version.h"
#include "platform/guardedfile.h"

namespace {

const QString corrupted_warning = "Possibly corrupted session file, ignoring invalid elements.";

// No row line comes near this: a path is at most a few thousand bytes.
constexpr qint64 longest_line = 64 * 1024;

// Some editors write one before the version line.
const QByteArray utf8_mark = "\xEF\xBB\xBF";

// "" or four integers separated by ";".
bool valid_crop(const QString& crop)
{
    static const QRegularExpression four_integers("^-?\\d{1,9};-?\\d{1,9};-?\\d{1,9};-?\\d{1,9}$");
    return crop.isEmpty() || four_integers.match(crop).hasMatch();
}

using LongLine = LineReader::LongLine;

// A UTF-16 file begins with its byte-order mark, or, without one, holds a
// NUL beside the "V" of its version line.
bool is_utf16(const QByteArray& first_line)
{
    return first_line.startsWith("\xFF\xFE") || first_line.startsWith("\xFE\xFF")
           || first_line.startsWith(QByteArray("V\0", 2))
           || first_line.startsWith(QByteArray("\0V", 2));
}

// A line the reader takes for a row: five fields or more, or one too long
// to look at.
bool is_row_line(const QByteArray& line, bool too_long)
{
    return too_long || line.count('|') >= 4;
}

// The rows of a file whose first line was refused: every line that looks
// like one, the first line too.
int count_row_lines(LineReader& lines, const QByteArray& first, bool first_too_long)
{
    int rows = !first_too_long && is_row_line(first, false) ? 1 : 0;
    QByteArray line;
    bool too_long = false;
    while (lines.read_line(line, too_long))
        rows += is_row_line(line, too_long) ? 1 : 0;
    return rows;
}

// Where a file's backups go: path + ".bak", then path + ".bak.2", ".bak.3"
// and so on, the first free one taken.
QStringList backup_names(const QString& path)
{
    constexpr int most_backups = 999;
    QStringList names{path + ".bak"};
    for (int number = 2; number <= most_backups; ++number)
        names.append(path + ".bak." + QString::number(number));
    return names;
}

QString rows_not_loaded(int rows, const QString& path)
{
    if (rows == 0)
        return path + " was not loaded";
    if (rows == 1)
        return "1 row of " + path + " was not loaded";
    return QString("%1 rows of %2 were not loaded").arg(rows).arg(path);
}

// A file chosen as a list is given up as no list once this many non-empty
// lines after its first have not one row among them: notes or a log that
// happen to begin with a "V" are read no further than this.
constexpr int lines_without_row_form = 1000;

// A row as its line gives it, and whether the line has a row's form.
struct RowLine : SessionFile::Row {
    // Five fields or more and a row id: the line is a row in form, whether
    // or not its source is there now.
    bool row_form = false;
};

enum class LineVerdict { Row, Skip, MissingSource, SpecialSource, Corrupted };

struct ReadRow {
    LineVerdict verdict = LineVerdict::Skip;
    RowLine row;
};

// Whether the folder of path is there, each folder looked at once (known):
// the sources of a list whose drive is not mounted lie in a few folders
// that are all missing, and one look at each spares one at every source.
// A path without a folder is taken as having one.
bool folder_present(QHash<QString, bool>& known, const QString& path)
{
    const int slash = path.lastIndexOf('/');
    if (slash <= 0)
        return true;
    const QString folder = path.left(slash);
    auto found = known.find(folder);
    if (found == known.end())
        found = known.insert(folder, QFileInfo::exists(folder));
    return found.value();
}

LineVerdict parse_row(const QByteArray& bytes, RowLine& row, QHash<QString, bool>& folders)
{
    const QStringList parts = QString::fromUtf8(bytes.constData(), bytes.size()).split('|');
    if (parts.size() < 5)
        return LineVerdict::Skip;
    // No path or id holds a NUL; the system would read a shorter path.
    if (bytes.contains('\0'))
        return LineVerdict::Corrupted;
    row.selected = parts[0] == "1";
    row.state = std::clamp(U::Options::parse_integer(parts[1]), 0, 2);
    row.crop = valid_crop(parts[2]) ? parts[2] : QString();
    // No crop text and a crop state go together, as everywhere in the table.
    if (row.crop.isEmpty())
        row.state = 0;
    row.source = parts[3];
    row.id = parts[4];
    row.negated = parts.size() > 5 && parts[5] == "1";
    row.row_form = IdCounter::parse_id(row.id) >= 0;
    if (row.source.isEmpty() || !folder_present(folders, row.source))
        return LineVerdict::MissingSource;
    const QFileInfo source(row.source);
    if (!source.exists())
        return LineVerdict::MissingSource;
    // A FIFO, device or socket is no image, and every reader of a listed
    // file would have to stay clear of it.
    if (!source.isFile() && !source.isDir())
        return LineVerdict::SpecialSource;
    if (!row.row_form)
        return LineVerdict::Corrupted;
    return LineVerdict::Row;
}

// Reads and parses the lines after the first up to the end. A file chosen
// as a list (chosen) is no list when lines_without_row_form non-empty
// lines, or all there are, come before the first row in form, or a line
// too long for a row does: false then, and reading has stopped there.
// Nothing is reported here.
bool read_rows(LineReader& lines, bool chosen, QVector<ReadRow>& rows)
{
    QByteArray line;
    bool too_long = false;
    bool in_form = !chosen;
    int non_empty = 0;
    QHash<QString, bool> folders;
    while (lines.read_line(line, too_long, in_form ? LongLine::consumed : LongLine::left)) {
        if (!in_form && too_long)
            return false;
        non_empty += line.isEmpty() ? 0 : 1;
        ReadRow read;
        read.verdict = too_long ? LineVerdict::Corrupted : parse_row(line, read.row, folders);
        if (read.verdict != LineVerdict::Skip) {
            in_form = in_form || read.row.row_form;
            rows.append(read);
        }
        if (!in_form && non_empty >= lines_without_row_form)
            return false;
    }
    // No line at all after the version line is an empty list.
    return in_form || non_empty == 0;
}

// Only a regular file on a file system that holds files is read as a file
// list: opening a FIFO blocks until a writer comes, a device never ends, and
// the kernel's files are no one's lists. Anything else that exists is named
// in the log and read as no file at all.
bool open_list(GuardedFile& file)
{
    if (file.open(QIODevice::ReadOnly))
        return true;
    if (file.refused())
        LogQueue::warn("File " + file.fileName() + " is not a regular file.");
    return false;
}

} // namespace

SessionFile::SessionFile(std::function<void()> show_log_hook) : show_log(std::move(show_log_hook)) {}

bool SessionFile::is_listable_path(const QString& path)
{
    // The format has no escapes: these characters would split the line.
    return !path.contains('|') && !path.contains('\n') && !path.contains('\r');
}

bool SessionFile::write(const QString& path, const QVector<Row>& rows)
{
    if (!back_up_unloaded(path))
        return false;
    QString text = VERSION + "\n";
    for (const Row& row : rows) {
        if (!is_listable_path(row.source)) {
            LogQueue::warn("File " + row.source + " cannot be stored in the file list.");
            continue;
        }
        text += (row.selected ? "1|" : "0|") + (row.state < 0 ? QString() : QString::number(row.state)) + "|" + row.crop + "|"
                + row.source + "|" + row.id + "|" + (row.negated ? "1|" : "0|") + "\n";
    }
    return OwnFile::write(path, text.toUtf8());
}

bool SessionFile::read(const QString& path, Refusal refusal, QVector<Row>& rows)
{
    rows.clear();
    GuardedFile file(path);
    if (!open_list(file))
        return false;
    QByteArray line;
    bool too_long = false;
    // A file chosen as a list may be anything: reading ends as soon as the
    // first line cannot be a version line.
    const LongLine first_line = refusal == Refusal::keep ? LongLine::consumed : LongLine::left;
    LineReader lines(file, longest_line);
    const bool has_first_line = lines.read_line(line, too_long, first_line);
    if (line.startsWith(utf8_mark))
        line.remove(0, utf8_mark.size());
    const bool chosen = refusal == Refusal::forget;
    if (chosen && is_utf16(line))
        return refuse(path, " is not a file list.");
    if (!has_first_line || too_long || !line.startsWith('V')) {
        if (!chosen)
            keep_unloaded(path, file, count_row_lines(lines, line, too_long), true);
        return false;
    }

    QVector<ReadRow> read;
    // Whatever the file is, the list and the session stay as they are.
    if (!read_rows(lines, chosen, read))
        return refuse(path, " is not a file list.");
    // A file that names no row would only empty the list; Remove Files
    // From List does that.
    if (chosen && read.isEmpty())
        return refuse(path, " holds no rows.");

    QSet<qint64> ids;
    QStringList warnings;
    // Every row line that does not become a row, for whatever reason, is a
    // row not loaded.
    for (const ReadRow& each : qAsConst(read)) {
        const RowLine& parsed = each.row;
        if (each.verdict == LineVerdict::MissingSource) {
            warnings.append("File " + parsed.source + " does not exist.");
            continue;
        }
        if (each.verdict == LineVerdict::SpecialSource) {
            warnings.append("File " + parsed.source + " is not a regular file.");
            continue;
        }
        // Two rows of one id would write one working copy.
        const qint64 id = IdCounter::parse_id(parsed.id);
        if (each.verdict == LineVerdict::Corrupted || ids.contains(id)) {
            warnings.append(corrupted_warning);
            continue;
        }
        ids.insert(id);
        rows.append(static_cast<const Row&>(parsed));
    }
    LogQueue::warn_all(warnings);
    keep_unloaded(path, file, read.size() - rows.size(), false);
    return true;
}

bool SessionFile::refuse(const QString& path, const QString& reason) const
{
    LogQueue::warn(path + reason);
    show_log_if_necessary();
    return false;
}

void SessionFile::keep_unloaded(const QString& path, QFile& file, int rows, bool refused)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    // An empty file holds nothing to lose.
    if ((rows > 0 || refused) && file.size() > 0) {
        UnloadedFile kept;
        kept.rows = rows;
        unloaded_files.insert(key, kept);
    } else {
        unloaded_files.remove(key);
    }
}

bool SessionFile::is_held_back(const QString& path) const
{
    return unloaded_files.contains(QFileInfo(path).absoluteFilePath());
}

bool SessionFile::back_up_unloaded(const QString& path)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    const auto kept = unloaded_files.find(key);
    if (kept == unloaded_files.end())
        return true;
    // Gone, or no file any more: nothing of what was read is left to lose.
    if (!U::is_regular_file(path)) {
        unloaded_files.erase(kept);
        return true;
    }
    // Replacing the file would make the rows it lost lost for good, and so
    // would replacing an earlier backup, which may hold rows of its own.
    const QString backup = U::copy_to_free_name(path, backup_names(path));
    if (backup.isEmpty()) {
        if (!kept->warned)
            LogQueue::warn(rows_not_loaded(kept->rows, path)
                           + "; no backup of it can be written in "
                           + QFileInfo(key).absolutePath() + " and it is not replaced.");
        kept->warned = true;
    } else {
        LogQueue::warn(rows_not_loaded(kept->rows, path) + "; the file as read is kept as "
                       + backup + ".");
        unloaded_files.erase(kept);
    }
    show_log_if_necessary();
    return !unloaded_files.contains(key);
}

void SessionFile::show_log_if_necessary() const
{
    if (show_log)
        show_log();
}
