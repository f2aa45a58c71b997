/*
 * Ties the request channel to the application. To listen, a RequestServer is handed post_paths,
 * which turns paths into file-open events and then runs the request hook; to send, hand_over
 * encodes the paths as one request and passes it to RequestClient. The hook is one static for the
 * whole process, while a listener belongs to its OpenRequests object.
 */
#include "platform/openrequests.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

#include "platform/requestchannel_linux.h"
#include "platform/requestclient_linux.h"
#include "platform/requestframe.h"
#include "platform/requestserver_linux.h"

namespace Platform {

namespace {

void (*&request_hook())()
{
    static void (*hook)() = nullptr;
    return hook;
}

void post_paths(const QStringList& paths)
{
    // postEvent only queues and takes ownership of the event, so the hook runs before these paths
    // are handled.
    for (const QString& path : paths)
        QCoreApplication::postEvent(QCoreApplication::instance(), new QFileOpenEvent(path));
    if (request_hook() != nullptr)
        request_hook()();
}

} // namespace

struct OpenRequests::Listener {
    Listener() : server(&post_paths) {}
    RequestServer server;
};

OpenRequests::OpenRequests() = default;

OpenRequests::~OpenRequests() = default;

QString OpenRequests::channel(const QString& data_folder, QString* why)
{
    return RequestChannel::locate(data_folder, why);
}

bool OpenRequests::listen(const QString& data_folder)
{
    // The old server goes before a new one is made, so one object never has two at once.
    listener.reset();
    failure_text.clear();
    other_listener = false;
    RequestChannel::make_folder();
    const QString path = RequestChannel::locate(data_folder, &failure_text);
    if (path.isEmpty())
        return false;
    auto taking = std::make_unique<Listener>();
    if (!taking->server.listen(data_folder, &failure_text)) {
        other_listener = taking->server.another_listens();
        return false;
    }
    // Kept only once it listens: after a failure listener stays null, and stop_and_take gives an
    // empty list.
    listener = std::move(taking);
    return true;
}

QString OpenRequests::failure() const
{
    return failure_text;
}

bool OpenRequests::another_listens() const
{
    return other_listener;
}

QStringList OpenRequests::stop_and_take()
{
    return listener ? listener->server.stop_and_take() : QStringList();
}

OpenRequests::Delivery OpenRequests::hand_over(const QString& data_folder,
                                               const QStringList& paths,
                                               const std::function<bool()>& gone)
{
    // An empty encoding ends as not_delivered without the client being asked.
    const QByteArray request = RequestFrame::encode(paths);
    if (request.isEmpty())
        return Delivery::not_delivered;
    return RequestClient::send(data_folder, request, gone);
}

bool OpenRequests::send(const QString& data_folder, const QStringList& paths)
{
    const Delivery delivery = hand_over(data_folder, paths);
    return delivery == Delivery::taken || delivery == Delivery::written;
}

void OpenRequests::set_request_hook(void (*hook)())
{
    request_hook() = hook;
}

} // namespace Platform
