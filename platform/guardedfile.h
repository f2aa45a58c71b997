#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

// A file of the program's to read, an image or a file list, opened only
// when it is a regular file (also through symbolic links) on a file system
// that holds files: never a FIFO, device or socket, nor a file of the
// kernel's (proc, sysfs, devtmpfs and the like), which may never end, block
// a reader or hand out what is not the user's. The test is made on the
// opened descriptor and every byte is read through it, so a file replaced
// after an earlier look (a FIFO renamed over a listed image) is refused,
// never waited for. Open it with open(QIODevice::ReadOnly); it reads as a
// QFile, answers its name (so that image readers pick their plugin by the
// suffix first) and cannot be opened for writing.
class GuardedFile : public QFile {
public:
    // See set_opened_hook.
    using OpenedHook = void (*)(const QString& name);

    explicit GuardedFile(const QString& name);
    // For a folder listing's entry, whose type the listing knows already:
    // the look before the open costs nothing more.
    explicit GuardedFile(const QFileInfo& entry);

    // Opens the file for reading, as said above; false for any other mode,
    // a file that is not there, cannot be read or is refused.
    bool open(OpenMode mode) override;
    // Whether the last open found the file and refused it: no regular file,
    // or one on a file system of the kernel's.
    bool refused() const;
    QString fileName() const override;

    // Whether folder lies on a file system of the kernel's, which a walk of
    // folders does not enter. False for a folder that cannot be looked at.
    static bool is_kernel_folder(const QString& folder);

    // Called with the file's name each time an open has succeeded, before a
    // byte is read; none by default. Lets a test change what the name leads
    // to at that very moment, as a file renamed over another would.
    static void set_opened_hook(OpenedHook hook);

private:
    // The platform's bodies: whether the opened descriptor, on the device
    // its status gave, lies on a file system of the kernel's; and the same
    // for a folder by its path.
    static bool on_kernel_file_system(int descriptor, quint64 device);
    static bool folder_on_kernel_file_system(const QByteArray& folder);

    QString path;
    // The look before the open, by name or from the listing.
    QFileInfo look;
    bool was_refused = false;
};
