/*
 * Checks a key-value store of settings: its defaults, its typed reads and its way through an INI
 * file. The tests build stores of their own, and only init() touches the global options. Values
 * enter through set() or load() and come out as integer, real, text, colour or raw variant. Order
 * matters where defaults and a file meet: initialize() goes first, and load() then lays the file's
 * values over the defaults.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

class TestOptions : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Test mode points the standard writable locations away from the user's own, so it is
        // switched on before anything else runs.
        QStandardPaths::setTestModeEnabled(true);
        reset_globals();
        // The store's own tests begin with no key at all.
        for (const QString& key : options.keys())
            options.set(key, QVariant());
    }

    void initialize_sets_exactly_the_defaults()
    {
        U::Options store;
        store.initialize();
        QCOMPARE(store.keys().size(), 125);
        QVERIFY(!store.val("group_action1").isValid());
        QCOMPARE(store["general_timeout"], 60);
        QCOMPARE(store.sval("caption_text"), QString("Image : %N.%E  Date : %Y.%M.%D"));
        QCOMPARE(store.dval("color_black"), 0.15);
        QVERIFY(store.sval("workspace_folder").endsWith("workspace"));
    }

    // initialize() overwrites the keys that have a default, so general_timeout goes from 5 back to
    // 60, and leaves the others as they were. Called after load(), it would undo the file's values
    // for those keys.
    void initialize_keeps_unknown_keys()
    {
        U::Options store;
        store.set("group_action3", "rotate 90");
        store.set("export_xcopy", 1);
        store.set("only_in_file", "x");
        store.set("general_timeout", 5);
        store.initialize();
        QCOMPARE(store.sval("group_action3"), QString("rotate 90"));
        QCOMPARE(store["export_xcopy"], 1);
        QCOMPARE(store.sval("only_in_file"), QString("x"));
        QCOMPARE(store["general_timeout"], 60);
    }

    // The reset also creates groups that were never set, such as group_action9, while group_index
    // keeps its 4 although its name begins alike.
    void reset_actiongroups_empties_only_the_groups()
    {
        U::Options store;
        store.initialize();
        store.set("group_action2", "rotate 90");
        store.set("group_index", 4);
        store.reset_actiongroups();
        QCOMPARE(store.sval("group_action2"), QString());
        QVERIFY(store.val("group_action9").isValid());
        QCOMPARE(store["group_index"], 4);
    }

    void typed_reads_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("integer");
        QTest::addColumn<int>("clamped");   // ival(key, 1, 6)
        QTest::addColumn<double>("real");
        QTest::addColumn<QString>("text");
        QTest::newRow("dimension text") << QVariant("100 %") << 0 << 1 << 0.0 << "100 %";
        QTest::newRow("too large") << QVariant("9") << 9 << 6 << 9.0 << "9";
        QTest::newRow("word") << QVariant("x") << 0 << 1 << 0.0 << "x";
        QTest::newRow("blanks") << QVariant(" 42 ") << 42 << 6 << 42.0 << " 42 ";
        QTest::newRow("integer") << QVariant(3) << 3 << 3 << 3.0 << "3";
        QTest::newRow("real") << QVariant(0.15) << 0 << 1 << 0.15 << "0.15";
        // Text with a fraction is no integer and reads as 0, not 2, whereas a stored real is cut
        // towards zero: -2.9 gives -2, which ival then lifts to 1.
        QTest::newRow("fraction text") << QVariant("2.5") << 0 << 1 << 2.5 << "2.5";
        QTest::newRow("negative real") << QVariant(-2.9) << -2 << 1 << -2.9 << "-2.9";
        // A real too large for int stops at INT_MAX instead of wrapping, so the clamped read still
        // gives the upper bound, 6.
        QTest::newRow("real beyond int") << QVariant(1e12) << INT_MAX << 6 << 1e12 << "1000000000000";
    }

    void typed_reads()
    {
        QFETCH(QVariant, stored);
        U::Options store;
        store.set("k", stored);
        QTEST(store["k"], "integer");
        QTEST(store.ival("k", 1, 6), "clamped");
        QTEST(store.dval("k"), "real");
        QTEST(store.sval("k"), "text");
    }

    void reads_never_insert_keys()
    {
        U::Options store;
        QCOMPARE(store["absent"], 0);
        QCOMPARE(store.sval("absent"), QString());
        QCOMPARE(store.dval("absent"), 0.0);
        QVERIFY(!store.cval("absent").isValid());
        QVERIFY(!store.val("absent").isValid());
        // An absent key counts as 0, and the range 1 to 6 lifts that to 1.
        QCOMPARE(store.ival("absent", 1, 6), 1);
        QVERIFY(store.keys().isEmpty());
    }

    void ival_edges()
    {
        U::Options store;
        store.set("k", "5");
        QCOMPARE(store.ival("k", 7, 3), 7); // inverted range yields the minimum
        QCOMPARE(store.ival("k", INT_MIN, INT_MAX), 5);
    }

    void colours_and_case()
    {
        U::Options store;
        store.set("c", "#FFffFF");
        store.set("C", "#000000");
        QCOMPARE(store.cval("c"), QColor(Qt::white));
        QCOMPARE(store.cval("C"), QColor(Qt::black));
        store.set("bad", "notacolour");
        QVERIFY(!store.cval("bad").isValid());
    }

    void dimension_of_key()
    {
        U::Options store;
        store.set("k", "100 %");
        QCOMPARE(store.dimension("k", 640), 640);
    }

    void ini_round_trip_keeps_texts_and_unknown_keys()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        {
            // QSettings writes its changes out at the latest when destroyed, so this block has to
            // end before the store loads the file.
            QSettings file(path, QSettings::IniFormat);
            file.setValue("general_timeout", "30");
            file.setValue("not_ours", "kept, as is");
        }
        U::Options store;
        store.initialize();
        store.load(path);
        QCOMPARE(store["general_timeout"], 30);
        QCOMPARE(store["general_jpegquality"], 100);
        // Comma, line feed, semicolon, quotes and equals sign all have a meaning in INI syntax;
        // the text must come back as one string.
        const QString tricky = "a, b\nsecond line; \"quoted\" = x";
        store.set("group_action1", tricky);
        // The explicit length keeps the bytes from the NUL onwards, which a plain literal would
        // lose.
        store.set("window_geometry", QByteArray("\x01\x02\x00\xff", 4));
        store.save("");

        U::Options again;
        again.load(path);
        QCOMPARE(again.sval("group_action1"), tricky);
        QCOMPARE(again.sval("not_ours"), QString("kept, as is"));
        QCOMPARE(again.val("window_geometry").toByteArray(), QByteArray("\x01\x02\x00\xff", 4));
        // This store never ran initialize(), so all 127 keys, defaults included, came through the
        // file.
        QCOMPARE(again.keys().size(), 127);
    }

    void garbage_settings_file_leaves_defaults()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.ini");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length has to match the literal, 32 bytes here; without it the leading NUL would
        // leave nothing to write.
        file.write(QByteArray("\x00\xff[[[=\n=\n\\\\\\general_timeout=abc\n", 32));
        file.close();
        U::Options store;
        store.initialize();
        store.load(path);
        QCOMPARE(store["general_jpegquality"], 100);
        store.load(dir.filePath("missing.ini"));
        QCOMPARE(store["general_jpegquality"], 100);
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
