// The channel on which a second start hands its paths to the program running
// on the same data folder. What comes over it is outside input: only
// absolute paths become file-open events, a request is read no further than
// it says it goes, and anything else is dropped whole.
#include <QCoreApplication>
#include <QFileOpenEvent>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include "platform/openrequests.h"

namespace {

// The paths of the file-open events the application receives.
class OpenedPaths : public QObject {
public:
    QStringList paths;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::FileOpen) {
            paths.append(static_cast<QFileOpenEvent*>(event)->file());
            return true;
        }
        return false;
    }
};

// The bytes of a literal, NULs included.
template <int size>
QByteArray literal(const char (&text)[size])
{
    return QByteArray(text, size - 1);
}

QByteArray request(const QByteArray& paths, quint32 length)
{
    QByteArray size(4, '\0');
    qToBigEndian<quint32>(length, size.data());
    return "quorvane open 1\n" + size + paths;
}

QByteArray request(const QByteArray& paths)
{
    return request(paths, quint32(paths.size()));
}

} // namespace

class TestOpenRequests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void paths_sent_from_a_second_start_arrive();
    void nobody_listening_is_reported();
    void channel_left_by_an_ended_program_is_replaced();
    void channel_follows_the_folder_not_its_spelling();

private:
    QTemporaryDir dir;
    OpenedPaths opened;
    std::unique_ptr<Platform::OpenRequests> requests_of_folder;
    QString folder;
};

void TestOpenRequests::initTestCase()
{
    QVERIFY(dir.isValid());
    QCoreApplication::instance()->installEventFilter(&opened);
}

void TestOpenRequests::init()
{
    static int number = 0;
    folder = dir.filePath(QString("data %1").arg(++number));
    QVERIFY(QDir().mkpath(folder));
    requests_of_folder = std::make_unique<Platform::OpenRequests>();
    QVERIFY(requests_of_folder->listen(folder));
    opened.paths.clear();
}

void TestOpenRequests::cleanup()
{
    requests_of_folder.reset();
}

void TestOpenRequests::requests_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("answered");
    QTest::newRow("two paths") << request(literal("/photos/a.jpg\0/photos/b b/\0"))
                               << QStringList{"/photos/a.jpg", "/photos/b b/"} << true;
    QTest::newRow("no paths") << request("") << QStringList() << true;
    QTest::newRow("line feed and non-ASCII in a name")
        << request(literal("/photos/\xC3\xA9t\xC3\xA9\n2.jpg\0"))
        << QStringList{QString::fromUtf8("/photos/\xC3\xA9t\xC3\xA9\n2.jpg")} << true;
    QTest::newRow("relative and empty paths are no paths")
        << request(literal("a.jpg\0\0../b.jpg\0-cwd\0/c.jpg\0")) << QStringList{"/c.jpg"}
        << true;
    QTest::newRow("invalid UTF-8 is no path")
        << request(literal("/photos/\xFF.jpg\0/d.jpg\0")) << QStringList{"/d.jpg"} << true;
    QTest::newRow("last path not ended") << request(literal("/a.jpg\0/b.jpg")) << QStringList()
                                         << true;
    QTest::newRow("another first line")
        << literal("quorvane open 2\n\0\0\0\7/a.jpg\0") << QStringList() << false;
    QTest::newRow("a command instead") << literal("rm -rf /\n") << QStringList() << false;
    QTest::newRow("longer than any command line")
        << request(literal("/a.jpg\0"), 0x7FFFFFFF) << QStringList() << false;
    QTest::newRow("more than the length says")
        << request(literal("/a.jpg\0/b.jpg\0"), 7) << QStringList{"/a.jpg"} << true;
    QTest::newRow("cut short") << request(literal("/a.jpg\0"), 20) << QStringList() << false;
}

void TestOpenRequests::requests()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QFETCH(bool, answered);
    QLocalSocket socket;
    socket.connectToServer(Platform::OpenRequests::channel(folder));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(bytes);
    QVERIFY(socket.waitForBytesWritten(5000));
    if (answered) {
        QTRY_COMPARE(socket.bytesAvailable(), qint64(1));
        QCOMPARE(socket.readAll(), QByteArray("1"));
        QTRY_COMPARE(opened.paths, expected);
    } else if (QTest::currentDataTag() == QByteArray("cut short")) {
        socket.disconnectFromServer();
    } else {
        // What is no request is closed unanswered.
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(socket.bytesAvailable(), qint64(0));
    }
    // A request that follows is still taken, and nothing of the one before.
    QLocalSocket next;
    next.connectToServer(Platform::OpenRequests::channel(folder));
    QVERIFY(next.waitForConnected(5000));
    next.write(request(literal("/next.jpg\0")));
    QTRY_COMPARE(next.bytesAvailable(), qint64(1));
    QTRY_COMPARE(opened.paths, expected + QStringList{"/next.jpg"});
}

void TestOpenRequests::paths_sent_from_a_second_start_arrive()
{
    const QStringList paths{"/photos/one.jpg", "/photos/a folder", "/photos/t\xC3\xBCr.png"};
    bool sent = false;
    std::unique_ptr<QThread> second_start(
        QThread::create([&] { sent = Platform::OpenRequests::send(folder, paths); }));
    second_start->start();
    QTRY_VERIFY(second_start->isFinished());
    QVERIFY(sent);
    QTRY_COMPARE(opened.paths, paths);
}

void TestOpenRequests::nobody_listening_is_reported()
{
    requests_of_folder.reset();
    QVERIFY(!Platform::OpenRequests::send(folder, {"/photos/one.jpg"}));
    QVERIFY(!Platform::OpenRequests::send(dir.filePath("never held"), {}));
}

void TestOpenRequests::channel_left_by_an_ended_program_is_replaced()
{
    requests_of_folder.reset();
    const QString channel = Platform::OpenRequests::channel(folder);
    // What a program killed while it listened leaves where its channel was.
    const QString left = channel.contains('/') ? channel : QDir::tempPath() + "/" + channel;
    {
        QFile leftover(left);
        QVERIFY(leftover.open(QIODevice::WriteOnly));
    }
    requests_of_folder = std::make_unique<Platform::OpenRequests>();
    QVERIFY(requests_of_folder->listen(folder));
    bool sent = false;
    std::unique_ptr<QThread> second_start(
        QThread::create([&] { sent = Platform::OpenRequests::send(folder, {"/x.jpg"}); }));
    second_start->start();
    QTRY_VERIFY(second_start->isFinished());
    QVERIFY(sent);
    requests_of_folder.reset();
    QVERIFY(!QFileInfo::exists(left));
}

void TestOpenRequests::channel_follows_the_folder_not_its_spelling()
{
    QVERIFY(QFile::link(folder, dir.filePath("linked")));
    const QString channel = Platform::OpenRequests::channel(folder);
    QCOMPARE(Platform::OpenRequests::channel(folder + "/"), channel);
    QCOMPARE(Platform::OpenRequests::channel(folder + "/./sub/.."), channel);
    QCOMPARE(Platform::OpenRequests::channel(dir.filePath("linked")), channel);
    QVERIFY(Platform::OpenRequests::channel(dir.filePath("another")) != channel);
}

QTEST_GUILESS_MAIN(TestOpenRequests)
#include "tst_openrequests.moc"
