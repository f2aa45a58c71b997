#include "platform/openrequests.h"

namespace Platform {

// The desktop hands a file opened while the program runs to the running
// program itself, as a file-open event, and brings the program forward. A
// second start on the same data folder is one asked for on a command line,
// and is told the folder is taken.
struct OpenRequests::Listener {
};

OpenRequests::OpenRequests() = default;

OpenRequests::~OpenRequests() = default;

bool OpenRequests::listen(const QString&)
{
    return false;
}

QString OpenRequests::failure() const
{
    return failure_text;
}

bool OpenRequests::another_listens() const
{
    return false;
}

QStringList OpenRequests::stop_and_take()
{
    return QStringList();
}

OpenRequests::Delivery OpenRequests::hand_over(const QString&, const QStringList&,
                                               const std::function<bool()>&)
{
    return Delivery::not_delivered;
}

bool OpenRequests::send(const QString&, const QStringList&)
{
    return false;
}

QString OpenRequests::channel(const QString&, QString*)
{
    return QString();
}

void OpenRequests::set_request_hook(void (*)())
{
}

} // namespace Platform
