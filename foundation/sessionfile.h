#pragma once

#include <functional>

#include <QHash>
#include <QString>
#include <QVector>

class QFile;

// The list's file format: "session.dat" and the user's file lists. The
// first line is the version text; every further line is one row, its
// fields each followed by "|": selected, crop state, crop text, source
// path, row id and negated flag. Reads and writes whole files, checks what
// it reads and logs what it leaves out; it knows rows only as the values
// below, never the table that shows them. GUI thread.
class SessionFile {
public:
    // One row as the file holds it.
    struct Row {
        bool selected = false;
        // 0 to 2, or -1 (written as an empty field) for a row that was
        // never given one. A row read in state 0 keeps its crop text here;
        // the table shows none for that state.
        int state = 0;
        QString crop;
        QString source;
        QString id;
        bool negated = false;
    };

    // What read does with a file it refuses whole.
    enum class Refusal {
        // Kept as read, for the first save over it (session.dat).
        keep,
        // Not kept: a file the user chose as a list, which may be anything
        // of any size. Read no further than its first line when that is no
        // version line, and no further than the first 1,000 non-empty lines
        // after it when none of them is a row in form (a row whose source is
        // missing is one), nor than its first line when the file is UTF-16;
        // then the log warns path + " is not a file list." A file with no
        // row line (nothing but empty lines after its version line) would
        // only empty the list: the log warns path + " holds no rows.".
        // For session.dat such a file is an empty list.
        forget,
    };

    // show_log is called where the log window is to show itself, if a
    // warning came in since: after the warnings of a read or a backup.
    explicit SessionFile(std::function<void()> show_log = {});

    // The rows of path to load, in file order: each names an existing file
    // or folder and holds an id no earlier row to load holds. Every row line
    // left out is warned of in the log. A file that cannot be read or does
    // not start with a version line (after an optional UTF-8 byte-order
    // mark), or is refused as above, gives false and no rows. Lines end
    // with LF, CR or CR-LF.
    bool read(const QString& path, Refusal refusal, QVector<Row>& rows);

    // The list as text in path, replaced only by a complete new file; a row
    // whose source cannot be stored is left out with a warning. False when
    // it could not be written. The first write over a file whose last read
    // refused it or left rows out first copies that file to a backup beside
    // it that replaces nothing: path + ".bak", else the first free of
    // path + ".bak.2", ".bak.3", ... While no backup can be written, path is
    // not replaced.
    bool write(const QString& path, const QVector<Row>& rows);

    // True while writes of path are held back because the file as read
    // there lost rows and no backup of it could be written yet.
    bool is_held_back(const QString& path) const;

    // Whether a path can be stored in the file: its fields are separated by
    // "|" and its rows by line ends.
    static bool is_listable_path(const QString& path);

private:
    // Notes path when rows of it were not loaded, or it was refused whole;
    // forgets an earlier such read of path otherwise. Nothing of the file is
    // kept in memory: the file itself stays until its backup is made.
    void keep_unloaded(const QString& path, QFile& file, int rows, bool refused);
    // Copies a file noted by keep_unloaded to its backup and warns; true when
    // nothing was noted or the backup is written.
    bool back_up_unloaded(const QString& path);
    void show_log_if_necessary() const;
    // Warns path + reason and shows the log; false.
    bool refuse(const QString& path, const QString& reason) const;

    // A file that lost rows when read, by its absolute path, until it is
    // first replaced.
    struct UnloadedFile {
        int rows = 0;
        // The backup failed once and said so.
        bool warned = false;
    };
    QHash<QString, UnloadedFile> unloaded_files;
    std::function<void()> show_log;
};
