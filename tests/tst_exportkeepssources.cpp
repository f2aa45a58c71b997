// Exports through the real window never replace a listed source, however
// the export's path is spelled and whatever a batch does to the name's
// suffix: the export dialog's run, and an action group that converts before
// it exports; also on FUSE volumes, where the machine can mount them.
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/globals.h"
#include "app/table.h"
#include "window/mainwindow.h"
#include "dialogs/exportdialog.h"
#include "engine/appservices.h"
#include "foundation/options.h"
#include "quickedit/quickeditwidget.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/window/mainwindowstart.h"
#include "tests/fixtures/filedigest.h"
#include "tests/fixtures/fusemount.h"

namespace {

// The i-th source's picture: a size of its own, so that a replaced source
// or an export of the wrong picture shows.
QImage picture(int i)
{
    static const QList<QSize> sizes{{400, 300}, {50, 40}, {120, 90}};
    QImage image(sizes.value(i, QSize(30 + i, 20 + i)), QImage::Format_RGB32);
    image.fill(QColor(40 * i, 200 - 30 * i, 90));
    return image;
}

} // namespace

class TestExportKeepsSources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void no_listed_source_is_replaced_data();
    void no_listed_source_is_replaced();

private:
    QString at(const QString& relative) const { return dir.filePath(relative); }
    // Presses Export in the panel's export dialog, waits for the run's end,
    // keeps the dialog's own log text and closes the dialog; false when the
    // run did not end.
    bool export_through_the_dialog(QString& log);
    void run_group(const QString& text);

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    // "F": a FAT volume, which ignores letter case and gives each spelling
    // of a name its own inode; "V": a second view of the folder "s", with a
    // device of its own. Each where the machine can mount it.
    std::unique_ptr<FuseMount> fat;
    std::unique_ptr<FuseMount> view;
};

void TestExportKeepsSources::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(at("s")));
    fat = FuseMount::fat_volume(at("fat.img"), at("F"));
    view = FuseMount::second_view(at("s"), at("V"));
}

void TestExportKeepsSources::cleanupTestCase()
{
    fat.reset();
    view.reset();
}

void TestExportKeepsSources::init()
{
    prepare_start(dir.path(), {"d", "o"});
    QFile::remove(at("L"));
    // "L" is a second way to the sources' folder "d".
    QVERIFY(QFile::link(at("d"), at("L")));
    QVERIFY(QDir().mkpath(at("d/sub")));
    start_main_window(window);
    // The program's export writer, as the start installs it.
    AppServices::set_export_function(&MainWindow::export_image);
}

void TestExportKeepsSources::cleanup()
{
    AppServices::set_export_function({});
    window.reset();
}

bool TestExportKeepsSources::export_through_the_dialog(QString& log)
{
    bool ended = false;
    ModalAnswer::next([&](QWidget* modal) {
        auto* exporter = qobject_cast<ExportDialog*>(modal);
        if (!exporter)
            return;
        auto* button = exporter->findChild<QPushButton*>("btn_export");
        button->click();
        ended = QTest::qWaitFor([&] { return button->text() == "Export"; }, 20000);
        log = exporter->findChild<QWidget*>("txt_log")->property("plainText").toString();
        exporter->findChild<QPushButton*>("btn_close")->click();
    });
    wnd_edit->ui.btn_export->click();
    return ended;
}

void TestExportKeepsSources::run_group(const QString& text)
{
    options.set("group_action1", text);
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(focused, Qt::Key_1, Qt::AltModifier);
    QTest::keyRelease(focused, Qt::Key_Alt, Qt::NoModifier);
}

