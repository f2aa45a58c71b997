#pragma once

#include <QString>

// A lock that the kernel holds on an open lock file for its holder and lets
// go when the holder ends, however it ends: nothing in the file, nor the
// file being left behind, can keep anyone out. The file is opened without
// following a link and without waiting, and only a regular file of one
// name is locked; a FIFO, device, folder or link in its place, or a second
// name of another file, is never read, written nor waited for. The holder
// writes its process id into the file for people to read, once the lock is
// held and the file checked; nothing relies on it. Locks taken through two objects exclude each other,
// also within one process.
class FileLock {
public:
    enum class Outcome {
        // This object holds the lock now.
        taken,
        // Someone else holds it.
        held,
        // Something other than a regular file of one name stands at the
        // path.
        not_regular,
        // No lock file can be made or opened there (a read-only or missing
        // folder, no permission).
        unavailable,
    };

    explicit FileLock(const QString& path);
    // Releases the lock.
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Tries to take the lock, for up to wait_ms when another holds it; taken
    // at once when this object holds it already.
    Outcome take(int wait_ms = 0);
    // Removes the lock file, then lets the lock go; nothing when not held.
    void release();
    bool is_held() const;
    QString path() const;

private:
    // One attempt, never blocking.
    Outcome try_once();

    QString file;
    int descriptor = -1;
};
