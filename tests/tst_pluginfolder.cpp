// The start adds the program's own plugin folder before it loads the image
// plugins, so a plugin shipped beside the program is loaded with the others,
// ahead of the first read. The probe plugin lies in "plugins/imageformats"
// beside this test and says when it is loaded.
#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "window/datafolderlock.h"
#include "window/startup.h"

namespace {

// This test run as the program: the start as Startup::run takes it, on the
// current folder as data folder, which the test holds, so the start hands
// its (no) paths over and ends before any image is read. It then tells
// whether the probe plugin was loaded on the way.
const char* const as_the_program = "--start-as-the-program";

int start_as_the_program(char* program)
{
    char cwd[] = "-cwd";
    char* arguments[] = {program, cwd, nullptr};
    int count = 2;
    const int result = Startup::run(count, arguments);
    const bool loaded = qgetenv("QUORVANE_PROBE_PLUGIN") == "loaded";
    printf("probe plugin %s\n", loaded ? "loaded" : "not loaded");
    fflush(stdout);
    return result;
}

} // namespace

class TestPluginFolder : public QObject {
    Q_OBJECT

private slots:
    void plugin_beside_the_program_is_loaded_at_the_start();
    void the_whole_start_loads_the_plugin_beside_the_program();
};

void TestPluginFolder::plugin_beside_the_program_is_loaded_at_the_start()
{
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/plugins/imageformats"));
    QVERIFY(qEnvironmentVariableIsEmpty("QUORVANE_PROBE_PLUGIN"));
    Startup::prepare_image_work();
    QCOMPARE(qgetenv("QUORVANE_PROBE_PLUGIN"), QByteArray("loaded"));
}

// The steps in the order Startup::run takes them, up to where a start on a
// held data folder ends: the plugin folder must come before the load of the
// plugins there too, not only in prepare_image_work.
void TestPluginFolder::the_whole_start_loads_the_plugin_beside_the_program()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    DataFolderLock held(data.path());
    QVERIFY(held.take());

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QUORVANE_PROBE_PLUGIN");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(data.path());
    program.start(QCoreApplication::applicationFilePath(), {as_the_program});
    QVERIFY(program.waitForStarted(30000));
    // The held folder answers the hand-over from this event loop.
    QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 120000);
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray("probe plugin loaded\n"));
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], as_the_program) == 0)
        return start_as_the_program(argv[0]);
    qunsetenv("QUORVANE_PROBE_PLUGIN");
    QApplication application(argc, argv);
    TestPluginFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pluginfolder.moc"
