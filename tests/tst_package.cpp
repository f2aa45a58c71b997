// The Debian package as a user's machine receives it, unpacked into a
// temporary root: it holds exactly the files it lists and those the
// desktop looks for, its menu entry, metadata and lintian's checks pass,
// it depends on what the program loads while it runs, and the program in
// it starts from there, lists a file given on its command line and ends
// when its window is closed.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/imagetypes.h"
#include "tests/fixtures/display/startedprogram.h"
#include "tests/fixtures/display/virtualdisplay.h"

namespace {

const QString app_id = QStringLiteral(QUORVANE_APP_ID);

// Ends a program that a failed check left running, before its QProcess goes.
struct EndsWithTheTest {
    QProcess& program;
    ~EndsWithTheTest()
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.kill();
        program.waitForFinished(30000);
    }
};

struct Run {
    int code = -1;
    QByteArray output;
};

// A tool's exit code and what it printed on both channels.
Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Run result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(300000))
        return result;
    result.output = process.readAll();
    if (process.exitStatus() == QProcess::NormalExit)
        result.code = process.exitCode();
    return result;
}

// The data folder of the program started with XDG's folders under home.
QString data_folder_of(const QString& home)
{
    return home + "/xdg/Velmont/Quorvane";
}

QString session_of(const QString& home)
{
    return data_folder_of(home) + "/session.dat";
}

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

// The value of key in the desktop entry's main group.
QString entry_value(const QString& entry, const QString& key)
{
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    for (const QString& line : lines) {
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    }
    return QString();
}

QStringList files_the_program_needs()
{
    QStringList files{
        "usr/bin/quorvane",
        "usr/share/applications/" + app_id + ".desktop",
        "usr/share/doc/quorvane/changelog.gz",
        "usr/share/doc/quorvane/copyright",
        "usr/share/icons/hicolor/scalable/apps/quorvane.svg",
        "usr/share/man/man1/quorvane.1.gz",
        "usr/share/metainfo/" + app_id + ".metainfo.xml",
    };
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        files.append(QString("usr/share/icons/hicolor/%1x%1/apps/quorvane.png").arg(size));
    files.sort();
    return files;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void depends_on_what_the_program_loads();
    void entry_and_metadata_validate();
    void entry_offers_the_types_of_the_file_dialogs();
    void lintian_finds_no_error();
    void installed_program_lists_a_file_offscreen();
    void installed_program_ends_when_its_window_is_closed();
    // Last, after the program ran from the tree: nothing it wrote there
    // at run time hides among the package's files.
    void tree_holds_exactly_the_listed_files();

private:
    QString installed(const QString& path) const { return root.filePath(path); }
    // A data folder under home whose settings skip the first start's
    // questions, and a photo to open.
    void prepare_start(const QString& home, QString* photo);
    // Starts the installed program in home on photo and waits until its
    // session lists the photo.
    void start_listing(QProcess& program, const QProcessEnvironment& environment,
                       const QString& home, const QString& photo);

    QTemporaryDir root;
    QTemporaryDir work;
};

void TestPackage::initTestCase()
{
    QVERIFY(root.isValid() && work.isValid());
    QVERIFY2(QFileInfo::exists(QUORVANE_PACKAGE_FILE),
             "no package: cmake --build <build> --target package makes it");
    const Run unpacked = run("dpkg-deb", {"-x", QUORVANE_PACKAGE_FILE, root.path()});
    QVERIFY2(unpacked.code == 0, unpacked.output.constData());
}

void TestPackage::tree_holds_exactly_the_listed_files()
{
    const Run listing = run("dpkg-deb", {"-c", QUORVANE_PACKAGE_FILE});
    QCOMPARE(listing.code, 0);
    QSet<QString> listed;
    QStringList listed_files;
    const QStringList lines = QString::fromUtf8(listing.output).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // "-rwxr-xr-x root/root 12345 2026-12-25 00:00 ./usr/bin/quorvane"
        QString name = line.section(' ', -1).mid(2);
        if (line.startsWith('d'))
            name.chop(1);
        if (name.isEmpty())
            continue;
        listed.insert(name);
        if (line.startsWith('-'))
            listed_files.append(name);
    }
    QSet<QString> found;
    QDirIterator walk(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        found.insert(QDir(root.path()).relativeFilePath(walk.next()));
    QCOMPARE(found, listed);
    listed_files.sort();
    QCOMPARE(listed_files, files_the_program_needs());
    QVERIFY(QFileInfo(installed("usr/bin/quorvane")).isExecutable());
}

void TestPackage::depends_on_what_the_program_loads()
{
    const Run control = run("dpkg-deb", {"-f", QUORVANE_PACKAGE_FILE, "Package", "Version", "Depends"});
    QCOMPARE(control.code, 0);
    const QString fields = QString::fromUtf8(control.output);
    QVERIFY2(fields.contains("Package: quorvane\n"), qPrintable(fields));
    QVERIFY2(fields.contains("Version: 1.00\n"), qPrintable(fields));
    const QString depends = fields.section("Depends: ", 1).trimmed();
    QStringList names;
    for (const QString& alternative : depends.split(QRegularExpression("[,|]")))
        names.append(alternative.trimmed().section(' ', 0, 0));
    // Found from the linked libraries, and loaded while it runs.
    for (const QString& needed : {"libqt5widgets5", "libopencv-imgproc406", "libexif12",
                                  "qt5-image-formats-plugins", "libfreeimage3"})
        QVERIFY2(names.contains(needed), qPrintable(needed + " missing in " + depends));
    for (const QString& name : names)
        QVERIFY2(!name.endsWith("-dev"), qPrintable(name));
}

