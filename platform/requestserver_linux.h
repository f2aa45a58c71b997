#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>

namespace Platform {

class RequestConnection;

// The holder's end of the hand-over: a socket listening at the channel's
// path, each client's request taken on its own connection.
class RequestServer {
public:
    // taken is called with the paths of each request, in the order the
    // requests came whole.
    explicit RequestServer(std::function<void(const QStringList&)> taken);
    // Stops listening, and removes the socket while it is still this one.
    ~RequestServer();
    RequestServer(const RequestServer&) = delete;
    RequestServer& operator=(const RequestServer&) = delete;

    // Listens at the data folder's channel. What an ended program left
    // there is replaced; a socket another program answers on is left, and
    // this one does not listen. False with why when it cannot.
    bool listen(const QString& data_folder, QString* why);
    // Stops listening (no later start reaches this program any more), then
    // takes every request written so far, whole: those on open connections
    // and those of clients still waiting to be accepted. Their paths, in
    // order; each is answered.
    QStringList stop_and_take();
    // Whether listen() found another program listening there.
    bool another_listens() const { return other_listener; }

private:
    friend class RequestConnection;

    void accept_all();
    bool turn_away_one();
    void rest();
    void admit(int client);
    void read_all();
    void deliver(const QStringList& paths);
    void remove_socket();

    std::function<void(const QStringList&)> on_taken;
    // While the program closes, the paths go here instead.
    QStringList* taking_into = nullptr;
    bool other_listener = false;
    int fd = -1;
    int spare = -1;
    QString path;
    // The socket this server bound, told apart from one put at its path.
    dev_t socket_device = 0;
    ino_t socket_inode = 0;
    QObject owner;
    QList<RequestConnection*> connections;
    std::unique_ptr<QSocketNotifier> incoming;
};

} // namespace Platform
