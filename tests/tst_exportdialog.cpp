/*
 * Drives the export dialog the way a user does, clicking and typing into child widgets found by
 * object name, and checks the resulting file names, files, log text and options. A test puts its
 * sources on disk and in the table with add(), sets options, and then builds the dialog with a
 * list of rows; an empty list gives the configure mode. Naming tests call make_filenames()
 * directly, while run tests click Export and let the event loop work until the run ends. The table
 * and the options are shared state, so init() sets them up anew for each test.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

#include "app/table.h"
#include "dialogs/exportdialog.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/pathshown.h"
#include "tests/fixtures/resetglobals.h"

namespace {

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Searches the whole widget tree for an object of type T with this object name. A wrong name or
// type gives null, and the callers use the result without a check, so a widget renamed in the
// dialog must be renamed here too.
template <typename T>
T* child(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(name);
}

QString log_text(QWidget* dialog)
{
    return child<QTextBrowser>(dialog, "txt_log")->toPlainText();
}

QPushButton* export_button(QWidget* dialog)
{
    return child<QPushButton>(dialog, "btn_export");
}

// Waits until the run has ended: the button reads Export again.
bool run_ended(QWidget* dialog)
{
    // Processes events while it waits, which is what lets the run go on, and gives false after 20
    // seconds. Click the button first: before a run it already reads Export, and the wait would
    // succeed at once.
    return QTest::qWaitFor([&] { return export_button(dialog)->text() == "Export"; }, 20000);
}

} // namespace

// The export dialog over a real file table: names made from the form, the
// batch with its log, Stop, summary and Retry, and the configure mode.
class TestExportDialog : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once, then init() and cleanup() around each test function and
    // each of its data rows, so a row starts with a fresh table and an empty folder.
    void initTestCase();
    void init();
    void cleanup();

    void names_numbered_skipped_and_escaped();
    void names_never_replace_a_listed_source_data();
    void names_never_replace_a_listed_source();
    void skip_rule_knows_the_sources_folder_by_its_file_data();
    void skip_rule_knows_the_sources_folder_by_its_file();
    void count_and_sample_follow_the_form();
    void run_with_unreadable_row_and_retry();
    void retry_never_writes_over_a_source_its_name_reaches_since();
    void stop_then_new_export();
    void retry_after_stop_runs_only_failed_rows();
    void every_row_skipped_ends_at_once();
    void over_original_without_working_copy();
    void configure_mode_data();
    void configure_mode();
    void stored_values_out_of_range();
    void typing_follows_the_rule_of_each_field_data();
    void typing_follows_the_rule_of_each_field();
    void root_folder_refused_data();
    void root_folder_refused();
    void folder_field_shows_the_start_of_its_path_data();
    void folder_field_shows_the_start_of_its_path();

private:
    int add(const QString& relative, const QByteArray& format = "jpeg");
    QString path(const QString& relative) const { return dir.filePath(relative); }

    QTemporaryDir dir;
    Table* table = nullptr;
};

void TestExportDialog::initTestCase()
{
    // Keeps QStandardPaths away from the user's real settings and data folders.
    QStandardPaths::setTestModeEnabled(true);
    // A failure here makes Qt Test skip the tests. That matters because cleanup() removes path("")
    // with all its contents, and an invalid temporary folder would give an empty path, which QDir
    // reads as the current folder.
    QVERIFY(dir.isValid());
}

void TestExportDialog::init()
{
    reset_globals();
    // The file does not exist yet, as cleanup() empties the folder between tests. configure_mode()
    // later uses its existence to tell whether the dialog saved.
    options.load(path("settings.ini"));
    options.set("workspace_folder", path("work"));
    options.set("export_folder", path("out"));
    // The export folder is not made here, so that a run has to create it and a test can put a file
    // or a link in its place.
    QDir().mkpath(path("work"));
    table = new Table;
    table->setup();
    set_view_globals(table);
}

void TestExportDialog::cleanup()
{
    // The view globals were set from this table in init(), so they are cleared before it is
    // deleted.
    clear_view_globals();
    delete table;
    // This removes the temporary folder itself too, so the next line makes it again; dir creates
    // it just once, when the fixture is constructed.
    QDir(path("")).removeRecursively();
    QDir().mkpath(path(""));
}

// A row whose source is a small image file (or, with an empty format, a
// file that no reader understands).
int TestExportDialog::add(const QString& relative, const QByteArray& format)
{
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    if (format.isEmpty()) {
        QFile garbage(file);
        garbage.open(QIODevice::WriteOnly);
        garbage.write("not an image");
    } else {
        // Later tests look for the size 24 x 16 to know an exported file as a copy of this image.
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(file, format.constData());
    }
    return table->new_row(file, table->get_id(), QString());
}

void TestExportDialog::names_numbered_skipped_and_escaped()
{
    const QList<int> rows{add("A/p.jpg"), add("B/p.jpg"), add("out/old/p.jpg"), add("C/p.jpg"),
                          add("D/p - 1.jpg"), add("E/a<b&c.jpg"), add("F/P.jpg"),
                          add("out/x<y&z.jpg")};
    ExportDialog dialog(nullptr, rows);
    dialog.make_filenames();

    QStringList names;
    for (int row : rows)
        names << table->exportname(row);
    const QString out = path("out/");
    // The first p.jpg keeps its name, B/p.jpg becomes p - 1.jpg, and C/p.jpg becomes p - 2.jpg
    // because the skipped row out/old/p.jpg uses up no number. D/p - 1.jpg then finds its own name
    // taken and becomes p - 1 - 1.jpg. P.jpg differs from p.jpg in letter case and stays as it is.
    // A skipped row has an empty name.
    QCOMPARE(names, (QStringList{out + "p.jpg", out + "p - 1.jpg", "", out + "p - 2.jpg",
                                 out + "p - 1 - 1.jpg", out + "a<b&c.jpg", out + "P.jpg", ""}));
    // The skip note names the source as it is, in its own line.
    QVERIFY(log_text(&dialog).contains(path("out/old/p.jpg")
                                       + " resides in destination folder, and will be skipped."));
    // The log is rich text, where an unescaped < or & in a file name could be read as markup and
    // change what is shown.
    QVERIFY(log_text(&dialog).contains(path("out/x<y&z.jpg") + " resides"));
}

void TestExportDialog::names_never_replace_a_listed_source_data()
{
    // The listed rows; the first `given` of them are the dialog's rows.
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("pathtype");
    QTest::addColumn<QStringList>("expected");
    const int suffix = ExportNaming::NearWithSuffix;
    const int subfolder = ExportNaming::InSubfolder;
    QTest::newRow("suffix: the next row's source")
        << QStringList{"x.jpg", "x_cropped.jpg"} << 2 << suffix
        << QStringList{"x_cropped - 1.jpg", "x_cropped_cropped.jpg"};
    // The clash counts even when the other row is in the table but not handed to the dialog, so
    // naming has to look beyond the batch.
    QTest::newRow("suffix: a listed row outside the batch")
        << QStringList{"x.jpg", "x_cropped.jpg"} << 1 << suffix
        << QStringList{"x_cropped - 1.jpg"};
    // Numbering goes on past listed names: x_cropped.jpg and x_cropped - 1.jpg are both sources,
    // so the first free name is x_cropped - 2.jpg.
    QTest::newRow("suffix: the numbered name is listed too")
        << QStringList{"x.jpg", "x_cropped.jpg", "x_cropped - 1.jpg"} << 1 << suffix
        << QStringList{"x_cropped - 2.jpg"};
    QTest::newRow("suffix: letter case tells names apart")
        << QStringList{"x.jpg", "X_cropped.jpg"} << 2 << suffix
        << QStringList{"x_cropped.jpg", "X_cropped_cropped.jpg"};
    QTest::newRow("subfolder: the source in the subfolder")
        << QStringList{"y.jpg", "cropped/y.jpg"} << 2 << subfolder
        << QStringList{"cropped/y - 1.jpg", "cropped/cropped/y.jpg"};
    QTest::newRow("subfolder: other names stay")
        << QStringList{"A/y.jpg", "A/cropped/y.jpg", "A/y.jpeg"} << 3 << subfolder
        << QStringList{"A/cropped/y - 1.jpg", "A/cropped/cropped/y.jpg", "A/cropped/y.jpeg"};
    // out/p.jpg is skipped but is still a listed source, so its name is closed to the others:
    // A/p.jpg starts at number 1 and B/p.jpg takes 2.
    QTest::newRow("folder: repeated names and a skipped source of the folder")
        << QStringList{"A/p.jpg", "B/p.jpg", "out/p.jpg"} << 3 << int(ExportNaming::ToFolder)
        << QStringList{"out/p - 1.jpg", "out/p - 2.jpg", ""};
    QTest::newRow("over original: each row its own source")
        << QStringList{"x.jpg", "x_cropped.jpg"} << 2 << int(ExportNaming::OverOriginal)
        << QStringList{"x.jpg", "x_cropped.jpg"};
}

void TestExportDialog::names_never_replace_a_listed_source()
{
    QFETCH(QStringList, listed);
    QFETCH(int, given);
    QFETCH(int, pathtype);
    QFETCH(QStringList, expected);
    options.set("export_pathtype", pathtype);
    QList<int> rows;
    for (const QString& relative : listed)
        rows << add(relative);
    rows = rows.mid(0, given);
    ExportDialog dialog(nullptr, rows);
    dialog.make_filenames();

    QStringList names;
    for (int row : rows)
        names << table->exportname(row);
    // Makes the expected names absolute in place. Empty ones stay empty, since they stand for a
    // skipped row and path() would turn them into the test folder.
    for (QString& name : expected)
        if (!name.isEmpty())
            name = QDir::toNativeSeparators(path(name));
    QCOMPARE(names, expected);
}

void TestExportDialog::skip_rule_knows_the_sources_folder_by_its_file_data()
{
    // The row's source is d/x.jpg; the folder d/sub exists. links: symbolic
    // links made first, "name>target", both relative to the test folder.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("pathtype");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const int subfolder = ExportNaming::InSubfolder;
    const int folder = ExportNaming::ToFolder;
    QTest::newRow("export folder: a link to the sources' folder")
        << QStringList{"L>d"} << folder << "L" << "";
    // The link leads to the test folder and d/x.jpg lies below it, so a source is skipped when it
    // is in a subfolder of the export folder, not just directly in it.
    QTest::newRow("export folder: a link to a folder above")
        << QStringList{"up>."} << folder << "up" << "";
    QTest::newRow("export folder: a trailing separator") << QStringList() << folder << "d/" << "";
    QTest::newRow("export folder: there and back") << QStringList() << folder << "d/sub/.." << "";
    // d/none does not exist, so the file system cannot follow this path as written; it must still
    // be taken as d.
    QTest::newRow("export folder: there and back through no folder")
        << QStringList() << folder << "d/none/.." << "";
    // The link leads to o, which does not hold the source, so the row gets a name. That name keeps
    // the link as given: E/x.jpg, not o/x.jpg.
    QTest::newRow("export folder: a link elsewhere")
        << QStringList{"E>o"} << folder << "E" << "E/x.jpg";
    // The link d/cropped points back to d, so a file put in the subfolder would land on the source
    // itself.
    QTest::newRow("subfolder: a link to its own folder")
        << QStringList{"d/cropped>d"} << subfolder << "cropped" << "";
    QTest::newRow("subfolder: a link to the folder above")
        << QStringList{"d/up>."} << subfolder << "up" << "";
    QTest::newRow("subfolder: a folder of its own") << QStringList() << subfolder << "sub"
                                                    << "d/sub/x.jpg";
}

void TestExportDialog::skip_rule_knows_the_sources_folder_by_its_file()
{
    QFETCH(QStringList, links);
    QFETCH(int, pathtype);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QVERIFY(QDir().mkpath(path("d/sub")));
    QVERIFY(QDir().mkpath(path("o")));
    // QFile::link() takes the target first and the link name second, the reverse of the order in
    // the data. For "d/up>." section 1 is the target "." and section 0 is the link d/up.
    for (const QString& link : links)
        QVERIFY(QFile::link(path(link.section('>', 1)), path(link.section('>', 0, 0))));
    options.set("export_pathtype", pathtype);
    options.set("export_folder", path(text));
    options.set("export_subfolder", text);
    const int row = add("d/x.jpg");
    ExportDialog dialog(nullptr, {row});
    dialog.make_filenames();
    QCOMPARE(table->exportname(row),
             expected.isEmpty() ? QString() : QDir::toNativeSeparators(path(expected)));
    if (expected.isEmpty())
        QVERIFY(log_text(&dialog).contains(path("d/x.jpg") + " resides in destination folder"));
}

void TestExportDialog::count_and_sample_follow_the_form()
{
    const int row = add("scans/photo.png", "png");
    add("out/inside.jpg");
    QImage copy(8, 8, QImage::Format_RGB32);
    copy.fill(Qt::red);
    // The file at the row's target is a JPEG while the source is a PNG. The sample below ends in
    // .jpeg, so the extension follows the target and not the source.
    QVERIFY(copy.save(table->target(row), "jpeg"));

    ExportDialog dialog(nullptr, {row, 1});
    // The second row, out/inside.jpg, lies in the export folder and would be skipped, yet the
    // count is still 2.
    QCOMPARE(log_text(&dialog), "Number of files to be exported : 2\nSample name preview : \n\n   "
                                    + path("out/photo.jpeg"));
    child<QRadioButton>(&dialog, "rad_suffix")->click();
    child<QComboBox>(&dialog, "cmb_style")->setCurrentIndex(1);
    QVERIFY(log_text(&dialog).endsWith("   " + path("scans/photo_cropped.jpg")));
    QVERIFY(!child<QLineEdit>(&dialog, "txt_folder")->isVisibleTo(&dialog));
    QVERIFY(child<QLineEdit>(&dialog, "txt_suffix")->isVisibleTo(&dialog));
    // The settings themselves change only when the dialog is confirmed.
    QCOMPARE(options["export_pathtype"], 2);
}

void TestExportDialog::run_with_unreadable_row_and_retry()
{
    const QList<int> rows{add("scans/a.jpg"), add("scans/broken.jpg", ""), add("scans/c.png", "png")};
    ExportDialog dialog(nullptr, rows);
    // The click only starts the run: the button reads Stop before the event loop has had a turn.
    export_button(&dialog)->click();
    QCOMPARE(export_button(&dialog)->text(), QString("Stop"));
    QVERIFY(run_ended(&dialog));

    QVERIFY(QImage(path("out/a.jpg")).size() == QSize(24, 16));
    QVERIFY(QImage(path("out/c.png")).size() == QSize(24, 16));
    QVERIFY(!QFile::exists(path("out/broken.")));
    const QString html = child<QTextBrowser>(&dialog, "txt_log")->toHtml();
    QVERIFY(html.contains("color:#ff0000;\">[ 2 / 3 ]"));
    QVERIFY(log_text(&dialog).contains("[ 1 / 3 ]     " + path("out/a.jpg")));
    QVERIFY(log_text(&dialog).endsWith("1 of 3 files could not be exported!"));
    QVERIFY(take_log().contains("1 of 3 files could not be exported!"));
    auto* retry = child<QPushButton>(&dialog, "btn_retry");
    QVERIFY(retry->isVisibleTo(&dialog));

    // Mended, the row exports on Retry, and only that row, under the name
    // made at the Export (no format was found then).
    QFile::remove(path("out/a.jpg"));
    QImage mended(10, 10, QImage::Format_RGB32);
    mended.fill(Qt::white);
    QVERIFY(mended.save(path("scans/broken.jpg"), "jpeg"));
    retry->click();
    QVERIFY(run_ended(&dialog));
    QCOMPARE(QImage(path("out/broken.")).size(), QSize(10, 10));
    // a.jpg was deleted before the Retry, so its absence now shows that the row that had succeeded
    // was not run again.
    QVERIFY(!QFile::exists(path("out/a.jpg")));
    QVERIFY(log_text(&dialog).contains("[ 1 / 1 ]     " + path("out/broken.")));
    QVERIFY(log_text(&dialog).endsWith("1 files exported successfully."));
    QVERIFY(!retry->isVisibleTo(&dialog));
}

// The writer checks once more, with the listed sources as the names were
// made: a name that has come to reach a listed source (its folder turned
// into a link to the sources' folder) writes nothing, and the row fails.
void TestExportDialog::retry_never_writes_over_a_source_its_name_reaches_since()
{
    const QList<int> rows{add("o/x.jpg"), add("d/x.jpg")};
    // The export folder is a plain file at first: the run fails.
    QVERIFY(QFile(path("out")).open(QIODevice::WriteOnly));
    ExportDialog dialog(nullptr, rows);
    export_button(&dialog)->click();
    QVERIFY(run_ended(&dialog));
    QVERIFY(log_text(&dialog).endsWith("2 of 2 files could not be exported!"));
    // Names are made before anything is written, so they exist although both rows failed, and
    // Retry uses them again unchanged.
    QCOMPARE(table->exportname(rows[0]), path("out/x.jpg"));
    QCOMPARE(table->exportname(rows[1]), path("out/x - 1.jpg"));

    // With out now a link to d, out/x.jpg reaches the listed source d/x.jpg, while out/x - 1.jpg
    // reaches d/x - 1.jpg, which is no source. Of the two retried rows, the first must fail and
    // the second succeed.
    QVERIFY(QFile::remove(path("out")));
    QVERIFY(QFile::link(path("d"), path("out")));
    const QByteArray before = file_bytes(path("d/x.jpg"));
    // Drops the first run's messages, so that the last check sees those of the Retry alone.
    take_log();
    child<QPushButton>(&dialog, "btn_retry")->click();
    QVERIFY(run_ended(&dialog));
    QCOMPARE(file_bytes(path("d/x.jpg")), before);
    const QString html = child<QTextBrowser>(&dialog, "txt_log")->toHtml();
    QVERIFY(html.contains("color:#ff0000;\">[ 1 / 2 ]"));
    QVERIFY(log_text(&dialog).endsWith("1 of 2 files could not be exported!"));
    QCOMPARE(QImage(path("d/x - 1.jpg")).size(), QSize(24, 16));
    QCOMPARE(take_log(), (QStringList{path("out/x.jpg") + " would replace the listed source "
                                          + path("d/x.jpg") + "; nothing was written.",
                                      "1 of 2 files could not be exported!"}));
}

void TestExportDialog::stop_then_new_export()
{
    const QList<int> rows{add("s/a.jpg"), add("s/b.jpg"), add("s/c.jpg")};
    ExportDialog dialog(nullptr, rows);
    // No events are processed between the two clicks, so the second finds the button on Stop and
    // ends the run before the first row is written.
    export_button(&dialog)->click();
    export_button(&dialog)->click();
    QCOMPARE(export_button(&dialog)->text(), QString("Export"));
    QVERIFY(log_text(&dialog).endsWith("\nStopped by user."));
    QTest::qWait(50);
    QVERIFY(!QFile::exists(path("out/a.jpg")));
    QVERIFY(take_log().isEmpty());

    // A new run makes the names again and exports every row.
    child<QComboBox>(&dialog, "cmb_name")->setCurrentIndex(2);
    export_button(&dialog)->click();
    QVERIFY(run_ended(&dialog));
    QVERIFY(log_text(&dialog).endsWith("3 files exported successfully."));
    // The name setting was changed after the stop, so upper case files show that the names were
    // made anew and not kept from the stopped run.
    for (const char* name : {"A.jpg", "B.jpg", "C.jpg"})
        QVERIFY(QFile::exists(path("out/") + name));
}

void TestExportDialog::retry_after_stop_runs_only_failed_rows()
{
    QList<int> rows{add("s/bad.jpg", "")};
    for (int i = 0; i < 5; ++i)
        rows << add(QString("s/good%1.jpg").arg(i));
    ExportDialog dialog(nullptr, rows);
    auto* log = child<QTextBrowser>(&dialog, "txt_log");
    // Stop as soon as the first row is logged, before the next one starts.
    auto stop = connect(log, &QTextEdit::textChanged, &dialog, [&] {
        // The connection is queued, so this runs from the event loop and not inside the log's own
        // change. The check for Stop is needed because stopping writes to the log again, and a
        // click while the button reads Export would start a new run.
        if (log->toPlainText().contains("[ 1 / 6 ]") && export_button(&dialog)->text() == "Stop")
            export_button(&dialog)->click();
    }, Qt::QueuedConnection);
    export_button(&dialog)->click();
    QVERIFY(run_ended(&dialog));
    disconnect(stop);
    QVERIFY(log_text(&dialog).endsWith("\nStopped by user."));
    QVERIFY(!log_text(&dialog).contains("[ 2 / 6 ]"));
    auto* retry = child<QPushButton>(&dialog, "btn_retry");
    QVERIFY(retry->isVisibleTo(&dialog));

    retry->click();
    QVERIFY(run_ended(&dialog));
    // The five good rows were not reached before the stop, so they do not count as failed and
    // Retry leaves them alone: 1 / 1, not 1 / 6.
    QVERIFY(log_text(&dialog).contains("[ 1 / 1 ]"));
    QVERIFY(log_text(&dialog).endsWith("1 of 1 files could not be exported!"));
    QVERIFY(!QFile::exists(path("out/good0.jpg")));
}

void TestExportDialog::every_row_skipped_ends_at_once()
{
    ExportDialog dialog(nullptr, {add("out/a.jpg"), add("out/sub/b.jpg")});
    export_button(&dialog)->click();
    // There is no wait between the click and this check, so with nothing to export the run must
    // end within the click itself.
    QCOMPARE(export_button(&dialog)->text(), QString("Export"));
    // Skipped rows count neither as exported nor as failed, so the total is 0 and no Retry is
    // offered.
    QVERIFY(log_text(&dialog).endsWith("0 files exported successfully."));
    QVERIFY(!child<QPushButton>(&dialog, "btn_retry")->isVisibleTo(&dialog));
}

void TestExportDialog::over_original_without_working_copy()
{
    const int row = add("s/a.jpg");
    const QByteArray before = file_bytes(path("s/a.jpg"));
    options.set("export_pathtype", 3);
    ExportDialog dialog(nullptr, {row});
    QVERIFY(!export_button(&dialog)->icon().isNull());
    export_button(&dialog)->click();
    QVERIFY(run_ended(&dialog));
    QVERIFY(log_text(&dialog).endsWith("1 files exported successfully."));
    // The row counts as exported, yet the source must keep its exact bytes; a comparison of pixels
    // could miss a file that was encoded again.
    QCOMPARE(file_bytes(path("s/a.jpg")), before);
}

void TestExportDialog::configure_mode_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("stored");
    QTest::newRow("Cancel") << "btn_cancel" << false;
    QTest::newRow("OK") << "btn_close" << true;
}

void TestExportDialog::configure_mode()
{
    QFETCH(QString, button);
    QFETCH(bool, stored);

    ExportDialog dialog(nullptr, {});
    QCOMPARE(dialog.windowTitle(), QString("Configure Export Options"));
    QVERIFY(!export_button(&dialog)->isVisibleTo(&dialog));
    QVERIFY(!child<QTextBrowser>(&dialog, "txt_log")->isVisibleTo(&dialog));
    QCOMPARE(child<QPushButton>(&dialog, "btn_close")->text(), QString("OK"));
    QVERIFY(child<QPushButton>(&dialog, "btn_cancel")->isVisibleTo(&dialog));

    child<QRadioButton>(&dialog, "rad_subfolder")->click();
    auto* subfolder = child<QLineEdit>(&dialog, "txt_subfolder");
    subfolder->setFocus();
    subfolder->selectAll();
    QTest::keyClicks(subfolder, " done ");
    child<QComboBox>(&dialog, "cmb_extension")->setCurrentIndex(2);
    child<QCheckBox>(&dialog, "chk_xcopy")->click();
    child<QPushButton>(&dialog, button.toLatin1().constData())->click();

    QCOMPARE(dialog.result(), stored ? int(QDialog::Accepted) : int(QDialog::Rejected));
    // Cancel must leave the options as they were although the form was changed: 2 is the export
    // folder mode, 1 the subfolder mode chosen above.
    QCOMPARE(options["export_pathtype"], stored ? 1 : 2);
    QCOMPARE(options.sval("export_subfolder"), stored ? QString("done") : QString("cropped"));
    QCOMPARE(options["export_extensioncase"], stored ? 2 : 0);
    QCOMPARE(options["export_xcopy"], stored ? 1 : 0);
    QCOMPARE(QFile::exists(path("settings.ini")), stored);
}

// Typing never empties a name field or brings in a path character; stored
// indices without meaning read as the defaults.
void TestExportDialog::stored_values_out_of_range()
{
    options.set("export_pathtype", 7);
    options.set("export_namecase", 5);
    options.set("export_suffix", "");
    ExportDialog dialog(nullptr, {add("s/a.jpg")});
    // 7 and 5 match no choice, so the form falls back to the export folder and the first name
    // entry. The empty suffix likewise reads as _cropped.
    QVERIFY(child<QRadioButton>(&dialog, "rad_folder")->isChecked());
    QCOMPARE(child<QComboBox>(&dialog, "cmb_name")->currentIndex(), 0);
    auto* suffix = child<QLineEdit>(&dialog, "txt_suffix");
    QCOMPARE(suffix->text(), QString("_cropped"));
    suffix->setFocus();
    suffix->selectAll();
    QTest::keyClick(suffix, Qt::Key_Backspace);
    QCOMPARE(suffix->text(), QString("_cropped"));
    // End drops the selection, so typing now adds to the text; / and : are refused and x goes in.
    QTest::keyClick(suffix, Qt::Key_End);
    QTest::keyClicks(suffix, "/:x");
    QCOMPARE(suffix->text(), QString("_croppedx"));
}

void TestExportDialog::typing_follows_the_rule_of_each_field_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Typed over the whole text ("_cropped" or "cropped"); Backspace empties.
    QTest::newRow("suffix, dot") << "txt_suffix" << "." << ".";
    QTest::newRow("suffix, dot dot") << "txt_suffix" << ".." << "..";
    QTest::newRow("suffix, blank") << "txt_suffix" << " " << " ";
    QTest::newRow("suffix, path characters") << "txt_suffix" << "_a/b:c" << "_abc";
    QTest::newRow("suffix, emptied") << "txt_suffix" << "\b" << "_cropped";
    // The dot is refused and the selected text stays. A suffix may be a dot, since it is just one
    // part of a longer file name.
    QTest::newRow("subfolder, dot") << "txt_subfolder" << "." << "cropped";
    QTest::newRow("subfolder, dot dot") << "txt_subfolder" << ".." << "cropped";
    QTest::newRow("subfolder, blank") << "txt_subfolder" << " " << "cropped";
    // The dot is refused with the whole text still selected, so x then replaces all of it.
    QTest::newRow("subfolder, dot then name") << "txt_subfolder" << ".x" << "x";
    QTest::newRow("subfolder, path characters") << "txt_subfolder" << "a/b:c" << "abc";
    QTest::newRow("subfolder, emptied") << "txt_subfolder" << "\b" << "cropped";
}

// The suffix refuses only what no file name can hold; the subfolder also
// refuses names that stand for the source's own folder.
void TestExportDialog::typing_follows_the_rule_of_each_field()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    ExportDialog dialog(nullptr, {});
    child<QRadioButton>(&dialog, field == "txt_suffix" ? "rad_suffix" : "rad_subfolder")->click();
    auto* edit = child<QLineEdit>(&dialog, field.toLatin1().constData());
    edit->setFocus();
    edit->selectAll();
    if (typed == "\\b")
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
}

void TestExportDialog::root_folder_refused_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("refused");
    QTest::newRow("root") << "/" << true;
    // The refusal goes by the folder that is reached, not by the text of the path.
    QTest::newRow("link to the root") << "link" << true;
    QTest::newRow("a folder") << "chosen" << false;
}

void TestExportDialog::root_folder_refused()
{
    QFETCH(QString, choice);
    QFETCH(bool, refused);

    QDir().mkpath(path("chosen"));
    QVERIFY(QFile::link("/", path("link")));
    const QString folder = choice.startsWith('/') ? choice : path(choice);
    options.set("export_folder", path("before"));
    ExportDialog dialog(nullptr, {add("s/a.jpg")});
    // The answer is set up before the click, because the click opens a modal dialog and returns
    // only after it is closed.
    ModalAnswer::next([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (!files)
            return;
        files->setDirectory(folder);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(files, "accept");
        // The refusal is a second modal box, shown after the file dialog, so its answer is set up
        // from within the first one.
        if (refused)
            ModalAnswer::press_next(QMessageBox::Ok);
    });
    child<QToolButton>(&dialog, "btn_folder")->click();
    const QString shown = child<QLineEdit>(&dialog, "txt_folder")->text();
    QCOMPARE(shown, refused ? path("before") : folder);
    if (refused)
        QCOMPARE(ModalAnswer::last_text(), QString("The export folder cannot be a root folder."));
}

void TestExportDialog::folder_field_shows_the_start_of_its_path_data()
{
    QTest::addColumn<bool>("browsed");
    QTest::newRow("stored") << false;
    QTest::newRow("browsed") << true;
}

// A long export folder shows where it starts, whether it was stored or just
// chosen; the text is still the whole path.
void TestExportDialog::folder_field_shows_the_start_of_its_path()
{
    QFETCH(bool, browsed);

    QString folder = path("");
    for (int depth = 0; depth < 8; ++depth)
        folder += "/a folder deep down";
    QVERIFY(QDir().mkpath(folder));
    options.set("export_pathtype", ExportNaming::ToFolder);
    options.set("export_folder", browsed ? path("out") : folder);
    ExportDialog dialog(nullptr, {add("s/a.jpg")});
    dialog.show();
    // The window has to be on screen before the width of the field, and so the part of the path it
    // shows, means anything.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (browsed) {
        ModalAnswer::next([&folder](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files)
                return;
            files->setDirectory(folder);
            QMetaObject::invokeMethod(files, "accept");
        });
        child<QToolButton>(&dialog, "btn_folder")->click();
    }
    auto* field = child<QLineEdit>(&dialog, "txt_folder");
    QCOMPARE(field->text(), folder);
    // Guards the next check: a path that fitted whole would show its start in any case.
    QVERIFY(PathShown::too_long_to_show_whole(field));
    QVERIFY(PathShown::from_its_start(field));
}

// Makes a main() that sets up the application object the widgets need. The moc include after it
// must stay, because a class with Q_OBJECT is defined in this .cpp and its meta-object code is
// compiled here.
QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
