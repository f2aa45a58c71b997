/*
 * Runs Cropper's crop commands on job.crop and compares the resulting text. A row of edits_data()
 * gives an image size, option settings, a command line and the crop text before and after; edits()
 * sets the options, points a Cropper at a generated image of that size and calls the method the
 * verb names. init() resets the globals before each row, so that a row starts from the default
 * options whatever the row before it set. Two further tests check how Cropper::parse() turns text
 * into numbers and that an existing working copy, not the source, gives the size.
 */
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/cropper.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

// The crop edit commands: they change only the crop text and read only the
// image's size from its file.
class TestCropEdit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void edits_data();
    void edits();
    void parse_data();
    void parse();
    void reads_the_working_copy_size();

private:
    QString file_of_size(const QSize& size);

    QTemporaryDir dir;
    QMap<QString, QString> files;
};

void TestCropEdit::initTestCase()
{
    // Qt then hands out separate test locations for its standard paths, which keeps the user's own
    // settings and data out of the run.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
}

void TestCropEdit::init()
{
    reset_globals();
}

// Makes the image on first use and answers later calls from files, because many rows share the
// same few sizes. The map outlives a row, as init() leaves it alone, and the files last as long as
// dir.
QString TestCropEdit::file_of_size(const QSize& size)
{
    const QString name = QString("%1x%2").arg(size.width()).arg(size.height());
    if (!files.contains(name))
        files[name] = Scans::save(Scans::bed(size, 128), dir.path(), name);
    return files[name];
}

