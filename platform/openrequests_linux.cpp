#include "platform/openrequests.h"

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

void call_request_hook()
{
    if (request_hook() != nullptr)
        request_hook()();
}

} // namespace

struct OpenRequests::Listener {
    Listener() : server(&call_request_hook) {}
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
    listener.reset();
    failure_text.clear();
    RequestChannel::make_folder();
    const QString path = RequestChannel::locate(data_folder, &failure_text);
    if (path.isEmpty())
        return false;
    auto taking = std::make_unique<Listener>();
    if (!taking->server.listen(path, &failure_text))
        return false;
    listener = std::move(taking);
    return true;
}

QString OpenRequests::failure() const
{
    return failure_text;
}

bool OpenRequests::send(const QString& data_folder, const QStringList& paths)
{
    const QByteArray request = RequestFrame::encode(paths);
    if (request.isEmpty())
        return false;
    return RequestClient::send(data_folder, request);
}

void OpenRequests::set_request_hook(void (*hook)())
{
    request_hook() = hook;
}

} // namespace Platform
