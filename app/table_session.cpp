// The file table's session file: "session.dat" and the user's file lists.
#include "app/table.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QVector>

#include "app/version.h"
#include "foundation/widgets/logwindow.h"
#include "foundation/options.h"
#include "foundation/safefile.h"

namespace {

const QString corrupted_warning = "Possibly corrupted session file, ignoring invalid elements.";

// No row line comes near this: a path is at most a few thousand bytes.
constexpr qint64 longest_line = 64 * 1024;

// The format has no escapes: these characters would split the line.
bool storable(const QString& path)
{
    return !path.contains('|') && !path.contains('\n') && !path.contains('\r');
}

// "" or four integers separated by ";".
bool valid_crop(const QString& crop)
{
    static const QRegularExpression four_integers("^-?\\d{1,9};-?\\d{1,9};-?\\d{1,9};-?\\d{1,9}$");
    return crop.isEmpty() || four_integers.match(crop).hasMatch();
}

// Reads one line without its line end. A line longer than longest_line is
// consumed whole but reported as too long, without keeping it in memory.
bool read_line(QFile& file, QByteArray& line, bool& too_long)
{
    line.clear();
    too_long = false;
    if (file.atEnd())
        return false;
    line = file.readLine(longest_line + 2);
    while (!line.endsWith('\n') && !file.atEnd() && line.size() > longest_line) {
        too_long = true;
        line = file.readLine(longest_line + 2);
    }
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.size() > longest_line)
        too_long = true;
    return true;
}

struct RowLine {
    bool selected = false;
    int state = 0;
    QString crop;
    QString source;
    QString id;
    bool negated = false;
};

enum class LineVerdict { Row, Skip, MissingSource, Corrupted };

LineVerdict parse_row(const QByteArray& bytes, RowLine& row)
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
    if (row.source.isEmpty() || !QFileInfo::exists(row.source))
        return LineVerdict::MissingSource;
    if (Table::parse_id(row.id) < 0)
        return LineVerdict::Corrupted;
    return LineVerdict::Row;
}

} // namespace

bool Table::save_session(const QString& path)
{
    // The selection read once: asking each row merges the whole selection
    // again, which grows with the square of a scattered selection.
    QVector<bool> selected(rowCount(), false);
    for (int row : selected_rows())
        selected[row] = true;
    QString text = VERSION + "\n";
    for (int row = 0; row < rowCount(); ++row) {
        const QString src = source(row);
        if (!storable(src)) {
            LogWindow::warn("File " + src + " cannot be stored in the file list.");
            continue;
        }
        text += (selected[row] ? "1|" : "0|") + crop_state(row) + "|" + rect(row) + "|" + src +
                "|" + cell_text(row, ColId) + "|" + (is_negated(row) ? "1|" : "0|") + "\n";
    }
    return U::write_file_safely(path, text.toUtf8());
}

bool Table::load_session(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray line;
    bool too_long = false;
    if (!read_line(file, line, too_long) || !line.startsWith('V'))
        return false;

    const bool signals_were_blocked = blockSignals(true);
    setUpdatesEnabled(false);
    setRowCount(0);
    QVector<int> to_select;
    QSet<qint64> ids;
    while (read_line(file, line, too_long)) {
        RowLine parsed;
        const LineVerdict verdict = too_long ? LineVerdict::Corrupted : parse_row(line, parsed);
        if (verdict == LineVerdict::Skip)
            continue;
        if (verdict == LineVerdict::MissingSource) {
            LogWindow::warn("File " + parsed.source + " does not exist.");
            continue;
        }
        // Two rows of one id would write one working copy.
        if (verdict == LineVerdict::Corrupted || ids.contains(parse_id(parsed.id))) {
            LogWindow::warn(corrupted_warning);
            continue;
        }
        ids.insert(parse_id(parsed.id));
        const int row = new_row(parsed.source, parsed.id, parsed.crop);
        set_crop_state(row, parsed.state);
        set_negated(row, parsed.negated ? 1 : 0);
        if (parsed.selected)
            to_select.append(row);
    }
    if (!to_select.isEmpty())
        setCurrentCell(to_select.first(), ColCrop);
    select_rows(to_select);
    fit_columns();
    if (wnd_log != nullptr)
        wnd_log->show_if_necessary();
    setFocus();
    setUpdatesEnabled(true);
    blockSignals(signals_were_blocked);
    if (!to_select.isEmpty())
        scrollToItem(item(to_select.first(), ColCrop));
    emit itemSelectionChanged();
    return true;
}