void TestCropEdit::edits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("settings");   // key=value pairs separated by "|"
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    const QSize wide(3000, 2000);
    const QSize tall(2000, 3000);
    const QSize small(1000, 800);

    // set_crop
    QTest::newRow("set whole image by shares") << wide << "" << "set_crop 0;0;100%;100%" << ""
                                               << "0;0;3000;2000";
    // A share is taken of the side it belongs to, and a trailing + adds that whole side: 100 px+
    // gives 3000 + 100 = 3100, and 20 % of 2000 gives 400. The crop may reach beyond the image.
    QTest::newRow("set with units and blanks")
        << wide << "" << "set_crop 10 px; 10 px; 100 px+; 20 %" << "" << "10;10;3100;400";
    // One side below 8 is enough: the width of 7 clears the crop, although the height of 100 would
    // do, and the earlier crop is not kept.
    QTest::newRow("set below 8 empties") << wide << "" << "set_crop 5;5;7;100" << "1;1;50;50"
                                         << "";
    QTest::newRow("set without argument keeps") << wide << "" << "set_crop" << "1;2;30;40"
                                                << "1;2;30;40";
    QTest::newRow("set with three parts keeps") << wide << "" << "set_crop 1;2;30"
                                                << "1;2;30;40" << "1;2;30;40";
    // The far edges hold while the numbers are limited. Across, the last column cannot pass
    // 2147483647, which leaves a width of 1. Down, the last row is -2147483648 + 99 = -2147483549,
    // and counted from the limited top of -2147483647 that leaves 99 rows. The width of 1 does not
    // empty the crop here.
    QTest::newRow("set at the integer limit saturates")
        << wide << "" << "set_crop 2147483647;-2147483648;100;100" << ""
        << "2147483647;-2147483647;1;99";

    // adjust_crop
    QTest::newRow("adjust all sides in") << small << "" << "adjust_crop all_sides_in"
                                         << "100;100;500;400" << "110;110;480;380";
    // With the default options a side moves by 10, so a size changes by 20: 500 becomes 520 while
    // the left edge goes from 100 to 90.
    QTest::newRow("adjust all sides out") << small << "" << "adjust_crop all_sides_out"
                                          << "100;100;500;400" << "90;90;520;420";
    QTest::newRow("adjust move left past the edge") << small << "" << "adjust_crop move_left"
                                                    << "5;100;500;400" << "-5;100;500;400";
    QTest::newRow("adjust move down") << small << "" << "adjust_crop move_down"
                                      << "5;100;500;400" << "5;110;500;400";
    // The four deltas move the left, top, right and bottom edges. Moving the right edge by -495
    // would leave a width of 5, so the horizontal axis stays as it was, while the top still moves
    // by 10 and takes 10 off the height.
    QTest::newRow("adjust keeps an axis that would fall below 8")
        << small << "" << "adjust_crop 0 px;10 px;-495 px;0 px" << "100;100;500;400"
        << "100;110;500;390";
    // The steps are shares of the image, not of the crop: 5 % of 3000 is 150 and 5 % of 2000 is
    // 100, so the left edge goes to 100 - 150 = -50 and the width to 500 + 2 * 150 = 800.
    QTest::newRow("adjust steps by shares")
        << wide << "adjust_horizontalstep=5 %|adjust_verticalstep=5 %"
        << "adjust_crop all_sides_out" << "100;100;500;400" << "-50;0;800;600";
    QTest::newRow("adjust single sides")
        << small << "adjust_horizontalstep=3 px|adjust_verticalstep=7 px"
        << "adjust_crop right_out" << "100;100;500;400" << "100;100;503;400";
    QTest::newRow("adjust unknown name keeps") << small << "" << "adjust_crop left_up"
                                               << "100;100;500;400" << "100;100;500;400";
    QTest::newRow("adjust with three deltas keeps") << small << "" << "adjust_crop 1;2;3"
                                                    << "100;100;500;400" << "100;100;500;400";
    QTest::newRow("adjust leaves no crop empty") << small << "" << "adjust_crop all_sides_out"
                                                 << "" << "";
    // The right edge stops at 2147483647, so the width is 2147483647 - 100 + 1 = 2147483548.
    QTest::newRow("adjust past the integer limit saturates")
        << small << "" << "adjust_crop 0;0;2147483647 px;0" << "100;0;100;100"
        << "100;0;2147483548;100";

    // fixed_crop
    QTest::newRow("fixed inner fit 3:2, centred")
        << tall << "crop_type=1|crop_waspect=3|crop_haspect=2" << "fixed_crop" << ""
        << "0;833;2000;1333";
    // The full width of 2000 allows a height of 2000 * 2 / 3 = 1333. The 1667 rows left over all
    // go above the crop here; the centred row above puts 833 of them there.
    QTest::newRow("fixed inner fit 3:2, bottom right")
        << tall << "crop_type=1|crop_waspect=3|crop_haspect=2|crop_align=9" << "fixed_crop"
        << "" << "0;1667;2000;1333";
    // The outer fit takes the full height and widens to 3000 * 3 / 2 = 4500, so x is (2000 - 4500)
    // / 2 = -1250. The alignment of 1 has no effect on it.
    QTest::newRow("fixed outer fit 3:2 is always centred")
        << tall << "crop_type=2|crop_waspect=3|crop_haspect=2|crop_align=1" << "fixed_crop"
        << "" << "-1250;0;4500;3000";
    // Alignment 0 takes the position from crop_x and crop_y, and the earlier crop plays no part in
    // the result.
    QTest::newRow("fixed by size at a position")
        << small << "crop_align=0|crop_x=10 %|crop_y=5 px|crop_width=50 %|crop_height=100 px"
        << "fixed_crop" << "1;2;30;40" << "100;5;500;100";
    QTest::newRow("fixed raises sizes to 8")
        << small << "crop_align=1|crop_width=3 px|crop_height=0 px" << "fixed_crop" << ""
        << "0;0;8;8";
    QTest::newRow("fixed align above 9 is bottom right")
        << small << "crop_align=12|crop_width=100 px|crop_height=50 px" << "fixed_crop" << ""
        << "900;750;100;50";
    // The row sets no ratio, and the default one gives a square: 1000 x 1000 around an image 800
    // high starts at y = -100.
    QTest::newRow("fixed type above 2 is outer fit")
        << small << "crop_type=7|crop_align=1" << "fixed_crop" << "" << "0;-100;1000;1000";
    // The ratio gives no width, so it is raised to 8 and centred at (1000 - 8) / 2 = 496.
    QTest::newRow("fixed ratio 0 fits 8 wide")
        << small << "crop_type=1|crop_waspect=0" << "fixed_crop" << "" << "496;0;8;800";

    // trim_crop
    QTest::newRow("trim to a right limit") << small << "trim_maxx=90 %" << "trim_crop"
                                           << "101;100;850;400" << "101;100;799;400";
    // The limits are positions in the image, not amounts to cut off: from 10 to 500 leaves a width
    // of 490.
    QTest::newRow("trim to every limit")
        << small << "trim_minx=10 px|trim_miny=20 px|trim_maxx=500 px|trim_maxy=400 px"
        << "trim_crop" << "0;0;1000;800" << "10;20;490;380";
    QTest::newRow("trim within the limits keeps") << small << "" << "trim_crop"
                                                  << "100;100;500;400" << "100;100;500;400";
    // The right limit of 50 lies left of the crop's start at 100, so that axis is left alone; the
    // other is still cut, from 100 to 400.
    QTest::newRow("trim leaving no width keeps that axis")
        << small << "trim_maxx=50 px|trim_maxy=400 px" << "trim_crop" << "100;100;200;400"
        << "100;100;200;300";
    QTest::newRow("trim leaves no crop empty") << small << "trim_minx=10 px" << "trim_crop"
                                               << "" << "";
    // Anchor 4 recentres both axes; (100 + 499) / 2 = 299 moves the
    // unchanged height up by one.
    QTest::newRow("trim to a width around the centre")
        << small << "trim_type=0|trim_width=500 px" << "trim_crop" << "50;100;900;400"
        << "249;99;500;400";
    // Nothing is cut here, and then nothing is recentred either: y stays 100, without the shift by
    // one of the row above.
    QTest::newRow("trim to a width wider than the crop keeps")
        << small << "trim_type=0|trim_width=500 px" << "trim_crop" << "50;100;400;400"
        << "50;100;400;400";
    QTest::newRow("trim to a size at the top left")
        << small << "trim_type=0|trim_width=100 px|trim_height=50 px|trim_anchor=0"
        << "trim_crop" << "50;100;400;400" << "50;100;100;50";
    QTest::newRow("trim to no width keeps that axis")
        << small << "trim_type=0|trim_width=0 px|trim_height=50 px|trim_anchor=0"
        << "trim_crop" << "50;100;400;400" << "50;100;400;50";

    // reshape_crop
    QTest::newRow("reshape 3:2 inside")
        << small << "reshape_waspect=3|reshape_haspect=2|reshape_type=0" << "reshape_crop"
        << "0;0;300;300" << "0;50;300;200";
    // The height of 300 stays and the width grows to 450, spread evenly to both sides, which puts
    // x at -75.
    QTest::newRow("reshape 3:2 outside")
        << small << "reshape_waspect=3|reshape_haspect=2|reshape_type=1" << "reshape_crop"
        << "0;0;300;300" << "-75;0;450;300";
    QTest::newRow("reshape leaves no crop empty") << small << "reshape_type=1"
                                                  << "reshape_crop" << "" << "";
}

