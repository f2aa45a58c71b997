/*
 * Keeps the list of pictures with the cells themselves as the store: the hidden id names a row's
 * working copy in the workspace, the crop cell holds the rectangle as text and its state in the
 * status tip, and the name cell's status tip holds the negated flag. Rows come in through
 * insert_row(), which keeps the id counter informed, and go out through remove(), which also
 * deletes files that belonged to them. Loading a session shows its rows first and then deals with
 * split prints still waiting on disk. setup() loads the state icons, so it has to run before rows
 * get a state.
 */
#include "app/table.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>

#include "app/tableitem.h"
#include "engine/photosplitjob.h"
#include "foundation/fileidentity.h"
#include "foundation/options.h"
#include "foundation/safefile.h"
#include "foundation/workingimage.h"
#include "widgets/logwindow.h"

// May be null; code that uses it from outside tests it first.
Table* wgt_table = nullptr;

namespace {

// Indexed by crop state, as are state_names and the icons setup() makes from these.
const char* const state_icon_names[3] = {":/icons/null.png", ":/icons/wand.png",
                                         ":/icons/mouse.png"};
const char* const state_names[3] = {"No Crop", "Auto Cropped", "User Cropped"};

// Guards the three-entry arrays above. A session row without a state carries -1, which fails here
// and so leaves the row without one.
bool valid_state(int state)
{
    return state >= 0 && state <= 2;
}

} // namespace

Table::Table(QWidget* parent)
    : QTableWidget(0, ColumnCount, parent), ids([this] { return row_ids(); }),
      session_file([] {
          if (wnd_log != nullptr)
              wnd_log->show_if_necessary();
      })
{
    // The id counter keeps a list of the ids in use, which is out of date once rows vanish or an
    // id cell is rewritten; it then has to ask row_ids() again. Inserted rows need no handler,
    // because insert_row() announces them itself.
    const auto forget = [this] { ids.forget_list(); };
    connect(model(), &QAbstractItemModel::rowsRemoved, this, forget);
    connect(model(), &QAbstractItemModel::modelReset, this, forget);
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& top_left) {
                // The top left cell has the lowest column of the changed range, so a range that
                // covers the id column is caught by this cell alone.
                if (top_left.column() <= ColId)
                    ids.forget_list();
            });
}

Table::~Table()
{
    // The model outlives this part of the object: the widget's own
    // destructor clears it and would call the handlers above on a Table
    // that is already gone.
    model()->disconnect(this);
}

