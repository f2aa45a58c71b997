#include "platform/openrequests.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtEndian>

namespace Platform {

namespace {

// A request: this line, the length of the rest as 4 bytes (big-endian), then
// the paths in UTF-8, each ended by a NUL, which no path holds. The answer is
// one byte, "1", once the paths are taken; a sender need not wait for it.
const QByteArray request_line = "quorvane open 1\n";
constexpr int length_size = 4;
const int header_size = request_line.size() + length_size;
// More than a command line can hold; a request beyond it is dropped unread.
constexpr quint32 longest_paths = 8 * 1024 * 1024;
const QByteArray taken_answer = "1";

// A start that finds the folder held may be a moment ahead of its holder,
// which listens only once it has taken the folder.
constexpr int connect_ms = 5000;
constexpr int connect_pause_ms = 50;
// A request the holder's socket does not take within this time is not
// delivered: the holder is stopped or its socket is full.
constexpr int write_ms = 2000;
// A client has this long to send its whole request.
constexpr int read_ms = 2000;
// A listener out of descriptors looks at its queue again after this.
constexpr int rest_ms = 100;
// Open connections beyond these push out the oldest.
constexpr int most_connections = 16;

QString system_error(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

QString user_folder_name()
{
    return "quorvane-" + QString::number(::geteuid());
}

// The user's runtime folder where the session has one, else a folder of
// the user's own in the temporary folder.
QString socket_folder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    return QDir::tempPath() + "/" + user_folder_name();
}

bool in_temporary_folder()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty();
}

// Empty when only the user can enter folder: another user who could would
// listen there in the program's place, and receive every later start's
// paths. A link is refused too, as it may lead anywhere.
QString unsafe_because(const QString& folder)
{
    struct stat status;
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return "the folder " + folder + " cannot be used (" + system_error(errno) + ")";
    if (!S_ISDIR(status.st_mode))
        return folder + " is not a folder";
    if (status.st_uid != ::geteuid())
        return "the folder " + folder + " belongs to another user";
    if ((status.st_mode & 077) != 0)
        return "other users may enter the folder " + folder + " (its mode is "
               + QString::number(status.st_mode & 0777, 8) + ", not 700)";
    return QString();
}

QString socket_name(const QString& data_folder)
{
    QString folder = QFileInfo(data_folder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(data_folder).absoluteFilePath());
    // Short, so that a deep temporary folder still leaves room for it.
    return "quorvane-"
           + QString::fromLatin1(
               QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

// The socket's path, or empty with why. A temporary folder not made yet is
// no fault here: the holder makes it when it listens.
QString locate(const QString& data_folder, QString* why)
{
    const QString folder = socket_folder();
    const QString path = folder + "/" + socket_name(data_folder);
    QString trouble;
    if (QFile::encodeName(path).size() >= int(sizeof(sockaddr_un::sun_path)))
        trouble = "the socket's path " + path + " is longer than a socket address holds";
    else if (!(in_temporary_folder() && !QFileInfo::exists(folder)))
        trouble = unsafe_because(folder);
    if (why)
        *why = trouble;
    return trouble.isEmpty() ? path : QString();
}

sockaddr_un address_of(const QString& path)
{
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return address;
}

QPointer<QWindow>& window_to_raise()
{
    static QPointer<QWindow> window;
    return window;
}

void bring_forward()
{
    QWindow* window = window_to_raise();
    if (window == nullptr || !window->isVisible())
        return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
}

// Only absolute paths in valid UTF-8 pass: nothing else names a file here.
QStringList paths_of(const QByteArray& paths)
{
    QStringList taken;
    if (!paths.isEmpty() && !paths.endsWith('\0'))
        return taken;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    const QList<QByteArray> parts = paths.split('\0');
    for (int i = 0; i + 1 < parts.size(); ++i) {
        QTextCodec::ConverterState state;
        const QString path = utf8->toUnicode(parts[i].constData(), parts[i].size(), &state);
        if (state.invalidChars == 0 && !path.isEmpty() && QDir::isAbsolutePath(path))
            taken.append(path);
    }
    return taken;
}

// The length the header announces, as sent: compared with the longest
// before it is added to anything, so no length can wrap.
quint32 announced_length(const QByteArray& received)
{
    return qFromBigEndian<quint32>(received.constData() + request_line.size());
}

// The size of the whole request once its header is in, else of the header.
qint64 request_size(const QByteArray& received)
{
    if (received.size() < header_size)
        return header_size;
    return qint64(header_size) + qint64(announced_length(received));
}

bool may_be_request(const QByteArray& received)
{
    const int compared = std::min(received.size(), request_line.size());
    if (received.left(compared) != request_line.left(compared))
        return false;
    return received.size() < header_size || announced_length(received) <= longest_paths;
}

// One client's connection: its request is read no further than it says it
// goes, then answered, and the connection closed; what is no request, or
// does not come whole in time, is closed unanswered.
class Connection : public QObject {
public:
    Connection(int descriptor, QObject* owner, QList<Connection*>& open_ones)
        : QObject(owner), fd(descriptor), open(open_ones),
          readable(descriptor, QSocketNotifier::Read, this)
    {
        open.append(this);
        QObject::connect(&readable, &QSocketNotifier::activated, this, [this] { read_some(); });
        deadline.setSingleShot(true);
        // What has come already is read before the connection is given up:
        // a holder busy for a while may run this first.
        QObject::connect(&deadline, &QTimer::timeout, this, [this] {
            read_some();
            close();
        });
        deadline.start(read_ms);
    }
    ~Connection() override { close(); }

    void close()
    {
        if (fd < 0)
            return;
        readable.setEnabled(false);
        deadline.stop();
        ::close(fd);
        fd = -1;
        open.removeOne(this);
        deleteLater();
    }

private:
    void read_some()
    {
        while (fd >= 0 && received.size() < request_size(received)) {
            const qint64 wanted = request_size(received) - received.size();
            const int had = received.size();
            received.resize(had + int(std::min<qint64>(wanted, 64 * 1024)));
            const ssize_t got = ::read(fd, received.data() + had, size_t(received.size() - had));
            received.resize(had + int(std::max<ssize_t>(got, 0)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (got <= 0 || !may_be_request(received)) {
                close();
                return;
            }
        }
        if (fd >= 0)
            take();
    }

    void take()
    {
        for (const QString& path : paths_of(received.mid(header_size)))
            QCoreApplication::postEvent(QCoreApplication::instance(), new QFileOpenEvent(path));
        bring_forward();
        // The sender may be gone: no signal for that, and no wait.
        ::send(fd, taken_answer.constData(), size_t(taken_answer.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT);
        // One request a connection: whatever follows it is never read.
        close();
    }

    int fd;
    QList<Connection*>& open;
    QSocketNotifier readable;
    QTimer deadline;
    QByteArray received;
};

int open_spare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

struct OpenRequests::Listener {
    ~Listener()
    {
        incoming.reset();
        qDeleteAll(QList<Connection*>(connections));
        if (fd >= 0)
            ::close(fd);
        if (spare >= 0)
            ::close(spare);
        ::unlink(QFile::encodeName(path).constData());
    }

    void accept_all()
    {
        if (spare < 0)
            spare = open_spare();
        for (;;) {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                admit(client);
            } else if (errno == EINTR) {
                continue;
            } else if ((errno == EMFILE || errno == ENFILE) && spare >= 0) {
                if (!turn_away_one())
                    return;
            } else {
                if (errno == EMFILE || errno == ENFILE)
                    rest();
                return;
            }
        }
    }

    // Out of descriptors, a waiting client would wake the loop again and
    // again. The descriptor kept for this takes it and closes it, so the
    // program goes on listening for the time descriptors are free again.
    // False when none was waiting: the system says it is out of descriptors
    // before it looks at the queue.
    bool turn_away_one()
    {
        ::close(spare);
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            ::close(client);
        spare = open_spare();
        return client >= 0;
    }

    // With not even that descriptor, the clients wait a moment in the
    // queue instead of keeping the loop busy.
    void rest()
    {
        incoming->setEnabled(false);
        QTimer::singleShot(rest_ms, &owner, [this] { incoming->setEnabled(true); });
    }

    void admit(int client)
    {
        if (connections.size() >= most_connections)
            connections.first()->close();
        new Connection(client, &owner, connections);
    }

    int fd = -1;
    int spare = -1;
    QString path;
    QObject owner;
    QList<Connection*> connections;
    std::unique_ptr<QSocketNotifier> incoming;
};

OpenRequests::OpenRequests() = default;

OpenRequests::~OpenRequests() = default;

QString OpenRequests::channel(const QString& data_folder, QString* why)
{
    return locate(data_folder, why);
}

bool OpenRequests::listen(const QString& data_folder)
{
    listener.reset();
    failure_text.clear();
    const QString folder = socket_folder();
    if (in_temporary_folder())
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    const QString path = locate(data_folder, &failure_text);
    if (path.isEmpty())
        return false;
    auto taking = std::make_unique<Listener>();
    taking->path = path;
    taking->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Only the folder's holder listens, so what lies at the path is left
    // by one that ended without closing its socket.
    ::unlink(QFile::encodeName(path).constData());
    const sockaddr_un address = address_of(path);
    if (taking->fd < 0
        || ::bind(taking->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(taking->fd, SOMAXCONN) != 0) {
        failure_text = "no socket can listen at " + path + " (" + system_error(errno) + ")";
        taking->path.clear();
        return false;
    }
    taking->spare = open_spare();
    taking->incoming =
        std::make_unique<QSocketNotifier>(taking->fd, QSocketNotifier::Read, &taking->owner);
    Listener* taken = taking.get();
    QObject::connect(taking->incoming.get(), &QSocketNotifier::activated, &taking->owner,
                     [taken] { taken->accept_all(); });
    listener = std::move(taking);
    return true;
}

QString OpenRequests::failure() const
{
    return failure_text;
}

void OpenRequests::set_window_to_raise(QWindow* window)
{
    window_to_raise() = window;
}

namespace {

// A descriptor connected to the socket at path, or -1. Never waits: a
// socket whose queue of waiting clients is full is tried again later.
int connect_to(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const sockaddr_un address = address_of(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Keeps trying while the holder may still be on its way to listening.
int connect_to_holder(const QString& data_folder)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QString why;
        const QString path = locate(data_folder, &why);
        if (path.isEmpty()) {
            qWarning("No hand-over to the running program: %s", qPrintable(why));
            return -1;
        }
        const int fd = connect_to(path);
        if (fd >= 0 || clock.elapsed() >= connect_ms)
            return fd;
        QThread::msleep(connect_pause_ms);
    }
}

bool write_whole(int fd, const QByteArray& bytes)
{
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::send(fd, bytes.constData() + written,
                                    size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (done > 0) {
            written += done;
            continue;
        }
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const qint64 left_ms = write_ms - clock.elapsed();
        pollfd room{fd, POLLOUT, 0};
        if (left_ms <= 0 || ::poll(&room, 1, int(left_ms)) == 0)
            return false;
    }
    return true;
}

} // namespace

bool OpenRequests::send(const QString& data_folder, const QStringList& paths)
{
    QByteArray encoded;
    for (const QString& path : paths)
        encoded += path.toUtf8() + '\0';
    if (encoded.size() > qint64(longest_paths))
        return false;
    QByteArray length(length_size, '\0');
    qToBigEndian<quint32>(quint32(encoded.size()), length.data());

    const int fd = connect_to_holder(data_folder);
    if (fd < 0)
        return false;
    // Written whole, the request stays in the socket after this end closes,
    // until the holder reads it.
    const bool written = write_whole(fd, request_line + length + encoded);
    ::close(fd);
    return written;
}

} // namespace Platform
