#include "platform/requestconnection_linux.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QElapsedTimer>

#include "platform/requestframe.h"
#include "platform/requestserver_linux.h"

namespace Platform {

namespace {

// A client has this long to send its whole request.
constexpr int read_ms = 2000;

} // namespace

RequestConnection::RequestConnection(int descriptor, RequestServer& server)
    : QObject(&server.owner), fd(descriptor), owner(server),
      readable(descriptor, QSocketNotifier::Read, this)
{
    owner.connections.append(this);
    // Whatever connection has data, every one is read in the order they
    // came, so their requests are taken in that order.
    QObject::connect(&readable, &QSocketNotifier::activated, this, [this] { owner.read_all(); });
    deadline.setSingleShot(true);
    // What has come already is read before the connection is given up: a
    // holder busy for a while may run this first.
    QObject::connect(&deadline, &QTimer::timeout, this, [this] {
        read_some();
        close();
    });
    deadline.start(read_ms);
}

RequestConnection::~RequestConnection()
{
    close();
}

void RequestConnection::close()
{
    if (fd < 0)
        return;
    readable.setEnabled(false);
    deadline.stop();
    ::close(fd);
    fd = -1;
    owner.connections.removeOne(this);
    deleteLater();
}

bool RequestConnection::read_available()
{
    while (fd >= 0 && received.size() < RequestFrame::size_so_far(received)) {
        const qint64 wanted = RequestFrame::size_so_far(received) - received.size();
        const int had = received.size();
        received.resize(had + int(std::min<qint64>(wanted, 64 * 1024)));
        const ssize_t got = ::read(fd, received.data() + had, size_t(received.size() - had));
        received.resize(had + int(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (got <= 0 || !RequestFrame::may_be_request(received)) {
            close();
            return false;
        }
    }
    return fd >= 0;
}

void RequestConnection::read_some()
{
    if (read_available() && received.size() >= RequestFrame::size_so_far(received))
        take();
}

void RequestConnection::finish_within(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (read_available() && received.size() < RequestFrame::size_so_far(received)) {
        const qint64 left_ms = ms - clock.elapsed();
        pollfd ready{fd, POLLIN, 0};
        if (left_ms <= 0 || ::poll(&ready, 1, int(left_ms)) == 0) {
            close();
            return;
        }
    }
    if (fd >= 0)
        take();
}

void RequestConnection::take()
{
    owner.deliver(RequestFrame::paths_of(received));
    // The sender may be gone: no signal for that, and no wait.
    const QByteArray answer = RequestFrame::taken_answer();
    ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    // One request a connection: whatever follows it is never read.
    close();
}

} // namespace Platform
