// A settings file is outside input: whatever bytes it holds, loading it and
// reading every key in every typed way must not crash.
#include <cstdint>

#include <QStandardPaths>

#include "foundation/options.h"
#include "scratchfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = write_scratch_file("settings.ini", data, size);
    if (path.isEmpty())
        return 0;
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
