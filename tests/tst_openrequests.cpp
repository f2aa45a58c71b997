// The channel on which a second start hands its paths to the program running
// on the same data folder. What comes over it is outside input: only
// absolute paths become file-open events, a request is read no further than
// it says it goes, and anything else is dropped whole. It lies where only
// the user can listen; a request written whole is delivered however long
// the holder takes to read it; and no client, however it behaves, keeps it
// from taking the next request.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <vector>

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

// A second start, on a thread of its own, as the program's own start runs
// it; the result is the send's.
class SecondStart {
public:
    SecondStart(const QString& folder, const QStringList& paths)
        : thread(QThread::create([=] { sent = Platform::OpenRequests::send(folder, paths); }))
    {
        thread->start();
    }
    ~SecondStart() { thread->wait(); }

    // Waits while the holder's thread runs no event: true when the start
    // has ended in that time.
    bool ends_while_the_holder_waits(unsigned long ms) { return thread->wait(ms); }
    bool finished() const { return thread->isFinished(); }
    bool sent = false;

private:
    std::unique_ptr<QThread> thread;
};

// A client socket of its own, below the toolkit, so that it costs exactly
// one descriptor.
int connect_to(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    qstrncpy(address.sun_path, encoded.constData(), sizeof address.sun_path);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Whether the answer has come on fd, and nothing else; left to be read.
bool answered(int fd)
{
    char answer[2] = {};
    return ::recv(fd, answer, sizeof answer, MSG_DONTWAIT | MSG_PEEK) == 1 && answer[0] == '1';
}

// The other end has closed the connection.
bool hung_up(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1)
        return false;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

// A folder open to other users or given to another, as long as this
// object lives; then the user's own again.
class FolderChanged {
public:
    FolderChanged(const QString& path, mode_t mode, bool another_owner)
        : folder(QFile::encodeName(path))
    {
        done = ::chmod(folder.constData(), mode) == 0
               && (!another_owner || ::chown(folder.constData(), 65534, 65534) == 0);
    }
    ~FolderChanged()
    {
        if (::chown(folder.constData(), ::geteuid(), ::getegid()) != 0
            || ::chmod(folder.constData(), 0700) != 0)
            qWarning("the folder %s stays changed", folder.constData());
    }
    bool done = false;

private:
    QByteArray folder;
};

// Every descriptor the process may have, in use: ended with this object,
// along with the lowered limit.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        ::getrlimit(RLIMIT_NOFILE, &before);
        int highest = 0;
        for (const QString& name : QDir("/proc/self/fd").entryList(QDir::System | QDir::Files))
            highest = std::max(highest, name.toInt());
        rlimit low = before;
        low.rlim_cur = std::min<rlim_t>(before.rlim_cur, rlim_t(highest) + 16);
        lowered = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int fd = 0; fd >= 0;) {
            fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                held.push_back(fd);
        }
        used_up = errno == EMFILE;
    }
    ~DescriptorsUsedUp()
    {
        free_all();
        ::setrlimit(RLIMIT_NOFILE, &before);
    }

    // One descriptor free for the caller's next one.
    void free_one()
    {
        ::close(held.back());
        held.pop_back();
    }
    void free_all()
    {
        for (const int fd : held)
            ::close(fd);
        held.clear();
    }
    bool lowered = false;
    bool used_up = false;

private:
    rlimit before{};
    std::vector<int> held;
};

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
    void request_written_whole_is_delivered_once_the_holder_runs_data();
    void request_written_whole_is_delivered_once_the_holder_runs();
    void unsafe_folder_gets_nothing_data();
    void unsafe_folder_gets_nothing();
    void temporary_folder_of_the_users_own_data();
    void temporary_folder_of_the_users_own();
    void held_connections_are_dropped_data();
    void held_connections_are_dropped();
    void listening_goes_on_past_the_descriptor_limit();
    void channel_left_by_an_ended_program_is_replaced();
    void channel_follows_the_folder_not_its_spelling();
    void whole_requests_are_never_dropped_data();
    void whole_requests_are_never_dropped();
    void request_past_the_longest_is_dropped_unread();
    void listener_of_another_user_gets_nothing();
    void socket_another_program_listens_on_is_kept();
    void closing_holder_takes_every_written_request();
    void hand_over_tells_how_it_ended_data();
    void hand_over_tells_how_it_ended();