void Table::setup()
{
    if (columnCount() < ColumnCount)
        setColumnCount(ColumnCount);
    static const char* const header_texts[ColumnCount] = {"", "", "File Name", "Full Path",
                                                         "Export Name (!!! keep)"};
    for (int column = 0; column < ColumnCount; ++column) {
        // Header items that exist already keep their text; just the missing ones are made.
        if (horizontalHeaderItem(column) == nullptr)
            setHorizontalHeaderItem(column, new QTableWidgetItem(header_texts[column]));
        horizontalHeaderItem(column)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    apply_list_settings();
    setColumnWidth(ColCrop, 24);
    // The view does not take ownership of a delegate; the parent given here deletes it.
    setItemDelegate(new TableItem(this));
    for (int state = 0; state < 3; ++state)
        state_icons[state] = QIcon(state_icon_names[state]);
    setColumnHidden(ColId, true);
    setColumnHidden(ColExport, true);
}

void Table::apply_list_settings()
{
    // The main window's form gives the same; a table built elsewhere (a test,
    // a tool) behaves alike.
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setAutoScroll(false);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerItem);
    setShowGrid(false);
    // Sorting would move a row while insert_row() is still filling its cells, and
    // place_waiting_prints() depends on the rows keeping their order.
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setAlternatingRowColors(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setHighlightSections(false);
}

int Table::row_count() const
{
    return rowCount();
}

// Answers from the selection, not from the cell with the focus: the row when exactly one is
// selected, -1 for none or several. One row may come as more than one range, so every range is
// compared; rows 3 to 4 in one range give -1 because top and bottom differ.
int Table::current_row() const
{
    const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
    if (ranges.isEmpty())
        return -1;
    const int candidate = ranges.first().topRow();
    for (const QTableWidgetSelectionRange& range : ranges) {
        if (range.topRow() != candidate || range.bottomRow() != candidate)
            return -1;
    }
    return candidate;
}

int Table::selected_count() const
{
    int count = 0;
    for (const QTableWidgetSelectionRange& range : selectedRanges())
        count += range.bottomRow() - range.topRow() + 1;
    return count;
}

bool Table::is_selected(int row) const
{
    // Any cell: the hidden id column is not always part of a row's selection.
    if (row < 0 || row >= rowCount())
        return false;
    return selectionModel()->rowIntersectsSelection(row, QModelIndex());
}

// The order is that of the ranges, not of the rows, and a row split over two ranges would be
// listed twice. remove() sorts and drops repeats; session_rows() just sets a flag per row.
QList<int> Table::selected_rows() const
{
    QList<int> rows;
    for (const QTableWidgetSelectionRange& range : selectedRanges()) {
        for (int row = range.topRow(); row <= range.bottomRow(); ++row)
            rows.append(row);
    }
    return rows;
}

void Table::select_row(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    setRangeSelected(QTableWidgetSelectionRange(row, 0, row, columnCount() - 1), true);
    // Making the cell current normally replaces the selection in extended mode, so this is meant
    // for one row; select_rows() serves for several.
    setCurrentCell(row, ColCrop);
    // Automatic scrolling is off, so the view does not follow the current cell by itself.
    scrollToItem(item(row, ColCrop), EnsureVisible);
}

void Table::select_rows(const QVector<int>& rows)
{
    // One change of the selection for the whole list: selecting row after
    // row would merge each into the selection so far, which grows with the
    // square of the rows. Neighbouring rows become one range.
    QItemSelection selection;
    const int last_column = columnCount() - 1;
    int first = -1, previous = -1;
    // Closes the run from first to previous as one range; with first still -1 there is no run yet.
    // Rows 2, 3, 4, 7 give the ranges 2 to 4 and 7 to 7, the last one closed by the call after the
    // loop.
    const auto flush = [&] {
        if (first >= 0)
            selection.select(model()->index(first, 0), model()->index(previous, last_column));
    };
    for (int row : rows) {
        // A row outside the table is skipped without ending the run, so 2, -1, 3 is still one
        // range.
        if (row < 0 || row >= rowCount())
            continue;
        if (first >= 0 && row == previous + 1) {
            previous = row;
            continue;
        }
        flush();
        first = previous = row;
    }
    flush();
    // Adds to the selection in place; a caller that wants just these rows clears it first.
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select);
    setFocus();
}

void Table::select_all()
{
    if (rowCount() > 0 && columnCount() > 0)
        setRangeSelected(QTableWidgetSelectionRange(0, 0, rowCount() - 1, columnCount() - 1), true);
}

void Table::select_none()
{
    clearSelection();
}

// A negative result means that the text is no row id; working_copy_path() relies on this.
qint64 Table::parse_id(const QString& text)
{
    return IdCounter::parse_id(text);
}

// The id counter calls this through the function given in the constructor. The result has one
// entry per row in row order, an empty one where the id cell is missing.
QVector<QString> Table::row_ids() const
{
    QVector<QString> listed;
    listed.reserve(rowCount());
    for (int row = 0; row < rowCount(); ++row)
        listed.append(cell_text(row, ColId));
    return listed;
}

QString Table::get_id()
{
    return ids.next(workspace_folder());
}

void Table::reserve_ids(int count)
{
    ids.reserve(count);
}

void Table::release_ids()
{
    ids.release();
}

int Table::add_row(const QString& source, const QString& crop)
{
    // The id is fetched before the table is touched, so a failure adds no row and gives -1.
    const QString id = get_id();
    if (id.isEmpty())
        return -1;
    const int row = new_row(source, id, crop);
    set_crop_state(row, 0);
    return row;
}

int Table::new_row(const QString& source, const QString& id, const QString& crop)
{
    return insert_row(rowCount(), source, id, crop);
}

int Table::insert_row(int row, const QString& source, const QString& id, const QString& crop)
{
    // The new row's id is the only id that changes here.
    ids.adding(id);
    // Rows from this position on move down by one, so row numbers a caller holds for them are
    // stale afterwards.
    insertRow(row);
    const QFileInfo info(source);
    setItem(row, ColId, new QTableWidgetItem(id));
    setItem(row, ColCrop, new QTableWidgetItem(crop));
    setItem(row, ColName, new QTableWidgetItem(info.fileName()));
    // A relative source is resolved against the current folder now, so a later change of folder
    // does not affect the row.
    setItem(row, ColPath, new QTableWidgetItem(info.absoluteFilePath()));
    setItem(row, ColExport, new QTableWidgetItem(QString()));
    ids.added();
    return row;
}

