#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

namespace Platform {

class RequestConnection;

// The holder's end of the hand-over: a socket listening at the channel's
// path, each client's request taken on its own connection.
class RequestServer {
public:
    // taken is called after each request's paths have been posted.
    explicit RequestServer(std::function<void()> taken);
    // Stops listening and removes the socket.
    ~RequestServer();
    RequestServer(const RequestServer&) = delete;
    RequestServer& operator=(const RequestServer&) = delete;

    // Listens at path, replacing what an ended program left there; false
    // with why when it cannot.
    bool listen(const QString& path, QString* why);

private:
    void accept_all();
    bool turn_away_one();
    void rest();
    void admit(int client);

    std::function<void()> on_taken;
    int fd = -1;
    int spare = -1;
    QString path;
    QObject owner;
    QList<RequestConnection*> connections;
    std::unique_ptr<QSocketNotifier> incoming;
};

} // namespace Platform