void TestExportKeepsSources::no_listed_source_is_replaced_data()
{
    // The rows' sources (under the data folder: "d" the sources' folder, "L"
    // a link to it, "o" another folder), the location type with its suffix
    // or export folder, the action group run with Alt+1 (none: the export
    // dialog's run) and the export names the rows end up with ("": skipped).
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<int>("pathtype");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QStringList>("names");
    const int suffix = 0;
    const int folder = 2;
    QTest::newRow("suffix: the next row's source through a link")
        << QStringList{"d/x.jpg", "L/x_cropped.jpg"} << suffix << "_cropped" << ""
        << QStringList{"d/x_cropped - 1.jpg", "L/x_cropped_cropped.jpg"};
    QTest::newRow("to given folder: a link to a sources' folder")
        << QStringList{"o/x.jpg", "d/x.jpg"} << folder << "L" << ""
        << QStringList{"L/x - 1.jpg", ""};
    QTest::newRow("action group: convert png, then export")
        << QStringList{"d/x.jpg", "d/x_cropped.png"} << suffix << "_cropped"
        << "name Convert and export\nconvert png\nexport"
        << QStringList{"d/x_cropped - 1.png", "d/x_cropped_cropped.png"};
    QTest::newRow("to given folder: the sources' folder with a trailing separator")
        << QStringList{"d/x.jpg", "d/y.jpg", "o/z.jpg"} << folder << "d/" << ""
        << QStringList{"", "", "d//z.jpg"};
    QTest::newRow("to given folder: the sources' folder there and back")
        << QStringList{"d/x.jpg", "d/y.jpg", "o/z.jpg"} << folder << "d/sub/.." << ""
        << QStringList{"", "", "d/sub/../z.jpg"};
    // Volumes whose inodes do not tell spellings apart; each row has names
    // of its own there, as the volumes outlive the rows.
    QTest::newRow("suffix: a volume that ignores case, the next row's source in capitals")
        << QStringList{"F/x.jpg", "F/X_CROPPED.JPG"} << suffix << "_cropped" << ""
        << QStringList{"F/x_cropped - 1.jpg", "F/X_CROPPED_cropped.JPG"};
    QTest::newRow("suffix: the next row's source through a second view")
        << QStringList{"s/a.jpg", "V/a_cropped.jpg"} << suffix << "_cropped" << ""
        << QStringList{"s/a_cropped - 1.jpg", "V/a_cropped_cropped.jpg"};
    QTest::newRow("suffix: the row's source through a second view")
        << QStringList{"V/b.jpg", "s/b_cropped.jpg"} << suffix << "_cropped" << ""
        << QStringList{"V/b_cropped - 1.jpg", "s/b_cropped_cropped.jpg"};
}

void TestExportKeepsSources::no_listed_source_is_replaced()
{
    QFETCH(QStringList, sources);
    QFETCH(int, pathtype);
    QFETCH(QString, text);
    QFETCH(QString, group);
    QFETCH(QStringList, names);
    for (const FuseMount* mount : {fat.get(), view.get()}) {
        const QString point = mount == fat.get() ? "F/" : "V/";
        if (!sources.filter(QRegularExpression("^" + point)).isEmpty() && !mount->is_mounted())
            QSKIP(qPrintable(mount->failure()));
    }

    QList<QFileInfo> files;
    QList<QByteArray> before;
    for (int i = 0; i < sources.size(); ++i) {
        const QString source = at(sources[i]);
        QVERIFY(picture(i).save(source));
        files << QFileInfo(source);
        before << file_digest(source);
    }
    window->add_files(files, "hide");
    QCOMPARE(wgt_table->row_count(), sources.size());
    wgt_table->select_all();
    options.set("export_pathtype", pathtype);
    if (pathtype == 0)
        options.set("export_suffix", text);
    else
        options.set("export_folder", at(text));
    take_log();

    QString dialog_log;
    if (group.isEmpty())
        QVERIFY(export_through_the_dialog(dialog_log));
    else
        run_group(group);
    const QStringList log = take_log();

    for (int i = 0; i < sources.size(); ++i)
        QVERIFY2(file_digest(at(sources[i])) == before[i], qPrintable(sources[i] + " was replaced"));
    int exported = 0;
    for (int row = 0; row < names.size(); ++row) {
        const QString expected = names[row].isEmpty() ? QString() : at(names[row]);
        QCOMPARE(wgt_table->exportname(row), expected);
        if (expected.isEmpty())
            continue;
        // Each export holds its own row's picture.
        QCOMPARE(QImage(expected).size(), picture(row).size());
        ++exported;
    }
    QVERIFY2(log.filter("would replace").isEmpty(), qPrintable(log.join('\n')));
    QVERIFY2(log.filter("Error exporting").isEmpty(), qPrintable(log.join('\n')));
    if (group.isEmpty()) {
        const QString summary = QString("%1 files exported successfully.").arg(exported);
        QVERIFY2(dialog_log.contains(summary), qPrintable(dialog_log));
        QVERIFY(log.contains(summary));
    }
}

QTEST_MAIN(TestExportKeepsSources)
#include "tst_exportkeepssources.moc"
