// A settings file is outside input: whatever bytes it holds, loading it and
// reading every key in every typed way must not crash.
#include <cstdint>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "foundation/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("settings.ini");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    U::Options store;
    store.initialize();
    store.load(path);
    for (const QString& key : store.keys()) {
        (void)store[key];
        (void)store.ival(key, 1, 6);
        (void)store.sval(key);
        (void)store.dval(key);
        (void)store.cval(key);
        (void)store.dimension(key, 640);
        (void)store.dimension(key, -1);
    }
    return 0;
}
