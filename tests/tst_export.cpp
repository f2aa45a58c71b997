/*
 * Exports images through MainWindow::export_image and judges the result by the files, log lines
 * and tool calls it leaves. The free functions make test images and profiles and read JPEG, TIFF
 * and PNG bytes directly, so a check need not trust the code that wrote them. A typical test
 * writes a source and a working copy, sets options, exports with destination, working copy and
 * source in that order, then inspects the destination and the log queue. The tests share one
 * temporary folder and global state (options, log queue, library path, log window hook), and init
 * prepares the globals before each run.
 */
#include <unistd.h>

#include <QtTest>

#include <QColorSpace>
#include <QtEndian>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <libexif/exif-tag.h>
#include <zlib.h>

#include "app/exportwriter.h"
#include "app/freeimagebinding.h"
#include "window/mainwindow.h"
#include "engine/xform.h"
#include "filesizelimit.h"
#include "foundation/listedfiles.h"
#include "foundation/logqueue.h"
#include "widgets/logwindow.h"
#include "foundation/options.h"
#include "tests/fixtures/disklessfiles.h"
#include "tests/fixtures/exiffixture.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// The pixels depend only on the size, so a test can call this again with the same size to get the
// expected image instead of keeping a copy. At width 64 the last column has red 63 * 255 / 64 =
// 251.
QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(x * 255 / width, y * 255 / height, (x + y) % 256);
    }
    return image;
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An existing file is truncated first, which lets data rows reuse one name. A short write counts
// as failure.
bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Goes by the bytes and ignores the suffix, so a PNG stored as .jpg is reported as png. The text
// is empty when no reader recognises the content.
QString detected_format(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return QString::fromLatin1(reader.format());
}

// The first quantiser of the first JPEG quantisation table: 1 at quality
// 100, 8 at 75, 16 at 50 for the standard tables; -1 when there is none.
int first_quantiser(const QByteArray& jpeg)
{
    const auto byte = [&](int i) { return int(uchar(jpeg.at(i))); };
    // Starts behind the two bytes of the start marker. From here on i stands on the FF of a
    // segment's marker.
    int i = 2;
    while (i + 4 < jpeg.size() && byte(i) == 0xFF) {
        const int marker = byte(i + 1);
        const int length = byte(i + 2) << 8 | byte(i + 3);
        // The byte after the length holds the precision in its high half: 0 means one byte for
        // each quantiser, otherwise two bytes, high byte first.
        if (marker == 0xDB)
            return (byte(i + 4) >> 4) == 0 ? byte(i + 5) : (byte(i + 5) << 8 | byte(i + 6));
        // The compressed picture data follows this marker and has no segment lengths to step over,
        // so the walk must end here.
        if (marker == 0xDA)
            break;
        // The length counts its own two bytes but not the two of the marker. A segment at 2 with
        // length 16 leads to the next one at 2 + 2 + 16 = 20.
        i += 2 + length;
    }
    return -1;
}

// The Compression tag of a TIFF's first directory: 1 none, 5 LZW; -1 when
// missing.
int tiff_compression(const QByteArray& tiff)
{
    if (tiff.size() < 8)
        return -1;
    const bool intel = tiff.startsWith("II");
    // Builds the value from its most significant byte down, so little-endian files are read from
    // the last byte back. For the bytes 05 00 in an "II" file it takes 00, then 05, and gives 5;
    // in a big-endian file the same bytes give 1280.
    const auto number = [&](int at, int size) {
        quint32 value = 0;
        for (int k = 0; k < size; ++k) {
            const quint32 b = uchar(tiff.at(intel ? at + size - 1 - k : at + k));
            value = value << 8 | b;
        }
        return value;
    };
    const int ifd = int(number(4, 4));
    const int count = int(number(ifd, 2));
    for (int e = 0; e < count; ++e) {
        // A directory is a two-byte count followed by entries of 12 bytes: tag at 0, type at 2,
        // count at 4, value at 8. A short value sits at the start of its four-byte field in either
        // byte order, so reading two bytes at 8 is enough.
        const int entry = ifd + 2 + 12 * e;
        if (number(entry, 2) == 259)
            return int(number(entry + 8, 2));
    }
    return -1;
}

// Compares the whole message up to the end of the line and skips whatever stands before the four
// spaces. Text that follows the message on the same line makes it a mismatch.
bool pending_contains(const QStringList& lines, const QString& message)
{
    for (const QString& line : lines)
        if (line.endsWith("    " + message))
            return true;
    return false;
}

