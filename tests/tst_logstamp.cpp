#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// The log's time stamp is written without Qt's locale: its first use in a
// process would allocate inside Qt, and a program out of memory would end
// at its first line of log instead of writing it. A fresh process (the
// stamp child) tells, whatever else runs beside it.
class TestLogStamp : public QObject {
    Q_OBJECT

private slots:
    void first_stamp_of_a_process_allocates_nothing()
    {
        QProcess child;
        child.start(STAMP_CHILD, QStringList());
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QString printed = QString::fromLatin1(child.readAllStandardOutput()).trimmed();
        const QRegularExpression form("^0 \\d\\d:\\d\\d:\\d\\d\\.\\d$");
        QVERIFY2(form.match(printed).hasMatch(), qPrintable(printed));
    }
};

QTEST_GUILESS_MAIN(TestLogStamp)
#include "tst_logstamp.moc"
