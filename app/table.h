#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVector>

class QFile;

// The list of images the user works on. Per row: a hidden id that names the
// row's working copy, the crop text with its crop state, the file name with
// the negated-display flag, the source path and a hidden export name.
// Every other part addresses an image by its row index here. GUI thread only.
class Table : public QTableWidget {
    Q_OBJECT

public:
    enum Column { ColId = 0, ColCrop = 1, ColName = 2, ColPath = 3, ColExport = 4, ColumnCount = 5 };

    explicit Table(QWidget* parent = nullptr);
    ~Table() override;

    // Once, after the form built the widget: header alignment, column widths,
    // the delegate, the state icons, hidden columns.
    void setup();

    int row_count() const;
    // The one selected row, or -1 when none or several are selected.
    int current_row() const;
    int selected_count() const;
    bool is_selected(int row) const;
    // In the selection model's range order, not sorted.
    QList<int> selected_rows() const;

    void select_row(int row);
    void select_rows(const QVector<int>& rows);
    void select_all();
    void select_none();

    // An id that no list sharing the workspace folder has handed out (see
    // IdCounter) and whose working-copy path is free: one above both the
    // list's highest id and the workspace's count, the lowest free one at
    // the top of the range. Taken from the ids reserved, while they last.
    // Empty, with a warning naming the file at fault, when the workspace
    // gives no id: the row is not to be added.
    QString get_id();
    // Ids for up to count new rows come from one read of the workspace's
    // count, at the first get_id, so that adding many rows reads it once;
    // the ids not taken are dropped by release_ids.
    void reserve_ids(int count);
    void release_ids();
    // Appends a row and returns its index; the caller sets state and flag.
    int new_row(const QString& source, const QString& id, const QString& crop);
    // Deletes the rows, their working copies and the pasted images they have
    // as sources (unless a row left names one), then selects the row that
    // moved into the first gap. No other file of the workspace is touched:
    // it may belong to another list.
    void remove(QList<int> rows);
    void remove_selected();
    bool contains(const QString& path) const;

    // The working copy: workspace_folder + "/" + id; "" for a negative row,
    // an empty workspace folder or an id that is not a valid row id.
    QString target(int row) const;
    QString source(int row) const;
    // The file a row's picture is read from: its working copy when that
    // exists, else its source.
    QString working_image_path(int row) const;
    QString rect(int row) const;
    // state -1 keeps the row's state; an empty crop text means state 0.
    void set_rect(int row, const QString& crop, int state);
    // row -1 is the current row; state 0 empties the crop text.
    void set_crop_state(int row, int state);
    QString crop_state(int row) const;
    bool is_negated(int row) const;
    // row -1 is the current row.
    void set_negated(int row, int negated);
    QString exportname(int row) const;
    void set_exportname(int row, const QString& name);

    void fit_columns();

    // The list as text in path ("session.dat" or a user's file list),
    // replaced only by a complete new file. False when it could not be written.
    // The first save over a file whose last read refused it or left rows out
    // first copies that file to a backup beside it that replaces nothing:
    // path + ".bak", else the first free of path + ".bak.2", ".bak.3", ...
    // While no backup can be written, path is not replaced.
    bool save_session(const QString& path);
    // True while saves of path are held back because the file as read there
    // lost rows and no backup of it could be written yet.
    bool is_held_back(const QString& path) const;
    // What load_session does with a file it refuses whole.
    enum class Refusal {
        // Kept as read, for the first save over it (session.dat).
        keep,
        // Not kept: a file the user chose as a list, which may be anything
        // of any size. Read no further than its first line when that is no
        // version line, and no further than the first 1,000 non-empty lines
        // after it when none of them is a row in form (a row whose source is
        // missing is one); then the log warns path + " is not a file list."
        // A file with nothing after its version line is an empty list.
        forget,
    };
    // Replaces the list by the rows read from path; a file that cannot be
    // read or does not start with a version line (after an optional UTF-8
    // byte-order mark), or is refused as above, leaves the list as it is.
    // False in that case.
    bool load_session(const QString& path, Refusal refusal = Refusal::keep);

    // Whether a path can be stored in the file list: session.dat separates
    // its fields with "|" and its rows with line ends.
    static bool is_listable_path(const QString& path);

    // 1 to 8 hexadecimal digits, at most 7FFFFFFF; -1 for anything else.
    static qint64 parse_id(const QString& text);

    // The workspace folder of the working copies and pasted images; empty
    // when the option workspace_folder is empty, which means no workspace:
    // never the current folder, nor the root below a "/" added to it.
    static QString workspace_folder();

protected:
    void paintEvent(QPaintEvent* event) override;
    QModelIndex moveCursor(QAbstractItemView::CursorAction action,
                           Qt::KeyboardModifiers modifiers) override;

private:
    void apply_list_settings();
    QTableWidgetItem* cell(int row, int column) const;
    QString cell_text(int row, int column) const;
    QString working_copy_path(const QString& id) const;
    void delete_working_copy(const QString& id) const;
    // The sources that are pasted images: files in the workspace's
    // "clipboard" folder under the names the paste gives them.
    static QStringList pasted_images(const QStringList& sources);
    void delete_pasted_images(const QStringList& sources) const;
    // Up to count ids from the workspace's count into ids; false, with the
    // refusal logged, when it gives none.
    bool take_ids(qint64 floor, int count, QVector<qint64>& ids);
    // The ids of the list's rows, kept as the highest is.
    const QSet<qint64>& listed_ids();
    // The highest id of the list, kept between calls of get_id so that adding
    // many rows does not read every id once a row; -1 when no id parses.
    qint64 highest_id();
    // Notes path when rows of it were not loaded, or it was refused whole;
    // forgets an earlier such read of path otherwise. Nothing of the file is
    // kept in memory: the file itself stays until its backup is made.
    void keep_unloaded(const QString& path, QFile& file, int rows, bool refused);
    // Copies a file noted by keep_unloaded to its backup and warns; true when
    // nothing was noted or the backup is written.
    bool back_up_unloaded(const QString& path);

    // A file that lost rows when read, by its absolute path, until it is
    // first replaced.
    struct UnloadedFile {
        int rows = 0;
        // The backup failed once and said so.
        bool warned = false;
    };
    QHash<QString, UnloadedFile> unloaded_files;

    QIcon state_icons[3];
    // Ids reserved for the rows being added, and the next to take;
    // the number of rows an addition may add until their ids are reserved.
    QVector<qint64> reserved_ids;
    int next_reserved = 0;
    int ids_wanted = 0;
    qint64 highest_known = -1;
    // False whenever an id may have changed other than through new_row.
    bool highest_valid = false;
    QSet<qint64> listed_known;
    bool listed_valid = false;
};

// The main window's file table; null until the main window is built.
extern Table* wgt_table;
