/*
 * Checks how a table's rows are saved to a session file and read back: a version line, then a line
 * for a row. init() makes a fresh folder and table, add() fills rows, and the tests write file
 * bytes by hand or through save_session() and look at the table, the log and the folder. Log lines
 * pile up until taken, so they are taken before a step whose messages count. Questions to the
 * selection model are counted by definitions that stand before Qt's own, and damaged files are
 * followed through several saves to see which backups arise.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <QtTest>

#include <QFile>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>

#include "app/table.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/filesizelimit.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// How often the selection model was asked about the selection.
int selection_questions = 0;

// Qt's own definition of a member function of the selection model.
template <typename Function>
Function qt_definition(const char* symbol)
{
    // RTLD_NEXT searches the libraries loaded after the program, so it finds Qt's definition
    // instead of the one in this program, which would call itself without end.
    void* found = dlsym(RTLD_NEXT, symbol);
    if (found == nullptr)
        qFatal("Qt's %s is not found", symbol);
    return reinterpret_cast<Function>(found);
}

} // namespace

// The selection model answers these questions without a virtual call, so no
// subclass hears them. These definitions stand in for Qt's wherever the
// program's code asks, count the question and pass it on to Qt's definition.
bool QItemSelectionModel::isSelected(const QModelIndex& index) const
{
    ++selection_questions;
    // Looked up once, at the first call. The name is the mangled one, so it has to agree with the
    // declaration in class, constness and argument types; the object goes in as the first
    // argument, as member functions take it under the Itanium C++ ABI.
    static const auto qt = qt_definition<bool (*)(const QItemSelectionModel*, const QModelIndex&)>(
        "_ZNK19QItemSelectionModel10isSelectedERK11QModelIndex");
    return qt(this, index);
}

bool QItemSelectionModel::isRowSelected(int row, const QModelIndex& parent) const
{
    ++selection_questions;
    static const auto qt =
        qt_definition<bool (*)(const QItemSelectionModel*, int, const QModelIndex&)>(
            "_ZNK19QItemSelectionModel13isRowSelectedEiRK11QModelIndex");
    return qt(this, row, parent);
}

bool QItemSelectionModel::rowIntersectsSelection(int row, const QModelIndex& parent) const
{
    ++selection_questions;
    static const auto qt =
        qt_definition<bool (*)(const QItemSelectionModel*, int, const QModelIndex&)>(
            "_ZNK19QItemSelectionModel22rowIntersectsSelectionEiRK11QModelIndex");
    return qt(this, row, parent);
}

const QItemSelection QItemSelectionModel::selection() const
{
    ++selection_questions;
    // A mangled name does not hold the result type, so a wrong one here would not be noticed by
    // the lookup.
    static const auto qt = qt_definition<QItemSelection (*)(const QItemSelectionModel*)>(
        "_ZNK19QItemSelectionModel9selectionEv");
    return qt(this);
}

namespace {

bool write_bytes(const QString& path, const QByteArray& bytes)
{
    // Opening for writing empties an existing file first, so the content is just what is given.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool is_fifo(const QString& path)
{
    struct stat status {};
    // lstat looks at the name itself, so a link to a FIFO does not count as one.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

bool make_fifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool any_contains(const QStringList& lines, const QString& part)
{
    // Looks for a part of a line, because a log line may carry text before the message.
    for (const QString& line : lines) {
        if (line.contains(part))
            return true;
    }
    return false;
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT

private:
    QTemporaryDir* dir = nullptr;
    Table* table = nullptr;
    // Path of a file that exists while a test runs, for rows whose source must be found.
    QString photo;

    QString session() const { return dir->filePath("session.dat"); }

    int add(const QString& source, const QString& id, const QString& crop, int state, int negated)
    {
        const int row = table->new_row(source, id, crop);
        table->set_crop_state(row, state);
        table->set_negated(row, negated);
        return row;
    }

private slots:
    void init()
    {
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        reset_globals();
        options.set("workspace_folder", dir->filePath("workspace"));
        photo = dir->filePath("photo.jpg");
        QVERIFY(write_bytes(photo, "not decoded here"));
        table = new Table;
        table->setup();
    }

    void cleanup()
    {
        // The table goes first, while the folder it works in is still there.
        delete table;
        table = nullptr;
        delete dir;
        dir = nullptr;
    }

    void round_trip_keeps_rows_and_selection()
    {
        const QString folder = dir->filePath("scans");
        QVERIFY(QDir().mkpath(folder));
        // Names are written in UTF-8 whatever the locale's encoding is.
        const QString named = dir->filePath("Früh été 写真.jpg");
        QVERIFY(write_bytes(named, "x"));
        QTextCodec* locale = QTextCodec::codecForLocale();
        // Latin-1 cannot hold some characters of the name, so a save through the locale's encoding
        // would damage the path.
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));

        add(photo, "00000001", "1;2;30;40", 1, 0);
        add(named, "0000001A", "-5;0;100;8", 2, 1);
        add(folder, "00000003", "", 0, 0);
        table->select_row(1);
        // Adds to the selection: row 1 stays selected, as its line in the file shows.
        table->select_rows({2});
        QVERIFY(table->save_session(session()));
        QTextCodec::setCodecForLocale(locale);

        const QList<QByteArray> lines = read_bytes(session()).split('\n');
        QCOMPARE(lines.size(), 5); // four lines, each ended
        QCOMPARE(lines[0], QByteArray("V1.00"));
        // Fields in order: selected, crop state, crop, source, id as eight hex digits, negated. A
        // bar ends the line as well, so a split gives an empty seventh field.
        QCOMPARE(lines[1], ("0|1|1;2;30;40|" + photo + "|00000001|0|").toUtf8());
        QCOMPARE(lines[2], ("1|2|-5;0;100;8|" + named + "|0000001A|1|").toUtf8());
        QVERIFY(lines[3].endsWith('|'));

        Table loaded;
        loaded.setup();
        // Replacing the rows and restoring the selection has to reach listeners as one signal, not
        // as one a row.
        QSignalSpy changed(&loaded, &QTableWidget::itemSelectionChanged);
        QVERIFY(loaded.load_session(session()));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(loaded.row_count(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(loaded.source(row), table->source(row));
            QCOMPARE(loaded.rect(row), table->rect(row));
            QCOMPARE(loaded.crop_state(row), table->crop_state(row));
            QCOMPARE(loaded.is_negated(row), table->is_negated(row));
            QCOMPARE(loaded.target(row), table->target(row));
            QCOMPARE(loaded.is_selected(row), table->is_selected(row));
        }
        // The first selected row becomes the current one.
        QCOMPARE(loaded.currentRow(), 1);
        QCOMPARE(loaded.currentColumn(), int(Table::ColCrop));
    }

    // The selection is read once a save: every selected row, whether by a
    // range of rows or by one of its cells, is saved as selected.
    void scattered_selection_is_saved_row_by_row()
    {
        for (int i = 0; i < 9; ++i)
            add(photo, QString::asprintf("%08X", i + 1), "", 0, 0);
        // Rows 0, 2, 3, 6 and 8 are selected whole and row 5 by its crop cell alone, hence a 1 at
        // positions 0, 2, 3, 5, 6 and 8 of 101101101.
        table->select_rows({0, 2, 3, 6, 8});
        table->setRangeSelected(QTableWidgetSelectionRange(5, Table::ColCrop, 5, Table::ColCrop),
                                true);
        QVERIFY(table->save_session(session()));
        const QList<QByteArray> lines = read_bytes(session()).split('\n');
        QCOMPARE(lines.size(), 11);
        QString flags;
        for (int row = 0; row < 9; ++row)
            flags += QChar(lines[row + 1].at(0));
        QCOMPARE(flags, QString("101101101"));
    }

    // A save asks the selection model as often for a thousand rows as for
    // ten: asking it row by row merges the whole selection once a row, which
    // grows with the square of a scattered selection.
    void save_reads_the_selection_once()
    {
        const auto questions_saving = [this](int rows) {
            table->setRowCount(0);
            QVector<int> every_other;
            for (int i = 0; i < rows; ++i) {
                add(photo, QString::asprintf("%08X", i + 1), "", 0, 0);
                if (i % 2 == 0)
                    every_other.append(i);
            }
            // select_rows() adds to a selection, so it is emptied first.
            table->select_none();
            table->select_rows(every_other);
            // Set to zero right before the save, so questions asked while rows are added and
            // selected do not count.
            selection_questions = 0;
            const bool saved = table->save_session(session());
            // -1 marks a failed save, so that it cannot pass for one that asked nothing.
            return saved ? selection_questions : -1;
        };
        const int few = questions_saving(10);
        const int many = questions_saving(1000);
        // The count hears the program's questions at all.
        selection_questions = 0;
        QVERIFY(table->is_selected(0));
        QVERIFY(selection_questions > 0);

        // Two failed saves would be equal at -1 and below the limit of 1, so this has to be
        // checked as well.
        QVERIFY(few >= 0);
        QCOMPARE(many, few);
        QVERIFY2(many <= 1, qPrintable(QString::number(many)));
        // The last save had 1000 rows with the even ones selected, 0 to 998, so 500 lines start
        // with 1.
        QCOMPARE(read_bytes(session()).count("\n1|"), 500);
    }

    void saving_replaces_the_whole_file()
    {
        // Far longer than the new list, so a save that wrote over it in place would leave a tail
        // of z.
        QVERIFY(write_bytes(session(), QByteArray(100000, 'z')));
        add(photo, "00000001", "", 0, 0);
        QVERIFY(table->save_session(session()));
        QCOMPARE(read_bytes(session()), ("V1.00\n0|0||" + photo + "|00000001|0|\n").toUtf8());
        // A folder that does not exist: nothing written, the failure told.
        QVERIFY(!table->save_session(dir->filePath("missing/session.dat")));
    }

    void unstorable_paths_are_skipped_with_a_warning_data()
    {
        QTest::addColumn<QString>("name");
        // The bar parts the fields, and both characters below end a line when a list is read, so a
        // path with one of them could not be read back.
        QTest::newRow("bar") << "a|b.jpg";
        QTest::newRow("line feed") << "a\nb.jpg";
        QTest::newRow("carriage return") << "a\rb.jpg";
    }

    void unstorable_paths_are_skipped_with_a_warning()
    {
        QFETCH(QString, name);
        const QString odd = dir->filePath(name);
        QVERIFY(write_bytes(odd, "x"));
        add(odd, "00000001", "", 0, 0);
        add(photo, "00000002", "", 0, 0);
        QVERIFY(table->save_session(session()));
        // The save succeeds without the row, so the log is the place where the user learns of it.
        QVERIFY(any_contains(LogQueue::take_pending(), odd));

        Table loaded;
        QVERIFY(loaded.load_session(session()));
        QCOMPARE(loaded.row_count(), 1);
        QCOMPARE(loaded.source(0), photo);
    }

    void row_lines_data()
    {
        // %SRC stands for an existing file; every body follows the version line.
        QTest::addColumn<QByteArray>("body");
        // Number of rows loaded; the columns for crop, state and negation describe the first of
        // them.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("crop");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("negated");
        QTest::addColumn<QString>("warning");
        const QString corrupted = "Possibly corrupted session file, ignoring invalid elements.";
        auto row = [](const char* name, const QByteArray& body, int rows, const QString& crop,
                      const QString& state, bool negated, const QString& warning) {
            QTest::newRow(name) << body << rows << crop << state << negated << warning;
        };
        row("six fields", "0|2|1;2;30;40|%SRC|0000000A|1|\n", 1, "1;2;30;40", "2", true, "");
        // A line needs five fields; without the sixth the row is not negated.
        row("five fields", "0|2|1;2;30;40|%SRC|0000000A\n", 1, "1;2;30;40", "2", false, "");
        row("text after the sixth field", "0|1|1;2;3;4|%SRC|A|1|junk|more\n", 1, "1;2;3;4", "1",
            true, "");
        // States are held to 0..2. State 0 also drops the crop, so the next three rows expect an
        // empty one.
        row("state 7 is 2", "0|7|1;2;30;40|%SRC|1|0|\n", 1, "1;2;30;40", "2", false, "");
        row("state -3 is 0", "0|-3|1;2;30;40|%SRC|1|0|\n", 1, "", "0", false, "");
        row("empty state is 0", "0||1;2;30;40|%SRC|1|0|\n", 1, "", "0", false, "");
        row("text state is 0", "0|x|1;2;30;40|%SRC|1|0|\n", 1, "", "0", false, "");
        // Too large for an integer, yet held to 2 like 7 and not read as text, which would give 0.
        row("huge state is 2", "0|99999999999999999999|1;2;3;4|%SRC|1|0|\n", 1, "1;2;3;4", "2",
            false, "");
        // A crop that is not four plain integers costs the crop and sets the state to 0, but the
        // row stays and nothing is logged.
        row("crop of three numbers", "0|2|1;2;3|%SRC|1|0|\n", 1, "", "0", false, "");
        row("crop of words", "0|2|a;b;c;d|%SRC|1|0|\n", 1, "", "0", false, "");
        row("crop with blanks", "0|2| 1;2;3;4|%SRC|1|0|\n", 1, "", "0", false, "");
        row("crop with a huge number", "0|2|1;2;3;99999999999|%SRC|1|0|\n", 1, "", "0", false, "");
        row("crop with negative corner", "0|2|-5;-6;30;40|%SRC|1|0|\n", 1, "-5;-6;30;40", "2",
            false, "");
        row("CRLF line ends", "0|2|1;2;30;40|%SRC|1|1|\r\n0|1|1;2;3;4|%SRC|2|1\r\n", 2,
            "1;2;30;40", "2", true, "");
        // A lone CR ends a line too, so three rows come from a body without a line feed.
        row("CR line ends", "0|2|1;2;30;40|%SRC|1|1|\r0|1|1;2;3;4|%SRC|2|1\r0|0||%SRC|3|0|", 3,
            "1;2;30;40", "2", true, "");
        row("CR, LF and CR-LF mixed", "0|2|1;2;30;40|%SRC|1|1|\r0|1|1;2;3;4|%SRC|2|1\n\r\n\r"
            "0|0||%SRC|3|0|\r\n", 3, "1;2;30;40", "2", true, "");
        row("no line end at the end", "0|2|1;2;30;40|%SRC|1|1|", 1, "1;2;30;40", "2", true, "");
        // Three and four fields, below the five a row needs: skipped without a message, unlike a
        // line with a bad id.
        row("short lines are skipped silently", "\n0|1|2\n\n|||\n", 0, "", "", false, "");
        row("missing source", "0|2|1;2;3;4|/no/such/file.jpg|1|0|\n", 0, "", "", false,
            "File /no/such/file.jpg does not exist.");
        // The message names an empty path, so just its end can be looked for.
        row("empty source", "0|2|1;2;3;4||1|0|\n", 0, "", "", false, " does not exist.");
        // An id is one to eight hex digits and nothing else, with a value up to 7FFFFFFF. The
        // cases below break this one by one: prefix, blank, sign, no digit, nine digits although
        // the value is 1, and a value one too large.
        row("id with G", "0|2|1;2;3;4|%SRC|G1|0|\n", 0, "", "", false, corrupted);
        row("id with 0x", "0|2|1;2;3;4|%SRC|0x1A|0|\n", 0, "", "", false, corrupted);
        row("id with a blank", "0|2|1;2;3;4|%SRC| 1A|0|\n", 0, "", "", false, corrupted);
        row("id with a sign", "0|2|1;2;3;4|%SRC|+1A|0|\n", 0, "", "", false, corrupted);
        row("negative id", "0|2|1;2;3;4|%SRC|-1|0|\n", 0, "", "", false, corrupted);
        row("empty id", "0|2|1;2;3;4|%SRC||0|\n", 0, "", "", false, corrupted);
        row("nine digits", "0|2|1;2;3;4|%SRC|000000001|0|\n", 0, "", "", false, corrupted);
        row("above 7FFFFFFF", "0|2|1;2;3;4|%SRC|80000000|0|\n", 0, "", "", false, corrupted);
        row("7FFFFFFF", "0|2|1;2;3;4|%SRC|7FFFFFFF|0|\n", 1, "1;2;3;4", "2", false, "");
        // Ids are compared by value: 1A and 0000001a are the same, and the first row keeps the id.
        row("repeated id", "0|2|1;2;3;4|%SRC|1A|0|\n0|1|5;6;7;8|%SRC|0000001a|0|\n", 1, "1;2;3;4",
            "2", false, corrupted);
        // The length is given because the array would otherwise end at the NUL.
        row("NUL in the source", QByteArray("0|2|1;2;3;4|%SRC\0x|1|0|\n", 24), 0, "", "", false,
            corrupted);
        row("NUL in the id", QByteArray("0|2|1;2;3;4|%SRC|1\0|0|\n", 23), 0, "", "", false,
            corrupted);
        // Enough bars to pass for a row, so it is reported as a missing source, and the valid row
        // after it still loads.
        row("binary junk", QByteArray("\xff\xfe|\x01\x02|\x80\x81|\xc3|\xe2\x82|\n", 15) +
                               "0|2|1;2;3;4|%SRC|1|0|\n",
            1, "1;2;3;4", "2", false, " does not exist.");
        // 3 MiB in one line are reported as damage, and reading goes on with the next line.
        row("very long line", QByteArray(3 * 1024 * 1024, '|') + "\n0|2|1;2;3;4|%SRC|1|0|\n", 1,
            "1;2;3;4", "2", false, corrupted);
    }

    void row_lines()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, rows);
        QFETCH(QString, crop);
        QFETCH(QString, state);
        QFETCH(bool, negated);
        QFETCH(QString, warning);
        // Put in here and not in the data function, which runs before init() has made the folder
        // of this run.
        body.replace("%SRC", photo.toUtf8());
        QVERIFY(write_bytes(session(), "V1.00\n" + body));
        add(photo, "00000009", "", 0, 0); // replaced by the load

        QVERIFY(table->load_session(session()));
        const QStringList log = LogQueue::take_pending();
        QCOMPARE(table->row_count(), rows);
        if (rows > 0) {
            QCOMPARE(table->rect(0), crop);
            QCOMPARE(table->crop_state(0), state);
            QCOMPARE(table->is_negated(0), negated);
            QCOMPARE(table->source(0), photo);
        }
        // Without an expected warning the log has to be empty, not just free of the known
        // messages.
        if (warning.isEmpty())
            QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        else
            QVERIFY2(any_contains(log, warning), qPrintable(log.join('\n')));
    }

    void files_that_are_not_session_files_change_nothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Tells a missing file from an empty one, both of which have no content here.
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("lower-case v") << QByteArray("v1.00\n0|2|1;2;3;4|%SRC|1|0|\n") << true;
        QTest::newRow("no version line") << QByteArray("0|2|1;2;3;4|%SRC|1|0|\n") << true;
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << true;
    }

    void files_that_are_not_session_files_change_nothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        content.replace("%SRC", photo.toUtf8());
        if (exists)
            QVERIFY(write_bytes(session(), content));
        add(photo, "00000009", "1;2;30;40", 1, 0);
        QSignalSpy changed(table, &QTableWidget::itemSelectionChanged);
        // A refused file must leave the list and the selection alone, so neither the rows nor the
        // signal count may change.
        QVERIFY(!table->load_session(session()));
        QCOMPARE(table->row_count(), 1);
        QCOMPARE(table->rect(0), QString("1;2;30;40"));
        QCOMPARE(changed.count(), 0);
    }

    void chosen_files_that_are_no_list_change_nothing_data()
    {
        // %SRC stands for an existing file, %GONE for a missing one.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("list");
        QTest::addColumn<int>("loaded");
        // What the log says after the path of a file that is refused.
        QTest::addColumn<QString>("refusal");
        const QString no_list = " is not a file list.";
        const QString no_rows = " holds no rows.";
        // The codec named UTF-16 puts a byte-order mark in front, the ones with LE and BE do not,
        // so both forms are covered.
        const auto utf16 = [](const char* name, const QString& text) {
            return QTextCodec::codecForName(name)->fromUnicode(text);
        };
        const QString listed = "V1.00\n0|2|1;2;3;4|/photos/a.jpg|1|0|\n";
        const auto notes = [](int count, const char* text) {
            QByteArray lines;
            for (int i = 1; i <= count; ++i)
                lines += QByteArray(text) + " " + QByteArray::number(i) + "\n";
            return lines;
        };
        const QByteArray row = "0|2|1;2;3;4|%SRC|1|0|\n";
        const QByteArray gone = "0|2|1;2;3;4|%GONE|2|0|\n";
        // The first line starts with V and so passes as a version line; the refusal has to come
        // from the lines after it.
        QTest::newRow("notes of 100 lines")
            << "Vacation notes\n" + notes(100, "Day at the beach") << false << 0 << no_list;
        // Five bars a line give six fields, as many as a row has, yet the id field holds a word
        // that is no hex number.
        QTest::newRow("notes in a table of bars")
            << "Vacation notes\n" + notes(100, "| day | place | weather | mood |") << false << 0
            << no_list;
        // The line of 70 KiB ends the search, so the valid row after it does not count.
        QTest::newRow("notes, then a line too long for a row")
            << "Vacation notes\n" + notes(3, "Day") + QByteArray(70 * 1024, 'x') + "\n" + row
            << false << 0 << no_list;
        // A row is looked for in the first 1000 non-empty lines after the first line: behind 999
        // notes it is the 1000th and found, behind 1000 it is the 1001st and not.
        QTest::newRow("a row after 999 lines of notes")
            << "Vacation notes\n" + notes(999, "Day") + row << true << 1 << "";
        QTest::newRow("a row after 1,000 lines of notes")
            << "Vacation notes\n" + notes(1000, "Day") + row << false << 0 << no_list;
        QTest::newRow("empty lines are not counted")
            << "Vacation notes\n" + QByteArray(2000, '\n') + notes(999, "Day") + row << true << 1
            << "";
        // Rows whose sources are gone still make it a list, so the old rows go and none takes
        // their place.
        QTest::newRow("rows whose sources are missing") << "V1.00\n" + gone + gone << true << 0
                                                        << "";
        QTest::newRow("notes around a row") << "V1.00\nnote\n" + row + "note\n" << true << 1
                                            << "";
        QTest::newRow("the version line alone") << QByteArray("V1.00\n") << false << 0 << no_rows;
        QTest::newRow("one line") << QByteArray("Vacation plans") << false << 0 << no_rows;
        QTest::newRow("one line and its line end")
            << QByteArray("Vacation plans\n") << false << 0 << no_rows;
        QTest::newRow("one line and blank lines")
            << QByteArray("Vacation plans\n\n\n\n") << false << 0 << no_rows;
        QTest::newRow("one line and blank lines, CR-LF")
            << QByteArray("Vacation plans\r\n\r\n\r\n") << false << 0 << no_rows;
        QTest::newRow("one line and blank lines, CR")
            << QByteArray("Vacation plans\r\r\r") << false << 0 << no_rows;
        // The third row repeats the id of the first and the second has no source, so one is
        // loaded.
        QTest::newRow("a list whose lines end with CR")
            << QByteArray("V1.00\r" + row + gone + row).replace('\n', '\r') << true << 1 << "";
        QTest::newRow("a list whose lines end with CR-LF, a missing source first")
            << QByteArray("V1.00\n" + gone + row).replace("\n", "\r\n") << true << 1 << "";
        QTest::newRow("UTF-16 with its mark") << utf16("UTF-16", listed) << false << 0 << no_list;
        QTest::newRow("UTF-16LE") << utf16("UTF-16LE", listed) << false << 0 << no_list;
        QTest::newRow("UTF-16BE") << utf16("UTF-16BE", listed) << false << 0 << no_list;
    }

    // A file chosen as a list whose lines are none of them rows is no list:
    // loading it would throw the list away for nothing.
    void chosen_files_that_are_no_list_change_nothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, list);
        QFETCH(int, loaded);
        QFETCH(QString, refusal);
        content.replace("%SRC", photo.toUtf8());
        content.replace("%GONE", dir->filePath("gone.jpg").toUtf8());
        const QString chosen = dir->filePath("notes.txt");
        QVERIFY(write_bytes(chosen, content));
        add(photo, "00000009", "1;2;30;40", 1, 0);
        QSignalSpy changed(table, &QTableWidget::itemSelectionChanged);

        // With this argument a file without a single row is refused, whereas a plain load takes a
        // version line alone as an empty list.
        QCOMPARE(table->load_session(chosen, Table::Refusal::forget), list);
        const QStringList log = LogQueue::take_pending();
        if (list)
            QVERIFY2(!any_contains(log, chosen), qPrintable(log.join('\n')));
        else
            QVERIFY2(any_contains(log, chosen + refusal), qPrintable(log.join('\n')));
        if (list) {
            QCOMPARE(table->row_count(), loaded);
            // One signal even where no row was loaded, since the old list is gone.
            QCOMPARE(changed.count(), 1);
        } else {
            QCOMPARE(table->row_count(), 1);
            QCOMPARE(table->rect(0), QString("1;2;30;40"));
            QCOMPARE(table->item(0, Table::ColId)->text(), QString("00000009"));
            QCOMPARE(changed.count(), 0);
        }
    }

    void damaged_files_are_kept_before_they_are_replaced_data()
    {
        // %SRC stands for an existing file, %GONE for one that appears only
        // after the first save (a drive mounted again), %FIFO for a FIFO.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("loaded");
        // Rows named in the warning; -1: nothing is kept, no warning.
        QTest::addColumn<int>("not_loaded");
        // Rows that reading the kept file back gives (unused when nothing is kept).
        QTest::addColumn<int>("restored");
        const QByteArray row = "0|2|1;2;3;4|%SRC|1|0|\n";
        const QByteArray gone = "1|2|5;6;7;8|%GONE|2|0|\n";
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBFV1.00\n" + row << true << 1 << -1 << 0;
        // A refused file leaves the one row added before in place, which is the 1 under loaded and
        // restored. The warning still counts the 2 rows the file holds, whether their sources
        // exist or not.
        QTest::newRow("lower-case v") << "v1.00\n" + row + gone << false << 1 << 2 << 1;
        QTest::newRow("blank first line") << "\nV1.00\n" + row << false << 1 << 1 << 1;
        // No rows in a refused file: it is kept all the same, and the warning gives no number.
        QTest::newRow("blank first line, no rows") << QByteArray("\nV1.00\n") << false << 1 << 0
                                                   << 1;
        QTest::newRow("first line over 64 KiB")
            << "V1.00" + QByteArray(70 * 1024, ' ') + "\n" + row << false << 1 << 1 << 1;
        // One of two rows is loaded at first, and both once the source is there again.
        QTest::newRow("missing source") << "V1.00\n" + row + gone << true << 1 << 1 << 2;
        QTest::newRow("only missing sources") << "V1.00\n" + gone << true << 0 << 1 << 1;
        // The row with id G1 stays unreadable, so the kept file gives no more than the first read
        // did.
        QTest::newRow("damaged id") << "V1.00\n0|2|1;2;3;4|%SRC|G1|0|\n" + row << true << 1 << 1
                                    << 1;
        // A FIFO exists but cannot be a source, so its row is left out like that of a missing
        // file.
        QTest::newRow("FIFO source") << "V1.00\n" + row + "0|0||%FIFO|2|0|\n" << true << 1 << 1
                                     << 1;
        QTest::newRow("duplicate id") << "V1.00\n" + row + "0|1|5;6;7;8|%SRC|00000001|0|\n"
                                      << true << 1 << 1 << 1;
        // Lines with too few fields are no loss, so no backup is made.
        QTest::newRow("short lines are no rows") << "V1.00\n" + row + "\n0|1|2\n" << true << 1
                                                 << -1 << 0;
    }

    // The first save after a read that refused the file or left rows out
    // keeps the file as read in a backup beside it, next to an older one,
    // and says so; later saves keep that copy.
    void damaged_files_are_kept_before_they_are_replaced()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accepted);
        QFETCH(int, loaded);
        QFETCH(int, not_loaded);
        QFETCH(int, restored);
        const QString missing = dir->filePath("unmounted/gone.jpg");
        const QString fifo = dir->filePath("pipe.jpg");
        QVERIFY(make_fifo(fifo));
        content.replace("%SRC", photo.toUtf8())
            .replace("%GONE", missing.toUtf8())
            .replace("%FIFO", fifo.toUtf8());
        QVERIFY(write_bytes(session(), content));
        const QString older = session() + ".bak";
        QVERIFY(write_bytes(older, "an older copy"));
        // The name .bak is held by the older copy, so a new backup has to be .bak.2.
        const QString backup = session() + ".bak.2";
        add(photo, "00000009", "", 0, 0); // stays when the file is refused

        QCOMPARE(table->load_session(session()), accepted);
        QCOMPARE(table->row_count(), loaded);
        // Drops what the read reported, so that the log after the save holds the backup's message
        // alone.
        LogQueue::take_pending();
        QVERIFY(table->save_session(session()));
        QVERIFY(read_bytes(session()).startsWith("V1.00\n"));
        const QStringList log = LogQueue::take_pending();
        QCOMPARE(read_bytes(older), QByteArray("an older copy"));
        if (not_loaded < 0) {
            QVERIFY(!QFile::exists(backup));
            QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        } else {
            QCOMPARE(read_bytes(backup), content);
            // Gives "1 row of", "2 rows of", or no number at all when the file held no rows.
            const QString rows = not_loaded == 0 ? QString()
                : not_loaded == 1                ? QString("1 row of ")
                                                 : QString("%1 rows of ").arg(not_loaded);
            QCOMPARE(log.size(), 1);
            QVERIFY2(log[0].contains(rows + session()) && log[0].contains(backup),
                     qPrintable(log[0]));
        }
        // Only the first save keeps the file.
        QVERIFY(table->save_session(session()));
        QVERIFY(LogQueue::take_pending().isEmpty());
        if (not_loaded >= 0)
            QCOMPARE(read_bytes(backup), content);
        // A third name would mean that a later save made a second copy.
        QVERIFY(!QFile::exists(session() + ".bak.3"));

        if (not_loaded < 0)
            return;

        // Read back as a file list, the kept file gives its rows again (a
        // refused one is refused again and leaves the list as it is).
        QVERIFY(QDir().mkpath(dir->filePath("unmounted")));
        // The source is there now, so the kept file can give a row more than the first read did.
        QVERIFY(write_bytes(missing, "back again"));
        QCOMPARE(table->load_session(backup), accepted);
        QCOMPARE(table->row_count(), restored);
    }

    // A source on drive 1 is missing at one start and one on drive 2 at the
    // next: each start keeps what it read in a backup of its own, and each
    // backup gives its rows back once the drives are there again.
    void starts_losing_different_rows_keep_every_backup()
    {
        const QString kept = dir->filePath("a.jpg");
        const QString on_drive_1 = dir->filePath("drive1/b.jpg");
        const QString on_drive_2 = dir->filePath("drive2/c.jpg");
        for (const QString& path : {kept, on_drive_1, on_drive_2}) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(write_bytes(path, "x"));
        }
        const QByteArray first = "V1.00\n0|0||" + kept.toUtf8() + "|1|0|\n0|0||"
                                 + on_drive_1.toUtf8() + "|2|0|\n0|0||" + on_drive_2.toUtf8()
                                 + "|3|0|\n";
        QVERIFY(write_bytes(session(), first));

        // Renamed, not deleted, so the drive can come back later.
        QVERIFY(QDir().rename(dir->filePath("drive1"), dir->filePath("off1")));
        {
            // A table of its own for a start of the program, so what it remembered about the file
            // ends with the block.
            Table start;
            QVERIFY(start.load_session(session()));
            QCOMPARE(start.row_count(), 2);
            LogQueue::take_pending();
            QVERIFY(start.save_session(session()));
            const QStringList log = LogQueue::take_pending();
            QVERIFY2(any_contains(log, "kept as " + session() + ".bak."),
                     qPrintable(log.join('\n')));
        }
        // The first start saved the rows for a.jpg and c.jpg; this is what the second start reads
        // and has to keep.
        const QByteArray second = read_bytes(session());
        QVERIFY(QDir().rename(dir->filePath("drive2"), dir->filePath("off2")));
        {
            Table start;
            QVERIFY(start.load_session(session()));
            QCOMPARE(start.row_count(), 1);
            LogQueue::take_pending();
            QVERIFY(start.save_session(session()));
            const QStringList log = LogQueue::take_pending();
            QVERIFY2(any_contains(log, "kept as " + session() + ".bak.2."),
                     qPrintable(log.join('\n')));
        }
        QCOMPARE(read_bytes(session() + ".bak"), first);
        QCOMPARE(read_bytes(session() + ".bak.2"), second);
        QVERIFY(!QFile::exists(session() + ".bak.3"));

        // Loaded as file lists, every row is in one of them.
        QVERIFY(QDir().rename(dir->filePath("off1"), dir->filePath("drive1")));
        QVERIFY(QDir().rename(dir->filePath("off2"), dir->filePath("drive2")));
        QVERIFY(table->load_session(session() + ".bak"));
        QCOMPARE(table->row_count(), 3);
        QCOMPARE(table->source(1), on_drive_1);
        // b.jpg is in the first backup alone, as the first start had already left it out.
        QVERIFY(table->load_session(session() + ".bak.2"));
        QCOMPARE(table->row_count(), 2);
        QCOMPARE(table->source(1), on_drive_2);
    }

    // A damaged session.dat refused at two starts: both are kept.
    void file_refused_at_two_starts_keeps_both()
    {
        // Two different contents, so the two backups can be told apart.
        const QByteArray damaged[2] = {"v1.00\n0|0||" + photo.toUtf8() + "|1|0|\n",
                                       "\nV1.00\n0|0||" + photo.toUtf8() + "|2|0|\n"};
        for (const QByteArray& content : damaged) {
            QVERIFY(write_bytes(session(), content));
            Table start;
            QVERIFY(!start.load_session(session()));
            // The table has no rows of its own, so what replaces the damaged file is an empty
            // list.
            QVERIFY(start.save_session(session()));
            QVERIFY(read_bytes(session()).startsWith("V1.00\n"));
        }
        QCOMPARE(read_bytes(session() + ".bak"), damaged[0]);
        QCOMPARE(read_bytes(session() + ".bak.2"), damaged[1]);
    }

    void backup_passes_over_names_held_data()
    {
        QTest::addColumn<QString>("holder");
        for (const char* holder : {"file", "link to an image", "link to nowhere", "FIFO", "folder"})
            QTest::newRow(holder) << holder;
    }

    // Whatever holds "session.dat.bak" keeps it, unchanged, and the backup
    // takes the next free name; nothing is written through a link.
    void backup_passes_over_names_held()
    {
        QFETCH(QString, holder);
        const QString held = session() + ".bak";
        const QString image = dir->filePath("image.png");
        const QByteArray picture = "\x89PNG\r\n\x1a\n not to be touched";
        QVERIFY(write_bytes(image, picture));
        // A link to a missing file counts as not existing for QFile::exists, though the name is
        // taken; a backup that relied on it would write through the link.
        const QString nowhere = dir->filePath("nowhere");
        if (holder == "file")
            QVERIFY(write_bytes(held, "an older copy"));
        else if (holder == "link to an image")
            QVERIFY(QFile::link(image, held));
        else if (holder == "link to nowhere")
            QVERIFY(QFile::link(nowhere, held));
        else if (holder == "FIFO")
            QVERIFY(make_fifo(held));
        else
            QVERIFY(QDir().mkpath(held));
        // One row with a missing source, so the save has a reason to make a backup.
        const QByteArray content = "V1.00\n0|0||" + dir->filePath("gone.jpg").toUtf8() + "|1|0|\n";
        QVERIFY(write_bytes(session(), content));

        QVERIFY(table->load_session(session()));
        LogQueue::take_pending();
        QVERIFY(table->save_session(session()));
        const QStringList log = LogQueue::take_pending();
        QVERIFY2(any_contains(log, "kept as " + held + ".2."), qPrintable(log.join('\n')));
        QCOMPARE(read_bytes(held + ".2"), content);
        QVERIFY(read_bytes(session()).startsWith("V1.00\n"));

        QCOMPARE(read_bytes(image), picture);
        // Asks about the name by itself; reading is left to the plain file, since opening the FIFO
        // would wait for a writer.
        const QFileInfo kept(held);
        if (holder == "file")
            QCOMPARE(read_bytes(held), QByteArray("an older copy"));
        else if (holder == "link to an image")
            QCOMPARE(kept.symLinkTarget(), image);
        else if (holder == "link to nowhere")
            QVERIFY(kept.isSymLink() && !QFileInfo::exists(nowhere));
        else if (holder == "FIFO")
            QVERIFY(is_fifo(held));
        else
            QVERIFY(kept.isDir() && QDir(held).isEmpty());
    }

    void no_backup_keeps_the_file_as_read_data()
    {
        QTest::addColumn<QByteArray>("first_line");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("refused file") << QByteArray("v1.00\n") << false;
        QTest::newRow("rows not loaded") << QByteArray("V1.00\n") << true;
    }

    // Files may grow to 16 KiB only (as on a disk nearly full), so the 64 KiB
    // file as read cannot be copied, while the new list would fit: the file
    // is not replaced, and saves are held back until a backup can be made.
    void no_backup_keeps_the_file_as_read()
    {
        QFETCH(QByteArray, first_line);
        QFETCH(bool, accepted);
        QByteArray content = first_line;
        // The lines repeat the same missing source, so nothing of the file is loaded when it is
        // accepted.
        while (content.size() < 64 * 1024)
            content += "0|0||" + dir->filePath("gone.jpg").toUtf8() + "|1|0|\n";
        QVERIFY(write_bytes(session(), content));
        add(photo, "00000009", "", 0, 0);
        const auto listing = [this] {
            return QDir(dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                               | QDir::NoDotAndDotDot);
        };
        // Taken before the save, so a helper file left behind by the failed backup would show as a
        // difference.
        const QStringList entries = listing();

        QCOMPARE(table->load_session(session()), accepted);
        // An accepted file has replaced the row added above, a refused one has left it, so both
        // cases save the same single row.
        if (accepted)
            add(photo, "00000009", "", 0, 0);
        LogQueue::take_pending();
        {
            FileSizeLimit nearly_full(16 * 1024);
            QVERIFY(!table->save_session(session()));
            // The file counts as held back from the failed save until one succeeds.
            QVERIFY(table->is_held_back(session()));
            const QStringList log = LogQueue::take_pending();
            QVERIFY2(any_contains(log, "no backup of it can be written in " + dir->path()),
                     qPrintable(log.join('\n')));
            // Told once; the next save tries again.
            QVERIFY(!table->save_session(session()));
            QVERIFY(LogQueue::take_pending().isEmpty());
        }
        QCOMPARE(read_bytes(session()), content);
        QCOMPARE(listing(), entries);

        // Room again: the backup is made and the list saved.
        QVERIFY(table->save_session(session()));
        QVERIFY(!table->is_held_back(session()));
        QCOMPARE(read_bytes(session() + ".bak"), content);
        QCOMPARE(read_bytes(session()), ("V1.00\n0|0||" + photo + "|00000009|0|\n").toUtf8());
    }

    // A list whose drive is not mounted: every row left out is named, in
    // the file's order, whether its folder or only its file is missing.
    void every_missing_source_of_a_long_list_is_named()
    {
        // Ids run from 1 to BB8 in hex, so FFFF and FFFE below are not taken.
        const int unmounted = 3000;
        QByteArray text = "V1.00\n";
        QStringList expected;
        for (int i = 0; i < unmounted; ++i) {
            const QString source = dir->filePath(QString("unmounted/scan %1.jpg").arg(i));
            text += "0|1|1;2;3;4|" + source.toUtf8() + "|" + QByteArray::number(i + 1, 16) + "|0|\n";
            expected << "File " + source + " does not exist.";
            // Halfway comes a row that loads and one whose folder exists but not its file, to
            // check that the report keeps the file's order across both kinds.
            if (i == unmounted / 2) {
                text += "1|2|5;6;7;8|" + photo.toUtf8() + "|FFFF|0|\n";
                const QString gone = dir->filePath("gone.jpg");
                text += "0|1|1;2;3;4|" + gone.toUtf8() + "|FFFE|0|\n";
                expected << "File " + gone + " does not exist.";
            }
        }
        QVERIFY(write_bytes(session(), text));
        LogQueue::take_pending();

        QVERIFY(table->load_session(session()));
        QCOMPARE(table->row_count(), 1);
        QCOMPARE(table->source(0), photo);
        QCOMPARE(table->rect(0), QString("5;6;7;8"));
        QStringList logged;
        // Cuts off what stands before the message, so whole lines can be compared.
        for (const QString& line : LogQueue::take_pending())
            logged << line.mid(line.indexOf("File "));
        // An equal list means that no message was dropped, doubled or moved among 3001.
        QCOMPARE(logged, expected);
    }

    void version_line_alone_is_an_empty_list_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("V1.00") << QByteArray("V1.00\n");
        QTest::newRow("any text after V") << QByteArray("V9 anything\n");
    }

    // The replaced rows go, their working copies stay.
    void version_line_alone_is_an_empty_list()
    {
        QFETCH(QByteArray, content);
        // A working copy is named by the row's id in the workspace folder.
        const QString copy = dir->filePath("workspace/00000009");
        QVERIFY(QDir().mkpath(dir->filePath("workspace")));
        QVERIFY(write_bytes(copy, "x"));
        add(photo, "00000009", "", 0, 0);
        table->select_row(0);
        QVERIFY(write_bytes(session(), content));
        QSignalSpy changed(table, &QTableWidget::itemSelectionChanged);
        QVERIFY(table->load_session(session()));
        QCOMPARE(table->row_count(), 0);
        // Removing the selected row has to clear the selection too, and both reach listeners as
        // one signal.
        QCOMPARE(table->selected_count(), 0);
        QCOMPARE(changed.count(), 1);
        QVERIFY(QFile::exists(copy));
    }
};

QTEST_MAIN(TestSession)
#include "tst_session.moc"