void TestCropEdit::edits()
{
    QFETCH(QSize, size);
    QFETCH(QString, settings);
    QFETCH(QString, command);
    QFETCH(QString, before);
    QFETCH(QString, after);
    // Without SkipEmptyParts an empty settings text would still yield one empty pair, and so a
    // call of options.set() with an empty key.
    for (const QString& pair : settings.split('|', Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf('=');
        options.set(pair.left(eq), pair.mid(eq + 1));
    }
    Cropper job;
    job.source = file_of_size(size);
    // No file of this name is made, so the size has to come from the source.
    job.target = dir.path() + "/no-working-copy";
    job.crop = before;

    // Only the first blank separates the verb, since arguments such as "10 px; 10 px" hold blanks
    // themselves.
    const int blank = command.indexOf(' ');
    const QString verb = blank < 0 ? command : command.left(blank);
    const QString arg = blank < 0 ? QString() : command.mid(blank + 1);
    if (verb == "set_crop")
        job.set_crop(arg);
    else if (verb == "adjust_crop")
        job.adjust_crop(arg);
    else if (verb == "fixed_crop")
        job.fixed_crop();
    else if (verb == "trim_crop")
        job.trim_crop();
    else if (verb == "reshape_crop")
        job.reshape_crop();
    else
        QFAIL("unknown verb");
    QCOMPARE(job.crop, after);
}

void TestCropEdit::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<int>>("values");
    QTest::newRow("shares of width and height")
        << "50 %;50 %;25%;25%" << QSize(200, 100) << QList<int>{100, 50, 50, 25};
    QTest::newRow("empty parts read 0") << ";5 px;;" << QSize(200, 100) << QList<int>{0, 5, 0, 0};
    // There is one number for each part, not a fixed four. Without a size the + has no side to
    // add, so "10 px+" reads as 10.
    QTest::newRow("unknown size takes shares as numbers")
        << "50 %;10 px+" << QSize() << QList<int>{50, 10};
    QTest::newRow("empty text is one part") << "" << QSize(10, 10) << QList<int>{0};
}

void TestCropEdit::parse()
{
    QFETCH(QString, text);
    QFETCH(QSize, size);
    QFETCH(QList<int>, values);
    QCOMPARE(Cropper::parse(text, size), values);
}

// Once a row has a working copy, its size is the one that counts.
void TestCropEdit::reads_the_working_copy_size()
{
    Cropper job;
    job.source = file_of_size({1000, 800});
    const QString work = dir.path() + "/working-copy";
    // The name has no suffix to tell the format by, so it is given here.
    QVERIFY(Scans::bed({300, 200}, 128).save(work, "PNG"));
    job.target = work;
    // The source would give 1000;800, so the result shows which file was read.
    job.set_crop("0;0;100%;100%");
    QCOMPARE(job.crop, QString("0;0;300;200"));
}

QTEST_GUILESS_MAIN(TestCropEdit)
#include "tst_cropedit.moc"