private:
    // Points the socket's folder at folder: the runtime folder, or, with
    // none, the temporary folder.
    void use_runtime_folder(const QString& folder);
    void use_temporary_folder(const QString& folder);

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

void TestOpenRequests::use_runtime_folder(const QString& folder)
{
    QDir().mkpath(folder);
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
}

void TestOpenRequests::use_temporary_folder(const QString& folder)
{
    QDir().mkpath(folder);
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(folder));
}

void TestOpenRequests::init()
{
    static int number = 0;
    use_runtime_folder(dir.filePath("runtime"));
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
    QTest::newRow("a length that wraps past the header")
        << request(literal("/a.jpg\0"), 0xFFFFFFFF) << QStringList() << false;
    QTest::newRow("a length that wraps to nothing")
        << request(literal("/a.jpg\0"), 0xFFFFFFEC) << QStringList() << false;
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

void TestOpenRequests::request_written_whole_is_delivered_once_the_holder_runs_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("a few paths") << QStringList{"/photos/one.jpg", "/photos/two.jpg"} << true;
    // Far more than a socket holds: a holder that does not run never takes
    // it all, and the start is not to wait for it.
    QStringList many;
    for (int i = 0; i < 2000; ++i)
        many.append(QString("/photos/%1/").arg(i) + QString(2000, 'x'));
    QTest::newRow("more than the socket holds") << many << false;
}

void TestOpenRequests::request_written_whole_is_delivered_once_the_holder_runs()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, delivered);
    {
        SecondStart second(folder, paths);
        // This thread, the holder's, takes no event until the start ends.
        // The start gives up on a write after 2 s: ample room on a loaded
        // machine, and it never waits for the holder.
        QVERIFY(second.ends_while_the_holder_waits(20000));
        QCOMPARE(second.sent, delivered);
    }
    QVERIFY(opened.paths.isEmpty());
    if (delivered) {
        QTRY_COMPARE(opened.paths, paths);
        return;
    }
    // What was cut short is dropped, and the next request is still taken.
    SecondStart next(folder, {"/next.jpg"});
    QTRY_VERIFY(next.finished());
    QVERIFY(next.sent);
    QTRY_COMPARE(opened.paths, QStringList{"/next.jpg"});
}

void TestOpenRequests::unsafe_folder_gets_nothing_data()
{
    QTest::addColumn<bool>("runtime");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("another_owner");
    QTest::addColumn<QString>("said");
    QTest::newRow("runtime folder others may enter") << true << 0755 << false << "mode is 755";
    QTest::newRow("runtime folder others may pass") << true << 0711 << false << "mode is 711";
    QTest::newRow("runtime folder of another user") << true << 0700 << true << "another user";
    QTest::newRow("temporary folder others may enter") << false << 0777 << false << "mode is 777";
    QTest::newRow("temporary folder of another user") << false << 0700 << true << "another user";
}

void TestOpenRequests::unsafe_folder_gets_nothing()
{
    QFETCH(bool, runtime);
    QFETCH(int, mode);
    QFETCH(bool, another_owner);
    QFETCH(QString, said);
    if (another_owner && ::geteuid() != 0)
        QSKIP("only the superuser can give a folder to another user");
    const QString place = dir.filePath(QString("place %1").arg(QTest::currentDataTag()));
    requests_of_folder.reset();
    if (runtime)
        use_runtime_folder(place);
    else
        use_temporary_folder(place);
    // A listener, as another user's would be, in the folder once it is
    // open to others or belongs to another user.
    requests_of_folder = std::make_unique<Platform::OpenRequests>();
    QVERIFY(requests_of_folder->listen(folder));
    const QString socket_folder = QFileInfo(Platform::OpenRequests::channel(folder)).path();
    // Nothing outside the test's own folder is ever changed.
    QVERIFY2(socket_folder.startsWith(place), qPrintable(socket_folder));
    const FolderChanged changed(socket_folder, mode_t(mode), another_owner);
    QVERIFY(changed.done);

    QString why;
    QVERIFY(Platform::OpenRequests::channel(folder, &why).isEmpty());
    QVERIFY2(why.contains(said) && why.contains(socket_folder), qPrintable(why));
    {
        SecondStart second(folder, {"/photos/private.jpg"});
        QTRY_VERIFY(second.finished());
        QVERIFY(!second.sent);
    }
    Platform::OpenRequests another;
    QVERIFY(!another.listen(folder));
    QCOMPARE(another.failure(), why);
    QCoreApplication::processEvents();
    QVERIFY(opened.paths.isEmpty());
}

