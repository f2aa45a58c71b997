#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/exportwriter.h"
#include "app/imageloader.h"
#include "app/window/mainwindow.h"
#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// While it lives, nothing stays blocked in opening the FIFO for long: after
// a grace period it opens the FIFO for writing again and again, so that a
// reader that opened it gets an empty file and the test ends with a failure
// instead of hanging.
class FifoRelease {
public:
    explicit FifoRelease(const QString& fifo) : path(QFile::encodeName(fifo))
    {
        watcher = std::thread([this] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!done.load()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        released.store(true);
                        ::close(fd);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoRelease()
    {
        done.store(true);
        watcher.join();
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

    bool had_to_release() const { return released.load(); }

private:
    QByteArray path;
    std::thread watcher;
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
};

QImage picture()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(QColor(90, 160, 30));
    return image;
}

} // namespace

// FIFOs, devices and sockets are never opened as images: opening a FIFO
// blocks until a writer comes, past any deadline and Cancel.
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
    }

    void init() { reset_globals(); }

    void readers_refuse_a_fifo_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("name");
        for (const char* name : {"fifo.jpg", "link_to_fifo.jpg"}) {
            for (const char* reader : {"decoder", "crop job image", "crop job size", "command",
                                       "image loader", "image loader header", "export image",
                                       "export metadata", "metadata copy"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(reader, name))) << reader << name;
        }
    }

    void readers_refuse_a_fifo()
    {
        QFETCH(QString, reader);
        QFETCH(QString, name);
        const QString path = dir.filePath(name);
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
        }
        QVERIFY(!release.had_to_release());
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
};

QTEST_MAIN(TestSpecialFiles)
#include "tst_specialfiles.moc"
