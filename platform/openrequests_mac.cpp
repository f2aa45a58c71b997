#include "platform/openrequests.h"

namespace Platform {

// The desktop hands a file opened while the program runs to the running
// program itself, as a file-open event. A second start on the same data
// folder is one asked for on a command line, and is told the folder is
// taken.
struct OpenRequests::Listener {
};

OpenRequests::OpenRequests() = default;

OpenRequests::~OpenRequests() = default;

bool OpenRequests::listen(const QString&)
{
    return false;
}

bool OpenRequests::send(const QString&, const QStringList&)
{
    return false;
}

QString OpenRequests::channel(const QString&)
{
    return QString();
}

} // namespace Platform
