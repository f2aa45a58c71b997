#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QVector>

#include "foundation/idcounter.h"
#include "foundation/sessionfile.h"

// The list of images the user works on. Per row: a hidden id that names the
// row's working copy, the crop text with its crop state, the file name with
// the negated-display flag, the source path and a hidden export name.
// Every other part addresses an image by its row index here. The ids come
// from the list's IdCounter, the file format from SessionFile: the table
// shows the rows and keeps them. GUI thread only.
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

    // A new row id for the workspace folder (IdCounter::next): empty, with a
    // warning naming the file at fault, when the workspace gives none and
    // the row is not to be added.
    QString get_id();
    // Ids for up to count new rows come from one read of the workspace's
    // count (IdCounter::reserve); the ids not taken are dropped by
    // release_ids.
    void reserve_ids(int count);
    void release_ids();
    // Appends a row of source with a new id (get_id) and the crop in state
    // 0 and returns its index; -1, adding nothing, when no id is given.
    int add_row(const QString& source, const QString& crop = QString());
    // Appends a row and returns its index; the caller sets state and flag.
    int new_row(const QString& source, const QString& id, const QString& crop);
    // The same at index row (0 to row_count()); the rows from there move down.
    int insert_row(int row, const QString& source, const QString& id, const QString& crop);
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
    // The file a row's picture is read from (working_image).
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

    // The list in path ("session.dat" or a user's file list), as
    // SessionFile::write does it. False when it could not be written.
    bool save_session(const QString& path);
    // SessionFile::is_held_back.
    bool is_held_back(const QString& path) const;
    using Refusal = SessionFile::Refusal;
    // Replaces the list by the rows SessionFile::read gives; a file it
    // refuses leaves the list as it is. False in that case.
    bool load_session(const QString& path, Refusal refusal = Refusal::keep);

    // SessionFile::is_listable_path.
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
    // The further prints of an unfinished split of a listed row.
    void place_waiting_prints() const;
    void delete_unplaced_prints() const;
    // The sources that are pasted images: files in the workspace's
    // "clipboard" folder under the names the paste gives them.
    static QStringList pasted_images(const QStringList& sources);
    void delete_pasted_images(const QStringList& sources) const;
    QVector<QString> row_ids() const;
    // The rows as the session file holds them, the selection read once.
    QVector<SessionFile::Row> session_rows() const;
    void show_rows(const QVector<SessionFile::Row>& rows);

    QIcon state_icons[3];
    IdCounter ids;
    SessionFile session_file;
};

// The main window's file table; null until the main window is built.
extern Table* wgt_table;
