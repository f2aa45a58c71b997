#pragma once

#include <memory>

#include <QFutureWatcher>
#include <QImage>
#include <QSize>
#include <QString>

class QObject;
class QThreadPool;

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
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    // Decodes path: optionally upright by its metadata, 8-bit grey made
    // indexed, resolution from the EXIF header. A null image when the file
    // cannot be read. Safe on any thread.
    static QImage load(const QString& path);

    // Starts decoding path in the background and answers the stored size from
    // the file header (-1 x -1 when the header gives none). A task still
    // running is left to finish but no longer reported; one still waiting
    // for a thread ends at once without decoding.
    QSize load_async(const QString& path);
    // The header size of the last load_async as the decoded picture will
    // have it: turned upright by the file's orientation tag when the option
    // metadata_transform is on, as stored otherwise.
    QSize upright_size() const;

    // The picture of the finished task, handed over once (the loader keeps
    // no copy of it); waits for the task when called early.
    QImage get();

    QString info() const;
    bool is_valid() const;

    // The two threads that decode for every view.
    static QThreadPool& decoding_threads();
    // Background decodes begun so far (superseded requests end before one).
    static int decodes_begun();

    struct Requests;

private:
    // Shared with the tasks, which may outlive the loader.
    std::shared_ptr<Requests> requests;
    QFutureWatcher<void> watcher;
    QString info_text;
    QSize upright;
    bool valid = false;
};
