#pragma once

#include <functional>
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
    // How a hand-over ended.
    enum class Delivery {
        // The holder has taken the paths.
        taken,
        // Written whole, and the holder holds the connection without an
        // answer (stopped, busy): it takes the paths when it runs again.
        written,
        // The holder closed the connection without an answer, or is gone:
        // it has ended or died, and the folder is free or soon will be.
        holder_gone,
        // No holder was reached, or the request was not written within 2 s.
        not_delivered,
    };

    OpenRequests();
    ~OpenRequests();
    OpenRequests(const OpenRequests&) = delete;
    OpenRequests& operator=(const OpenRequests&) = delete;

    // Takes the requests for the data folder until this object goes. Only
    // the program that holds the data folder listens: a channel left by one
    // that ended without closing it is replaced, one another program
    // listens on is not. False when it cannot; failure() then says why.
    bool listen(const QString& data_folder);
    // For a holder that closes: stops listening, then takes every request
    // written so far and answers it; their paths, in order, which are not
    // posted. Nothing after this.
    QStringList stop_and_take();
    // Why the last listen() failed, as a sentence; empty after one that
    // succeeded.
    QString failure() const;
    // Whether the last listen() failed because another program listens on
    // the data folder's channel.
    bool another_listens() const;

    // Hands absolute paths to the program listening for the data folder,
    // of this user only, and waits up to 2 s for its answer. A program that
    // has only just taken the folder may not listen yet, so a few seconds
    // of tries pass before there is taken to be none; between them gone()
    // is asked, and true ends the tries with holder_gone.
    static Delivery hand_over(const QString& data_folder, const QStringList& paths,
                              const std::function<bool()>& gone = {});
    // True when hand_over ends taken or written.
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
    bool other_listener = false;
};

} // namespace Platform
