/*
 * Pins down how CommandText turns free text into a clean command script. Text goes in as lines and
 * comes out with blanks trimmed, empty lines dropped, unknown commands marked with "error" and one
 * name line at the top. The verb list decides what counts as known, so the tests check its order
 * and then feed each verb back through validate.
 */
#include <QtTest>

#include "engine/commandtext.h"

class TestCommandText : public QObject {
    Q_OBJECT

private slots:
    void verb_list_holds_the_25_verbs_in_order()
    {
        const QStringList& verbs = CommandText::verbs();
        QCOMPARE(verbs.size(), 25);
        QCOMPARE(verbs.first(), QString("remove_crop"));
        QCOMPARE(verbs.at(8), QString("apply_crop"));
        QCOMPARE(verbs.at(23), QString("export"));
        QCOMPARE(verbs.last(), QString("split_photos"));
        // The raw list ends in a comma, so a plain split would yield an empty 26th entry; the size
        // check above rules that out.
        QVERIFY(QString(CommandText::verb_list).endsWith("export,split_photos,"));
    }

    void validate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank lines only") << "\n  \n\r\n\t" << "";
        QTest::newRow("name line alone") << "name Album" << "name Album";
        // "name A" is dropped, and "name B" moves up from third place.
        QTest::newRow("last name wins and goes first")
            << "name A\nrotate 90.0\nname B\n\n  detect_crop dark  \r"
            << "name B\nrotate 90.0\ndetect_crop dark";
        QTest::newRow("carriage returns anywhere")
            << "rot\rate 90\r\r\nflip hori\rzontal" << "rotate 90\nflip horizontal";
        // "crop" occurs inside "remove_crop" and "apply_crop", so a verb must match as a whole
        // word.
        QTest::newRow("piece of verbs is no verb") << "crop 1 2" << "error crop 1 2";
        QTest::newRow("verbs are case-sensitive") << "ROTATE 90" << "error ROTATE 90";
        // Trimming leaves just "name", with no text to make it a name line.
        QTest::newRow("bare name word is an error") << "name " << "error name";
        QTest::newRow("Name in capitals is no name line") << "Name X" << "error Name X";
        QTest::newRow("verb glued to tab is unknown") << "rotate\t90" << "error rotate\t90";
        QTest::newRow("error line stays as it is") << "error crop 1" << "error crop 1";
        QTest::newRow("inner blanks kept") << "rotate  90" << "rotate  90";
        QTest::newRow("bare verbs") << "paste_crop\nrecolor\nexport" << "paste_crop\nrecolor\nexport";
        QTest::newRow("set_crop with percentages")
            << "set_crop 0;0;100%;100%" << "set_crop 0;0;100%;100%";
        QTest::newRow("log with text") << "  log hello %N  " << "log hello %N";
        QTest::newRow("unknown among known")
            << "detect_crop light\nsharpen 3\nexport" << "detect_crop light\nerror sharpen 3\nexport";
        QTest::newRow("name line after commands") << "export\nname   Spaced  " << "name   Spaced\nexport";
    }

    void validate()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(CommandText::validate(text), expected);
    }

    void validate_is_idempotent()
    {
        // The first pass gives "name Y", "error foo", "rotate 9", "error bar"; a second must not
        // add another "error".
        const QString once = CommandText::validate("name X\nfoo\n rotate 9 \nname Y\nerror bar");
        QCOMPARE(CommandText::validate(once), once);
    }

    void every_verb_passes()
    {
        for (const QString& verb : CommandText::verbs())
            QCOMPARE(CommandText::validate(verb + " x"), verb + " x");
    }
};

QTEST_GUILESS_MAIN(TestCommandText)
#include "tst_commandtext.moc"
