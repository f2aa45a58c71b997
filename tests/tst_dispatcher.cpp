/*
 * Runs command lines through _process on generated pictures and checks what changes: the job's
 * crop, export name and in-memory image, the working copy on disk and the log. For each test or
 * data row, init makes a fresh folder, source picture and deadline, and cleanup then proves that
 * the source still has its first bytes. A test usually sets options, replaces the source with
 * make_source, and calls run for a normalised line or job plus _process for a raw one. The path
 * target starts out empty, so a file there means that a command saved, and later commands read
 * that file instead of the source.
 */
#include <QtTest>

#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "engine/appservices.h"
#include "engine/commandtext.h"
#include "engine/cropper.h"
#include "engine/cropper_commands.h"
#include "engine/dispatcher.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "foundation/utility.h"
#include "tests/fixtures/pngstart.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// What one test has logged so far; warned is kept apart from the lines, because a warning is a
// state of the queue and not part of a line's text.
struct LogLines {
    QStringList lines;
    bool warned = false;
};

// The log lines since the last call, without their time stamps.
LogLines take_log()
{
    // Both halves are drained, so a second call returns only what came after the first. The cut of
    // 14 characters is what lets tests compare whole lines with fixed text.
    LogLines log;
    for (const QString& line : LogQueue::take_pending())
        log.lines.append(line.mid(14));
    log.warned = LogQueue::take_warning();
    return log;
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so callers that need
// the file to exist check that separately.
QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A scan: a flat background with a darker photo and one bright pixel, so
// that every transformation shows in the pixels.
QImage scan(int w, int h, QColor background = QColor(200, 190, 180))
{
    // At the usual 120 x 80 the photo covers x 12 to 51 and y 8 to 27, and the bright pixel sits
    // at 118, 78. Neither is centred, so a turn or a mirroring in the wrong direction gives other
    // pixels. The painter is ended before the single pixel is set on the image directly.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(background);
    QPainter p(&img);
    p.fillRect(w / 10, h / 10, w / 3, h / 4, QColor(40, 60, 90));
    p.end();
    img.setPixelColor(w - 2, h - 2, QColor(250, 240, 230));
    return img;
}

// What the installed export writer was called with; calls tells a second export from a leftover of
// the first.
struct Recorded {
    int calls = 0;
    QString dst, work, src;
};

// A light photo turned by 4 degrees on a dark bed, whose edges untilt reads.
QImage tilted_photo_on_a_dark_bed()
{
    // The origin is moved to the middle before the turn, so the 260 x 200 photo turns about its
    // own centre and keeps a dark margin on each side of the 300 x 240 picture.
    QImage img(300, 240, QImage::Format_RGB32);
    img.fill(QColor(20, 20, 20));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(150, 120);
    p.rotate(4);
    p.fillRect(-130, -100, 260, 200, QColor(220, 210, 200));
    p.end();
    return img;
}

} // namespace

// Qt Test calls init and cleanup around each data row too, not just around each test function, so
// rows share no files. The members below are the state that the helpers and the tests pass between
// them.
class TestDispatcher : public QObject {
    Q_OBJECT

private:
    // Owned by the class: made anew in init and deleted in cleanup, which removes the source, the
    // working copy and anything exported below it.
    QTemporaryDir* dir = nullptr;
    QString source;
    // Where the working copy goes. The name has no suffix, so QImageReader has to tell the format
    // of that file from its content.
    QString target;
    // The source as it was when last set up. A test that writes its own source file has to refresh
    // this as well, or the comparison in cleanup fails.
    QByteArray source_bytes;

    // Replaces the source for the jobs made afterwards; a job made earlier keeps the old path. The
    // suffix of name chooses the file format. A QVERIFY that fails in here marks the test as
    // failed but returns only from this helper.
    void make_source(const QImage& img, const QString& name = "photo.png")
    {
        source = dir->filePath(name);
        QVERIFY(img.save(source));
        source_bytes = file_bytes(source);
    }

    // The job takes source and target as they are at this moment, so make_source has to come
    // first. The export name ends in .png whatever the source is called, which lets tests see
    // whether a command changes it.
    Cropper job(const QString& action, const QString& crop = QString())
    {
        Cropper j;
        j.source = source;
        j.target = target;
        j.crop = crop;
        j.action = action;
        j.exportname = dir->filePath("out/photo_cropped.png");
        j.row = 0;
        return j;
    }

    // Runs one command line as the executor does: normalised first.
    Cropper run(const QString& line, const QString& crop = QString())
    {
        // _process works on the job in place, so the crop, export name and image it leaves are
        // read from the returned value. Lines that must reach the dispatcher without being
        // normalised go through job instead.
        Cropper j = job(CommandText::validate(line), crop);
        Cropper* same = _process(&j);
        if (same != &j)
            qWarning("_process returned another job");
        return j;
    }

    // Reads the file from disk each time, so it shows what was really saved and not what the job
    // holds in memory; it is a null image while there is no working copy.
    QImage working() const { return QImage(target); }

