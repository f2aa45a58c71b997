/*
 * Checks the export naming rules by feeding literal paths and settings to ExportNaming and
 * Validator and comparing the answers with literal text; no file is created, so the paths need not
 * exist. Tests come in pairs: Qt Test runs the slot ending in _data first, then calls its partner
 * once for each row, and QFETCH picks the columns by name and type. Both tests of
 * ExportNaming::filename() build their rules through rules_from(), and there an empty result means
 * that the source is skipped. Rows share no state, so each can be run alone.
 */
#include <QtTest>

#include "dialogs/exportnaming.h"
#include "dialogs/validator.h"

// The export naming rules as pure text: folders, names, extensions, the
// shared root and the numbering of repeated names.
class TestExportNaming : public QObject {
    Q_OBJECT

private slots:
    void worked_examples_data();
    void worked_examples();
    void skip_and_folder_rules_data();
    void skip_and_folder_rules();
    void extension_data();
    void extension();
    void shared_root_data();
    void shared_root();
    void numbered_data();
    void numbered();
    void validator_data();
    void validator();
};

namespace {

// "type,namecase,style,extcase" with optional "+xcopy".
ExportNaming::Rules rules_from(const QString& settings)
{
    // The text is cut at '+' before the commas, so a flag never sticks to the last number:
    // "2,0,0,0+xcopy" gives the numbers 2, 0, 0, 0 and the flag xcopy. A missing or unreadable
    // number becomes 0. Suffix and subfolder keep the defaults of Rules, which the worked examples
    // rely on for "_cropped" and "cropped".
    ExportNaming::Rules r;
    r.folder = "/Users/me/Desktop/cropped";
    const QStringList parts = settings.split('+');
    const QStringList numbers = parts.first().split(',');
    r.pathtype = numbers.value(0).toInt();
    r.namecase = numbers.value(1).toInt();
    r.extensionstyle = numbers.value(2).toInt();
    r.extensioncase = numbers.value(3).toInt();
    r.xcopy = parts.contains("xcopy");
    return r;
}

} // namespace

void TestExportNaming::worked_examples_data()
{
    // In the settings, the type is 0 for a suffix beside the source, 1 for a subfolder, 2 for the
    // given folder and 3 for the original itself. The cases are 0 as in the source, 1 lower and 2
    // upper; the extension styles are 0 as in the source, 1 short and 2 long.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("name");

    const QString out = "/Users/me/Desktop/cropped/";
    QTest::newRow("jpeg copy keeps the source's extension")
        << "/Users/me/Scans/IMG_0001.JPG" << "jpeg" << "2,0,0,0" << "" << out + "IMG_0001.JPG";
    // The format's name replaces JPG, but the capital J of the old extension still makes it PNG.
    QTest::newRow("png copy in the source's case")
        << "/Users/me/Scans/IMG_0001.JPG" << "png" << "2,0,0,0" << "" << out + "IMG_0001.PNG";
    QTest::newRow("suffix, short style")
        << "/Users/me/Scans/beach.jpeg" << "jpeg" << "0,0,1,0" << ""
        << "/Users/me/Scans/beach_cropped.jpg";
    QTest::newRow("subfolder, upper name, long style, lower extension")
        << "/Users/me/Scans/Box 3/Scan 12.tif" << "tiff" << "1,2,2,1" << ""
        << "/Users/me/Scans/Box 3/cropped/SCAN 12.tiff";
    QTest::newRow("subfolder, all as original")
        << "/Users/me/Scans/Box 3/Scan 12.tif" << "tiff" << "1,0,0,0" << ""
        << "/Users/me/Scans/Box 3/cropped/Scan 12.tif";
    QTest::newRow("converted to jpeg")
        << "/Users/me/Scans/photo.png" << "jpeg" << "2,0,0,0" << "" << out + "photo.jpeg";
    // The root is what gets cut from the source: without /Users/me/Scans the rest, 1998/a.jpg, is
    // rebuilt below the export folder.
    QTest::newRow("replicated tree, first")
        << "/Users/me/Scans/1998/a.jpg" << "jpeg" << "2,0,0,0+xcopy" << "/Users/me/Scans"
        << out + "1998/a.jpg";
    QTest::newRow("replicated tree, second")
        << "/Users/me/Scans/2001/May/b.jpg" << "jpeg" << "2,0,0,0+xcopy" << "/Users/me/Scans"
        << out + "2001/May/b.jpg";
    // The path comes back untouched: upper case and long style are both asked for, and the format
    // is empty, yet none of them matters for type 3.
    QTest::newRow("over the original")
        << "/Users/me/Scans/a.jpg" << "" << "3,2,2,2" << "" << "/Users/me/Scans/a.jpg";
    QTest::newRow("inside the export folder is skipped")
        << "/Users/me/Desktop/cropped/old/c.jpg" << "jpeg" << "2,0,0,0" << "" << "";
}

