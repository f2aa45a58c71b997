#include "platform/openrequests.h"

#include <algorithm>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextCodec>
#include <QtEndian>

namespace Platform {

namespace {

// A request: this line, the length of the rest as 4 bytes (big-endian), then
// the paths in UTF-8, each ended by a NUL, which no path holds. The answer is
// one byte, "1", once the paths are taken.
const QByteArray request_line = "quorvane open 1\n";
constexpr int length_size = 4;
// More than a command line can hold; a request beyond it is dropped unread.
constexpr quint32 longest_paths = 8 * 1024 * 1024;
const QByteArray taken_answer = "1";

constexpr int connect_ms = 5000;
// The running program answers between two turns of its event loop, which a
// long addition on its window's thread can hold for a while.
constexpr int answer_ms = 30000;

} // namespace

// In the user's own runtime folder where there is one (where no other user
// can take the name), else in the temporary folder, as the user's only.
QString OpenRequests::channel(const QString& data_folder)
{
    QString folder = QFileInfo(data_folder).canonicalFilePath();
    if (folder.isEmpty())
        folder = QDir::cleanPath(QFileInfo(data_folder).absoluteFilePath());
    const QString name = "quorvane-"
        + QString::fromLatin1(
              QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A socket's path has room for 107 bytes, and the socket is made in a
    // folder named a little longer first.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()
        && QFile::encodeName(runtime + "/" + name).size() < 90)
        return runtime + "/" + name;
    return name;
}

namespace {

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

const int header_size = request_line.size() + length_size;

// The size of the whole request once its header is in, else of the header.
qint64 request_size(const QByteArray& received)
{
    if (received.size() < header_size)
        return header_size;
    return header_size + qFromBigEndian<quint32>(received.constData() + request_line.size());
}

bool may_be_request(const QByteArray& received)
{
    const int compared = std::min(received.size(), request_line.size());
    if (received.left(compared) != request_line.left(compared))
        return false;
    return request_size(received) <= header_size + qint64(longest_paths);
}

// Reads one request from socket, never more than it says it holds, and
// answers it; what is no request closes the socket unanswered.
void take_request(QLocalSocket* socket)
{
    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [=] {
        if (*answered) {
            socket->abort();
            return;
        }
        while (socket->bytesAvailable() > 0 && received->size() < request_size(*received)) {
            received->append(socket->read(request_size(*received) - received->size()));
            if (!may_be_request(*received)) {
                socket->abort();
                return;
            }
        }
        if (received->size() < request_size(*received))
            return;
        *answered = true;
        for (const QString& path : paths_of(received->mid(header_size)))
            QCoreApplication::postEvent(QCoreApplication::instance(), new QFileOpenEvent(path));
        received->clear();
        // One request a connection: whatever follows it is never read.
        socket->write(taken_answer);
        socket->disconnectFromServer();
    });
}

} // namespace

struct OpenRequests::Listener {
    QLocalServer server;
};

OpenRequests::OpenRequests() = default;

OpenRequests::~OpenRequests() = default;

bool OpenRequests::listen(const QString& data_folder)
{
    listener = std::make_unique<Listener>();
    const QString name = channel(data_folder);
    QLocalServer::removeServer(name);
    listener->server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!listener->server.listen(name)) {
        listener.reset();
        return false;
    }
    QLocalServer* server = &listener->server;
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* socket = server->nextPendingConnection())
            take_request(socket);
    });
    return true;
}

bool OpenRequests::send(const QString& data_folder, const QStringList& paths)
{
    QByteArray encoded;
    for (const QString& path : paths)
        encoded += path.toUtf8() + '\0';
    if (encoded.size() > qint64(longest_paths))
        return false;
    QByteArray length(length_size, '\0');
    qToBigEndian<quint32>(quint32(encoded.size()), length.data());

    QLocalSocket socket;
    socket.connectToServer(channel(data_folder));
    if (!socket.waitForConnected(connect_ms))
        return false;
    socket.write(request_line + length + encoded);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(answer_ms))
            return false;
    }
    while (socket.bytesAvailable() < taken_answer.size()) {
        if (!socket.waitForReadyRead(answer_ms))
            return false;
    }
    const bool taken = socket.read(taken_answer.size()) == taken_answer;
    socket.disconnectFromServer();
    return taken;
}

} // namespace Platform
