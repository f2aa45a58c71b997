// The start adds the program's own plugin folder before it loads the image
// plugins, so a plugin shipped beside the program is loaded with the others,
// ahead of the first read. The probe plugin lies in "plugins/imageformats"
// beside this test and says when it is loaded.
#include <QApplication>
#include <QtTest>

#include "app/window/startup.h"

class TestPluginFolder : public QObject {
    Q_OBJECT

private slots:
    void plugin_beside_the_program_is_loaded_at_the_start();
};

void TestPluginFolder::plugin_beside_the_program_is_loaded_at_the_start()
{
    QVERIFY(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/plugins/imageformats"));
    QVERIFY(qEnvironmentVariableIsEmpty("QUORVANE_PROBE_PLUGIN"));
    Startup::prepare_image_work();
    QCOMPARE(qgetenv("QUORVANE_PROBE_PLUGIN"), QByteArray("loaded"));
}

int main(int argc, char** argv)
{
    qunsetenv("QUORVANE_PROBE_PLUGIN");
    QApplication application(argc, argv);
    TestPluginFolder test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pluginfolder.moc"
