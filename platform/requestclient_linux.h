#pragma once

#include <QByteArray>
#include <QString>

namespace Platform {

// A second start's end of the hand-over: connects to the holder of the
// data folder and writes its request.
class RequestClient {
public:
    // True once the request is written whole into the holder's socket.
    static bool send(const QString& data_folder, const QByteArray& request);
};

} // namespace Platform
