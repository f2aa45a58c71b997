// Every reader of the program's files reads the file it opened and checked,
// through that one descriptor. Here the file's name leads to a FIFO from the
// moment the guarded open has opened it: a reader that went back to the
// name would meet the FIFO (and block, were it not for the fixture's writer)
// or refuse it, and its result would differ from that of the same reader on
// the same file left in place.
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <libexif/exif-tag.h>

#include "app/exportwriter.h"
#include "app/table.h"
#include "engine/xform.h"
#include "foundation/imageheader.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/exiffixture.h"
#include "tests/fixtures/fifoswap.h"
#include "tests/fixtures/resetglobals.h"

namespace {

enum class Reader { image, header, session, file_list, metadata_copy };

// A picture whose resolution is told apart by where it comes from: the
// EXIF header says 300 dots per inch, the JPEG's own header 100.
QImage picture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    image.setDotsPerMeterX(3937);
    image.setDotsPerMeterY(3937);
    return image;
}

bool copy_file(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

Q_DECLARE_METATYPE(Reader)

class TestOpenedFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void reads_only_through_the_opened_file_data();
    void reads_only_through_the_opened_file();

private:
    // Writes the file reader reads at path.
    bool make(Reader reader, const QString& path);
    // What reader makes of the file at path, in words.
    QString outcome(Reader reader, const QString& path);

    QTemporaryDir dir;
    int copies = 0;
};

void TestOpenedFile::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    options.initialize();
}

void TestOpenedFile::init()
{
    reset_globals();
    options.set("workspace_folder", dir.filePath("workspace"));
    options.set("metadata_copy", 1);
    LogQueue::take_pending();
}

bool TestOpenedFile::make(Reader reader, const QString& path)
{
    switch (reader) {
    case Reader::image:
    case Reader::metadata_copy: {
        ExifFields fields;
        fields.x_resolution = 300;
        fields.y_resolution = 300;
        fields.resolution_unit = 2;
        fields.description = "Album 3, page 7";
        return write_jpeg_with_exif(picture(), path, fields);
    }
    case Reader::header:
        return picture().save(path, "PNG");
    case Reader::session:
    case Reader::file_list: {
        const QString source = dir.filePath("listed.png");
        if (!picture().save(source, "PNG"))
            return false;
        Table table;
        table.setup();
        table.new_row(source, "00000001", "1;2;30;40");
        table.new_row(source, "00000002", "");
        return table.save_session(path);
    }
    }
    return false;
}

QString TestOpenedFile::outcome(Reader reader, const QString& path)
{
    switch (reader) {
    case Reader::image: {
        QSize dpm;
        const QImage image = Xform::read(path, Xform::GreyAs::stored, &dpm);
        return QString("%1 x %2, %3 x %4 dots per metre, pixel %5")
            .arg(image.width())
            .arg(image.height())
            .arg(dpm.width())
            .arg(dpm.height())
            .arg(image.isNull() ? 0 : image.pixel(40, 30), 0, 16);
    }
    case Reader::header: {
        const ImageHeader header(path);
        return QString("%1 %2, %3 x %4")
            .arg(header.can_read() ? "readable" : "unreadable")
            .arg(header.format())
            .arg(header.size().width())
            .arg(header.size().height());
    }
    case Reader::session:
    case Reader::file_list: {
        Table table;
        table.setup();
        const bool loaded = table.load_session(
            path, reader == Reader::session ? Table::Refusal::keep : Table::Refusal::forget);
        QStringList rows{loaded ? "loaded" : "not loaded"};
        for (int row = 0; row < table.row_count(); ++row)
            rows << table.source(row) + " " + table.rect(row);
        return rows.join(", ");
    }
    case Reader::metadata_copy: {
        const QString plain = dir.filePath(QString("plain %1.jpg").arg(++copies));
        if (!picture().save(plain, "JPEG"))
            return "no plain export";
        copy_metadata(QFile::encodeName(path).constData(), QFile::encodeName(plain).constData(),
                      false);
        return "description " + exif_text(plain, EXIF_TAG_IMAGE_DESCRIPTION);
    }
    }
    return QString();
}

void TestOpenedFile::reads_only_through_the_opened_file_data()
{
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QString>("name");
    // What the reader makes of the file left in place, so that the outcomes
    // compared are those of a working reader.
    QTest::addColumn<QString>("shows");
    QTest::newRow("image and its EXIF resolution")
        << Reader::image << "scan.jpg" << "64 x 48, 11811 x 11811 dots per metre";
    QTest::newRow("image header") << Reader::header << "scan.png" << "readable png, 64 x 48";
    QTest::newRow("session file") << Reader::session << "session.dat" << "loaded, ";
    QTest::newRow("chosen file list") << Reader::file_list << "list.txt" << "loaded, ";
    QTest::newRow("metadata copy from the source")
        << Reader::metadata_copy << "source.jpg" << "description Album 3, page 7";
}

void TestOpenedFile::reads_only_through_the_opened_file()
{
    QFETCH(Reader, reader);
    QFETCH(QString, name);
    QFETCH(QString, shows);
    const QString left = dir.filePath("left " + name);
    const QString swapped = dir.filePath(name);
    QVERIFY(make(reader, left));
    QVERIFY(copy_file(left, swapped));
    const QString expected = outcome(reader, left);
    QVERIFY2(expected.contains(shows), qPrintable(expected));

    FifoSwap swap(swapped);
    QVERIFY(swap.is_ready());
    const QString actual = outcome(reader, swapped);
    QVERIFY2(swap.swapped(), "the file was never opened through the guarded open");
    QVERIFY2(!swap.opened_by_name(), "the file was opened again by its name");
    QCOMPARE(actual, expected);
}

QTEST_MAIN(TestOpenedFile)
#include "tst_openedfile.moc"
