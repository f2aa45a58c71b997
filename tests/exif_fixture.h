#pragma once

#include <QByteArray>
#include <QVector>

// Hand-made EXIF segments for resolution tests: a TIFF structure with one
// image directory in either byte order, wrapped in a JPEG APP1 segment.
namespace exif_fixture {

struct Tag {
    quint16 tag;
    quint16 type;   // 3 short, 5 rational
    QVector<quint32> values;   // short: {v}; rational: {numerator, denominator}
};

inline void put16(QByteArray& out, int at, quint16 v, bool motorola)
{
    out[at] = char(motorola ? v >> 8 : v & 0xFF);
    out[at + 1] = char(motorola ? v & 0xFF : v >> 8);
}

inline void put32(QByteArray& out, int at, quint32 v, bool motorola)
{
    for (int i = 0; i < 4; ++i) {
        const int shift = motorola ? 24 - 8 * i : 8 * i;
        out[at + i] = char((v >> shift) & 0xFF);
    }
}

inline QByteArray tiff(const QVector<Tag>& tags, bool motorola)
{
    const int ifd = 8;
    const int entries = tags.size();
    int data = ifd + 2 + 12 * entries + 4;
    QByteArray out(data + 8 * entries, '\0');
    out[0] = out[1] = motorola ? 'M' : 'I';
    put16(out, 2, 42, motorola);
    put32(out, 4, ifd, motorola);
    put16(out, ifd, quint16(entries), motorola);
    for (int i = 0; i < entries; ++i) {
        const Tag& t = tags[i];
        const int at = ifd + 2 + 12 * i;
        put16(out, at, t.tag, motorola);
        put16(out, at + 2, t.type, motorola);
        put32(out, at + 4, 1, motorola);
        if (t.type == 5) {
            put32(out, at + 8, quint32(data), motorola);
            put32(out, data, t.values.value(0), motorola);
            put32(out, data + 4, t.values.value(1), motorola);
            data += 8;
        } else {
            put16(out, at + 8, quint16(t.values.value(0)), motorola);
        }
    }
    return out;
}

// "Exif\0\0" and the TIFF structure as one APP1 segment, marker included.
inline QByteArray app1(const QByteArray& payload)
{
    QByteArray body = QByteArray("Exif\0\0", 6) + payload;
    QByteArray seg;
    seg.append(char(0xFF)).append(char(0xE1));
    seg.append(char((body.size() + 2) >> 8)).append(char((body.size() + 2) & 0xFF));
    return seg + body;
}

// Puts a segment right after the start-of-image marker of a JPEG.
inline QByteArray insert_after_soi(const QByteArray& jpeg, const QByteArray& segment)
{
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline QVector<Tag> resolution(quint32 xn, quint32 xd, quint32 yn, quint32 yd, int unit = -1)
{
    QVector<Tag> tags{{0x011A, 5, {xn, xd}}, {0x011B, 5, {yn, yd}}};
    if (unit >= 0)
        tags.append({0x0128, 3, {quint32(unit)}});
    return tags;
}

} // namespace exif_fixture