void TestOpenRequests::temporary_folder_of_the_users_own_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("listens");
    QTest::newRow("short") << 40 << true;
    QTest::newRow("deep") << 64 << true;
    QTest::newRow("too deep for a socket address") << 80 << false;
}

void TestOpenRequests::temporary_folder_of_the_users_own()
{
    QFETCH(int, length);
    QFETCH(bool, listens);
    // Below the temporary folder of the system, whatever the test's own is.
    QTemporaryDir base("/tmp/or-XXXXXX");
    QVERIFY(base.isValid());
    const QString start = base.filePath(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(start.size() < length);
    const QString temporary = start + "/" + QString(length - start.size() - 1, 't');
    requests_of_folder.reset();
    use_temporary_folder(temporary);
    requests_of_folder = std::make_unique<Platform::OpenRequests>();
    QCOMPARE(requests_of_folder->listen(folder), listens);
    if (!listens) {
        QVERIFY2(requests_of_folder->failure().contains("longer than a socket address holds"),
                 qPrintable(requests_of_folder->failure()));
        QVERIFY(!Platform::OpenRequests::send(folder, {"/a.jpg"}));
        return;
    }
    const QString channel = Platform::OpenRequests::channel(folder);
    QVERIFY2(channel.startsWith(temporary + "/"), qPrintable(channel));
    struct stat status;
    QCOMPARE(::lstat(QFile::encodeName(QFileInfo(channel).path()).constData(), &status), 0);
    QVERIFY(S_ISDIR(status.st_mode));
    QCOMPARE(status.st_uid, ::geteuid());
    QCOMPARE(int(status.st_mode & 0777), 0700);
    SecondStart second(folder, {"/photos/one.jpg"});
    QTRY_VERIFY(second.finished());
    QVERIFY(second.sent);
    QTRY_COMPARE(opened.paths, QStringList{"/photos/one.jpg"});
}

void TestOpenRequests::held_connections_are_dropped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("part of the first line") << QByteArray("quorvane op");
    QTest::newRow("a header and no paths") << request("", 7).left(20);
}

void TestOpenRequests::held_connections_are_dropped()
{
    QFETCH(QByteArray, sent);
    std::vector<std::unique_ptr<QLocalSocket>> held;
    for (int i = 0; i < 40; ++i) {
        held.push_back(std::make_unique<QLocalSocket>());
        held.back()->connectToServer(Platform::OpenRequests::channel(folder));
        QVERIFY(held.back()->waitForConnected(5000));
        held.back()->write(sent);
        QVERIFY(sent.isEmpty() || held.back()->waitForBytesWritten(5000));
    }
    {
        SecondStart second(folder, {"/photos/one.jpg"});
        QTRY_VERIFY(second.finished());
        QVERIFY(second.sent);
    }
    QTRY_COMPARE(opened.paths, QStringList{"/photos/one.jpg"});
    for (const auto& socket : held)
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QLocalSocket::UnconnectedState, 30000);
}

void TestOpenRequests::listening_goes_on_past_the_descriptor_limit()
{
    const QString channel = Platform::OpenRequests::channel(folder);
    {
        DescriptorsUsedUp used_up;
        QVERIFY(used_up.lowered);
        QVERIFY(used_up.used_up);
        // Clients the listener has no descriptor left to take.
        std::vector<int> clients;
        for (int i = 0; i < 4; ++i) {
            used_up.free_one();
            clients.push_back(connect_to(channel));
            QVERIFY(clients.back() >= 0);
        }
        for (const int client : clients)
            QTRY_VERIFY(hung_up(client));
        for (const int client : clients)
            ::close(client);
    }
    SecondStart second(folder, {"/photos/after.jpg"});
    QTRY_VERIFY(second.finished());
    QVERIFY(second.sent);
    QTRY_COMPARE(opened.paths, QStringList{"/photos/after.jpg"});
}

void TestOpenRequests::whole_requests_are_never_dropped_data()
{
    // Connections made and written to before the holder runs again, in
    // order: true for one that sends a whole request, false for one that
    // sends nothing.
    QTest::addColumn<QVector<bool>>("senders");
    QTest::newRow("twenty whole requests") << QVector<bool>(20, true);
    QVector<bool> among_held(16, false);
    among_held.append(true);
    among_held += QVector<bool>(20, false);
    among_held.append(true);
    QTest::newRow("whole requests among connections that send nothing") << among_held;
}