// Everything in folder, hidden files (an export's temporaries) included.
QStringList entries(const QString& folder)
{
    // Sorting by name gives a fixed order, so callers can compare the list with a literal one.
    // Subfolders are listed too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A valid colour profile of about total bytes: Adobe RGB's, grown by a
// private tag of data that no two profiles of a test share.
QByteArray profile_of_size(int total)
{
    QByteArray p = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    // A profile starts with a 128-byte header, then the number of tags, then from 132 on 12 bytes
    // for each tag: signature, offset, size. With 10 tags the table ends at 132 + 120 = 252.
    const quint32 count = qFromBigEndian<quint32>(p.constData() + 128);
    const int table_end = 132 + int(count) * 12;
    for (quint32 i = 0; i < count; ++i) {
        char* entry = p.data() + 132 + i * 12;
        // The offsets count from the start of the profile, and the entry inserted below pushes all
        // tag data back by 12 bytes. Without this shift each old tag would point 12 bytes too
        // early.
        qToBigEndian<quint32>(qFromBigEndian<quint32>(entry + 4) + 12, entry + 4);
    }
    p.insert(table_end, QByteArray(12, '\0'));
    qToBigEndian<quint32>(count + 1, p.data() + 128);
    while (p.size() % 4 != 0)
        p.append('\0');
    // The new tag's data starts here, after padding to a multiple of four as the format asks. The
    // final size is at + (total - at) = total, so total must be larger than the grown profile.
    const int at = p.size();
    // Taken only after the insert and the padding, since either may move the buffer. It must not
    // be used once the data is appended below.
    char* entry = p.data() + table_end;
    qToBigEndian<quint32>(0x7a717276, entry); // a private signature
    qToBigEndian<quint32>(quint32(at), entry + 4);
    qToBigEndian<quint32>(quint32(total - at), entry + 8);
    QByteArray data(total - at, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i % 251 ^ total);
    p.append(data);
    // The first four bytes of the header state the size of the whole profile, so they are set
    // last, when the size is final.
    qToBigEndian<quint32>(quint32(p.size()), p.data());
    return p;
}

// The inflated colour profile (iCCP) of a PNG file, read with zlib alone;
// empty when there is none.
QByteArray png_profile(const QByteArray& png)
{
    // Skips the eight-byte signature. A chunk is a four-byte length, a four-byte type, the data
    // and a four-byte checksum, hence the step of length + 12 below; the length covers the data
    // alone.
    int at = 8;
    while (at + 12 <= png.size()) {
        const int length = int(qFromBigEndian<quint32>(png.constData() + at));
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "iCCP") {
            const QByteArray data = png.mid(at + 8, length);
            // The data begins with the profile's name, a zero byte and one byte for the
            // compression method; the zlib stream comes next. With a name of three letters the
            // zero is at 3 and the stream at 5.
            const int stream = data.indexOf('\0') + 2;
            // uncompress does not grow its target, it fails when the room runs out, and that would
            // read here as no profile. The 80 MB must therefore stay above the largest profile the
            // tests make, 65 MB.
            QByteArray profile(80 * 1024 * 1024, Qt::Uninitialized);
            uLongf size = uLongf(profile.size());
            if (uncompress(reinterpret_cast<Bytef*>(profile.data()), &size,
                           reinterpret_cast<const Bytef*>(data.constData() + stream),
                           uLong(data.size() - stream))
                != Z_OK)
                return QByteArray();
            return profile.left(int(size));
        }
        // A colour profile has to stand before the picture data, so there is no point in looking
        // further.
        if (type == "IDAT")
            break;
        at += length + 12;
    }
    return QByteArray();
}

} // namespace

// Qt Test runs the private slots as tests, feeding a test the rows of the slot with the same name
// plus _data. Helpers must therefore stay outside the slots section. Files in dir outlive a single
// test, which is why names carry a prefix for their test or are written afresh before use.
class TestExport : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    int shown = 0;
    bool shown_off_gui_thread = false;
    std::function<void()> default_show;

    QString path(const QString& name) const { return dir.filePath(name); }

    // A JPEG source with EXIF data and a working copy (no suffix) made from it.
    void make_source(const QString& src, const QString& work, const char* work_format = "jpeg")
    {
        // The description and the resolutions go into the source only. The working copy is saved
        // from plain pixels, so a description found in an export must have come from the source. A
        // check that fails in this helper marks the test as failed but returns only from the
        // helper.
        ExifFields fields;
        fields.description = "Album 3, page 7";
        fields.x_resolution = 300;
        fields.y_resolution = 300;
        QVERIFY(write_jpeg_with_exif(gradient(64, 48), src, fields));
        QVERIFY(gradient(64, 48).save(work, work_format, 100));
    }

