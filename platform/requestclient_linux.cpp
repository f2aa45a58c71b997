#include "platform/requestclient_linux.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QElapsedTimer>
#include <QThread>

#include "platform/requestchannel_linux.h"
#include "platform/requestframe.h"

namespace Platform {

namespace {

using Delivery = OpenRequests::Delivery;

// A start that finds the folder held may be a moment ahead of its holder,
// which listens only once it has taken the folder.
constexpr int connect_ms = 5000;
constexpr int connect_pause_ms = 50;
// A request the holder's socket does not take within this time is not
// delivered: the holder is stopped or its socket is full.
constexpr int write_ms = 2000;
// A holder that does not answer within this time is stopped or busy; what
// it holds in its socket it takes when it runs again.
constexpr int answer_ms = 2000;

// Whether the program at the other end runs as this user: a socket of
// another user's, wherever it lies, is sent nothing.
bool peer_is_this_user(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0
           && size == sizeof peer && peer.uid == ::geteuid();
}

// A descriptor connected to the holder's socket, or -1. Never waits: a
// socket whose queue of waiting clients is full is tried again later, and
// so is a folder not made yet; hopeless is set where no try can succeed
// (an unsafe folder, a listener of another user).
int connect_once(const QString& data_folder, QString& why, bool& hopeless)
{
    sockaddr_un address;
    int folder_fd = -1;
    bool missing = false;
    if (!RequestChannel::checked_address(data_folder, address, folder_fd, &why, &missing)) {
        hopeless = !missing;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(folder_fd);
    if (connected && peer_is_this_user(fd))
        return fd;
    if (connected) {
        why = "the program listening belongs to another user";
        hopeless = true;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Keeps trying while the holder may still be on its way to listening, or
// on its way out: -1 when none was reached, -2 when gone() said the holder
// is gone.
int connect_to_holder(const QString& data_folder, const std::function<bool()>& gone)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QString why;
        bool hopeless = false;
        const int fd = connect_once(data_folder, why, hopeless);
        if (fd >= 0)
            return fd;
        if (!hopeless && gone && gone())
            return -2;
        if (hopeless || clock.elapsed() >= connect_ms) {
            if (!why.isEmpty())
                qWarning("No hand-over to the running program: %s", qPrintable(why));
            return -1;
        }
        QThread::msleep(connect_pause_ms);
    }
}

// False when the connection closed before all was written.
bool write_whole(int fd, const QByteArray& bytes, bool& closed)
{
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    closed = false;
    while (written < bytes.size()) {
        const ssize_t done = ::send(fd, bytes.constData() + written,
                                    size_t(bytes.size() - written), MSG_NOSIGNAL);
        if (done > 0) {
            written += done;
            continue;
        }
        if (done < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closed = errno == EPIPE || errno == ECONNRESET;
            return false;
        }
        const qint64 left_ms = write_ms - clock.elapsed();
        pollfd room{fd, POLLOUT, 0};
        if (left_ms <= 0 || ::poll(&room, 1, int(left_ms)) == 0)
            return false;
    }
    return true;
}

Delivery wait_for_answer(int fd)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left_ms = answer_ms - clock.elapsed();
        pollfd ready{fd, POLLIN, 0};
        const int polled = left_ms > 0 ? ::poll(&ready, 1, int(left_ms)) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            return Delivery::written;
        char answer = 0;
        const ssize_t got = ::recv(fd, &answer, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got == 1 && RequestFrame::taken_answer() == QByteArray(1, answer))
            return Delivery::taken;
        return Delivery::holder_gone;
    }
}

} // namespace

OpenRequests::Delivery RequestClient::send(const QString& data_folder, const QByteArray& request,
                                           const std::function<bool()>& gone)
{
    const int fd = connect_to_holder(data_folder, gone);
    if (fd == -2)
        return Delivery::holder_gone;
    if (fd < 0)
        return Delivery::not_delivered;
    bool closed = false;
    Delivery delivery = Delivery::not_delivered;
    if (write_whole(fd, request, closed))
        delivery = wait_for_answer(fd);
    else if (closed)
        delivery = Delivery::holder_gone;
    // Written whole, an unanswered request stays in the socket after this
    // end closes, until the holder reads it.
    ::close(fd);
    return delivery;
}

} // namespace Platform