// However many clients wait, one that has sent its whole request has it
// taken, in the order the requests came; only those still sending give way.
void TestOpenRequests::whole_requests_are_never_dropped()
{
    QFETCH(QVector<bool>, senders);
    const QString channel = Platform::OpenRequests::channel(folder);
    std::vector<int> clients;
    QStringList expected;
    // This thread, the holder's, takes no event while the clients connect
    // and write: they all wait in its queue.
    for (const bool whole : senders) {
        clients.push_back(connect_to(channel));
        QVERIFY(clients.back() >= 0);
        if (!whole)
            continue;
        const QString path = QString("/photos/%1.jpg").arg(clients.size());
        expected.append(path);
        const QByteArray bytes = request(path.toUtf8() + QByteArray(1, '\0'));
        QCOMPARE(::send(clients.back(), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL),
                 ssize_t(bytes.size()));
    }
    QTRY_COMPARE(opened.paths, expected);
    for (size_t i = 0; i < clients.size(); ++i) {
        if (senders[int(i)])
            QTRY_VERIFY(answered(clients[i]));
        ::close(clients[i]);
    }
}

// A length of one byte more than the longest request is refused as soon as
// the header has come: the rest, sent in full, is never read.
void TestOpenRequests::request_past_the_longest_is_dropped_unread()
{
    const quint32 longest = 8 * 1024 * 1024;
    QByteArray paths(int(longest) + 1, 'x');
    paths[0] = '/';
    paths[paths.size() - 1] = '\0';
    const QByteArray bytes = request(paths);
    const int client = connect_to(Platform::OpenRequests::channel(folder));
    QVERIFY(client >= 0);
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> writer(QThread::create([&] {
        qint64 written = 0;
        while (written < bytes.size()) {
            const ssize_t put = ::send(client, bytes.constData() + written,
                                       size_t(bytes.size() - written), MSG_NOSIGNAL);
            if (put <= 0)
                break;
            written += put;
        }
        done = true;
    }));
    writer->start();
    QTRY_VERIFY(done.load());
    writer->wait();
    QTRY_VERIFY(hung_up(client));
    QVERIFY(!answered(client));
    ::close(client);
    QCoreApplication::processEvents();
    QVERIFY(opened.paths.isEmpty());
}