private slots:
    void initTestCase()
    {
        // Comes before the options are initialised, so that standard locations asked for from then
        // on are the test ones and not the user's.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        options.initialize();
        default_show = show_log_window;
        // Counts the calls instead of opening a window and notes whether one came from a thread
        // other than the GUI's. The original has to be saved first, as in the line above.
        show_log_window = [this] {
            ++shown;
            if (QThread::currentThread() != qApp->thread())
                shown_off_gui_thread = true;
        };
    }

    // Qt Test calls this before each test and again before each data row. It brings the library
    // path back to its default, which matters after tests that point it at an absent file and end
    // without undoing that.
    void init()
    {
        reset_globals();
        FreeImageBinding::set_library_path(QString());
        shown = 0;
        shown_off_gui_thread = false;
    }

    void export_to_itself_writes_nothing_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("same text") << "self.jpg";
        QTest::newRow("dot folder") << "./self.jpg";
        QTest::newRow("link") << "link.jpg";
    }

    void export_to_itself_writes_nothing()
    {
        QFETCH(QString, spelling);
        // Saved at a quality other than the export's, so any rewrite shows.
        const QString work = path("self.jpg");
        QVERIFY(gradient(20, 10).save(work, "jpeg", 60));
        // The rows share the folder, so the link exists from the second row on and this call then
        // fails. The result is left unchecked for that reason.
        QFile::link(work, path("link.jpg"));
        const QByteArray before = contents(work);
        QVERIFY(MainWindow::export_image(dir.path() + "/" + spelling, work, work));
        QCOMPARE(contents(work), before);
        // A write that renamed a new file over the destination would turn the link into a plain
        // file while self.jpg stayed as it was. The comparison above would not notice that.
        QVERIFY(QFileInfo(path("link.jpg")).isSymLink());
    }

    // A file that only may be the working copy (its look-alike where no
    // disk tells them apart) is written: success is never reported for a
    // write that did not happen.
    void export_to_what_only_may_be_itself_writes_it()
    {
        const QString work = path("self.jpg");
        QVERIFY(gradient(20, 10).save(work, "jpeg", 60));
        QVERIFY(QDir().mkpath(path("view")));
        const QString dst = path("view/self.jpg");
        QVERIFY(make_second_view(work, dst));
        const DisklessFiles without_disk({path("view")});
        // Serves both checks below: the destination must end up different from these bytes, the
        // working copy identical to them.
        const QByteArray before = contents(work);
        QVERIFY(MainWindow::export_image(dst, work, work));
        QVERIFY(contents(dst) != before);
        QCOMPARE(QImage(dst).size(), QSize(20, 10));
        QCOMPARE(contents(work), before);
    }

    void never_replaces_another_listed_source_data()
    {
        // The destination as written, under the folder "d" that holds the
        // listed sources x.jpg (the row's own, which it is exported from)
        // and other.jpg, "L", a link to "d", and "v", a folder that holds
        // what a second view of "d" would show of other.jpg; whether "v"
        // lies without a disk, as a FUSE view does.
        QTest::addColumn<QString>("spelling");
        QTest::addColumn<bool>("diskless");
        QTest::addColumn<bool>("written");
        QTest::newRow("through a link to the folder") << "L/other.jpg" << false << false;
        QTest::newRow("with a dot folder") << "d/./other.jpg" << false << false;
        QTest::newRow("there and back") << "d/sub/../other.jpg" << false << false;
        QTest::newRow("doubled separator") << "d//other.jpg" << false << false;
        QTest::newRow("a hard link to it") << "d/hard.jpg" << false << false;
        QTest::newRow("the same text") << "d/other.jpg" << false << false;
        QTest::newRow("a second view of it, without a disk") << "v/other.jpg" << true << false;
        // Only the row's own source as written may be replaced: one that may
        // merely be it may as well be another file.
        QTest::newRow("a second view of the row's own source, without a disk")
            << "v/x.jpg" << true << false;
        QTest::newRow("the row's own source, over the original") << "L/x.jpg" << false << true;
        QTest::newRow("a name that only differs in letter case") << "d/Other.jpg" << false << true;
        QTest::newRow("a name of no listed file") << "L/new.jpg" << false << true;
        // exFAT read through FUSE from a loop device: a disk's device
        // number, and an inode for each letter case of a name.
        QTest::newRow("a look-alike of it on a volume with a disk") << "v/other.jpg" << false << false;
        QTest::newRow("a name of no listed file, without a disk") << "v/new.jpg" << true << true;
    }

    void never_replaces_another_listed_source()
    {
        QFETCH(QString, spelling);
        QFETCH(bool, diskless);
        QFETCH(bool, written);
        QTemporaryDir files;
        const auto at = [&](const QString& name) { return files.filePath(name); };
        QVERIFY(QDir().mkpath(at("d/sub")));
        QVERIFY(QFile::link(at("d"), at("L")));
        const QString own = at("d/x.jpg");
        const QString other = at("d/other.jpg");
        QVERIFY(gradient(30, 20).save(own, "jpeg"));
        QVERIFY(gradient(50, 40).save(other, "jpeg"));
        // QFile::link makes symbolic links, so the system call is needed for a second name of the
        // same file. Such a name has no path in common with other.jpg that could be resolved.
        QCOMPARE(::link(QFile::encodeName(other).constData(),
                        QFile::encodeName(at("d/hard.jpg")).constData()), 0);
        QVERIFY(QDir().mkpath(at("v")));
        QVERIFY(make_second_view(other, at("v/other.jpg")));
        QVERIFY(make_second_view(own, at("v/x.jpg")));
        // A named object, so that it lives until the export has run; a temporary would be gone at
        // the end of its own statement.
        const DisklessFiles without_disk(diskless ? QStringList{at("v")} : QStringList());
        const QString work = at("00000001");
        // The three images differ in size: 30x20 for the row's own source, 50x40 for the other,
        // 64x48 for the working copy. The size found at the destination thus tells which image is
        // there.
        QVERIFY(gradient(64, 48).save(work, "png"));
        ListedFiles listed;
        listed.add(own, 0);
        listed.add(other, 1);
        const QByteArray own_before = contents(own);
        const QByteArray other_before = contents(other);
        // Drops what was logged earlier, so that the lines taken after the export are the export's
        // own and may be checked for being empty.
        LogQueue::take_pending();

        const QString dst = at(spelling);
        // OTHER.JPG is never created, so it can exist only where letter case is ignored. There the
        // row's premise of two different files does not hold.
        if (spelling == "d/Other.jpg" && QFileInfo::exists(at("d/OTHER.JPG")))
            QSKIP("The volume ignores letter case: the name reaches other.jpg.");
        QCOMPARE(MainWindow::export_image(dst, work, own, listed), written);
        const QStringList log = LogQueue::take_pending();
        QCOMPARE(contents(other), other_before);
        if (written) {
            QCOMPARE(QImage(dst).size(), QSize(64, 48));
            QVERIFY(log.isEmpty());
            return;
        }
        // Checked only when nothing was written: in the row "L/x.jpg" the export rightly replaces
        // this file.
        QCOMPARE(contents(own), own_before);
        // The message quotes the destination as it was spelled, then the listed path it collides
        // with. For "d/hard.jpg" that is d/other.jpg; only "v/x.jpg" gets here with the row's own
        // source as the one at risk.
        const QString replaced = QFileInfo(dst).fileName() == "x.jpg" ? own : other;
        QVERIFY2(pending_contains(log, dst + " would replace the listed source " + replaced
                                           + "; nothing was written."),
                 qPrintable(log.join('\n')));
        // Nothing is left beside the sources either.
        QCOMPARE(entries(at("d")), (QStringList{"hard.jpg", "other.jpg", "sub", "x.jpg"}));
    }

    void empty_destination_fails()
    {
        const QString work = path("any.png");
        // The working image is valid, so the empty destination alone can be the cause of the
        // failure.
        QVERIFY(gradient(8, 8).save(work));
        QVERIFY(!MainWindow::export_image(QString(), work, work));
    }

    void writes_the_working_format_data()
    {
        QTest::addColumn<QByteArray>("work_format");
        QTest::addColumn<QString>("dst_name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("jpeg") << QByteArray("jpeg") << "out.jpg" << "jpeg";
        QTest::newRow("png") << QByteArray("png") << "out.png" << "png";
        QTest::newRow("tiff") << QByteArray("tiff") << "out.tif" << "tiff";
        // The suffix does not choose the format: the working copy's PNG is expected to arrive as
        // PNG even under a .jpg name.
        QTest::newRow("png under a jpeg name") << QByteArray("png") << "disguised.jpg" << "png";
    }

    void writes_the_working_format()
    {
        QFETCH(QByteArray, work_format);
        QFETCH(QString, dst_name);
        QFETCH(QString, expected);
        const QString work = path("work_" + QString(work_format));
        QVERIFY(gradient(40, 30).save(work, work_format.constData(), 100));
        const QString dst = path("formats/" + dst_name);
        QVERIFY(MainWindow::export_image(dst, work, work));
        QCOMPARE(detected_format(dst), expected);
        // Names the format outright, since the suffix of disguised.jpg points to the wrong reader.
        const QImage written(dst, expected.toLatin1().constData());
        QCOMPARE(written.size(), QSize(40, 30));
        // JPEG is lossy, so exact pixels can be asked only of the other formats. The conversion
        // brings the image to the pixel format of gradient, as images in different formats would
        // not compare equal.
        if (expected != "jpeg")
            QCOMPARE(written.convertToFormat(QImage::Format_RGB32), gradient(40, 30));
    }

    // The export carries the working copy's colour profile, with and
    // without the source's metadata copied in.
    void export_keeps_the_colour_profile_data()
    {
        QTest::addColumn<QByteArray>("work_format");
        QTest::addColumn<int>("copy");
        for (const char* format : {"jpeg", "png", "tiff"})
            for (int copy : {0, 1})
                QTest::addRow("%s, metadata copy %s", format, copy ? "on" : "off")
                    << QByteArray(format) << copy;
    }

    void export_keeps_the_colour_profile()
    {
        QFETCH(QByteArray, work_format);
        QFETCH(int, copy);
        const QString src = path("profiled_src.jpg");
        const QString work = path("profiled_work_" + QString(work_format));
        make_source(src, work);
        QImage profiled = gradient(64, 48);
        profiled.setColorSpace(QColorSpace::AdobeRgb);
        // Replaces the working copy that make_source has just written, which carries no profile.
        // The source keeps none either, so a profile in the export stems from this file.
        QVERIFY(profiled.save(work, work_format.constData(), 100));
        // Read back from the file rather than taken from QColorSpace, so that the comparison
        // covers the export alone and not what saving the working copy may do to the profile.
        const QByteArray profile = QImage(work).colorSpace().iccProfile();
        QVERIFY(!profile.isEmpty());
        options.set("metadata_copy", copy);
        const QString dst = path("profiled_out." + QString(work_format));
        QVERIFY(MainWindow::export_image(dst, work, src));
        QCOMPARE(QImage(dst).colorSpace().iccProfile(), profile);
        // The description is expected only in the JPEG export. For PNG and TIFF the row shows that
        // switching the copy on does no harm to the profile and that exif_text finds nothing.
        if (copy)
            QCOMPARE(exif_text(dst, EXIF_TAG_IMAGE_DESCRIPTION),
                     work_format == "jpeg" ? QString("Album 3, page 7") : QString());
    }

    // A scanner's or a printer's profile can be larger than the 8 MB that
    // Qt's PNG reader takes: the export keeps what the working copy holds
    // up to 64 MB and says when it leaves a larger one out.
    void export_keeps_a_large_colour_profile_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("copy");
        QTest::addColumn<bool>("kept");
        for (int copy : {0, 1}) {
            const char* how = copy ? "metadata copy on" : "metadata copy off";
            // 8100000 bytes is above 8 million but below 8 * 1024 * 1024 = 8388608, so this row
            // lies just past a limit counted in millions.
            QTest::addRow("8.1 MB, %s", how) << 8100000 << copy << true;
            QTest::addRow("32 MB, %s", how) << 32 * 1024 * 1024 << copy << true;
            // 65 MB is 68157440 bytes, over the limit of 64 MB at 67108864, yet under the 80 MB
            // that png_profile can unpack. The test can therefore prove that the working copy did
            // hold the profile.
            QTest::addRow("65 MB, %s", how) << 65 * 1024 * 1024 << copy << false;
        }
    }

    void export_keeps_a_large_colour_profile()
    {
        QFETCH(int, bytes);
        QFETCH(int, copy);
        QFETCH(bool, kept);
        const QString src = path("large_profile_src.jpg");
        const QString work = path("large_profile_work");
        make_source(src, work);
        const QByteArray profile = profile_of_size(bytes);
        const QColorSpace space = QColorSpace::fromIccProfile(profile);
        QVERIFY(space.isValid());
        QImage profiled = gradient(64, 48);
        profiled.setColorSpace(space);
        // The working copy as a command writes it holds the whole profile.
        const QByteArray written = Xform::encode(profiled, "png", 100);
        // Without this check a profile lost while the working copy is encoded would look like one
        // lost by the export.
        QCOMPARE(png_profile(written), profile);
        QVERIFY(write_file(work, written));
        options.set("metadata_copy", copy);
        LogQueue::take_pending();

        const QString dst = path("large_profile_out.png");
        QVERIFY(MainWindow::export_image(dst, work, src));
        // Leaving the profile out is no failure: the export returns true and the image is there,
        // only without a profile.
        QCOMPARE(png_profile(contents(dst)), kept ? profile : QByteArray());
        QCOMPARE(QImage(dst).size(), QSize(64, 48));
        const QStringList log = LogQueue::take_pending();
        const QString left_out =
            "The colour profile of " + work + " is larger than 64 MB and is left out.";
        // Tests both directions at once: the message has to be there when the profile was left out
        // and must be missing when it was kept.
        QVERIFY2(pending_contains(log, left_out) == !kept, qPrintable(log.join('\n')));
    }

    void jpeg_quality_is_the_configured_one_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("copy");
        QTest::addColumn<int>("quantiser");
        // The standard table starts with 16, and from quality 50 up it is scaled by 200 - 2 *
        // quality percent. Quality 75 gives 50 percent and so 8, quality 50 gives 100 percent and
        // so 16, and quality 100 gives 0, which is raised to the smallest allowed value, 1.
        QTest::newRow("100") << 100 << 0 << 1;
        QTest::newRow("75") << 75 << 0 << 8;
        QTest::newRow("50") << 50 << 0 << 16;
        // The rows with the copy on show that adding metadata does not encode the picture again at
        // another quality, which would change the quantiser.
        QTest::newRow("100 through the metadata copy") << 100 << 1 << 1;
        QTest::newRow("50 through the metadata copy") << 50 << 1 << 16;
    }

    void jpeg_quality_is_the_configured_one()
    {
        QFETCH(int, quality);
        QFETCH(int, copy);
        QFETCH(int, quantiser);
        const QString src = path("quality_src.jpg");
        const QString work = path("quality_work");
        make_source(src, work);
        options.set("general_jpegquality", quality);
        options.set("metadata_copy", copy);
        const QString dst = path("quality_out.jpg");
        QVERIFY(MainWindow::export_image(dst, work, src));
        QCOMPARE(first_quantiser(contents(dst)), quantiser);
        if (copy)
            QCOMPARE(exif_text(dst, EXIF_TAG_IMAGE_DESCRIPTION), QString("Album 3, page 7"));
    }

    void tiff_compression_is_the_configured_one_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("copy");
        QTest::addColumn<int>("compression");
        QTest::newRow("none") << 0 << 0 << 1;
        QTest::newRow("lzw") << 1 << 0 << 5;
        QTest::newRow("none through the metadata copy") << 0 << 1 << 1;
        QTest::newRow("lzw through the metadata copy") << 1 << 1 << 5;
    }

    void tiff_compression_is_the_configured_one()
    {
        QFETCH(int, setting);
        QFETCH(int, copy);
        QFETCH(int, compression);
        const QString src = path("tiff_src.jpg");
        const QString work = path("tiff_work");
        // The working copy has to be a TIFF, since the export takes its format from there and not
        // from the name tiff_out.tif.
        make_source(src, work, "tiff");
        options.set("general_tiffcompression", setting);
        options.set("metadata_copy", copy);
        const QString dst = path("tiff_out.tif");
        QVERIFY(MainWindow::export_image(dst, work, src));
        QCOMPARE(tiff_compression(contents(dst)), compression);
        // Both settings are lossless, so the pixels must match exactly in all four rows.
        QCOMPARE(QImage(dst).convertToFormat(QImage::Format_RGB32), gradient(64, 48));
    }

    void metadata_copied_only_when_asked_data()
    {
        QTest::addColumn<int>("copy");
        QTest::addColumn<QString>("src_name");
        QTest::addColumn<QString>("description");
        QTest::newRow("on") << 1 << "meta_src.jpg" << "Album 3, page 7";
        QTest::newRow("off") << 0 << "meta_src.jpg" << "";
        // A PNG source, whatever its letters, is not handed to the copier.
        QTest::newRow("png in capitals") << 1 << "meta_src.PNG" << "";
    }

    void metadata_copied_only_when_asked()
    {
        QFETCH(int, copy);
        QFETCH(QString, src_name);
        QFETCH(QString, description);
        const QString src = path(src_name);
        const QString work = path("meta_work");
        // Writes a JPEG with EXIF data under either name. In the row with meta_src.PNG there is
        // thus a description that could be copied, and only the name of the source keeps the
        // copier away.
        make_source(src, work);
        options.set("metadata_copy", copy);
        // Without a library a copy would warn: no warning means no try.
        FreeImageBinding::set_library_path(description.isEmpty() ? path("absent/libfreeimage.so.3")
                                                                 : QString());
        const QString dst = path("meta_out.jpg");
        QVERIFY(MainWindow::export_image(dst, work, src));
        QCOMPARE(exif_text(dst, EXIF_TAG_IMAGE_DESCRIPTION), description);
        QVERIFY(!LogQueue::take_warning());
        QCOMPARE(shown, 0);
        // The folder also holds the files of other tests, so instead of a full list only names
        // with a tilde, the mark looked for in leftover temporaries, are checked.
        QCOMPARE(entries(path("")).filter(QRegularExpression("~")), QStringList());
    }

    void export_over_its_source_keeps_the_source_metadata()
    {
        const QString src = path("over_src.jpg");
        const QString work = path("over_work");
        make_source(src, work);
        options.set("metadata_copy", 1);
        // Source and destination are one file here. The metadata has to be taken over before the
        // source is replaced, because the working copy has none to offer afterwards.
        QVERIFY(MainWindow::export_image(src, work, src));
        QCOMPARE(exif_text(src, EXIF_TAG_IMAGE_DESCRIPTION), QString("Album 3, page 7"));
    }

    // FreeImage reads past an EXIF segment whose counts and offsets lie: the
    // metadata of such a source is not copied, and the export still succeeds.
    void malformed_exif_is_not_handed_to_the_copier()
    {
        const QString src = path("bad_exif_src.jpg");
        const QString work = path("bad_exif_work");
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        QVERIFY(gradient(64, 48).save(&buffer, "jpeg"));
        // 65535 entries claimed in 30 bytes.
        const QByteArray lying = QByteArray::fromHex("49492A0008000000FFFF") + QByteArray(20, '\0');
        QVERIFY(write_file(src, exif_fixture::insert_after_soi(jpeg, exif_fixture::app1(lying))));
        QVERIFY(gradient(64, 48).save(work, "jpeg", 100));
        options.set("metadata_copy", 1);

        const QString dst = path("bad_exif_out.jpg");
        QVERIFY(MainWindow::export_image(dst, work, src));
        QCOMPARE(detected_format(dst), QString("jpeg"));
        // "Exif" is the identifier at the start of an EXIF segment, so its absence shows that not
        // even a part of the segment was carried over.
        QVERIFY(!contents(dst).contains("Exif"));
        QVERIFY(pending_contains(LogQueue::take_pending(), "Error copying metadata of " + src));
        QVERIFY(LogQueue::take_warning());
        QCOMPARE(entries(path("")).filter(QRegularExpression("~")), QStringList());
    }

    void missing_library_warns_and_still_exports()
    {
        const QString src = path("nolib_src.jpg");
        const QString work = path("nolib_work");
        make_source(src, work);
        options.set("metadata_copy", 1);
        FreeImageBinding::set_library_path(path("absent/libfreeimage.so.3"));

        const QString dst = path("nolib_out.jpg");
        QVERIFY(MainWindow::export_image(dst, work, src));
        QCOMPARE(detected_format(dst), QString("jpeg"));
        QVERIFY(exif_text(dst, EXIF_TAG_IMAGE_DESCRIPTION).isEmpty());
        QVERIFY(pending_contains(LogQueue::take_pending(), "Error loading metadata processor."));
        // A plain comparison is enough because the export ran on the GUI thread, where the window
        // is to be shown before the call returns.
        QCOMPARE(shown, 1);

        // From a worker thread the window is shown by the GUI thread.
        QFuture<bool> result = QtConcurrent::run([&] { return MainWindow::export_image(dst, work, src); });
        // Blocks the GUI thread without running its event loop, so an export that waited for the
        // GUI to show the window would hang here. The wait also keeps alive the local names that
        // the worker uses by reference.
        result.waitForFinished();
        QVERIFY(result.result());
        QVERIFY(pending_contains(LogQueue::take_pending(), "Error loading metadata processor."));
        // The request made by the worker is carried out only once the GUI thread handles events,
        // which this macro does while it waits.
        QTRY_COMPARE(shown, 2);
        QVERIFY(!shown_off_gui_thread);

        // The library is tried again once it can be found.
        FreeImageBinding::set_library_path(QString());
        // Same process and same destination as before: a load that failed earlier must not be
        // remembered, or the description checked next would still be missing.
        QVERIFY(MainWindow::export_image(dst, work, src));
        QCOMPARE(exif_text(dst, EXIF_TAG_IMAGE_DESCRIPTION), QString("Album 3, page 7"));
        QVERIFY(!pending_contains(LogQueue::take_pending(), "Error loading metadata processor."));
    }

    void missing_library_shows_the_log_window()
    {
        const QString src = path("window_src.jpg");
        const QString work = path("window_work");
        make_source(src, work);
        options.set("metadata_copy", 1);
        FreeImageBinding::set_library_path(path("absent/libfreeimage.so.3"));
        const auto counting = show_log_window;
        // Puts the real function back for this test only. The counting one is restored at the end,
        // since init does not do it and later tests rely on the count.
        show_log_window = default_show;
        // Must exist before the export starts, because this global is the window that is expected
        // to become visible.
        wnd_log = new LogWindow;
        QVERIFY(!wnd_log->isVisible());
        const QString dst = path("window_out.jpg");
        QFuture<bool> result = QtConcurrent::run([&] { return MainWindow::export_image(dst, work, src); });
        result.waitForFinished();
        QVERIFY(result.result());
        QTRY_VERIFY(wnd_log->isVisible());
        delete wnd_log;
        // Cleared so that later code does not find a pointer to the deleted window.
        wnd_log = nullptr;
        show_log_window = counting;
    }

    void missing_folders_are_created()
    {
        const QString work = path("nested_work.png");
        QVERIFY(gradient(10, 10).save(work));
        // None of the three folders exists yet, so the export has to create the whole chain and
        // not just the last one.
        const QString dst = path("new/deeper/still/out.png");
        QVERIFY(MainWindow::export_image(dst, work, work));
        QCOMPARE(QImage(dst).convertToFormat(QImage::Format_RGB32), gradient(10, 10));
    }

    void failed_export_keeps_the_old_file_data()
    {
        QTest::addColumn<QByteArray>("work_bytes");
        QTest::addColumn<QString>("dst_name");
        // Qt reads GIF but cannot write it: the read succeeds, the write fails.
        const QByteArray gif =
            QByteArray::fromBase64("R0lGODlhAgACAPAAAP8AAAAAACH5BAAAAAAALAAAAAACAAIAAAIChF8AOw==");
        QTest::newRow("unwritable format") << gif << "old.gif";
        QTest::newRow("unreadable working image") << QByteArray("garbage") << "old.png";
    }

    void failed_export_keeps_the_old_file()
    {
        QFETCH(QByteArray, work_bytes);
        QFETCH(QString, dst_name);
        // Gives each row a folder of its own, such as keep_unwritable_format, so that the full
        // listing below can be compared with a single name.
        const QString folder = path("keep_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(QDir().mkpath(folder));
        const QString work = path("keep_work");
        QVERIFY(write_file(work, work_bytes));
        const QString dst = folder + "/" + dst_name;
        QVERIFY(write_file(dst, "the earlier export"));
        options.set("metadata_copy", 1);
        // The tool serves as a probe: it would leave a record file if it were run, and after a
        // failed export it must not be.
        options.set("tool_enabled", 1);
        const QString record = path("keep_record.txt");
        options.set("tool_command", "/bin/sh");
        options.set("tool_arguments", "-c \"echo run > " + record + "\"");

        QVERIFY(!MainWindow::export_image(dst, work, work));
        QCOMPARE(contents(dst), QByteArray("the earlier export"));
        QCOMPARE(entries(folder), QStringList{dst_name});
        // A tool is started without waiting for its end, and something that should not happen
        // cannot be waited for. The pause gives a wrongly started tool the time to leave its
        // record.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(record));
    }

    void full_disk_keeps_the_old_export()
    {
        // The disk fills while the export is written.
        const QString src = path("full_src.jpg");
        const QString work = path("full_work");
        make_source(src, work);
        const QString folder = path("full");
        QVERIFY(QDir().mkpath(folder));
        const QString dst = folder + "/photo.jpg";
        // A trial write to learn the size of the export without metadata. The file is then
        // overwritten with the text that has to survive.
        QVERIFY(Xform::write(QImage(work), dst, "jpeg", 100));
        const qint64 plain_size = QFileInfo(dst).size();
        QVERIFY(write_file(dst, "the earlier export"));
        options.set("metadata_copy", 1);
        bool ok = true;
        {
            // 100 bytes short of the plain size, so the write starts well and breaks near its end.
            // The braces end the limit before the checks and later tests write files of their own.
            const FileSizeLimit full_disk(rlim_t(plain_size - 100));
            ok = MainWindow::export_image(dst, work, src);
        }
        QVERIFY(!ok);
        QCOMPARE(contents(dst), QByteArray("the earlier export"));
        QCOMPARE(entries(folder), QStringList{"photo.jpg"});
    }

    void full_disk_during_metadata_copy_keeps_a_whole_export()
    {
        // Room for the plain image but not for it with its metadata: the
        // export stays whole, without the metadata, and says so.
        const QString src = path("meta_src.jpg");
        const QString work = path("meta_work");
        make_source(src, work);
        const QString dst = path("meta_full/photo.jpg");
        QVERIFY(QDir().mkpath(path("meta_full")));
        // The result is compared byte for byte below, so the quality given here has to agree with
        // the one the export uses after init.
        QVERIFY(Xform::write(QImage(work), dst, "jpeg", 100));
        const QByteArray plain = contents(dst);
        // The folder starts out empty, so a file found there later was written by the export.
        QFile::remove(dst);
        options.set("metadata_copy", 1);
        bool ok = false;
        {
            // An EXIF segment takes 4 bytes for marker and length, 6 for its identifier, 8 for the
            // TIFF header, 2 for the count and 12 for each entry. Three entries, the description
            // and two resolutions, make 56 bytes before any text, more than the 40 left here.
            const FileSizeLimit full_disk(rlim_t(plain.size() + 40));
            ok = MainWindow::export_image(dst, work, src);
        }
        QVERIFY(ok);
        QCOMPARE(contents(dst), plain);
        QVERIFY(LogQueue::take_pending().join("\n").contains("Error copying metadata of " + src));
        QVERIFY(LogQueue::take_warning());
        QCOMPARE(entries(path("meta_full")), QStringList{"photo.jpg"});
    }

    void destination_that_cannot_be_replaced_fails()
    {
        const QString work = path("dirwork.png");
        QVERIFY(gradient(6, 6).save(work));
        const QString dst = path("occupied.png");
        // A folder that is not empty cannot be replaced by renaming a file over it, so the failure
        // comes at the last step, after the image has been encoded.
        QVERIFY(QDir().mkpath(dst + "/inside"));
        QVERIFY(!MainWindow::export_image(dst, work, work));
        QVERIFY(QFileInfo(dst + "/inside").isDir());
        QCOMPARE(entries(path("")).filter(QRegularExpression("~")), QStringList());
    }

    void tool_that_cannot_start_is_reported_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("reported");
        QTest::newRow("missing program") << "absent/tool --quick" << true;
        QTest::newRow("missing path") << path("absent/tool") << true;
        // A command of blanks counts as no tool at all: nothing is started and nothing is logged,
        // although the tool is enabled.
        QTest::newRow("empty command") << "  " << false;
    }

    void tool_that_cannot_start_is_reported()
    {
        QFETCH(QString, command);
        QFETCH(bool, reported);
        const QString src = path("tool_src.png");
        QVERIFY(gradient(12, 8).save(src, "png"));
        options.set("tool_enabled", 1);
        options.set("tool_command", command);
        options.set("tool_arguments", "%DST");
        // The image is in place before the tool matters, so a tool that fails to start does not
        // turn the export into a failure.
        QVERIFY(MainWindow::export_image(path("tool_out.png"), src, src));
        const QStringList lines = LogQueue::take_pending();
        QCOMPARE(pending_contains(lines, "Error starting " + command), reported);
        QCOMPARE(LogQueue::take_warning(), reported);
        // One failed start gives exactly one line. The count needs a log queue that is empty when
        // the row starts.
        QCOMPARE(lines.size(), reported ? 1 : 0);
    }

    void tool_gets_each_path_as_one_argument_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::newRow("quoted placeholders") << "--from \"%SRC\" \"%DST\"";
        QTest::newRow("bare placeholders") << "--from %SRC %DST";
    }

    void tool_gets_each_path_as_one_argument()
    {
        QFETCH(QString, arguments);
        const QString tool_dir = path("tool folder");
        QVERIFY(QDir().mkpath(tool_dir));
        const QString record = tool_dir + "/record.txt";
        // Both rows use this file. A record left by the first would end the wait of the second at
        // once and be compared in its place.
        QFile::remove(record);
        const QString script = tool_dir + "/record args.sh";
        // Writes each argument on a line of its own, then the working folder. The lines go to a
        // .part file that is renamed at the end, so the record, once it exists, is complete.
        QVERIFY(write_file(script, "#!/bin/sh\n"
                                   "out='" + record.toUtf8() + "'\n"
                                   ": > \"$out.part\"\n"
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.part\"; done\n"
                                   "pwd >> \"$out.part\"\n"
                                   "mv \"$out.part\" \"$out\"\n"));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // The name contains the text of a placeholder. If %DST were replaced after %SRC had been
        // filled in, the destination would be inserted into the source's name. The quotes and
        // spaces test the splitting into arguments.
        const QString src = path("my \"odd\" scan %DST.png");
        QVERIFY(gradient(12, 8).save(src, "png"));
        const QString dst = path("out dir/it's \"best\" 1.png");
        options.set("tool_enabled", 1);
        options.set("tool_command", script);
        options.set("tool_arguments", arguments);
        options.set("tool_folder", tool_dir);

        QVERIFY(MainWindow::export_image(dst, src, src));
        QTRY_VERIFY(QFile::exists(record));
        const QStringList lines = QString::fromUtf8(contents(record)).split('\n', Qt::SkipEmptyParts);
        // A path split at a space or a quote would give more than these four lines. The last one
        // is the output of pwd and shows that the tool ran in tool_folder.
        QCOMPARE(lines, (QStringList{"--from", src, dst, tool_dir}));
    }

    void copied_orientation_tells_the_pixels_turn_data()
    {
        QTest::addColumn<int>("transform");
        QTest::addColumn<int>("orientation");
        // The source says 6, turned by 90 degrees. With the transform off the tag is copied as it
        // is; with it on the pixels count as already upright, so the export has to say 1, or
        // viewers would turn them a second time.
        QTest::newRow("stored as taken") << 0 << 6;
        QTest::newRow("turned upright on loading") << 1 << 1;
    }

    void copied_orientation_tells_the_pixels_turn()
    {
        QFETCH(int, transform);
        QFETCH(int, orientation);
        const QString src = path("turned_src.jpg");
        ExifFields fields;
        fields.orientation = 6;
        fields.description = "Album 3, page 7";
        QVERIFY(write_jpeg_with_exif(gradient(64, 48), src, fields));
        const QString work = path("turned_work");
        // The same pixels are used in both rows, so the setting alone decides the orientation tag.
        QVERIFY(gradient(64, 48).save(work, "jpeg"));
        options.set("metadata_copy", 1);
        options.set("metadata_transform", transform);
        const QString dst = path(QString("turned_%1.jpg").arg(transform));

        QVERIFY(MainWindow::export_image(dst, work, src));
        // Compares with libexif's text for a sample of the wanted orientation, which spares the
        // test from relying on the library's wording.
        QCOMPARE(exif_text(dst, EXIF_TAG_ORIENTATION),
                 exif_text(orientation_sample(orientation), EXIF_TAG_ORIENTATION));
        QCOMPARE(exif_text(dst, EXIF_TAG_IMAGE_DESCRIPTION), QString("Album 3, page 7"));
        // The source keeps its own tag.
        QCOMPARE(exif_text(src, EXIF_TAG_ORIENTATION), exif_text(orientation_sample(6), EXIF_TAG_ORIENTATION));
    }

    void killed_export_leaves_no_file_behind()
    {
        // A large uncompressed TIFF: read at once, then encoded with LZW for
        // far longer, so the kill below lands in the encoding.
        const QString work = path("killed_work.tif");
        // 6000 * 4000 pixels of three bytes make 72 million bytes, enough to keep the encoder busy
        // well beyond the 300 ms waited below.
        QImage big(6000, 4000, QImage::Format_RGB888);
        big.fill(QColor(120, 130, 140));
        options.set("general_tiffcompression", 0);
        QVERIFY(Xform::write(big, work, "tiff", 100));
        const QString folder = path("killed");
        QVERIFY(QDir().mkpath(folder));
        const QString dst = folder + "/photo.tif";

        QProcess child;
        child.start(EXPORT_LOOP, {dst, work, work});
        // The child reports that it is about to begin, so the pause that follows is counted from
        // there and not from the launch of the process.
        QVERIFY(child.waitForReadyRead(30000));
        QVERIFY(child.readAll().startsWith("start"));
        QTest::qWait(300);
        // The process ends at once and gets no chance to clean up. An empty folder therefore has
        // to follow from how the export writes its file, not from code that removes a temporary
        // later.
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        // Nothing of the killed export is left. A loaded machine may hold
        // the wait above past the end of the first export: the file that
        // one wrote stays, whole.
        const QStringList left = entries(folder);
        if (!left.isEmpty()) {
            QCOMPARE(left, QStringList{"photo.tif"});
            QCOMPARE(QImage(dst).convertToFormat(QImage::Format_RGB888), big);
        }
    }

private:
    // A JPEG whose only tag is the given orientation, for libexif's text of it.
    QString orientation_sample(int orientation)
    {
        const QString sample = path(QString("orientation_%1.jpg").arg(orientation));
        ExifFields fields;
        fields.orientation = orientation;
        // Made once for each orientation and then reused, as the folder lasts as long as the test
        // object.
        if (!QFile::exists(sample))
            write_jpeg_with_exif(gradient(8, 8), sample, fields);
        return sample;
    }
};

// Creates the application object that qApp and the event loop in the tests depend on. The include
// after it is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestExport)
#include "tst_export.moc"
