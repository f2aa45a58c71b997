#pragma once

#include <QFileInfo>
#include <QImageReader>
#include <QSize>
#include <QString>

#include "platform/guardedfile.h"

// What an image file's header says, read without decoding its pixels: the
// program's one reader of headers, so that none opens what it must not. Only
// a regular file on a file system that holds files is read (also through
// symbolic links), checked and read through one descriptor (GuardedFile):
// opening a FIFO blocks until a writer comes, on the GUI thread for good, a
// device or socket is no image, and a file of the kernel's may never end.
// Anything else reads as a file without a header. The format is told by the
// content, whatever the file's suffix says.
class ImageHeader {
public:
    explicit ImageHeader(const QString& path);
    // For a folder listing's entry, whose type the listing knows already:
    // no further look at the disk before the file is opened, and the plugin
    // of the file's suffix is asked first, the quickest way when the suffix
    // is right. A file of the wrong suffix is still told by its content.
    explicit ImageHeader(const QFileInfo& entry);
    ~ImageHeader();

    // Whether an image plugin reads the file.
    bool can_read() const;
    // The format the content declares ("jpeg", "png"...); empty when no
    // plugin reads the file.
    QString format() const;
    // The size as stored; -1 x -1 when the header gives none.
    QSize size() const;
    // The size the picture has once turned upright by its orientation tag:
    // the stored size, its sides swapped when the tag turns it a quarter.
    QSize upright_size() const;

    // Loads every image plugin. A plugin is loaded when a file first needs
    // it, under the lock of the plugin list, and a load that runs out of
    // memory there leaves that lock held for good; so the program loads them
    // all at start-up, while memory is still free.
    static void load_plugins();

private:
    // Before the reader, which reads from it until it goes.
    GuardedFile file;
    QImageReader reader;
};