// A program of another user listening at the channel's path (where only a
// socket of this user's could be bound; this one's listener changed its
// user before it listened) is sent nothing.
void TestOpenRequests::listener_of_another_user_gets_nothing()
{
    if (::geteuid() != 0)
        QSKIP("only the superuser can listen as another user");
    requests_of_folder.reset();
    const QString channel = Platform::OpenRequests::channel(folder);
    int report[2];
    QCOMPARE(::pipe(report), 0);
    const sockaddr_un address = [&] {
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        qstrncpy(at.sun_path, QFile::encodeName(channel).constData(), sizeof at.sun_path);
        return at;
    }();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls from here on: the other side, as user nobody.
        ::close(report[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0 || ::listen(fd, 16) != 0)
            ::_exit(2);
        char ready = 'r';
        (void)!::write(report[1], &ready, 1);
        // Each connection is reported once its sender has sent a byte ("+")
        // or closed it without one ("-"), until the test ends this process.
        for (;;) {
            const int client = ::accept(fd, nullptr, nullptr);
            char byte = 0;
            if (client >= 0)
                (void)!::write(report[1], ::read(client, &byte, 1) == 1 ? "+" : "-", 1);
            if (client >= 0)
                ::close(client);
        }
    }
    QVERIFY(child > 0);
    ::close(report[1]);
    char state = 0;
    QCOMPARE(::read(report[0], &state, 1), ssize_t(1));
    QCOMPARE(state, 'r');
    const bool sent = Platform::OpenRequests::send(folder, {"/photos/private.jpg"});
    // The first connection tells: the sender closed it without a byte.
    char first = 0;
    const ssize_t got = ::read(report[0], &first, 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(report[0]);
    ::unlink(QFile::encodeName(channel).constData());
    QCOMPARE(got, ssize_t(1));
    QCOMPARE(first, '-');
    QVERIFY(!sent);
}

// A start that finds the folder's channel answered on leaves it to the
// program listening there.
void TestOpenRequests::socket_another_program_listens_on_is_kept()
{
    Platform::OpenRequests another;
    QVERIFY(!another.listen(folder));
    QVERIFY2(another.failure().contains("another program listens"), qPrintable(another.failure()));
    SecondStart second(folder, {"/photos/kept.jpg"});
    QTRY_VERIFY(second.finished());
    QVERIFY(second.sent);
    QTRY_COMPARE(opened.paths, QStringList{"/photos/kept.jpg"});
}

// The holder that closes takes the requests of every start that has
// written one, on open connections and in its queue, answers each, and is
// no longer reached by later starts.
void TestOpenRequests::closing_holder_takes_every_written_request()
{
    const QString channel = Platform::OpenRequests::channel(folder);
    const int first = connect_to(channel);
    const int second = connect_to(channel);
    const int cut_short = connect_to(channel);
    QVERIFY(first >= 0 && second >= 0 && cut_short >= 0);
    const QByteArray one = request(literal("/photos/one.jpg\0"));
    const QByteArray two = request(literal("/photos/two.jpg\0/photos/three.jpg\0"));
    QCOMPARE(::send(first, one.constData(), size_t(one.size()), MSG_NOSIGNAL), ssize_t(one.size()));
    // The first is on an open connection by now, the others in the queue.
    QTRY_VERIFY(answered(first) || !opened.paths.isEmpty());
    opened.paths.clear();
    const int queued = connect_to(channel);
    QCOMPARE(::send(queued, one.constData(), size_t(one.size()), MSG_NOSIGNAL), ssize_t(one.size()));
    QCOMPARE(::send(second, two.constData(), size_t(two.size()), MSG_NOSIGNAL), ssize_t(two.size()));
    QCOMPARE(::send(cut_short, two.constData(), 10, MSG_NOSIGNAL), ssize_t(10));

    const QStringList taken = requests_of_folder->stop_and_take();
    QCOMPARE(taken, (QStringList{"/photos/two.jpg", "/photos/three.jpg", "/photos/one.jpg"}));
    QVERIFY(answered(second));
    QVERIFY(answered(queued));
    QVERIFY(hung_up(cut_short));
    QVERIFY(!answered(cut_short));
    QCOMPARE(connect_to(channel), -1);
    QCoreApplication::processEvents();
    QVERIFY(opened.paths.isEmpty());
    for (const int fd : {first, second, cut_short, queued})
        ::close(fd);
}

void TestOpenRequests::hand_over_tells_how_it_ended_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<int>("delivery");
    QTest::newRow("takes it") << "takes it" << int(Platform::OpenRequests::Delivery::taken);
    QTest::newRow("holds the connection without an answer")
        << "holds it" << int(Platform::OpenRequests::Delivery::written);
    QTest::newRow("closes the connection without an answer")
        << "closes it" << int(Platform::OpenRequests::Delivery::holder_gone);
}

void TestOpenRequests::hand_over_tells_how_it_ended()
{
    QFETCH(QString, holder);
    QFETCH(int, delivery);
    int listener = -1;
    if (holder != "takes it") {
        // A holder of its own, at the channel's path.
        requests_of_folder.reset();
        const QString channel = Platform::OpenRequests::channel(folder);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(channel).constData(), sizeof address.sun_path);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 4), 0);
    }
    std::atomic<int> ended{-1};
    std::unique_ptr<QThread> second(QThread::create([&] {
        ended = int(Platform::OpenRequests::hand_over(folder, {"/photos/one.jpg"}));
    }));
    second->start();
    int client = -1;
    if (holder != "takes it") {
        client = ::accept(listener, nullptr, nullptr);
        QVERIFY(client >= 0);
        if (holder == "closes it") {
            // Once the request is in.
            pollfd data{client, POLLIN, 0};
            QCOMPARE(::poll(&data, 1, 30000), 1);
            ::close(client);
            client = -1;
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(second->isFinished(), 30000);
    QCOMPARE(ended.load(), delivery);
    if (client >= 0)
        ::close(client);
    if (listener >= 0) {
        ::close(listener);
        ::unlink(QFile::encodeName(Platform::OpenRequests::channel(folder)).constData());
    }
}

QTEST_GUILESS_MAIN(TestOpenRequests)
#include "tst_openrequests.moc"
