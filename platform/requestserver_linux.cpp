// A plain socket and not QLocalServer: on Debian's Qt 5.15.8, at the
// descriptor limit QLocalServer closes and unlinks its socket while
// isListening() stays true, and the next client gets ENOENT, so one burst of
// clients would end every later hand-over for the program's whole run. Here
// the listening socket is never closed while the program holds the folder,
// and a descriptor kept in reserve turns a client away when none is free.
#include "platform/requestserver_linux.h"

#include <fcntl.h>
#include <sys/socket.h>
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
// Open connections beyond these push out the oldest.
constexpr int most_connections = 16;

int open_spare()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

RequestServer::RequestServer(std::function<void()> taken) : on_taken(std::move(taken)) {}

RequestServer::~RequestServer()
{
    incoming.reset();
    qDeleteAll(QList<RequestConnection*>(connections));
    if (fd >= 0)
        ::close(fd);
    if (spare >= 0)
        ::close(spare);
    if (!path.isEmpty())
        ::unlink(QFile::encodeName(path).constData());
}

bool RequestServer::listen(const QString& at, QString* why)
{
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // Only the folder's holder listens, so what lies at the path is left
    // by one that ended without closing its socket.
    ::unlink(QFile::encodeName(at).constData());
    const sockaddr_un address = RequestChannel::address_of(at);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        *why = "no socket can listen at " + at + " (" + RequestChannel::system_error(errno) + ")";
        return false;
    }
    path = at;
    spare = open_spare();
    incoming = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read, &owner);
    QObject::connect(incoming.get(), &QSocketNotifier::activated, &owner, [this] { accept_all(); });
    return true;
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
            return;
        }
    }
}

// Out of descriptors, a waiting client would wake the loop again and again.
// The descriptor kept for this takes it and closes it, so the program goes
// on listening for the time descriptors are free again. False when none was
// waiting: the system says it is out of descriptors before it looks at the
// queue.
bool RequestServer::turn_away_one()
{
    ::close(spare);
    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0)
        ::close(client);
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
    if (connections.size() >= most_connections)
        connections.first()->close();
    new RequestConnection(client, &owner, connections, on_taken);
}

} // namespace Platform
