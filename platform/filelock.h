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
        // A lock file stands there that cannot be opened, locked or looked
        // at (no permission, a volume without locks): whoever holds it is
        // not known.
        unreadable,
        // No lock file stands there and none can be made (a read-only or
        // missing folder).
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
    // Removes the lock file while it is still the one locked, then lets the
    // lock go; nothing when not held.
    void release();
    // Whether the path still names the file this object holds locked (not
    // removed, renamed or replaced since).
    bool still_names_locked_file() const;
    // For a holder whose file no longer is at the path: locks the file now
    // there (made anew when none is), and lets the old one go once that is
    // held. Otherwise the old one stays held and the outcome says why.
    Outcome take_again();
    bool is_held() const;
    QString path() const;

private:
    // One attempt, never blocking.
    Outcome try_once();

    QString file;
    int descriptor = -1;
};
