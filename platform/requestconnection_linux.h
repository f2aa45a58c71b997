#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace Platform {

// One client's connection to the hand-over server: its request is read no
// further than it says it goes, then answered, and the connection closed;
// what is no request, or does not come whole in time, is closed unanswered.
class RequestConnection : public QObject {
public:
    // Joins open_ones while open; taken is called once the request's paths
    // have been posted.
    RequestConnection(int descriptor, QObject* owner, QList<RequestConnection*>& open_ones,
                      std::function<void()> taken);
    ~RequestConnection() override;

    void close();

private:
    void read_some();
    void take();

    int fd;
    QList<RequestConnection*>& open;
    std::function<void()> on_taken;
    QSocketNotifier readable;
    QTimer deadline;
    QByteArray received;
};

} // namespace Platform
