#pragma once

#include <memory>

#include <QString>
#include <QStringList>

namespace Platform {

// The paths a second start of the program hands to the program already
// running on the same data folder, which takes each as a desktop file-open
// event (QFileOpenEvent, posted to the application). On Linux they travel
// over a local socket named after the data folder; a desktop that sends
// file-open events to the running program itself needs none of this.
class OpenRequests {
public:
    OpenRequests();
    ~OpenRequests();
    OpenRequests(const OpenRequests&) = delete;
    OpenRequests& operator=(const OpenRequests&) = delete;

    // Takes the requests for the data folder until this object goes. Only
    // the program that holds the data folder listens: a channel left by one
    // that ended without closing it is replaced. False when it cannot.
    bool listen(const QString& data_folder);

    // Hands absolute paths to the program listening for the data folder and
    // waits until it has taken them. False when none could be reached.
    static bool send(const QString& data_folder, const QStringList& paths);

    // The channel's name for the data folder, however the folder is spelled;
    // empty where there is no channel.
    static QString channel(const QString& data_folder);

private:
    struct Listener;
    std::unique_ptr<Listener> listener;
};

} // namespace Platform
