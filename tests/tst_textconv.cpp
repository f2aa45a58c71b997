/*
 * Checks the conversions between text and numbers, rectangles, time stamps and key names, with the
 * inputs at the edge of each rule. A slot ending in _data fills a table, and Qt Test then runs the
 * slot of the same name once for each row. The rows hold both input and expected result, so a new
 * case is mostly a new row. No state is shared between the tests.
 */
#include <climits>

#include <QtTest>

#include "foundation/options.h"
#include "foundation/utility.h"

class TestTextConv : public QObject {
    Q_OBJECT

private slots:
    void parse_dimension_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("reference");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<QString>("unit");
        QTest::newRow("empty") << "" << 640 << 0 << "untouched";
        QTest::newRow("px") << "10 px" << 640 << 10 << "px";
        QTest::newRow("percent") << "100 %" << 640 << 640 << "%";
        // With px+ the number is an offset from the reference: 640 - 5 = 635.
        QTest::newRow("px+ negative") << "-5 px+" << 640 << 635 << "px+";
        // Only whole numbers count, so the result is 0, yet the unit is still reported.
        QTest::newRow("fraction") << "12.5 px" << 640 << 0 << "px";
        QTest::newRow("half rounds up") << "50 %" << 101 << 51 << "%";
        // Halves go up, not away from zero: -50 % of 101 is -50.5 and gives -50, while +50.5 gives
        // 51.
        QTest::newRow("negative half rounds up") << "-50 %" << 101 << -50 << "%";
        QTest::newRow("half of three") << "50 %" << 3 << 2 << "%";
        QTest::newRow("minus half of three") << "-50 %" << 3 << -1 << "%";
        // 99999 * 30000 = 2999970000 does not fit an int, though the result after dividing by 100
        // does. The product needs a wider type.
        QTest::newRow("big product") << "99999 %" << 30000 << 29999700 << "%";
        QTest::newRow("clamped") << "99999 %" << INT_MAX << INT_MAX << "%";
        // A negative reference means there is none, and the bare number comes back whatever the
        // unit.
        QTest::newRow("no reference %") << "25 %" << -1 << 25 << "%";
        QTest::newRow("no reference px") << "25 px" << -1 << 25 << "px";
        QTest::newRow("no reference px+") << "25 px+" << -1 << 25 << "px+";
        QTest::newRow("bare") << "7" << 640 << 7 << "untouched";
        QTest::newRow("unknown unit") << "7 mm" << 640 << 0 << "untouched";
        QTest::newRow("upper case") << "7 PX" << 640 << 0 << "untouched";
        QTest::newRow("no blank") << "20%" << 200 << 40 << "%";
    }

    void parse_dimension()
    {
        QFETCH(QString, text);
        QFETCH(int, reference);
        // A preset word shows whether the call wrote the unit at all; a bare number or an unknown
        // unit must leave it alone.
        QString unit = "untouched";
        QTEST(U::Options::parse_dimension(text, reference, &unit), "pixels");
        QTEST(unit, "unit");
        // The unit pointer is optional, and leaving it out must not change the number.
        QCOMPARE(U::Options::parse_dimension(text, reference, nullptr),
                 U::Options::parse_dimension(text, reference, &unit));
    }

    void string_to_rect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("plain") << "10;20;300;400" << QRect(10, 20, 300, 400);
        QTest::newRow("fraction and blanks") << " 10.9 ;20;300;400" << QRect(10, 20, 300, 400);
        QTest::newRow("negative fraction cut toward zero") << "-3.7;0;5;5" << QRect(-3, 0, 5, 5);
        QTest::newRow("three parts") << "10;20;300" << QRect();
        QTest::newRow("empty") << "" << QRect();
        // Parts that are no number count as 0. QRect(0, 0, 0, 0) equals QRect(), so this row
        // compares equal to a null rectangle.
        QTest::newRow("letters") << "a;b;c;d" << QRect(0, 0, 0, 0);
        QTest::newRow("five parts") << "1;2;3;4;5" << QRect(1, 2, 3, 4);
        QTest::newRow("not finite") << "nan;inf;3;4" << QRect(0, 0, 3, 4);
        QTest::newRow("exponent") << "1e2;0;5;5" << QRect(100, 0, 5, 5);
    }

    void string_to_rect()
    {
        QFETCH(QString, text);
        QTEST(::string_to_rect(text), "rect");
    }

    void string_to_rect_never_overflows_int()
    {
        // QRect stores its right edge as left + width - 1, so the width has to be cut to 648 here
        // for the edge to stop at INT_MAX.
        const QRect r = ::string_to_rect("2147483000;2147483000;99999999999;99999999999");
        QCOMPARE(r.left(), 2147483000);
        QCOMPARE(r.right(), INT_MAX);
        QCOMPARE(r.bottom(), INT_MAX);
        const QRect n = ::string_to_rect("-2147483648;0;-99999999999;1");
        // The sum is taken in 64 bits, so the check itself cannot overflow.
        QVERIFY(qint64(n.left()) + n.width() - 1 >= INT_MIN);
        QVERIFY(n.left() > INT_MIN); // QRect::isNull computes left - 1
        QVERIFY(!n.isNull());
    }

    void rect_round_trip_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::newRow("ordinary") << QRect(10, 20, 300, 400);
        QTest::newRow("negative left") << QRect(-5, 0, 10, 10);
        // Not a null rectangle, since its height is 5, so it has to survive the trip as text.
        QTest::newRow("zero width") << QRect(0, 0, 0, 5);
        QTest::newRow("large") << QRect(100000, 5, 2000000, 7);
    }

    void rect_round_trip()
    {
        QFETCH(QRect, rect);
        QCOMPARE(::string_to_rect(rect_to_string(rect)), rect);
    }

    void rect_to_string_forms()
    {
        QCOMPARE(rect_to_string(QRect(-5, 0, 10, 10)), QString("-5;0;10;10"));
        QCOMPARE(rect_to_string(QRect()), QString());
        QCOMPARE(rect_to_string(QRect(0, 0, 0, 5)), QString("0;0;0;5"));
    }

    void time_stamp_orders_as_text()
    {
        const QDateTime a(QDate(1970, 1, 1), QTime(0, 0, 0));
        QCOMPARE(::time_stamp(a), QString("19700101000000"));
        const QDateTime b(QDate(2026, 12, 18), QTime(9, 5, 3));
        // Each field is padded with zeros to a fixed width, 9:05:03 giving 090503, and that makes
        // text order equal time order.
        QCOMPARE(::time_stamp(b), QString("20261218090503"));
        QVERIFY(::time_stamp(a) < ::time_stamp(b));
    }

    void mac_key_names_rewrites_in_place()
    {
        // The replacement needs no plus sign or word boundary but does respect case. The argument
        // itself is changed, and the same text is returned.
        QString text = "CTRL+ALT+Z and CTRLALT";
        const QString copy = mac_key_names(text);
        QCOMPARE(text, QString("CMD+OPT+Z and CMDOPT"));
        QCOMPARE(copy, text);
        QString lower = "ctrl+alt";
        mac_key_names(lower);
        QCOMPARE(lower, QString("ctrl+alt"));
    }
};

QTEST_GUILESS_MAIN(TestTextConv)
#include "tst_textconv.moc"
