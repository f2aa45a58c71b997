#include "foundation/linereader.h"

#include <algorithm>

#include <QIODevice>

namespace {

// Reads in pieces of this size, so that a file chosen as a list is read no
// further than a piece past the line that ends the reading.
constexpr qint64 piece = 64 * 1024;

} // namespace

LineReader::LineReader(QIODevice& read_from, qint64 longest_line)
    : device(read_from), longest(longest_line)
{
}

bool LineReader::fill()
{
    if (position < buffer.size())
        return true;
    buffer = device.read(piece);
    position = 0;
    return !buffer.isEmpty();
}

bool LineReader::read_line(QByteArray& line, bool& too_long, LongLine long_line)
{
    line.clear();
    too_long = false;
    if (after_cr) {
        after_cr = false;
        if (fill() && buffer.at(position) == '\n')
            ++position;
    }
    if (!fill())
        return false;
    while (fill()) {
        const char* begin = buffer.constData() + position;
        const int available = buffer.size() - position;
        int end = 0;
        while (end < available && begin[end] != '\n' && begin[end] != '\r')
            ++end;
        const qint64 room = std::max(qint64(0), longest + 1 - line.size());
        line.append(begin, int(std::min(qint64(end), room)));
        position += end;
        if (line.size() > longest)
            too_long = true;
        if (end < available) {
            after_cr = begin[end] == '\r';
            ++position;
            break;
        }
        if (too_long && long_line == LongLine::left)
            break;
    }
    return true;
}