void TestExportNaming::worked_examples()
{
    QFETCH(QString, source);
    QFETCH(QString, format);
    QFETCH(QString, settings);
    QFETCH(QString, root);
    QFETCH(QString, name);
    QCOMPARE(ExportNaming::filename(rules_from(settings), source, format, root), name);
}

void TestExportNaming::skip_and_folder_rules_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");

    // The folders are compared as text from the start, so /x/cropped2 counts as lying in
    // /x/cropped.
    QTest::newRow("folder whose path begins with the export folder")
        << "/x/cropped2/a.jpg" << "/x/cropped" << "2,0,0,0" << "" << "";
    QTest::newRow("letter case differs: not skipped")
        << "/x/Cropped/a.jpg" << "/x/cropped" << "2,0,0,0" << "" << "/x/cropped/a.jpg";
    QTest::newRow("empty export folder skips all") << "/x/a.jpg" << "" << "2,0,0,0" << "" << "";
    QTest::newRow("replicate with all in one folder")
        << "/x/in/a.jpg" << "/x/out" << "2,0,0,0+xcopy" << "/x/in" << "/x/out/a.jpg";
    QTest::newRow("name case changes the suffix, not the folder")
        << "/x/Box/Photo.jpg" << "" << "0,2,0,0" << "_cropped" << "/x/Box/PHOTO_CROPPED.jpg";
    // The suffix keeps its leading blank while the name case still lowers it; a subfolder's outer
    // blanks are dropped, as the next row shows.
    QTest::newRow("suffix as typed") << "/x/a.jpg" << "" << "0,1,0,0" << " Ed" << "/x/a ed.jpg";
    QTest::newRow("subfolder trimmed") << "/x/a.jpg" << "" << "1,0,0,0" << "  sub " << "/x/sub/a.jpg";
    // Texts that name no folder of their own below the source's are skipped. With "." or "s/.."
    // the export would land in the source's own folder, under the source's own name.
    QTest::newRow("subfolder dot") << "/x/a.jpg" << "" << "1,0,0,0" << "." << "";
    QTest::newRow("subfolder dot dot") << "/x/a.jpg" << "" << "1,0,0,0" << ".." << "";
    QTest::newRow("subfolder blanks") << "/x/a.jpg" << "" << "1,0,0,0" << "   " << "";
    QTest::newRow("subfolder empty") << "/x/a.jpg" << "" << "1,0,0,0" << "" << "";
    QTest::newRow("subfolder dot slash") << "/x/a.jpg" << "" << "1,0,0,0" << "./" << "";
    QTest::newRow("subfolder there and back") << "/x/a.jpg" << "" << "1,0,0,0" << "s/.." << "";
    QTest::newRow("source without extension keeps the format")
        << "/x/photo" << "/y" << "2,0,0,0" << "" << "/y/photo.jpeg";
    QTest::newRow("dots in the base name") << "/x/IMG.2020.jpg" << "/y" << "2,0,0,0" << ""
                                           << "/y/IMG.2020.jpg";
    QTest::newRow("unreadable image: empty extension")
        << "/x/broken.jpg" << "/y" << "2,0,0,0+unreadable" << "" << "/y/broken.";
    QTest::newRow("stored type out of range reads as a given folder")
        << "/x/a.jpg" << "/y" << "7,0,0,0" << "" << "/y/a.jpg";
    QTest::newRow("stored indices out of range read as unchanged")
        << "/x/Ab.JPG" << "/y" << "2,9,-1,5" << "" << "/y/Ab.JPG";
}