// Deletes the rows and the files that belonged to them. The list is taken by value because it is
// sorted, freed of repeats and cut to existing rows before use; it may come unsorted and with rows
// outside the table.
void Table::remove(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    // A row listed twice must not take its neighbour with it.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row < 0 || row >= rowCount(); }),
               rows.end());
    if (rows.isEmpty())
        return;
    QStringList sources;
    // From the bottom up, so that the numbers still to come stay right: with 2 and 5, removing 2
    // first would turn 5 into 4. The id and the source are read before removeRow(), as they go
    // with the cells.
    for (int i = rows.size() - 1; i >= 0; --i) {
        delete_working_copy(cell_text(rows[i], ColId));
        sources << source(rows[i]);
        removeRow(rows[i]);
    }
    // Has to wait until all rows are gone, since it keeps a file that a row still lists.
    delete_pasted_images(sources);
    // Selects the row that moved into the first gap, or the last row when the end was removed: of
    // ten rows without 7, 8 and 9, seven remain and min(7, 6) selects row 6.
    if (rowCount() > 0)
        select_row(std::min(std::max(rows.first(), 0), rowCount() - 1));
}

void Table::remove_selected()
{
    remove(selected_rows());
}

bool Table::contains(const QString& path) const
{
    // source() gives native separators, so the path must have them too. The comparison is of the
    // exact text: a relative path or another spelling of the same file is not found.
    const QString native = QDir::toNativeSeparators(path);
    for (int row = 0; row < rowCount(); ++row) {
        if (source(row) == native)
            return true;
    }
    return false;
}

// Where the row's working copy belongs, whether or not the file exists; empty for a row outside
// the table, without a workspace, or for a cell that holds no row id.
QString Table::target(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return working_copy_path(cell_text(row, ColId));
}

QString Table::working_image_path(int row) const
{
    return working_image(target(row), source(row));
}

QString Table::source(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return QDir::toNativeSeparators(cell_text(row, ColPath));
}

QString Table::rect(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return cell_text(row, ColCrop);
}

// Writes the crop text and, with it, the state. A negative state leaves the state as it is, but an
// empty crop forces state 0 whatever was passed, so a row without a rectangle is not shown as
// cropped.
void Table::set_rect(int row, const QString& crop, int state)
{
    QTableWidgetItem* item = cell(row, ColCrop);
    if (item == nullptr)
        return;
    // The text goes in before the state, because state 0 empties it again.
    item->setText(crop);
    if (crop.isEmpty())
        state = 0;
    if (state >= 0)
        set_crop_state(row, state);
}

// A negative row stands for the single selected row; if there is none, current_row() is -1 as well
// and nothing happens. A state outside 0 to 2 is ignored.
void Table::set_crop_state(int row, int state)
{
    if (row < 0)
        row = current_row();
    QTableWidgetItem* item = cell(row, ColCrop);
    if (item == nullptr || !valid_state(state))
        return;
    item->setIcon(state_icons[state]);
    // The status tip is the stored state that crop_state() reads back; icon and tool tip are for
    // display.
    item->setStatusTip(QString::number(state));
    item->setToolTip(state_names[state]);
    if (state == 0)
        item->setText(QString());
}

// Empty when the row has never been given a valid state, which session_rows() saves as -1.
QString Table::crop_state(int row) const
{
    const QTableWidgetItem* item = cell(row, ColCrop);
    return item != nullptr ? item->statusTip() : QString();
}

bool Table::is_negated(int row) const
{
    const QTableWidgetItem* item = cell(row, ColName);
    // The flag lives in the name cell's status tip; anything but "1", also an empty tip, counts as
    // not negated.
    return item != nullptr && item->statusTip() == "1";
}

void Table::set_negated(int row, int negated)
{
    if (row < 0)
        row = current_row();
    QTableWidgetItem* item = cell(row, ColName);
    if (item != nullptr)
        item->setStatusTip(QString::number(negated));
}

QString Table::exportname(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return cell_text(row, ColExport);
}

void Table::set_exportname(int row, const QString& name)
{
    if (row < 0 || row >= rowCount())
        return;
    QTableWidgetItem* item = cell(row, ColExport);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        setItem(row, ColExport, item);
    }
    item->setText(name);
}

