#include "platform/requestclient_linux.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QElapsedTimer>
#include <QThread>

#include "platform/requestchannel_linux.h"

namespace Platform {

namespace {

// A start that finds the folder held may be a moment ahead of its holder,
// which listens only once it has taken the folder.
constexpr int connect_ms = 5000;
constexpr int connect_pause_ms = 50;
// A request the holder's socket does not take within this time is not
// delivered: the holder is stopped or its socket is full.
constexpr int write_ms = 2000;

// A descriptor connected to the socket at path, or -1. Never waits: a
// socket whose queue of waiting clients is full is tried again later.
int connect_to(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const sockaddr_un address = RequestChannel::address_of(path);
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
        const QString path = RequestChannel::locate(data_folder, &why);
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

bool RequestClient::send(const QString& data_folder, const QByteArray& request)
{
    const int fd = connect_to_holder(data_folder);
    if (fd < 0)
        return false;
    // Written whole, the request stays in the socket after this end closes,
    // until the holder reads it.
    const bool written = write_whole(fd, request);
    ::close(fd);
    return written;
}

} // namespace Platform