void TestPackage::entry_and_metadata_validate()
{
    const QString validator = tool("desktop-file-validate");
    const QString appstream = tool("appstreamcli");
    QVERIFY2(!validator.isEmpty() && !appstream.isEmpty(),
             "desktop-file-utils and appstream are missing (scripts/setup.sh installs them)");
    const Run entry = run(validator, {installed("usr/share/applications/" + app_id + ".desktop")});
    QCOMPARE(entry.code, 0);
    // Warnings leave the exit code alone; no output is no warning.
    QVERIFY2(entry.output.trimmed().isEmpty(), entry.output.constData());
    const Run metainfo =
        run(appstream, {"validate", "--no-net", installed("usr/share/metainfo/" + app_id + ".metainfo.xml")});
    QVERIFY2(metainfo.code == 0, metainfo.output.constData());
}

void TestPackage::entry_offers_the_types_of_the_file_dialogs()
{
    const QString entry = installed("usr/share/applications/" + app_id + ".desktop");
    QCOMPARE(entry_value(entry, "MimeType"), ImageTypes::mime_types().join(';') + ";");
    QCOMPARE(entry_value(entry, "Exec"), QString("quorvane %F"));
    const QString icon = entry_value(entry, "Icon");
    QVERIFY(QFileInfo::exists(installed("usr/share/icons/hicolor/scalable/apps/" + icon + ".svg")));
    for (const int size : {16, 48, 512}) {
        const QImage render(installed(QString("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon)));
        QCOMPARE(render.size(), QSize(size, size));
    }
}

void TestPackage::lintian_finds_no_error()
{
    const QString lintian = tool("lintian");
    QVERIFY2(!lintian.isEmpty(), "lintian is missing (scripts/setup.sh installs it)");
    const Run report = run(lintian, {"--tag-display-limit", "0", QUORVANE_PACKAGE_FILE});
    QVERIFY2(report.code >= 0, report.output.constData());
    const QStringList lines = QString::fromUtf8(report.output).split('\n');
    for (const QString& line : lines)
        QVERIFY2(!line.startsWith("E: "), qPrintable(QString::fromUtf8(report.output)));
}

void TestPackage::prepare_start(const QString& home, QString* photo)
{
    const QString data = data_folder_of(home);
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(home + "/photos"));
    {
        QSettings seeded(data + "/settings.ini", QSettings::IniFormat);
        seeded.setValue("confirm_eula", 1);
        seeded.setValue("confirm_hints", 1);
        seeded.setValue("workspace_folder", home + "/workspace");
    }
    *photo = home + "/photos/scan 01.jpg";
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(200, 180, 150));
    QVERIFY(picture.save(*photo));
}

void TestPackage::start_listing(QProcess& program, const QProcessEnvironment& environment,
                                const QString& home, const QString& photo)
{
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(installed("usr/bin/quorvane"), {photo});
    QVERIFY(program.waitForStarted(30000));
    QTRY_VERIFY2_WITH_TIMEOUT(StartedProgram::listed_paths(session_of(home)) == QStringList{photo},
                              program.readAll().constData(), 60000);
}

void TestPackage::installed_program_lists_a_file_offscreen()
{
    const QString home = work.filePath("offscreen");
    QString photo;
    prepare_start(home, &photo);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QDir().mkpath(home + "/runtime"));
    QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_DATA_HOME", home + "/xdg");
    environment.insert("XDG_CONFIG_HOME", home + "/xdg");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    QProcess program;
    const EndsWithTheTest ending{program};
    start_listing(program, environment, home, photo);
    if (QTest::currentTestFailed())
        return;
    // No window manager is there to close an offscreen window.
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
}

void TestPackage::installed_program_ends_when_its_window_is_closed()
{
    VirtualDisplay display;
    if (!display.start())
        QSKIP(qPrintable(display.why()));
    const QString home = work.filePath("display");
    QString photo;
    prepare_start(home, &photo);
    if (QTest::currentTestFailed())
        return;
    QProcess program;
    const EndsWithTheTest ending{program};
    start_listing(program, display.environment(home), home, photo);
    if (QTest::currentTestFailed())
        return;

    // The window manager matches the window to the menu entry, and so to
    // its icon, by the class of its window.
    const QString entry = installed("usr/share/applications/" + app_id + ".desktop");
    const QByteArray window_class = display.window_property("Quorvane", "WM_CLASS");
    QCOMPARE(window_class.split('\0').value(1), entry_value(entry, "StartupWMClass").toUtf8());

    QVERIFY(display.close_window("Quorvane"));
    QVERIFY2(program.waitForFinished(30000), program.readAll().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(StartedProgram::listed_paths(session_of(home)), QStringList{photo});
}

QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