void Table::fit_columns()
{
    resizeColumnToContents(ColName);
    resizeColumnToContents(ColPath);
}

void Table::paintEvent(QPaintEvent* event)
{
    QTableWidget::paintEvent(event);
    if (rowCount() > 0)
        return;
    // A scroll area shows its contents in the viewport, so the hint is painted there, after the
    // base class has drawn the empty table.
    QPainter painter(viewport());
    painter.setPen(QColor(Qt::gray));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, "Drop files here.");
}

QModelIndex Table::moveCursor(QAbstractItemView::CursorAction action,
                              Qt::KeyboardModifiers modifiers)
{
    // Every key walks the list row by row.
    if (action == MoveLeft || action == MovePrevious)
        action = MoveUp;
    else if (action == MoveRight || action == MoveNext)
        action = MoveDown;
    QModelIndex index = QTableWidget::moveCursor(action, modifiers);
    // In the base class Home and End move within the row, so both are redirected here to the first
    // and last row. The crop column is used because the id column is hidden.
    if (action == MoveHome && rowCount() > 0)
        index = model()->index(0, ColCrop);
    else if (action == MoveEnd && rowCount() > 0)
        index = model()->index(rowCount() - 1, ColCrop);
    scrollTo(index, EnsureVisible);
    return index;
}

// The one bounds check behind the cell accessors: null for a row outside the table or a cell never
// set. Setters given -1 therefore do nothing.
QTableWidgetItem* Table::cell(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return item(row, column);
}

QString Table::cell_text(int row, int column) const
{
    const QTableWidgetItem* found = cell(row, column);
    return found != nullptr ? found->text() : QString();
}

// Read from the options at each call, so the paths built from it follow a changed setting.
QString Table::workspace_folder()
{
    return options.sval("workspace_folder");
}

// Picks from sources the files that lie directly in the workspace's clipboard folder and carry a
// name of the clipboard pattern. Both must hold, since delete_pasted_images() may delete what is
// returned; a picture the user keeps elsewhere under such a name is left out.
QStringList Table::pasted_images(const QStringList& sources)
{
    QStringList pasted;
    const QString workspace = workspace_folder();
    if (workspace.isEmpty())
        return pasted;
    // Links are resolved so that two spellings of the folder compare equal. The result is empty
    // when the folder does not exist, and then nothing can match.
    const QString folder = QFileInfo(workspace + "/clipboard").canonicalFilePath();
    if (folder.isEmpty())
        return pasted;
    // Anchored at both ends: clipboard_007.png matches, clipboard_07.png has too few digits, and
    // clipboard_007.png.bak has a second dot.
    static const QRegularExpression own_name("\\Aclipboard_[0-9]{3,}\\.[0-9A-Za-z]+\\z");
    for (const QString& path : sources) {
        const QFileInfo file(path);
        // The folder is resolved but not the file, so a link is judged by where it lies.
        if (own_name.match(file.fileName()).hasMatch()
            && QFileInfo(file.absolutePath()).canonicalFilePath() == folder)
            pasted << path;
    }
    return pasted;
}

void Table::delete_pasted_images(const QStringList& sources) const
{
    const QStringList pasted = pasted_images(sources);
    if (pasted.isEmpty())
        return;
    // A row still listed may name the same file by another spelling: a link
    // to its folder, a second view of the folder, another letter case where
    // the volume ignores case. Each keeps the file's name but for its case,
    // so only the rows of that name are looked at on disk, and a file that
    // may be theirs is kept.
    const auto still_listed = [this](const QString& path) {
        const QString name = path.mid(path.lastIndexOf('/') + 1);
        for (int row = 0; row < rowCount(); ++row) {
            const QString other = source(row);
            if (other.midRef(other.lastIndexOf('/') + 1).compare(name, Qt::CaseInsensitive) == 0
                && FileIdentity::may_be_same(path, other))
                return true;
        }
        return false;
    };
    for (const QString& path : pasted) {
        if (!still_listed(path) && !QFileInfo(path).isDir())
            QFile::remove(path);
    }
}

QString Table::working_copy_path(const QString& id) const
{
    // A bare id would name a file in the current folder, and anything but a
    // row id could name a file outside the workspace.
    const QString folder = workspace_folder();
    if (folder.isEmpty() || parse_id(id) < 0)
        return QString();
    return folder + "/" + id;
}

void Table::delete_working_copy(const QString& id) const
{
    const QString path = working_copy_path(id);
    // A row that has no working copy yet ends here without effect.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
}

