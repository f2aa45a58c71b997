#include "platform/requestconnection_linux.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <QCoreApplication>
#include <QFileOpenEvent>

#include "platform/requestframe.h"

namespace Platform {

namespace {

// A client has this long to send its whole request.
constexpr int read_ms = 2000;

} // namespace

RequestConnection::RequestConnection(int descriptor, QObject* owner,
                                     QList<RequestConnection*>& open_ones,
                                     std::function<void()> taken)
    : QObject(owner), fd(descriptor), open(open_ones), on_taken(std::move(taken)),
      readable(descriptor, QSocketNotifier::Read, this)
{
    open.append(this);
    QObject::connect(&readable, &QSocketNotifier::activated, this, [this] { read_some(); });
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
    open.removeOne(this);
    deleteLater();
}

void RequestConnection::read_some()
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
            return;
        if (got <= 0 || !RequestFrame::may_be_request(received)) {
            close();
            return;
        }
    }
    if (fd >= 0)
        take();
}

void RequestConnection::take()
{
    for (const QString& path : RequestFrame::paths_of(received))
        QCoreApplication::postEvent(QCoreApplication::instance(), new QFileOpenEvent(path));
    if (on_taken)
        on_taken();
    // The sender may be gone: no signal for that, and no wait.
    const QByteArray answer = RequestFrame::taken_answer();
    ::send(fd, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    // One request a connection: whatever follows it is never read.
    close();
}

} // namespace Platform