void TestExportNaming::skip_and_folder_rules()
{
    QFETCH(QString, source);
    QFETCH(QString, folder);
    QFETCH(QString, settings);
    QFETCH(QString, text);
    QFETCH(QString, name);

    // The text column fills both suffix and subfolder; the type decides which of them is used, and
    // type 2 uses neither. The row for xcopy therefore gets its root from the fixed value below,
    // not from its text.
    ExportNaming::Rules r = rules_from(settings);
    r.folder = folder;
    r.suffix = text;
    r.subfolder = text;
    const QString format = settings.contains("unreadable") ? QString() : QString("jpeg");
    const QString root = settings.contains("xcopy") ? QString("/x/in") : QString();
    QCOMPARE(ExportNaming::filename(r, source, format, root), name);
}

void TestExportNaming::extension_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("source_extension");
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("letter_case");
    QTest::addColumn<QString>("extension");

    // Style 0 keeps the source's spelling only when it and the format are the two spellings of one
    // format, jpg and jpeg or tif and tiff, compared without regard to case.
    QTest::newRow("as original: jpg to jpeg") << "jpg" << "jpeg" << 0 << 0 << "jpeg";
    QTest::newRow("as original: jpeg to jpg") << "jpeg" << "jpg" << 0 << 0 << "jpg";
    QTest::newRow("as original: tif to tiff") << "tif" << "TIFF" << 0 << 0 << "TIFF";
    QTest::newRow("as original: tiff to tif") << "tiff" << "tif" << 0 << 0 << "tif";
    QTest::newRow("as original: other pair") << "png" << "jpg" << 0 << 0 << "png";
    QTest::newRow("short jpeg") << "jpeg" << "" << 1 << 0 << "jpg";
    QTest::newRow("short tiff") << "tiff" << "" << 1 << 0 << "tif";
    QTest::newRow("short other") << "png" << "" << 1 << 0 << "png";
    QTest::newRow("long jpg, upper first") << "JPG" << "" << 2 << 0 << "JPEG";
    QTest::newRow("long jpg") << "jpg" << "" << 2 << 0 << "jpeg";
    QTest::newRow("long tif") << "TIF" << "" << 2 << 0 << "TIFF";
    QTest::newRow("long jpeg stays") << "jpeg" << "" << 2 << 0 << "jpeg";
    // Only the first character of the source's extension decides: the J of Jpg gives PNG, while
    // the 1 of 1jpg leaves the format's case alone.
    QTest::newRow("case as original, upper") << "png" << "Jpg" << 0 << 0 << "PNG";
    QTest::newRow("case as original, not a letter") << "png" << "1jpg" << 0 << 0 << "png";
    QTest::newRow("case as original, no source extension") << "Png" << "" << 0 << 0 << "Png";
    QTest::newRow("lower case") << "JPEG" << "JPG" << 0 << 1 << "jpg";
    QTest::newRow("upper case") << "png" << "png" << 0 << 2 << "PNG";
    QTest::newRow("no format") << "" << "jpg" << 2 << 2 << "";
}

void TestExportNaming::extension()
{
    QFETCH(QString, format);
    QFETCH(QString, source_extension);
    QFETCH(int, style);
    QFETCH(int, letter_case);
    QFETCH(QString, extension);
    QCOMPARE(ExportNaming::extension(format, source_extension, style, letter_case), extension);
}

