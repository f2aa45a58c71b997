#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

// Reads a file line by line, each of LF, CR and CR-LF ending a line: lists
// come from editors and programs of every platform. A line longer than the
// longest is reported as too long and never kept whole in memory.
class LineReader {
public:
    // What read_line does with a line longer than the longest.
    enum class LongLine {
        // Read to its end.
        consumed,
        // Left unread beyond its first bytes: the caller reads no further.
        left,
    };

    LineReader(QIODevice& device, qint64 longest);

    // The next line without its line end; false at the end of the file. A
    // line too long holds its first longest + 1 bytes.
    bool read_line(QByteArray& line, bool& too_long, LongLine long_line = LongLine::consumed);

private:
    // Bytes to read at the position; false at the end of the file.
    bool fill();

    QIODevice& device;
    qint64 longest;
    QByteArray buffer;
    int position = 0;
    // The last line ended with a CR: a LF right after it is part of its end.
    bool after_cr = false;
};