bool Table::is_listable_path(const QString& path)
{
    return SessionFile::is_listable_path(path);
}

QVector<SessionFile::Row> Table::session_rows() const
{
    // The selection read once: asking each row merges the whole selection
    // again, which grows with the square of a scattered selection.
    QVector<bool> selected(rowCount(), false);
    for (int row : selected_rows())
        selected[row] = true;
    QVector<SessionFile::Row> rows;
    rows.reserve(rowCount());
    for (int row = 0; row < rowCount(); ++row) {
        SessionFile::Row each;
        each.selected = selected[row];
        const QString state = crop_state(row);
        // An empty state must not become 0, since 0 would clear the crop text on loading; with -1
        // show_rows() leaves text and state alone.
        each.state = state.isEmpty() ? -1 : state.toInt();
        each.crop = rect(row);
        each.source = source(row);
        each.id = cell_text(row, ColId);
        each.negated = is_negated(row);
        rows.append(each);
    }
    return rows;
}

bool Table::save_session(const QString& path)
{
    return session_file.write(path, session_rows());
}

bool Table::is_held_back(const QString& path) const
{
    return session_file.is_held_back(path);
}

bool Table::load_session(const QString& path, Refusal refusal)
{
    QVector<SessionFile::Row> rows;
    // Read into a separate list first, so a refused or unreadable file leaves the table as it was.
    if (!session_file.read(path, refusal, rows))
        return false;
    // The order matters: both later steps work on the listed rows, and the waiting prints must be
    // moved to their rows before the remaining ones are deleted.
    show_rows(rows);
    place_waiting_prints();
    delete_unplaced_prints();
    return true;
}

void Table::place_waiting_prints() const
{
    // A run that ended after the saved list named a split's new rows but
    // before their pictures moved in leaves print k beside the split row; its
    // row is the (k-1)th below, of the same scan and still without a picture.
    for (int row = 0; row < rowCount(); ++row) {
        // Prints moved in before the end leave gaps in the waiting ones.
        const QString split_target = target(row);
        // Starts at 2 because print k belongs k - 1 rows down: for a split at row 4, print 2 goes
        // to row 5 and print 3 to row 6. The first row with another source ends the group.
        for (int k = 2; row + k - 1 < rowCount() && source(row + k - 1) == source(row); ++k) {
            const QString waiting = further_print_path(split_target, k);
            // A picture already at the row's place is kept; the waiting file then stays for
            // delete_unplaced_prints().
            if (QFileInfo(waiting).isFile() && !QFileInfo::exists(target(row + k - 1)))
                QFile::rename(waiting, target(row + k - 1));
        }
    }
}

void Table::delete_unplaced_prints() const
{
    // A split's further prints wait beside the row's working copy until rows
    // take them; a run that ended before leaves them there. Only the listed
    // rows' own are deleted: the workspace may hold another list's.
    const QString folder = workspace_folder();
    if (folder.isEmpty() || rowCount() == 0)
        return;
    const QStringList waiting = QDir(folder).entryList({"*-print*"}, QDir::Files | QDir::System | QDir::Hidden);
    if (waiting.isEmpty())
        return;
    const QVector<QString> listed = row_ids();
    const QSet<QString> own(listed.begin(), listed.end());
    // The part before the first "-print" is taken as the id: 12-print3 gives 12 and is deleted
    // just when 12 is listed.
    for (const QString& name : waiting)
        if (own.contains(name.section("-print", 0, 0)))
            QFile::remove(folder + "/" + name);
}

void Table::show_rows(const QVector<SessionFile::Row>& rows)
{
    // Blocks the table's own signals, so listeners do not see a half-filled list. The model still
    // sends its signals, which keep the view and the id counter up to date.
    const bool signals_were_blocked = blockSignals(true);
    setUpdatesEnabled(false);
    setRowCount(0);
    QVector<int> to_select;
    for (const SessionFile::Row& each : rows) {
        const int row = new_row(each.source, each.id, each.crop);
        // A state of -1 is ignored, so the crop text from new_row() stays.
        set_crop_state(row, each.state);
        set_negated(row, each.negated ? 1 : 0);
        if (each.selected)
            to_select.append(row);
    }
    // Comes before select_rows(), because making a cell current can replace the selection.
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
    // Stands for all the selection changes held back above, once the list is complete. If the
    // caller had blocked the signals before, this one is blocked too.
    emit itemSelectionChanged();
}
