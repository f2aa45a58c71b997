#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;

// The resolution tags of a JPEG file's EXIF header (image directory 0).
// Anything but a JPEG with a readable EXIF segment yields no tags; only that
// one segment is read, never the rest of the file.
class ExifHeader {
public:
    struct Rational {
        quint32 numerator = 0;
        quint32 denominator = 0;
    };

    // False, and no tags, when the file holds no readable EXIF header.
    bool load(const QString& path);
    // The same for a file already open for reading, read from its start
    // through that device alone.
    bool load(QIODevice& file);

    // Whether every EXIF segment of a JPEG file holds together: its image
    // directories, their entry counts and the values they point to all lie
    // inside the segment. Readers that trust those numbers read past the
    // segment otherwise. True for a file without EXIF segments, or that is
    // no JPEG; false for one that cannot be read or whose headers go on past
    // what a camera writes.
    static bool is_well_formed(const QString& path);
    // The same for a file's bytes as read, so that the bytes checked are the
    // bytes handed on.
    static bool is_well_formed(const QByteArray& bytes);

    bool has_x_resolution() const { return x_present; }
    // 0/0 when the tag is missing.
    Rational x_resolution() const { return x_value; }
    Rational y_resolution() const { return y_value; }
    // 0 when the tag is missing.
    int resolution_unit() const { return unit; }

private:
    bool x_present = false;
    Rational x_value;
    Rational y_value;
    int unit = 0;
};
