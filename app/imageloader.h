#pragma once

#include <QFutureWatcher>
#include <QImage>
#include <QSize>
#include <QString>

class QObject;

// "W x H", followed by four blanks and the bit depth with a "b" when bits > 0.
QString format_information(QSize size, int bits);

// Turns an image file into a QImage ready for display or export. The static
// load() is the program's one decoder; an object of this class runs it in the
// background for a view and tells the view when the picture is ready.
class ImageLoader {
public:
    // receiver's member (Qt's SLOT() text form) runs when the newest
    // background load has finished.
    ImageLoader(QObject* receiver, const char* member);
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // Decodes path: optionally upright by its metadata, 8-bit grey made
    // indexed, resolution from the EXIF header. A null image when the file
    // cannot be read. Safe on any thread.
    static QImage load(const QString& path);

    // Starts decoding path in the background and answers the stored size from
    // the file header (-1 x -1 when the header gives none). A task still
    // running is left to finish but no longer reported.
    QSize load_async(const QString& path);

    // The picture of the finished task; waits for it when called early.
    QImage get();

    QString info() const;
    bool is_valid() const;

private:
    QFutureWatcher<QImage> watcher;
    QString info_text;
    bool valid = false;
};