    // The source image run through one pixel operation: the expected working copy.
    QImage expected(void (*operation)(QImage&)) const
    {
        QImage img(source);
        operation(img);
        return img.convertToFormat(QImage::Format_RGB32);
    }

private slots:
    // Test mode comes first, so that a standard path looked up while the options are initialised
    // is the test one and not the user's own.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        options.initialize();
    }

    // The workspace option is set after the reset of the globals and points into the new folder.
    // The deadline is started again because some tests force it to expire, and the log is drained
    // so that lines of an earlier test are not counted in this one.
    void init()
    {
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        reset_globals();
        options.set("workspace_folder", dir->filePath("workspace"));
        target = dir->filePath("workspace/0000ABCD");
        sentineltimer.start(60);
        AppServices::set_export_function(nullptr);
        take_log();
        make_source(scan(120, 80));
    }

    void cleanup()
    {
        // Whatever a command did, the source file is never written.
        QCOMPARE(file_bytes(source), source_bytes);
        // The writer a test installed can hold a reference to a local of that test, which is gone
        // by now, so it must not stay installed for the next one.
        AppServices::set_export_function(nullptr);
        delete dir;
        dir = nullptr;
    }

    // Callers may go on using their own job object: the result is the same address, with the edit
    // made in it.
    void dispatch_returns_the_same_job()
    {
        Cropper j = job("remove_crop", "1;2;30;40");
        QCOMPARE(_process(&j), &j);
        QCOMPARE(j.crop, QString());
    }

    // Each row gives a line, the picture's size, the crop before, and the crop and size after. In
    // the extreme row the new left edge is 200 + 2147483000 - 2000 = 2147481200, and the height
    // shrinks from 2000 to 648, because 2147483000 + 648 - 1 is 2147483647, the largest int.
    void crop_follows_the_geometry_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("crop");
        QTest::addColumn<QString>("expected_crop");
        QTest::addColumn<QSize>("expected_size");

        const QSize big(3000, 2000);
        // A quarter turn swaps width and height. The new left edge is the old height less the
        // crop's bottom, 2000 - 200 - 400 = 1400, and the new top is the old left, 100.
        QTest::newRow("rotate 90") << "rotate 90" << big << "100;200;500;400"
                                   << "1400;100;400;500" << QSize(2000, 3000);
        QTest::newRow("rotate 90.0") << "rotate 90.0" << big << "100;200;500;400"
                                     << "1400;100;400;500" << QSize(2000, 3000);
        // The other way round, the new left edge is the old top, 200, and the new top is the old
        // width less the crop's right end, 3000 - 100 - 500 = 2400.
        QTest::newRow("rotate -90") << "rotate -90" << big << "100;200;500;400"
                                    << "200;2400;400;500" << QSize(2000, 3000);
        QTest::newRow("rotate 180 keeps crop") << "rotate 180" << big << "100;200;500;400"
                                               << "100;200;500;400" << big;
        QTest::newRow("rotate -180 keeps crop") << "rotate -180" << QSize(300, 200)
                                                << "10;20;50;40" << "10;20;50;40" << QSize(300, 200);
        // The invalid size stands for "larger than before": the exact size of a picture turned by
        // 45 degrees is not pinned down, only that it grew both ways.
        QTest::newRow("rotate 45 keeps crop") << "rotate 45" << QSize(300, 200) << "10;20;50;40"
                                              << "10;20;50;40" << QSize();
        // The second blank ends an empty argument, which reads as an angle of 0. The picture is
        // still saved, with its size and crop unchanged.
        QTest::newRow("rotate two blanks is 0") << "rotate  90" << QSize(300, 200) << "10;20;50;40"
                                                << "10;20;50;40" << QSize(300, 200);
        // Edges near the end of int: the mapping must neither overflow nor
        // give a crop text that reads back differently.
        QTest::newRow("rotate 90 extreme crop") << "rotate 90" << QSize(300, 200)
                                                << "2147483000;-2147483000;2000;2000"
                                                << "2147481200;2147483000;2000;648"
                                                << QSize(200, 300);
        QTest::newRow("rotate 90 empty crop") << "rotate 90" << QSize(300, 200) << ""
                                              << "" << QSize(200, 300);
        // Mirroring moves the crop to the same distance from the opposite edge: 1000 - 100 - 200 =
        // 700 across, and in the vertical rows 500 - 0 - 50 = 450 down.
        QTest::newRow("flip horizontal") << "flip horizontal" << QSize(1000, 500)
                                         << "100;0;200;50" << "700;0;200;50" << QSize(1000, 500);
        QTest::newRow("flip vertical word") << "flip vertical" << QSize(1000, 500)
                                            << "100;0;200;50" << "100;450;200;50" << QSize(1000, 500);
        // Only the exact lower-case word "horizontal" mirrors sideways in these rows; no argument
        // at all, or the word with a capital, mirrors top to bottom.
        QTest::newRow("flip bare is vertical") << "flip" << QSize(1000, 500) << "100;0;200;50"
                                               << "100;450;200;50" << QSize(1000, 500);
        QTest::newRow("flip Horizontal is vertical") << "flip Horizontal" << QSize(1000, 500)
                                                     << "100;0;200;50" << "100;450;200;50"
                                                     << QSize(1000, 500);
        QTest::newRow("flip empty crop") << "flip horizontal" << QSize(100, 50) << "" << ""
                                         << QSize(100, 50);
        QTest::newRow("resize half") << "resize" << QSize(1000, 800) << "100;100;500;400"
                                     << "50;50;250;200" << QSize(500, 400);
        // Half of 9 would be 4.5, less than the smallest side of 8 that a scaled crop keeps, so
        // both sides become 8. The corner is simply halved, from 10 to 5.
        QTest::newRow("resize raises to 8") << "resize" << QSize(1000, 800) << "10;10;9;9"
                                            << "5;5;8;8" << QSize(500, 400);
        QTest::newRow("resize empty crop") << "resize" << QSize(100, 80) << "" << ""
                                           << QSize(50, 40);
        // After the cut the crop spans the whole new picture and starts at 0;0. An empty crop cuts
        // nothing away but still becomes the full frame, whereas the other commands in this table
        // leave an empty crop empty.
        QTest::newRow("apply_crop") << "apply_crop" << QSize(1000, 500) << "100;50;300;200"
                                    << "0;0;300;200" << QSize(300, 200);
        QTest::newRow("apply_crop empty crop") << "apply_crop" << QSize(300, 200) << ""
                                               << "0;0;300;200" << QSize(300, 200);
    }

    void crop_follows_the_geometry()
    {
        QFETCH(QString, line);
        QFETCH(QSize, size);
        QFETCH(QString, crop);
        QFETCH(QString, expected_crop);
        QFETCH(QSize, expected_size);

        // Set for every row, though only the resize rows depend on them; the rows with halved
        // sizes follow from the two 50 % values.
        options.set("resize_type", 2);
        options.set("resize_width", "50 %");
        options.set("resize_height", "50 %");
        make_source(scan(size.width(), size.height()));
        const Cropper j = run(line, crop);

        QCOMPARE(j.crop, expected_crop);
        QVERIFY(QFile::exists(target));
        // Only the header is needed for the size. It is compared with the job's image as well, so
        // the picture in memory and the one on disk cannot drift apart unnoticed.
        const QSize written = QImageReader(target).size();
        if (expected_size.isValid())
            QCOMPARE(written, expected_size);
        else
            QVERIFY(written.width() > size.width() && written.height() > size.height());
        QCOMPARE(j.image.size(), written);
        QVERIFY(!take_log().warned);
    }

    // The second flip works on the result of the first, so its expected picture is the mirrored
    // one mirrored again, not the source. Both sides are brought to one pixel format, because a
    // loaded file may come back in another one and would then compare as different.
    void flip_mirrors_the_pixels()
    {
        run("flip horizontal");
        QImage mirrored = QImage(source).mirrored(true, false).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(working().convertToFormat(QImage::Format_RGB32), mirrored);
        run("flip");
        QCOMPARE(working().convertToFormat(QImage::Format_RGB32), mirrored.mirrored(false, true));
    }

    // Two quarter turns make a half turn, the same as mirroring both ways, at 120 x 80. If the
    // second command read the source again, the copy would be 80 x 120.
    void later_commands_read_the_working_copy()
    {
        run("rotate 90");
        run("rotate 90");
        QCOMPARE(QImageReader(target).size(), QSize(120, 80));
        const QImage turned = QImage(source).mirrored(true, true).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(working().convertToFormat(QImage::Format_RGB32), turned);
    }

    void crop_stays_when_the_save_is_refused()
    {
        // A crop mapped for an image that was never saved would no longer fit
        // the row's working copy.
        make_source(scan(300, 200));
        // The deadline is made to expire before the command runs, which is what refuses the save.
        // Crop, file and in-memory image must then all look as if the command had not run.
        sentineltimer.force();
        const Cropper j = run("rotate 90", "10;20;50;40");
        QVERIFY(!QFile::exists(target));
        QCOMPARE(j.crop, QString("10;20;50;40"));
        QVERIFY(j.image.isNull());
        QVERIFY(!take_log().warned); // forced by Cancel: no timeout warning
    }

    // Commands that save a picture, in a form that needs no normalising, since the test passes
    // them to the dispatcher as they are.
    void unreadable_file_stops_the_command_data()
    {
        QTest::addColumn<QString>("line");
        for (const char* line :
             {"apply_crop", "rotate 90", "flip horizontal", "resize", "convert png",
              "convert 8_bit_gray_scale", "frame", "caption", "fill", "clean", "clean_crop",
              "recolor negate", "recolor tone 10 0 0", "recolor recovery 50 50 2 4",
              "recolor balance 200 200 200", "recolor normalize", "untilt"})
            QTest::newRow(line) << line;
    }

    void unreadable_file_stops_the_command()
    {
        QFETCH(QString, line);
        source = dir->filePath("truncated.png");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A PNG signature with no valid chunks after it: the file is recognised as PNG, but no
        // picture can be read from it. It is closed before its bytes are taken, so that buffered
        // data is on disk by then.
        file.write("\x89PNG\r\n\x1a\n broken");
        file.close();
        source_bytes = file_bytes(source);
        const QString export_name = dir->filePath("out/photo.jpg");
        Cropper j = job(line, "10;20;50;40");
        // The name ends in .jpg so that "convert png" would show: had it gone on past the failed
        // read, the name would now end in .png.
        j.exportname = export_name;
        _process(&j);
        QCOMPARE(j.crop, QString("10;20;50;40"));
        QCOMPARE(j.exportname, export_name);
        QVERIFY(!QFile::exists(target));
        const LogLines log = take_log();
        QVERIFY(log.warned);
        QVERIFY(log.lines.contains("Error saving file " + target));
    }

    // A picture that Qt's PNG reader would decode with rows laid over others
    // is not read: the command stops as for any file that cannot be read,
    // and the log says why.
    void picture_of_4_gib_decoded_is_not_converted()
    {
        source = dir->filePath("film scan.png");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 66000 x 66000 is 4 356 000 000 pixels, which at one byte each is more than the 4 294 967
        // 296 bytes of 4 GiB. Only the start of the file is written, as the size is known from the
        // header.
        file.write(png_start(66000, 66000, 8, 0));
        file.close();
        source_bytes = file_bytes(source);
        run("convert png");
        QVERIFY(!QFile::exists(target));
        const LogLines log = take_log();
        QVERIFY(log.warned);
        QVERIFY(log.lines.contains("File " + source
                                   + " is too large to read: its picture would take 4 GiB or more."));
        QVERIFY(log.lines.contains("Error loading file " + source));
    }

    // Crop detection writes nothing, yet an unreadable file is a warning
    // there too, so that the log window pops up.
    void detect_crop_of_an_unreadable_file_warns()
    {
        source = dir->filePath("truncated.png");
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n\x1a\n broken");
        file.close();
        source_bytes = file_bytes(source);
        // Unlike the commands that save, detection clears the crop when it cannot read the
        // picture. The log must hold the loading error alone, with no line about saving.
        const Cropper j = run("detect_crop light", "10;20;50;40");
        QCOMPARE(j.crop, QString());
        const LogLines log = take_log();
        QVERIFY(log.warned);
        QCOMPARE(log.lines, QStringList{"Error loading file " + source});
    }

    void balance_with_no_colour_changes_nothing()
    {
        // Turning by 0 leaves a working copy to compare with. Its log is thrown away so that the
        // warning found at the end can come only from the balance call, which is made on the job
        // directly and not through a command line.
        run("rotate 0");
        const QByteArray before = file_bytes(target);
        take_log();
        Cropper j = job("recolor balance", QString());
        j.balance("zzzzzz");
        QCOMPARE(file_bytes(target), before);
        QVERIFY(take_log().warned);
    }

    void crop_edits_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("crop");
        QTest::addColumn<QString>("expected");

        QTest::newRow("remove_crop") << "remove_crop" << "10;10;50;40" << "";
        // Percentages are taken of the 120 x 80 picture: 100 % gives 120 and 80, and in the next
        // row 50 % of the width gives 60, while a plain number such as 8 is used as pixels.
        QTest::newRow("set_crop percent") << "set_crop 0;0;100%;100%" << "" << "0;0;120;80";
        QTest::newRow("set_crop dimension") << "set_crop 10;10;50%;8" << "" << "10;10;60;8";
        // A blank ends the argument: three values leave the crop alone.
        QTest::newRow("set_crop cut at blank") << "set_crop 10;10;50 %;8" << "1;1;9;9" << "1;1;9;9";
        // Each side moves in by 10, so the corner goes from 20 to 30 and width and height each
        // lose 20.
        QTest::newRow("adjust_crop named") << "adjust_crop all_sides_in" << "20;20;60;40"
                                           << "30;30;40;20";
        // The four numbers move the left, top, right and bottom edges, not the width and height.
        // The right end goes from 80 to 83 and the left from 20 to 21, which gives 62; the bottom
        // goes from 60 to 64 and the top from 20 to 22, which gives 42.
        QTest::newRow("adjust_crop deltas") << "adjust_crop 1;2;3;4" << "20;20;60;40"
                                            << "21;22;62;42";
        // The crop is cut to its overlap with the picture: it reaches from -10 to 190 both ways,
        // and what lies within 120 x 80 is the whole picture.
        QTest::newRow("trim_crop") << "trim_crop" << "-10;-10;200;200" << "0;0;120;80";
        // The width shrinks from 40 to the height of 20 and the crop stays centred, so its left
        // edge moves by half the difference, from 10 to 20.
        QTest::newRow("reshape_crop") << "reshape_crop" << "10;10;40;20" << "20;10;20;20";
        QTest::newRow("fixed_crop") << "fixed_crop" << "" << "0;0;120;80";
        QTest::newRow("paste_crop") << "paste_crop" << "1;1;9;9" << "10;20;30;40";
    }

    void crop_edits()
    {
        QFETCH(QString, line);
        QFETCH(QString, crop);
        QFETCH(QString, expected);

        Cropper j = job(CommandText::validate(line), crop);
        // Given to each row, but only paste_crop reads it. The fraction is cut off, blanks around
        // a number are ignored and parts after the fourth are dropped.
        j.clipboard = " 10.9 ;20;30;40;junk";
        _process(&j);
        QCOMPARE(j.crop, expected);
        // Crop edits read only the header: no working copy appears.
        QVERIFY(!QFile::exists(target));
    }

    // The job starts with a crop of its own, so an empty result shows that text which is no crop
    // clears the old one and does not leave it in place.
    void paste_crop_normalises_the_clipboard_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "10;20;300;400" << "10;20;300;400";
        QTest::newRow("fraction and blanks") << " 10.9 ;20;300;400" << "10;20;300;400";
        QTest::newRow("too few parts") << "10;20;300" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("letters") << "a;b;c;d" << "";
    }

    void paste_crop_normalises_the_clipboard()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        Cropper j = job("paste_crop", "1;2;3;4");
        j.clipboard = clipboard;
        _process(&j);
        QCOMPARE(j.crop, expected);
    }

    void detect_crop_finds_the_photo()
    {
        QImage img(240, 180, QImage::Format_RGB32);
        img.fill(QColor(235, 235, 235));
        QPainter p(&img);
        p.fillRect(40, 30, 120, 80, QColor(60, 50, 40));
        p.end();
        make_source(img);
        const Cropper j = run("detect_crop light");
        // Detection need not hit the edges exactly, so each of them may be off by up to 4 pixels.
        // The null check comes first, because an empty crop would otherwise fail with a less
        // telling message.
        const QRect found = string_to_rect(j.crop);
        QVERIFY2(!found.isNull(), qPrintable(j.crop));
        const QRect photo(40, 30, 120, 80);
        QVERIFY2(qAbs(found.left() - photo.left()) <= 4 && qAbs(found.top() - photo.top()) <= 4
                     && qAbs(found.right() - photo.right()) <= 4
                     && qAbs(found.bottom() - photo.bottom()) <= 4,
                 qPrintable(j.crop));
        QVERIFY(!QFile::exists(target));
    }

    void untilt_straightens_into_a_working_copy()
    {
        QImage img = tilted_photo_on_a_dark_bed();
        make_source(img);
        const Cropper j = run("untilt", "5;6;70;80");
        QVERIFY(QFile::exists(target));
        // The crop of the top-left corner goes with the turn and the cut: the
        // box of its turned corners on the cut-out, which starts within it.
        QCOMPARE(j.crop, QString("0;0;55;78"));
        // The exact cut depends on the angle that was detected, so only its direction is checked:
        // both sides must be smaller than the source's 300 x 240.
        const QSize cut = QImageReader(target).size();
        QVERIFY2(cut.width() < 300 && cut.height() < 240, qPrintable(QString::number(cut.width())));
    }

    // Each command hands the picture's colour profile on to the working
    // copy, as the picture's colours mean nothing without it; only a grey
    // or 1-bit result drops it, as an RGB profile cannot describe that.
    void commands_keep_the_colour_profile_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("crop");
        // An option the command needs for its case, as "name=value".
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("kept");
        struct Case {
            const char* line;
            const char* crop;
            const char* option;
            bool kept;
        };
        // Commands that can take several paths through the pixels have a row for each, such as a
        // crop inside the picture and one reaching beyond it, or quarter turns and a turn by 2
        // degrees, since each path builds its result image separately.
        const Case cases[] = {
            {"apply_crop", "5;6;170;120", "", true},
            {"apply_crop", "-10;-10;320;260", "", true}, // padded beyond the picture
            {"rotate 90", "", "", true},
            {"rotate -90", "", "", true},
            {"rotate 180", "", "", true},
            {"rotate 2", "", "", true},
            {"flip horizontal", "", "", true},
            {"flip vertical", "", "", true},
            {"resize", "", "resize_width=50 %", true},
            {"resize", "", "resize_preserveaspect=1", true}, // letterboxed
            {"convert png", "", "", true},
            {"convert jpeg", "", "", true},
            {"convert tiff", "", "", true},
            {"convert 24_bit_color", "", "", true},
            {"convert 8_bit_color", "", "", true},
            {"convert 8_bit_gray_scale", "", "", false},
            {"convert 1_bit_mono", "", "", false},
            {"frame", "", "", true},
            {"caption", "", "", true},
            {"fill", "5;6;70;80", "", true},
            {"clean", "", "", true},
            {"clean_crop", "5;6;70;80", "", true},
            {"untilt", "", "", true},
            {"recolor negate", "", "", true},
            {"recolor tone 10 5 5", "", "", true},
            {"recolor recovery 50 50 2 4", "", "", true},
            {"recolor balance 200 200 200", "", "", true},
            {"recolor normalize", "", "", true},
        };
        for (const char* suffix : {"jpg", "png"}) {
            for (const Case& c : cases) {
                // The name is put together from all parts that differ, because several rows share
                // the same command: "jpg, resize, resize_width=50 %" is one of them. The option is
                // added after the placeholders are filled in, so its percent sign is never taken
                // for one.
                const QString name = QString("%1, %2%3%4")
                                         .arg(suffix, c.line, *c.crop ? " " : "", c.crop)
                                         + (*c.option ? QString(", ") + c.option : QString());
                QTest::newRow(qPrintable(name))
                    << suffix << c.line << c.crop << c.option << c.kept;
            }
        }
    }

    void commands_keep_the_colour_profile()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, line);
        QFETCH(QString, crop);
        QFETCH(QString, option);
        QFETCH(bool, kept);
        // The text is split at the first equals sign. A value that reads as a whole number is
        // stored as an int and anything else as text, so "1" becomes 1 while "50 %" stays as
        // written. The row that preserves the aspect needs a height besides its own option.
        if (!option.isEmpty()) {
            const QString key = option.section('=', 0, 0);
            const QString value = option.section('=', 1);
            bool number = false;
            const int as_number = value.toInt(&number);
            options.set(key, number ? QVariant(as_number) : QVariant(value));
            if (key == "resize_preserveaspect")
                options.set("resize_height", "30 %");
        }
        // A tilted photo on a dark bed, so that untilt turns it too.
        QImage img = tilted_photo_on_a_dark_bed();
        // This only attaches the profile; the pixel values stay as they were drawn.
        img.setColorSpace(QColorSpace::AdobeRgb);
        source = dir->filePath("profiled." + suffix);
        // At full quality, so that the photo's edges stand out for untilt.
        QVERIFY(img.save(source, nullptr, 100));
        source_bytes = file_bytes(source);
        // Read back from the saved file, because that is what the command gets to see. The check
        // for emptiness matters: without a profile here, the rows that must keep one would compare
        // nothing with nothing and pass.
        const QByteArray profile = QImage(source).colorSpace().iccProfile();
        QVERIFY(!profile.isEmpty());

        run(line, crop);
        const QImage working(target);
        QVERIFY2(!working.isNull(), qPrintable(take_log().lines.join('\n')));
        QCOMPARE(working.colorSpace().iccProfile(), kept ? profile : QByteArray());
    }

    void frame_caption_fill()
    {
        // A caption uses up one number, so the counter must stand at 8 afterwards.
        options.set("caption_counter", 7);
        run("caption");
        QCOMPARE(options["caption_counter"], 8);
        QVERIFY(QFile::exists(target));
        // Without this, the frame would be put around the captioned copy instead of the 120 x 80
        // source, and the sizes below would say nothing about the frame alone.
        QFile::remove(target);

        run("frame");
        const QSize framed = QImageReader(target).size();
        QVERIFY(framed.width() > 120 && framed.height() > 80);
        QFile::remove(target);

        options.set("general_fillcolor", "#ff0000");
        // The pixel at 15, 15 lies in the crop and was part of the dark photo; the one at 50, 70
        // lies outside both and must keep the background colour.
        run("fill", "10;10;20;20");
        const QImage filled = working();
        QCOMPARE(filled.size(), QSize(120, 80));
        QCOMPARE(filled.pixelColor(15, 15), QColor(255, 0, 0));
        QCOMPARE(filled.pixelColor(50, 70), QColor(200, 190, 180));
    }

    void clean_removes_dust()
    {
        // Six white specks of 3 x 3 pixels on even grey, 25 pixels apart. The middle of the first
        // is at 31, 71; it starts at 255 and has to fall below 200, towards the grey of 128 around
        // it.
        QImage img(200, 160, QImage::Format_RGB32);
        img.fill(QColor(128, 128, 128));
        for (int k = 0; k < 6; ++k)
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    img.setPixelColor(30 + 25 * k + dx, 70 + dy, QColor(255, 255, 255));
        make_source(img);
        run("clean");
        QVERIFY(QFile::exists(target));
        const QImage cleaned = working();
        QVERIFY(qGray(cleaned.pixel(31, 71)) < 200);
    }

    // With no crop there is no area to clean, and that is no error: nothing is saved, no image is
    // kept and nothing is logged.
    void clean_crop_without_crop_does_nothing()
    {
        const Cropper j = run("clean_crop");
        QVERIFY(!QFile::exists(target));
        QVERIFY(j.image.isNull());
        QVERIFY(take_log().lines.isEmpty());
    }

    void clean_crop_stays_inside_the_crop()
    {
        QImage img(200, 240, QImage::Format_RGB32);
        img.fill(QColor(128, 128, 128));
        // One speck lies in the upper half, which the crop covers down to row 119, and an equal
        // one at row 190 below it. The first must fade while the second stays pure white.
        for (int y : {50, 190})
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    img.setPixelColor(100 + dx, y + dy, QColor(255, 255, 255));
        make_source(img);
        run("clean_crop", "0;0;200;120");
        const QImage cleaned = working();
        QVERIFY(qGray(cleaned.pixel(101, 51)) < 200);
        QCOMPARE(cleaned.pixelColor(101, 191), QColor(255, 255, 255));
    }

    void recolor_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QList<int>>("numbers");

        // operation: 0 none, 1 negate, 2 tone, 3 clahe, 4 balance against the
        // first three numbers, 5 balance against the brightest pixel.
        QTest::newRow("negate") << "recolor negate" << 1 << QList<int>();
        QTest::newRow("tone three") << "recolor tone 10 20 30" << 2 << QList<int>{10, 20, 30};
        // Missing numbers count as 0, and so does one that cannot be read, which still keeps its
        // place: in "x 25" the 25 remains the second number.
        QTest::newRow("tone one") << "recolor tone 30" << 2 << QList<int>{30, 0, 0};
        QTest::newRow("tone unreadable") << "recolor tone x 25" << 2 << QList<int>{0, 25, 0};
        QTest::newRow("recovery") << "recolor recovery 50 40 2 4" << 3 << QList<int>{50, 40, 2, 4};
        QTest::newRow("recovery short") << "recolor recovery 60" << 3 << QList<int>{60, 0, 0, 0};
        QTest::newRow("balance white") << "recolor balance 255 255 255" << 4
                                       << QList<int>{255, 255, 255};
        QTest::newRow("balance colour") << "recolor balance 220 200 180" << 4
                                        << QList<int>{220, 200, 180};
        // One value above 255 spoils the whole colour, which then counts as black; it is not cut
        // down to 255. With fewer than three numbers the brightest pixel is used instead.
        QTest::newRow("balance out of range is black") << "recolor balance 300 200 180" << 4
                                                       << QList<int>{0, 0, 0};
        QTest::newRow("balance two numbers") << "recolor balance 200 100" << 5 << QList<int>();
        QTest::newRow("balance bare") << "recolor balance" << 5 << QList<int>();
        QTest::newRow("offset does nothing") << "recolor offset 1 2 3" << 0 << QList<int>();
        QTest::newRow("bare recolor does nothing") << "recolor" << 0 << QList<int>();
        QTest::newRow("capital sub-verb does nothing") << "recolor Negate" << 0 << QList<int>();
    }

    void recolor()
    {
        QFETCH(QString, line);
        QFETCH(int, operation);
        QFETCH(QList<int>, numbers);

        const Cropper j = run(line);
        // A sub-verb that is not known exactly as written ends here: no file, no image kept. The
        // other rows compare with the same pixel operation applied straight to the source.
        if (operation == 0) {
            QVERIFY(!QFile::exists(target));
            QVERIFY(j.image.isNull());
            return;
        }
        QImage want(source);
        switch (operation) {
        case 1:
            want.invertPixels();
            break;
        case 2:
            Xform::tone(want, numbers[0], numbers[1], numbers[2]);
            break;
        case 3:
            Xform::clahe(want, numbers[0], numbers[1], numbers[2], numbers[3]);
            break;
        case 4:
            Xform::balance(want, qRgb(numbers[0], numbers[1], numbers[2]));
            break;
        case 5:
            Xform::balance(want, qRgb(250, 240, 230)); // the scan's brightest pixel
            break;
        }
        QCOMPARE(working().convertToFormat(QImage::Format_RGB32),
                 want.convertToFormat(QImage::Format_RGB32));
    }

    // The second text must start from the source as the first did, so the working copy is removed
    // after each round; otherwise the picture would be balanced twice.
    void balance_reads_colour_text_with_or_without_hash()
    {
        QImage want(source);
        Xform::balance(want, qRgb(0x80, 0xc0, 0xff));
        want = want.convertToFormat(QImage::Format_RGB32);
        for (const QString& text : {QString("80c0ff"), QString("#80c0ff")}) {
            Cropper j = job("");
            j.balance(text);
            QCOMPARE(working().convertToFormat(QImage::Format_RGB32), want);
            QFile::remove(target);
        }
    }

    void brightest_color_takes_the_first_brightest()
    {
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(QColor(10, 10, 10));
        img.setPixelColor(3, 0, QColor(0, 255, 0)); // grey 182
        img.setPixelColor(1, 1, QColor(255, 0, 255)); // grey 71
        img.setPixelColor(2, 2, QColor(0, 255, 0)); // as bright, later
        QCOMPARE(brightest_color(img), QColor(0, 255, 0));
        // A grey of 183 is brighter by just one step than the green's 182, so it has to win
        // although the green at the top comes first.
        img.setPixelColor(0, 2, QColor(183, 183, 183));
        QCOMPARE(brightest_color(img), QColor(183, 183, 183));

        // At 3 bytes a pixel a row takes 15 bytes, which QImage pads to 16, so the row's end is
        // not the end of its pixels. A picture with nothing brighter than black gives black, and
        // so does a null image.
        QImage black(5, 5, QImage::Format_RGB888);
        black.fill(Qt::black);
        QCOMPARE(brightest_color(black), QColor(0, 0, 0));
        QCOMPARE(brightest_color(QImage()), QColor(0, 0, 0));
    }

    void channel_histogram_counts_one_channel()
    {
        QImage img(3, 2, QImage::Format_RGB32);
        img.fill(QColor(1, 2, 3));
        img.setPixelColor(0, 0, QColor(200, 100, 50));
        // Capitals work like small letters, and a letter that names no channel, here x, counts
        // blue. Of the 6 pixels one has the value set above and five have the fill value.
        for (char c : {'r', 'R', 'g', 'G', 'b', 'B', 'x'}) {
            const Histogram h = channel_histogram(img, c);
            const int lower = std::tolower(c);
            const int single = lower == 'r' ? 200 : lower == 'g' ? 100 : 50;
            const int rest = lower == 'r' ? 1 : lower == 'g' ? 2 : 3;
            QCOMPARE(h.total, qint64(6));
            QCOMPARE(h.bins[single], qint64(1));
            QCOMPARE(h.bins[rest], qint64(5));
        }
    }

    void normalize_stretches_each_channel()
    {
        // 101 columns x 20 rows: red runs 50..150, green 0..100, blue fixed.
        QImage img(101, 20, QImage::Format_RGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 101; ++x)
                img.setPixel(x, y, qRgb(50 + x, x, 77));
        make_source(img);
        const Cropper j = run("recolor normalize");
        const QImage out = working();
        QCOMPARE(out.size(), img.size());
        // 0.15 % of 2020 values is 3 (a column of 20 reaches it), 0.05 % is 1.
        QCOMPARE(qRed(out.pixel(0, 0)), 0);
        // Red 100 lies halfway between 50 and 150: 50 * 255 / 100 is 127.5, which ends up as 127.
        // Green gives the same from 50 within 0 to 100. The top end is allowed to be 254, as the
        // stretch need not reach 255 exactly.
        QCOMPARE(qRed(out.pixel(50, 3)), 127);
        QVERIFY(qRed(out.pixel(100, 3)) >= 254);
        QCOMPARE(qGreen(out.pixel(0, 0)), 0);
        QCOMPARE(qGreen(out.pixel(50, 3)), 127);
        // A flat channel has no range to stretch and stays as it was.
        QCOMPARE(qBlue(out.pixel(30, 3)), 77);
        QCOMPARE(out.format(), img.format());
        QVERIFY(!j.image.isNull());
    }

    void normalize_keeps_a_grey_format()
    {
        // Grey values from 100 to 163 must spread over the full range without the picture becoming
        // an RGB one. The bytes are read straight from the rows, which is valid only after the
        // format check.
        QImage img(64, 64, QImage::Format_Grayscale8);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                img.scanLine(y)[x] = uchar(100 + x);
        make_source(img);
        run("recolor normalize");
        const QImage out = working();
        QCOMPARE(out.format(), QImage::Format_Grayscale8);
        QCOMPARE(int(out.constScanLine(10)[0]), 0);
        QVERIFY(int(out.constScanLine(10)[63]) >= 254);
    }

    void convert_png_changes_the_export_name()
    {
        make_source(scan(120, 80), "photo.jpg");
        Cropper j = job("convert png");
        // Given the source's suffix first, as the job's usual name already ends in .png and a
        // change would not show.
        j.exportname = dir->filePath("out/photo_cropped.jpg");
        _process(&j);
        QCOMPARE(j.exportname, dir->filePath("out/photo_cropped.png"));
        QCOMPARE(QImageReader(target).format(), QByteArray("png"));
        // A change of file format leaves no picture in the job, while a change of channels, as in
        // convert_channel_kind_keeps_the_export_name, does.
        QVERIFY(j.image.isNull());
        QCOMPARE(j.crop, QString());
    }

    // A format conversion is saved even though the deadline has passed, unlike the turn in
    // crop_stays_when_the_save_is_refused, and the export name follows the new format.
    void convert_writes_after_the_deadline()
    {
        sentineltimer.force();
        Cropper j = job("convert bmp");
        _process(&j);
        QCOMPARE(QImageReader(target).format(), QByteArray("bmp"));
        QCOMPARE(j.exportname, dir->filePath("out/photo_cropped.bmp"));
    }

    void convert_channel_kind_keeps_the_export_name()
    {
        const Cropper j = run("convert 8_bit_gray_scale");
        QCOMPARE(j.exportname, dir->filePath("out/photo_cropped.png"));
        QVERIFY(working().isGrayscale());
        QVERIFY(!j.image.isNull());
    }

    void convert_never_writes_the_source()
    {
        Cropper j = job("convert bmp");
        // With both paths the same, saving would overwrite the source as a BMP. The command has to
        // refuse with a warning, and the file must still be read as PNG.
        j.target = source;
        _process(&j);
        QVERIFY(take_log().warned);
        QCOMPARE(QImageReader(source).format(), QByteArray("png"));
    }

    // An empty name has no suffix to exchange; it must not turn into a bare ".png".
    void convert_keeps_an_empty_export_name_empty()
    {
        Cropper j = job("convert png");
        j.exportname.clear();
        _process(&j);
        QCOMPARE(j.exportname, QString());
    }

    void convert_needs_an_exact_format_name()
    {
        // "jp" is a piece of the format list but no format: a channel kind
        // that changes nothing, and the export name stays.
        const Cropper j = run("convert jp");
        QCOMPARE(j.exportname, dir->filePath("out/photo_cropped.png"));
        QCOMPARE(QImageReader(target).format(), QByteArray("png"));
    }

    void restore_deletes_the_working_copy()
    {
        make_source(scan(120, 80), "photo.jpg");
        run("rotate 90");
        QVERIFY(QFile::exists(target));
        Cropper j = job("restore", "1;2;30;40");
        _process(&j);
        QVERIFY(!QFile::exists(target));
        QCOMPARE(j.crop, QString());
        // The job came with a .png name, so restore has taken the suffix back from the source,
        // photo.jpg, along with deleting the copy and clearing the crop.
        QCOMPARE(j.exportname, dir->filePath("out/photo_cropped.jpg"));
        QVERIFY(j.image.isNull());
        // Later commands read the source again.
        run("flip");
        // The picture is 120 x 80 again; a flip of the turned copy would have given 80 x 120.
        QCOMPARE(QImageReader(target).size(), QSize(120, 80));
    }

    void restore_without_working_copy()
    {
        Cropper j = job("restore", "1;2;30;40");
        // The suffix and the crop are put back even when there is no file to delete.
        j.exportname = dir->filePath("out/photo_cropped.tif");
        _process(&j);
        QCOMPARE(j.crop, QString());
        QCOMPARE(j.exportname, dir->filePath("out/photo_cropped.png"));
        QVERIFY(QFile::exists(source));
    }

    void restore_that_cannot_delete_says_so()
    {
        // What stands at the working copy's place cannot be deleted.
        QVERIFY(QDir().mkpath(target + "/inside"));
        // The path is a folder with another folder inside, so deleting it as a file fails. The
        // crop is cleared all the same, and the warning is the only line logged.
        Cropper j = job("restore", "1;2;30;40");
        _process(&j);
        QVERIFY(QFileInfo(target).isDir());
        QCOMPARE(j.crop, QString());
        const LogLines log = take_log();
        QVERIFY(log.warned);
        QCOMPARE(log.lines, QStringList{"Error deleting " + target});
    }

    // With the source in the working copy's place, restore must not carry out its deletion.
    void restore_never_deletes_the_source()
    {
        Cropper j = job("restore");
        j.target = source;
        _process(&j);
        QVERIFY(QFile::exists(source));
    }

    void export_through_the_installed_writer()
    {
        Recorded rec;
        // The writer keeps a reference to rec, a local of this test, and reports success. It
        // copies nothing, so only the paths it is handed are checked.
        AppServices::set_export_function([&rec](const QString& dst, const QString& work,
                                                const QString& src, const ListedFiles&) {
            ++rec.calls;
            rec.dst = dst;
            rec.work = work;
            rec.src = src;
            return true;
        });
        Cropper j = job("export");
        _process(&j);
        QCOMPARE(rec.calls, 1);
        QCOMPARE(rec.dst, j.exportname);
        QCOMPARE(rec.work, source); // no working copy yet
        QCOMPARE(rec.src, source);
        QVERIFY(!take_log().warned);

        // Once a flip has saved a working copy, the writer gets that as the picture to export,
        // while the source path is still passed beside it.
        run("flip");
        run("export");
        QCOMPARE(rec.calls, 2);
        QCOMPARE(rec.work, target);
        QCOMPARE(rec.src, source);
        QVERIFY(!take_log().warned);
    }

    void export_failure_is_warned()
    {
        AppServices::set_export_function(
            [](const QString&, const QString&, const QString&, const ListedFiles&) {
                return false;
            });
        const Cropper j = run("export");
        const LogLines log = take_log();
        QVERIFY(log.warned);
        QCOMPARE(log.lines, QStringList{"Error exporting " + j.exportname});
    }

    // No writer is installed after init. The log line is the same as for a writer that returns
    // false, so both cases read as a failed export.
    void export_without_writer_is_warned()
    {
        QVERIFY(!AppServices::has_export_function());
        const Cropper j = run("export");
        const LogLines log = take_log();
        QVERIFY(log.warned);
        QCOMPARE(log.lines, QStringList{"Error exporting " + j.exportname});
    }

    void error_lines_are_warned_exactly()
    {
        // Normalising trims the outer blanks, keeps the two inside, and puts "error " before a
        // verb it does not know. The dispatcher then logs that whole line as a warning and touches
        // neither crop nor file.
        const Cropper j = run("  sharpen  3 ");
        QCOMPARE(j.action, QString("error sharpen  3"));
        const LogLines log = take_log();
        QVERIFY(log.warned);
        QCOMPARE(log.lines, QStringList{"error sharpen  3"});
        QVERIFY(!QFile::exists(target));
        QCOMPARE(j.crop, QString());
    }

    // Verbs are matched with their case, and the dispatcher skips one it does not know without a
    // word. The warning for such a line comes from normalising, which job leaves out.
    void unvalidated_unknown_verb_does_nothing()
    {
        Cropper j = job("Rotate 90", "1;2;30;40");
        _process(&j);
        QCOMPARE(j.crop, QString("1;2;30;40"));
        QVERIFY(!QFile::exists(target));
        QVERIFY(take_log().lines.isEmpty());
    }

    void empty_line_does_nothing()
    {
        // The executor runs one empty command per row for an empty text.
        Cropper j = job("", "1;2;30;40");
        _process(&j);
        QCOMPARE(j.crop, QString("1;2;30;40"));
        QCOMPARE(j.exportname, dir->filePath("out/photo_cropped.png"));
        QVERIFY(!QFile::exists(target));
        QVERIFY(take_log().lines.isEmpty());
    }

    void log_lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("message") << "log message" << "message";
        // The source's path is not known when the table is built, so @ stands for it here and is
        // replaced in the test. Each %N in the line is exchanged, not just the first.
        QTest::newRow("source twice") << "log %N and %N" << "@ and @";
        QTest::newRow("blanks kept inside") << "log a  b" << "a  b";
        QTest::newRow("bare log") << "log" << "";
    }

    void log_lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        run(line);
        const LogLines log = take_log();
        QVERIFY(!log.warned);
        // Exactly one line is expected, also for a bare log, which writes an empty one.
        QCOMPARE(log.lines, QStringList{QString(expected).replace("@", source)});
    }
};

// The class with Q_OBJECT is declared in a source file and not in a header, so the code moc
// generates for it has to be included after it.
QTEST_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
