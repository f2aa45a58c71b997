#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "platform/openrequests.h"

namespace Platform {

// A second start's end of the hand-over: connects to the holder of the
// data folder, writes its request and waits for the answer.
class RequestClient {
public:
    // While no holder can be reached, gone() is asked between tries; true
    // ends the tries with holder_gone.
    static OpenRequests::Delivery send(const QString& data_folder, const QByteArray& request,
                                       const std::function<bool()>& gone);
};

} // namespace Platform