void TestExportNaming::shared_root_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("root");

    QTest::newRow("two years") << QStringList{"/Users/me/Scans/1998/a.jpg",
                                              "/Users/me/Scans/2001/May/b.jpg"}
                               << "/Users/me/Scans";
    // As text the two share /a/b, which is no folder of either path; the root has to fall back to
    // the last full separator, /a.
    QTest::newRow("cut back to a whole folder")
        << QStringList{"/a/bc/x.jpg", "/a/bd/y.jpg"} << "/a";
    QTest::newRow("one folder") << QStringList{"/Users/me/Scans/a.jpg", "/Users/me/Scans/b.jpg"}
                                << "/Users/me/Scans";
    QTest::newRow("different volumes") << QStringList{"/Users/a.jpg", "/Volumes/b.jpg"} << "";
    QTest::newRow("one folder inside the other")
        << QStringList{"/s/deep/er/a.jpg", "/s/deep/b.jpg", "/s/deep/er/c.jpg"} << "/s/deep";
    QTest::newRow("no rows") << QStringList() << "";
}

void TestExportNaming::shared_root()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, root);
    QCOMPARE(ExportNaming::shared_root(sources), root);
}

void TestExportNaming::numbered_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("k");
    QTest::addColumn<QString>("result");

    QTest::newRow("second") << "/out/p.jpg" << 1 << "/out/p - 1.jpg";
    QTest::newRow("fourth") << "/out/p.jpg" << 3 << "/out/p - 3.jpg";
    QTest::newRow("at the last dot") << "/out/IMG.2020.jpg" << 1 << "/out/IMG.2020 - 1.jpg";
    // The name of an unreadable image ends in a dot. The number goes before that dot, and the dot
    // in out.d is not mistaken for it.
    QTest::newRow("dot in the folder only") << "/out.d/p." << 2 << "/out.d/p - 2.";
}

void TestExportNaming::numbered()
{
    QFETCH(QString, name);
    QFETCH(int, k);
    QFETCH(QString, result);
    QCOMPARE(ExportNaming::numbered(name, k), result);
}

void TestExportNaming::validator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("acceptable");

    // The subfolder names a folder of its own; the suffix is only added to
    // a file name, so "." and blanks are text like any other there.
    for (const bool folder : {true, false}) {
        const QString field = folder ? "subfolder, " : "suffix, ";
        // The return type must be spelled out: QTestData cannot be copied, and the cells have to
        // go to the row that Qt Test keeps.
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(field + name));
        };
        row("name") << "cropped" << folder << true;
        row("blanks inside") << "my exports" << folder << true;
        row("leading dot") << ".hidden" << folder << true;
        row("empty") << "" << folder << false;
        for (const char* c : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|"})
            row(c) << QString("a%1b").arg(c) << folder << false;
        // From here on the answer is the opposite of folder: refused as a subfolder, accepted as a
        // suffix.
        row("dot") << "." << folder << !folder;
        row("dot dot") << ".." << folder << !folder;
        row("blanks") << "   " << folder << !folder;
        row("dot with blanks") << " . " << folder << !folder;
    }
}

void TestExportNaming::validator()
{
    QFETCH(QString, text);
    QFETCH(bool, folder);
    QFETCH(bool, acceptable);
    Validator validator(nullptr, folder ? Validator::Field::FolderName : Validator::Field::NamePart);
    // validate() takes the position by reference, so it needs a variable; its value is not
    // checked. Refused text, the empty one included, must be Invalid and not merely Intermediate.
    int pos = 0;
    QCOMPARE(validator.validate(text, pos),
             acceptable ? QValidator::Acceptable : QValidator::Invalid);
}

QTEST_MAIN(TestExportNaming)
#include "tst_exportnaming.moc"
