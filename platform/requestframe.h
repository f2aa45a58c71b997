#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Platform {

// The bytes of one hand-over request and of its answer, and the bounds a
// reader holds them to. A request: a fixed line, the length of the rest as
// 4 bytes (big-endian), then the paths in UTF-8, each ended by a NUL, which
// no path holds. The answer is one byte, sent once the paths are taken.
class RequestFrame {
public:
    // More than a command line can hold; a request beyond it is dropped
    // unread.
    static constexpr quint32 longest_paths = 8 * 1024 * 1024;

    // The whole request for the paths; empty when they are longer than a
    // request may be.
    static QByteArray encode(const QStringList& paths);
    // The size of the whole request once its header has come, else of the
    // header: what a reader reads up to, and no further.
    static qint64 size_so_far(const QByteArray& received);
    // False as soon as what has come can begin no request: another line,
    // or a length beyond the longest.
    static bool may_be_request(const QByteArray& received);
    // The paths of a whole request. Only absolute paths in valid UTF-8
    // pass: nothing else names a file here.
    static QStringList paths_of(const QByteArray& request);
    // The answer that tells a sender its paths were taken.
    static QByteArray taken_answer();
};

} // namespace Platform
