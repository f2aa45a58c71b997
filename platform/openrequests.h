#pragma once

#include <memory>

#include <QString>
#include <QStringList>

namespace Platform {

// The paths a second start of the program hands to the program already
// running on the same data folder, which takes each as a desktop file-open
// event (QFileOpenEvent, posted to the application) and, through the request
// hook, comes forward, as a desktop brings forward a program it asks to open
// a file. On Linux they travel over a local socket named after the data
// folder, in a folder only the user can enter; a desktop that sends
// file-open events to the running program itself needs none of this.
class OpenRequests {
public:
    OpenRequests();
    ~OpenRequests();
    OpenRequests(const OpenRequests&) = delete;
    OpenRequests& operator=(const OpenRequests&) = delete;

    // Takes the requests for the data folder until this object goes. Only
    // the program that holds the data folder listens: a channel left by one
    // that ended without closing it is replaced. False when it cannot;
    // failure() then says why.
    bool listen(const QString& data_folder);
    // Why the last listen() failed, as a sentence; empty after one that
    // succeeded.
    QString failure() const;

    // Hands absolute paths to the program listening for the data folder.
    // True once the request is written whole into its channel: that program
    // takes it as soon as it runs, and this one need not wait for it. A
    // program that has only just taken the folder may not listen yet, so a
    // few seconds of tries pass before there is taken to be none. False
    // when none was reached, or the request was not written within 2 s.
    static bool send(const QString& data_folder, const QStringList& paths);

    // The channel's path for the data folder, however the folder is
    // spelled; empty where there is no channel, and why (when asked) then
    // says why.
    static QString channel(const QString& data_folder, QString* why = nullptr);

    // Called on the GUI thread after each request's paths have been
    // posted (the window brings itself forward); none until set.
    static void set_request_hook(void (*hook)());

private:
    struct Listener;
    std::unique_ptr<Listener> listener;
    QString failure_text;
};

} // namespace Platform
