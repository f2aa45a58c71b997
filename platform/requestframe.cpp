/*
 * Builds a hand-over request for the sender and, for the receiver, judges and unpacks one that
 * arrives piece by piece. The reader asks size_so_far how far to read, tests may_be_request after
 * each piece, and calls paths_of only once the request is whole. No state is kept between calls:
 * each works from the bytes it is given.
 */
#include "platform/requestframe.h"

#include <algorithm>

#include <QDir>
#include <QList>
#include <QTextCodec>
#include <QtEndian>

namespace Platform {

namespace {

const QByteArray request_line = "quorvane open 1\n";
constexpr int length_size = 4;
const int header_size = request_line.size() + length_size;

// The length the header announces, as sent: compared with the longest
// before it is added to anything, so no length can wrap.
quint32 announced_length(const QByteArray& received)
{
    // Needs the whole header in received; both callers check its size first.
    return qFromBigEndian<quint32>(received.constData() + request_line.size());
}

} // namespace

QByteArray RequestFrame::encode(const QStringList& paths)
{
    QByteArray encoded;
    for (const QString& path : paths)
        encoded += path.toUtf8() + '\0';
    if (encoded.size() > qint64(longest_paths))
        return QByteArray();
    QByteArray length(length_size, '\0');
    qToBigEndian<quint32>(quint32(encoded.size()), length.data());
    return request_line + length + encoded;
}

qint64 RequestFrame::size_so_far(const QByteArray& received)
{
    if (received.size() < header_size)
        return header_size;
    // For the one path "/a" the header announces 3 bytes, its NUL included, so the whole is 20 + 3
    // = 23.
    return qint64(header_size) + qint64(announced_length(received));
}

bool RequestFrame::may_be_request(const QByteArray& received)
{
    const int compared = std::min(received.size(), request_line.size());
    if (received.left(compared) != request_line.left(compared))
        return false;
    return received.size() < header_size || announced_length(received) <= longest_paths;
}

QStringList RequestFrame::paths_of(const QByteArray& request)
{
    const QByteArray paths = request.mid(header_size);
    QStringList taken;
    if (!paths.isEmpty() && !paths.endsWith('\0'))
        return taken;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    const QList<QByteArray> parts = paths.split('\0');
    // The split leaves an empty part after the last NUL, which the loop stops short of.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        QTextCodec::ConverterState state;
        const QString path = utf8->toUnicode(parts[i].constData(), parts[i].size(), &state);
        if (state.invalidChars == 0 && !path.isEmpty() && QDir::isAbsolutePath(path))
            taken.append(path);
    }
    return taken;
}

QByteArray RequestFrame::taken_answer()
{
    return "1";
}

} // namespace Platform
