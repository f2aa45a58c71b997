#pragma once

#include <cstddef>
#include <cstdint>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Writes a fuzz input to a file of the given name in a scratch folder that
// lives as long as the process; the empty text when it cannot be written.
inline QString write_scratch_file(const char* name, const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        return QString();
    return path;
}
