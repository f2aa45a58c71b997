/*
 * Checks how lists of wildcard patterns, one per line, pick files by name, and how the dialog
 * edits those lists. The include and exclude texts are static members of FilterDialog, so they
 * outlive each dialog; the tests set them before they filter or build a dialog and read them again
 * after it closes. A dialog test changes the fields first, then arranges the button press, and
 * calls exec() last, because exec() does not return until the dialog is closed.
 */
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "dialogs/filterdialog.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/reviewsetup.h"

namespace {

// Drops the folder part, so a result can be compared with a plain list of strings; two files of
// one name in different folders look the same here.
QStringList names(const QList<QFileInfo>& list)
{
    QStringList out;
    for (const QFileInfo& file : list)
        out.append(file.fileName());
    return out;
}

} // namespace

// The name patterns that decide which files of a batch pass.
class TestFilterDialog : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row.
    void init()
    {
        reset_review();
    }

    void the_patterns_start_as_the_image_types()
    {
        // The whole text is compared, so the order of the six patterns counts and there is no
        // newline after the last one.
        QCOMPARE(FilterDialog::default_includes(),
                 QString("*.jpg\n*.jpeg\n*.png\n*.bmp\n*.tif\n*.tiff"));
        QVERIFY(FilterDialog::excludes.isEmpty());
    }

    // Each row gives both pattern texts, one path and the verdict. A file passes when at least one
    // include pattern matches its whole name and no exclude pattern does.
    void a_name_passes_by_the_whole_file_name_data()
    {
        QTest::addColumn<QString>("includes");
        QTest::addColumn<QString>("excludes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("passes");
        // Qt Test runs a data function before init() is called for its rows, so the static member
        // could still hold an earlier test's text; the default is asked for directly.
        const QString image_types = FilterDialog::default_includes();
        QTest::newRow("upper-case extension") << image_types << "" << "/scans/Photo.JPG" << true;
        QTest::newRow("mixed-case tiff") << image_types << "" << "scan.TIFF" << true;
        QTest::newRow("text file") << image_types << "" << "/scans/notes.txt" << false;
        // The name contains ".jpg", but a match has to reach the end of the name.
        QTest::newRow("image type not at the end") << image_types << "" << "x.jpg.bak" << false;
        QTest::newRow("no extension") << image_types << "" << "/scans/jpg" << false;
        QTest::newRow("pattern in upper case") << "*.PNG" << "" << "a.png" << true;
        QTest::newRow("tif does not cover tiff") << "*.tif" << "" << "x.tiff" << false;
        // Only "x.jpg" is compared, so a pattern with a slash in it finds nothing to match.
        QTest::newRow("folder part never matches") << "photos/*.jpg" << "" << "/home/photos/x.jpg" << false;
        QTest::newRow("star matches the empty run") << "*.jpg" << "" << ".jpg" << true;
        QTest::newRow("question mark is one character") << "?.png" << "" << "a.png" << true;
        QTest::newRow("question mark is not two") << "?.png" << "" << "ab.png" << false;
        QTest::newRow("question mark is not none") << "?.png" << "" << ".png" << false;
        // Ignoring case holds inside a set too: "B" falls in the range a to c.
        QTest::newRow("set") << "[a-c]*.png" << "" << "B1.png" << true;
        QTest::newRow("outside the set") << "[a-c]*.png" << "" << "d1.png" << false;
        QTest::newRow("negated set") << "[^a-c]*" << "" << "d1.png" << true;
        QTest::newRow("negated set excludes") << "[^a-c]*" << "" << "a1.png" << false;
        QTest::newRow("backslash stands for itself") << "a\\b.jpg" << "" << "a\\b.jpg" << true;
        // The pattern is a, backslash, star. If the backslash escaped the star, only the literal
        // name "a*" would match and this row would fail.
        QTest::newRow("backslash does not escape a star") << "a\\*" << "" << "a\\zz" << true;
        QTest::newRow("backslash inside a set") << "a[\\x]" << "" << "a\\" << true;
        // A closing bracket right after the opening one is a member of the set, which here holds
        // "]" and "a".
        QTest::newRow("closing bracket first in a set") << "[]a]" << "" << "]" << true;
        QTest::newRow("unclosed bracket is literal") << "a[b" << "" << "a[b" << true;
        QTest::newRow("dot is literal") << "a.b" << "" << "axb" << false;
        QTest::newRow("plus is literal") << "a+.png" << "" << "a+.png" << true;
        QTest::newRow("blank inside a pattern is literal") << "my scan.jpg" << "" << "my scan.jpg" << true;
        QTest::newRow("blank inside a pattern must be there") << "my scan.jpg" << "" << "myscan.jpg" << false;
        QTest::newRow("second of several patterns") << "*.png\n*.gif" << "" << "a.GIF" << true;
        QTest::newRow("empty include passes nothing") << "" << "" << "a.jpg" << false;
        QTest::newRow("all files") << "*" << "" << "README" << true;
        QTest::newRow("excluded by suffix") << "*" << "*_cropped.*" << "a_cropped.jpg" << false;
        QTest::newRow("excluded case-insensitively") << "*" << "*_cropped.*" << "A_CROPPED.JPG" << false;
        // The exclude pattern asks for a dot after "_cropped", and this name ends before one.
        QTest::newRow("no dot after the suffix") << "*" << "*_cropped.*" << "a_cropped" << true;
        QTest::newRow("not excluded") << "*" << "*_cropped.*" << "b.jpg" << true;
        QTest::newRow("second exclude pattern") << "*" << "*.tmp\n~*" << "~a.jpg" << false;
    }

    void a_name_passes_by_the_whole_file_name()
    {
        QFETCH(QString, includes);
        QFETCH(QString, excludes);
        QFETCH(QString, path);
        QFETCH(bool, passes);
        FilterDialog::includes = includes;
        FilterDialog::excludes = excludes;
        // One file goes in, so the size of the result is the verdict itself.
        QCOMPARE(FilterDialog::filter(infos({path})).size(), passes ? 1 : 0);
    }

    void the_result_keeps_order_and_duplicates_and_lists_a_file_once()
    {
        // "a.jpg" matches all three patterns. A filter that went pattern by pattern would list it
        // three times and change the order; the result has to follow the given list.
        FilterDialog::includes = "*.jpg\na*\n*";
        FilterDialog::excludes = "*.txt";
        // "c.jpg" is given twice and stays twice, while "a.txt" matches two includes but is
        // dropped by the exclude.
        const QList<QFileInfo> given = infos({"/b/c.jpg", "/b/a.jpg", "/b/a.txt", "/b/c.jpg", "/b/z"});
        const QList<QFileInfo> before = given;
        QCOMPARE(names(FilterDialog::filter(given)), QStringList({"c.jpg", "a.jpg", "c.jpg", "z"}));
        QCOMPARE(given, before);
    }

    void get_patterns_takes_every_non_empty_line_as_it_stands()
    {
        // The text splits into "*.jpg", an empty line, two blanks, "*.png" and an empty end. Only
        // the empty pieces are left out, so three patterns remain, and the blank line is one of
        // them; removing it is the work of trim().
        const QList<QRegExp> patterns = get_patterns("*.jpg\n\n  \n*.png\n");
        QCOMPARE(patterns.size(), 3);
        QVERIFY(patterns.at(1).exactMatch("  "));
        QVERIFY(!patterns.at(1).exactMatch("x"));
        QCOMPARE(patterns.at(2).caseSensitivity(), Qt::CaseInsensitive);
    }

    void trim_cleans_a_pattern_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only blank lines") << "\n  \n\t\n" << "";
        QTest::newRow("surrounding blanks") << "  *.jpg \n\t*.png" << "*.jpg\n*.png";
        // A carriage return goes wherever it stands, not only at a line's end: "*.p\rng" becomes
        // "*.png".
        QTest::newRow("carriage returns") << "*.jpg\r\n*.p\rng\r\n" << "*.jpg\n*.png";
        QTest::newRow("blank lines between") << "\n*.jpg\n\n\n*.png\n\n" << "*.jpg\n*.png";
        QTest::newRow("inner blanks stay") << " my scan.jpg " << "my scan.jpg";
    }

    void trim_cleans_a_pattern_text()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(trim(text), cleaned);
    }

    void the_dialog_shows_the_current_patterns()
    {
        FilterDialog::includes = "*.png";
        FilterDialog::excludes = "x*";
        FilterDialog dialog;
        QCOMPARE(dialog.findChild<QPlainTextEdit*>("txt_include")->toPlainText(), QString("*.png"));
        QCOMPARE(dialog.findChild<QPlainTextEdit*>("txt_exclude")->toPlainText(), QString("x*"));
        QCOMPARE(dialog.windowTitle(), QString("File Filters"));
        // Qt 5 gives a dialog the context help button by default, so it is absent only if the
        // dialog clears the flag.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowMaximizeButtonHint));
    }

    void ok_stores_the_cleaned_fields()
    {
        FilterDialog dialog;
        dialog.findChild<QPlainTextEdit*>("txt_include")->setPlainText("  *.gif \r\n\n*.jpg\n");
        dialog.findChild<QPlainTextEdit*>("txt_exclude")->setPlainText("\n~*\n");
        // The press has to be arranged before exec(), which blocks until a button closes the
        // dialog.
        ModalAnswer::press_next(QMessageBox::Ok);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(FilterDialog::includes, QString("*.gif\n*.jpg"));
        QCOMPARE(FilterDialog::excludes, QString("~*"));
    }

    void set_to_all_files_then_ok_lets_every_name_pass()
    {
        // With this exclude left in place "a.txt" would be dropped and the last check would count
        // one file, so the test also shows that the button empties the exclude field.
        FilterDialog::excludes = "*.txt";
        FilterDialog dialog;
        dialog.findChild<QPushButton*>("btn_all")->click();
        ModalAnswer::press_next(QMessageBox::Ok);
        dialog.exec();
        QCOMPARE(FilterDialog::includes, QString("*"));
        QVERIFY(FilterDialog::excludes.isEmpty());
        QCOMPARE(FilterDialog::filter(infos({"a.txt", "b"})).size(), 2);
    }

    // An empty include text is stored as it is and not replaced by the image types, so no name can
    // match.
    void an_emptied_include_field_lets_nothing_pass()
    {
        FilterDialog dialog;
        dialog.findChild<QPlainTextEdit*>("txt_include")->clear();
        ModalAnswer::press_next(QMessageBox::Ok);
        dialog.exec();
        QVERIFY(FilterDialog::filter(infos({"a.jpg", "b.png"})).isEmpty());
    }

    void reset_then_ok_restores_the_image_types()
    {
        FilterDialog::includes = "*";
        FilterDialog::excludes = "a*";
        FilterDialog dialog;
        dialog.findChild<QPushButton*>("btn_defaults")->click();
        ModalAnswer::press_next(QMessageBox::Ok);
        dialog.exec();
        QCOMPARE(FilterDialog::includes, FilterDialog::default_includes());
        QVERIFY(FilterDialog::excludes.isEmpty());
    }

    // The rows name the button clicked before the dialog is cancelled.
    void cancel_keeps_the_patterns_whatever_was_changed_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("reset") << "btn_defaults";
        QTest::newRow("all files") << "btn_all";
    }

    void cancel_keeps_the_patterns_whatever_was_changed()
    {
        QFETCH(QString, button);
        FilterDialog::includes = "*.png";
        FilterDialog::excludes = "x*";
        FilterDialog dialog;
        dialog.findChild<QPushButton*>(button)->click();
        // Typed after the click, so both ways of changing a field are tried before Cancel. Neither
        // may write to the static texts, which change on OK alone.
        dialog.findChild<QPlainTextEdit*>("txt_exclude")->setPlainText("typed");
        ModalAnswer::press_next(QMessageBox::Cancel);
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(FilterDialog::includes, QString("*.png"));
        QCOMPARE(FilterDialog::excludes, QString("x*"));
    }
};

// The dialog is a widget, so the tests need the full QApplication that this macro creates.
QTEST_MAIN(TestFilterDialog)
#include "tst_filterdialog.moc"
