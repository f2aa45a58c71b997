// Starts the real program on a virtual X display (the xcb platform, as a
// user's desktop runs it) with a folder of images on its command line, then
// closes its window the way a window manager does and reads what it left.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/fixtures/display/virtualdisplay.h"

namespace {

QStringList session_rows(const QString& path)
{
    // An unreadable or absent file gives an empty list, not an error. The polling further down
    // relies on this: until the program has written the file, the row count is simply 0 and the
    // wait goes on.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece behind a final newline, so a header and three rows
    // count as 4, not 5.
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    return lines;
}

} // namespace

class TestRealStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void folder_on_the_command_line_is_listed_and_kept();
    void refused_agreement_ends_with_nothing_written();

private:
    void start(QProcess& program, const QString& data, const QStringList& arguments);

    // Declared before the display, so it is destroyed after it and the folder outlives the display
    // that was given its path.
    QTemporaryDir dir;
    VirtualDisplay display;
};

void TestRealStart::initTestCase()
{
    QVERIFY(dir.isValid());
    // A skip in initTestCase() skips the test functions too, so a machine without a usable display
    // reports a skip, not a failure.
    if (!display.start())
        QSKIP(qPrintable(display.why()));
}

void TestRealStart::start(QProcess& program, const QString& data, const QStringList& arguments)
{
    const QProcessEnvironment environment = display.environment(dir.path());
    // Environment, working directory and channel mode take effect at start(), so they have to be
    // set before it. Merged channels let readAll() in the failure messages include standard error.
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(data);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QUORVANE_BINARY, arguments);
    QVERIFY(program.waitForStarted(60000));
}

void TestRealStart::refused_agreement_ends_with_nothing_written()
{
    const QString data = dir.filePath("first start");
    QVERIFY(QDir().mkpath(data));
    {
        // QSettings writes its file at the latest when it is destroyed. The block ends its life
        // before the bytes are read below and before the program opens the same file.
        QSettings seeded(data + "/settings.ini", QSettings::IniFormat);
        seeded.setValue("confirm_eula", 0);
    }
    const QByteArray before = [&] {
        QFile file(data + "/settings.ini");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QProcess program;
    // This folder is never created, so the run has no images to list.
    start(program, data, {"-cwd", dir.filePath("nothing here")});
    QElapsedTimer waited;
    waited.start();
    // The loop ends on the window or after 20 seconds; the check behind it asks again, so a
    // timeout is reported with the program's state and output.
    while (!display.has_window("Confirmation") && waited.elapsed() < 20000)
        QTest::qWait(50);
    QVERIFY2(display.has_window("Confirmation"),
             qPrintable(QString("state %1: %2").arg(program.state()).arg(QString::fromLocal8Bit(program.readAll()))));
    // The close button of the agreement refuses it.
    QVERIFY(display.close_window("Confirmation"));
    QVERIFY2(program.waitForFinished(30000), program.readAll().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(data + "/session.dat"));
    QFile settings(data + "/settings.ini");
    QVERIFY(settings.open(QIODevice::ReadOnly));
    // Comparing raw bytes also catches a rewrite that keeps the same values but changes their
    // order or layout.
    QCOMPARE(settings.readAll(), before);
}

void TestRealStart::folder_on_the_command_line_is_listed_and_kept()
{
    const QString data = dir.filePath("data");
    const QString images = dir.filePath("photos from the scanner");
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(images + "/second batch"));
    QStringList names{"scan_01.png", "scan_02.jpg", "second batch/scan_03.png"};
    for (int i = 0; i < names.size(); ++i) {
        // Widths are 320, 360 and 400, and the fills differ too, so no two pictures are alike. The
        // colour channels stay within 0 to 255 for up to seven names.
        QImage picture(320 + 40 * i, 240, QImage::Format_RGB32);
        picture.fill(QColor(40 * i, 120, 200 - 30 * i));
        QVERIFY(picture.save(images + "/" + names.at(i)));
    }
    {
        QSettings seeded(data + "/settings.ini", QSettings::IniFormat);
        // With 0 here, as in the refusal test, the agreement would come up first.
        seeded.setValue("confirm_eula", 1);
        seeded.setValue("confirm_hints", 1);
        seeded.setValue("workspace_folder", dir.filePath("workspace"));
        seeded.setValue("general_zoomtype", 2);
    }

    QProcess program;
    start(program, data, {"-cwd", images});

    const QString session = data + "/session.dat";
    // Four rows are the version line and one for each of the three images. They must appear while
    // the program still runs, before it is asked to close.
    QTRY_VERIFY_WITH_TIMEOUT(session_rows(session).size() == 4, 30000);

    // One close request ends the program, as one click on a window
    // manager's close button does.
    QVERIFY(display.close_window("Quorvane"));
    // The result is not checked because waitForFinished() also returns false when the process has
    // already ended. The state tested next settles it.
    program.waitForFinished(30000);
    QVERIFY2(program.state() == QProcess::NotRunning, program.readAll().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QStringList rows = session_rows(session);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.first(), QString("V1.00"));
    QStringList listed;
    // Splitting keeps empty fields, so the count of 7 holds even where a field is blank.
    for (const QString& row : rows.mid(1)) {
        const QStringList fields = row.split('|');
        QCOMPARE(fields.size(), 7);
        QCOMPARE(fields.at(1), QString("0"));
        listed.append(QDir::fromNativeSeparators(fields.at(3)));
    }
    for (const QString& name : names)
        QVERIFY2(listed.contains(images + "/" + name), qPrintable(name));
    // Only the last added row is selected.
    QCOMPARE(rows.last().left(2), QString("1|"));
    // Together with the check on the last row, a count of one proves that no earlier row is
    // marked. The bar is escaped because a plain one means "or" in a pattern.
    QCOMPARE(rows.mid(1).filter(QRegularExpression("^1\\|")).size(), 1);

    QSettings stored(data + "/settings.ini", QSettings::IniFormat);
    QVERIFY(!stored.value("window_geometry").toByteArray().isEmpty());
    QVERIFY(!stored.value("window_state").toByteArray().isEmpty());
    QCOMPARE(stored.value("confirm_eula").toInt(), 1);
    QCOMPARE(stored.value("workspace_folder").toString(), dir.filePath("workspace"));
    // Every option reaches the file, not only those seeded.
    QVERIFY(stored.contains("general_timeout"));
    QVERIFY(!QFileInfo::exists(dir.filePath("xdg/Velmont")));
}

QTEST_GUILESS_MAIN(TestRealStart)
#include "tst_realstart.moc"
