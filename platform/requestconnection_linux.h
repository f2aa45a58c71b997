#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

namespace Platform {

class RequestServer;

// One client's connection to the hand-over server: its request is read no
// further than it says it goes; once whole, the server takes its paths and
// it is answered and closed. What is no request is closed unanswered, and
// so is a connection still sending when its time is up or when the server
// needs its place; one holding a whole request is never closed unanswered.
class RequestConnection : public QObject {
public:
    // Joins the server's open connections while open.
    RequestConnection(int descriptor, RequestServer& server);
    ~RequestConnection() override;

    // Reads what has come, and hands a whole request to the server.
    void read_some();
    // Waits up to ms for the rest of the request and hands it over; for a
    // holder that is closing. Closed unanswered when it does not come.
    void finish_within(int ms);
    void close();

private:
    // False once the connection is closed.
    bool read_available();
    void take();

    int fd;
    RequestServer& owner;
    QSocketNotifier readable;
    QTimer deadline;
    QByteArray received;
};

} // namespace Platform
