#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <QFile>
#include <QAbstractButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/canvas.h"
#include "app/exportwriter.h"
#include "app/globals.h"
#include "app/imageloader.h"
#include "app/table.h"
#include "window/fileintake.h"
#include "window/mainwindow.h"
#include "dialogs/cropdialog.h"
#include "dialogs/exportdialog.h"
#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/safefile.h"
#include "quickedit/quickeditwidget.h"
#include "tests/fixtures/fiforelease.h"
#include "tests/fixtures/resetglobals.h"

namespace {

bool write_text(const QString& path, const QString& text)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A regular file by type on the kernel's proc file system that the test can
// fill: the process's name, up to 15 bytes, read back with a line end.
const QString kernel_file = "/proc/self/comm";
// What it holds to pass for an image (a 1 x 1 PBM) or for a file list.
const QByteArray kernel_image = "P1 1 1 0";
const QByteArray kernel_list = "V1.00";

void set_process_name(const QByteArray& name)
{
    ::prctl(PR_SET_NAME, name.constData());
}

QByteArray process_name()
{
    char name[17] = {};
    ::prctl(PR_GET_NAME, name);
    return QByteArray(name);
}

QImage picture()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(QColor(90, 160, 30));
    return image;
}

} // namespace

// FIFOs, devices and sockets are never opened as images: opening a FIFO
// blocks until a writer comes, past any deadline and Cancel. Nor are the
// kernel's files read, regular by type as some are: they may never end.
class TestSpecialFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        fifo = dir.filePath("fifo.jpg");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(QFile::link(fifo, dir.filePath("link_to_fifo.jpg")));
        regular = dir.filePath("photo.jpg");
        QVERIFY(picture().save(regular, "jpeg"));
        QVERIFY(QFile::link(regular, dir.filePath("link_to_photo.jpg")));
        QVERIFY(QFile::link(kernel_file, dir.filePath("link_to_kernel_file.jpg")));
        own_name = process_name();
    }

    void init() { reset_globals(); }
    void cleanup() { set_process_name(own_name); }

    void readers_refuse_a_special_file_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("name");
        for (const char* name : {"fifo.jpg", "link_to_fifo.jpg", "kernel file", "link_to_kernel_file.jpg"}) {
            for (const char* reader : {"decoder", "crop job image", "crop job size", "command",
                                       "image loader", "image loader header", "export image",
                                       "export metadata", "metadata copy", "file list"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(reader, name))) << reader << name;
        }
    }

    void readers_refuse_a_special_file()
    {
        QFETCH(QString, reader);
        QFETCH(QString, name);
        const QString path = name == "kernel file" ? kernel_file : dir.filePath(name);
        // The kernel's file holds what this reader would take.
        set_process_name(reader == "file list" ? kernel_list : kernel_image);
        const QString out = dir.filePath("out/" + QString(QTest::currentDataTag()).replace(' ', '_') + ".jpg");
        options.set("metadata_copy", 1);
        options.set("workspace_folder", dir.filePath("workspace"));
        Cropper job;
        job.source = path;
        job.target = dir.filePath("workspace/0000ABCD");

        const FifoRelease release(fifo);
        if (reader == "decoder") {
            QVERIFY(Xform::read(path, Xform::GreyAs::indexed).isNull());
            QCOMPARE(Xform::exif_dpm(path), QSize(0, 0));
        } else if (reader == "crop job image") {
            QVERIFY(job.load_image().isNull());
            QVERIFY(LogQueue::take_pending().join('\n').contains("Error loading file " + path));
        } else if (reader == "crop job size") {
            QVERIFY(!job.load_image_info().isValid());
            QVERIFY(LogQueue::take_pending().join('\n').contains("Error reading file " + path));
        } else if (reader == "command") {
            job.action = "rotate 90";
            _process(&job);
            QVERIFY(!QFile::exists(job.target));
        } else if (reader == "image loader") {
            QVERIFY(ImageLoader::load(path).isNull());
        } else if (reader == "image loader header") {
            QTimer receiver;
            ImageLoader loader(&receiver, SLOT(stop()));
            QVERIFY(!loader.load_async(path).isValid());
            QVERIFY(!loader.is_valid());
            QVERIFY(loader.get().isNull());
        } else if (reader == "export image") {
            QVERIFY(!MainWindow::export_image(out, path, path));
            QVERIFY(!QFile::exists(out));
        } else if (reader == "export metadata") {
            // The export is written; only the source's metadata cannot be read.
            QVERIFY(MainWindow::export_image(out, regular, path));
            QVERIFY(!ImageLoader::load(out).isNull());
        } else if (reader == "metadata copy") {
            const QString copy = dir.filePath("copy_" + name);
            QFile::remove(copy);
            QVERIFY(QFile::copy(regular, copy));
            copy_metadata(QFile::encodeName(path).constData(), QFile::encodeName(copy).constData(), false);
            QVERIFY(!ImageLoader::load(copy).isNull());
        } else if (reader == "file list") {
            Table table;
            table.setup();
            table.new_row(regular, "00000001", "");
            QVERIFY(!table.load_session(path));
            QCOMPARE(table.row_count(), 1);
            QVERIFY(LogQueue::take_pending().join('\n').contains("File " + path + " is not a regular file."));
        }
        QVERIFY(!release.had_to_release());
    }

    // Every road by which a FIFO reaches the program, and every reader on
    // the GUI thread that a listed file meets: none opens it, and the window
    // goes on as without that file.
    void no_road_opens_a_fifo_data()
    {
        QTest::addColumn<QString>("road");
        for (const char* road : {"session row", "session file", "settings file", "loaded list",
                                 "list file", "listed file shown", "listed file in a batch",
                                 "listed file in the export dialog",
                                 "listed file in the statistics", "walked file turned FIFO"})
            QTest::newRow(road) << road;
    }

    void no_road_opens_a_fifo()
    {
        QFETCH(QString, road);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString scan = folder.filePath("scan"); // no suffix: its format is read
        const QString kept = folder.filePath("kept.png");
        QVERIFY(picture().save(kept, "png"));
        options.set("workspace_folder", folder.filePath("workspace"));
        SESSION_FILENAME = folder.filePath("session.dat");
        app_args = QStringList{"quorvane"};
        const QString session_rows = "1|0||" + scan + "|00000001|0|\n0|0||" + kept + "|00000002|0|\n";

        std::unique_ptr<FifoRelease> release;
        const auto make_fifo = [&release](const QString& path) {
            QFile::remove(path);
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            release = std::make_unique<FifoRelease>(path);
        };
        const auto warned = [](const QString& path) {
            return LogQueue::take_pending().join('\n').contains("File " + path + " is not a regular file.");
        };

        if (road == "settings file") {
            const QString settings = folder.filePath("settings.ini");
            make_fifo(settings);
            options.set("general_timeout", 7);
            options.load(settings);
            QCOMPARE(options["general_timeout"], 7);
            QVERIFY(warned(settings));
            options.save(settings);
            QVERIFY(warned(settings));
            QVERIFY(!release->had_to_release());
            return;
        }
        if (road == "session row") {
            make_fifo(scan);
            QVERIFY(write_text(SESSION_FILENAME, "V1.00\n" + session_rows));
        } else if (road == "session file") {
            make_fifo(SESSION_FILENAME);
        } else if (!road.startsWith("listed file")) {
            QVERIFY(write_text(SESSION_FILENAME, "V1.00\n0|0||" + kept + "|00000002|0|\n"));
        } else {
            // Listed while a picture, then a FIFO in its place.
            QVERIFY(picture().save(scan, "jpeg"));
            QVERIFY(write_text(SESSION_FILENAME, "V1.00\n" + session_rows));
        }

        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The start is over once it has listed the session's rows and saved
        // the session.
        const int listed = road == "session file" ? 0 : road.startsWith("listed file") ? 2 : 1;
        if (road == "session file") {
            // Never written over either: the FIFO stays, named in the log.
            QStringList lines;
            QTRY_VERIFY((lines += LogQueue::take_pending(), lines.join('\n').contains(
                             "File " + SESSION_FILENAME + " is not a regular file. It is not written.")));
            QVERIFY(QFileInfo(SESSION_FILENAME).exists() && !U::is_regular_file(SESSION_FILENAME));
        }
        QTRY_VERIFY((road == "session file" || U::is_regular_file(SESSION_FILENAME))
                    && wgt_table->row_count() == listed);

        if (road == "session row") {
            QCOMPARE(wgt_table->row_count(), 1);
            QCOMPARE(wgt_table->source(0), kept);
            QVERIFY(warned(scan));
        } else if (road == "session file") {
            QCOMPARE(wgt_table->row_count(), 0);
        } else if (road == "loaded list") {
            const QString list = folder.filePath("list.txt");
            make_fifo(scan);
            QVERIFY(write_text(list, "V1.00\n" + session_rows));
            wgt_table->load_session(list);
            QCOMPARE(wgt_table->row_count(), 1);
            QCOMPARE(wgt_table->source(0), kept);
            QVERIFY(warned(scan));
        } else if (road == "list file") {
            const QString list = folder.filePath("list.txt");
            make_fifo(list);
            QVERIFY(!wgt_table->load_session(list));
            QCOMPARE(wgt_table->row_count(), 1);
            QCOMPARE(wgt_table->source(0), kept);
            QVERIFY(warned(list));
        } else if (road == "walked file turned FIFO") {
            const QString walked = folder.filePath("walked");
            const QString late = walked + "/late.jpg";
            QVERIFY(QDir().mkpath(walked));
            QVERIFY(picture().save(late, "jpeg"));
            QList<QFileInfo> files;
            collect_files(files, QDir(walked));
            QCOMPARE(files.size(), 1);
            // Renamed over by a FIFO after the listing, before its header is read.
            const QString pipe = folder.filePath("pipe");
            QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            QVERIFY(::rename(QFile::encodeName(pipe).constData(), QFile::encodeName(late).constData()) == 0);
            release = std::make_unique<FifoRelease>(late);
            window.add_files(files, "hide");
            QCOMPARE(wgt_table->row_count(), 1);
            QVERIFY(LogQueue::take_pending().join('\n').contains("File " + late
                                                                  + " is not a supported image file."));
        } else {
            QTRY_VERIFY(!wgt_canvas->is_loading());
            make_fifo(scan);
            QCOMPARE(wgt_table->source(0), scan);
            // Each reader alone: the panel reads the row's format when the
            // row is shown again, and after a batch.
            if (road == "listed file shown") {
                wgt_table->select_none();
                wgt_table->select_row(0);
                auto* tabs = window.findChild<QTabWidget*>("tab");
                QTRY_COMPARE(tabs->tabText(0), QString("Copy - "));
            } else if (road == "listed file in a batch") {
                wnd_edit->ui.btn_rotateright->click();
                QVERIFY(!QFile::exists(wgt_table->target(0)));
            } else if (road == "listed file in the export dialog") {
                ExportDialog dialog(&window, {0});
                auto* log = dialog.findChild<QTextEdit*>("txt_log");
                QVERIFY(log != nullptr);
                QVERIFY(log->toPlainText().contains("Number of files to be exported : 1"));
            } else if (road == "listed file in the statistics") {
                // The FIFO gives no size; the picture beside it still counts.
                wgt_table->select_all();
                CropDialog dialog(&window);
                auto* width = dialog.findChild<QAbstractButton*>("btn_maxwimage");
                QVERIFY(width != nullptr);
                QCOMPARE(width->text(), QString("30"));
            }
        }
        QVERIFY(!release->had_to_release());
    }

    // A start that meets the kernel's files, named or by a link in a listed
    // folder: none is listed or read, and the start ends.
    void no_start_reads_a_kernel_file_data()
    {
        QTest::addColumn<QString>("named");
        QTest::newRow("kernel file on the command line") << "file";
        QTest::newRow("listed folder linking /proc/self") << "folder";
    }

    void no_start_reads_a_kernel_file()
    {
        QFETCH(QString, named);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        options.set("workspace_folder", folder.filePath("workspace"));
        SESSION_FILENAME = folder.filePath("session.dat");
        const QString scans = folder.filePath("scans");
        QVERIFY(QDir().mkpath(scans));
        QVERIFY(picture().save(scans + "/scan.png", "png"));
        QVERIFY(QFile::link("/proc/self", scans + "/process"));
        set_process_name(kernel_image);
        app_args = QStringList{"quorvane", named == "file" ? kernel_file : scans};

        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(U::is_regular_file(SESSION_FILENAME));
        const QString log = LogQueue::take_pending().join('\n');
        if (named == "file") {
            QCOMPARE(wgt_table->row_count(), 0);
            QVERIFY2(log.contains("File " + kernel_file + " is not a supported image file."), qPrintable(log));
        } else {
            QCOMPARE(wgt_table->row_count(), 1);
            QCOMPARE(wgt_table->source(0), scans + "/scan.png");
            QVERIFY2(!log.contains(scans + "/process"), qPrintable(log));
        }
    }

    void link_to_a_regular_file_is_read()
    {
        const QString link = dir.filePath("link_to_photo.jpg");
        QCOMPARE(Xform::read(link, Xform::GreyAs::stored).size(), QSize(30, 20));
        Cropper job;
        job.source = link;
        QCOMPARE(job.load_image_info(), QSize(30, 20));
        QCOMPARE(job.load_image().size(), QSize(30, 20));
    }

private:
    QTemporaryDir dir;
    QString fifo;
    QString regular;
    QByteArray own_name;
};

QTEST_MAIN(TestSpecialFiles)
#include "tst_specialfiles.moc"
