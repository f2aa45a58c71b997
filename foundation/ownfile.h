#pragma once

#include <QByteArray>
#include <QString>

// The program's own files in the data folder and the workspace (the
// session, the settings, the count of row ids) are written only where
// nothing or a regular file of one name stands; a link to such a file is
// written through. A link to anything else (a FIFO, a device, a folder,
// nothing) or a file with more than one name is left as it is, and the log
// names it once, until it can be written again.
class OwnFile {
public:
    // Whether path may be written now; warns when not.
    static bool may_write(const QString& path);
    // U::write_file_safely when may_write allows it.
    static bool write(const QString& path, const QByteArray& bytes);
    // Asked before every write; false refuses it (the program no longer
    // holds its data folder). None by default.
    static void set_gate(bool (*gate)());
};
