// A plain socket and not QLocalServer: on Debian's Qt 5.15.8, at the
// descriptor limit QLocalServer closes and unlinks its socket while
// isListening() stays true, and the next client gets ENOENT, so one burst of
// clients would end every later hand-over for the program's whole run. Here
// the listening socket is never closed while the program holds the folder,
// and a descriptor kept in reserve turns a client away when none is free.
#include "platform/requestserver_linux.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QFile>
#include <QTimer>

#include "platform/requestchannel_linux.h"
#include "platform/requestconnection_linux.h"

namespace Platform {

namespace {

// A listener out of descriptors looks at its queue again after this.
constexpr int rest_ms = 100;
// Connections still sending beyond these push out the oldest of them: no
// number of clients that connect and send nothing keeps the next one out.
constexpr int most_connections = 16;
// A closing holder waits this long, in all, for requests still coming.
constexpr int closing_read_ms = 2000;

int open_spare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Whether a program listens on the socket at address: a connection is
// accepted into its queue. A socket no one listens on refuses it.
bool someone_listens(const sockaddr_un& address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0)
        return false;
    const int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const bool answered = result == 0 || errno == EAGAIN;
    ::close(probe);
    return answered;
}

} // namespace

RequestServer::RequestServer(std::function<void(const QStringList&)> taken)
    : on_taken(std::move(taken))
{
}

RequestServer::~RequestServer()
{
    incoming.reset();
    qDeleteAll(QList<RequestConnection*>(connections));
    if (fd >= 0)
        ::close(fd);
    if (spare >= 0)
        ::close(spare);
    remove_socket();
}

bool RequestServer::listen(const QString& data_folder, QString* why)
{
    sockaddr_un address;
    int folder_fd = -1;
    if (!RequestChannel::checked_address(data_folder, address, folder_fd, why))
        return false;
    const QString at = RequestChannel::locate(data_folder, nullptr);
    // Only the folder's holder listens, so a socket at the path that no one
    // answers on was left by one that ended without closing it.
    if (someone_listens(address)) {
        ::close(folder_fd);
        other_listener = true;
        *why = "another program listens at " + at;
        return false;
    }
    ::unlink(address.sun_path);
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct stat bound;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::lstat(address.sun_path, &bound) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        *why = "no socket can listen at " + at + " (" + RequestChannel::system_error(errno) + ")";
        ::close(folder_fd);
        return false;
    }
    ::close(folder_fd);
    path = at;
    socket_device = bound.st_dev;
    socket_inode = bound.st_ino;
    spare = open_spare();
    incoming = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read, &owner);
    QObject::connect(incoming.get(), &QSocketNotifier::activated, &owner, [this] { accept_all(); });
    return true;
}

QStringList RequestServer::stop_and_take()
{
    QStringList taken;
    if (fd < 0)
        return taken;
    // Gone from its path first, so no later start connects; the clients
    // that already did wait in the queue and are accepted below.
    remove_socket();
    incoming.reset();
    taking_into = &taken;
    for (;;) {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0)
            new RequestConnection(client, *this);
        else if (errno != EINTR)
            break;
    }
    ::close(fd);
    fd = -1;
    for (RequestConnection* connection : QList<RequestConnection*>(connections))
        connection->finish_within(closing_read_ms);
    taking_into = nullptr;
    return taken;
}

void RequestServer::accept_all()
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
            break;
        }
    }
    read_all();
}

// Out of descriptors, a waiting client would wake the loop again and again.
// The descriptor kept for this takes it: a request already whole in it is
// taken, else it is closed, so the program goes on listening for the time
// descriptors are free again. False when none was waiting: the system says
// it is out of descriptors before it looks at the queue.
bool RequestServer::turn_away_one()
{
    ::close(spare);
    spare = -1;
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client >= 0)
        (new RequestConnection(client, *this))->finish_within(0);
    spare = open_spare();
    return client >= 0;
}

// With not even that descriptor, the clients wait a moment in the queue
// instead of keeping the loop busy.
void RequestServer::rest()
{
    incoming->setEnabled(false);
    QTimer::singleShot(rest_ms, &owner, [this] { incoming->setEnabled(true); });
}

void RequestServer::admit(int client)
{
    if (connections.size() >= most_connections) {
        // Those already holding a whole request are taken, not pushed out.
        read_all();
        if (connections.size() >= most_connections)
            connections.first()->close();
    }
    new RequestConnection(client, *this);
}

void RequestServer::read_all()
{
    for (RequestConnection* connection : QList<RequestConnection*>(connections))
        connection->read_some();
}

void RequestServer::deliver(const QStringList& paths)
{
    if (taking_into)
        taking_into->append(paths);
    else if (on_taken)
        on_taken(paths);
}

void RequestServer::remove_socket()
{
    if (path.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::lstat(name.constData(), &status) == 0 && status.st_dev == socket_device
        && status.st_ino == socket_inode)
        ::unlink(name.constData());
    path.clear();
}

} // namespace Platform
