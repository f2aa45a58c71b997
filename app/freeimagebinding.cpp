/*
 * Loads the FreeImage library at run time and runs its codecs on bytes in memory. open() finds the
 * library, has bind() fill a table of function pointers and publishes it in opened; encode() and
 * decode() then call through that table. Both hand the library four callbacks that treat a
 * MemoryStream as a file. The path, the table and the open flag are process-wide state under one
 * mutex, which open() expects to be held already and set_library_path() takes itself.
 */
#include "app/freeimagebinding.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include <QDir>
#include <QLibrary>
#include <QMutexLocker>

#include "platform/freeimagelibrary.h"

namespace {

// Guarded by FreeImageBinding::mutex().
QString configured_path;
// Meaningful only while is_open is true; open() hands out its address, and a later open() after a
// path change overwrites it in place.
FreeImageBinding opened;
bool is_open = false;

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

// Each resolve() stands before "&& ok", so the remaining names are still looked up after one
// fails; the result is true only if every entry point was found.
bool bind(QLibrary& library, FreeImageBinding& binding)
{
    bool ok = resolve(library, "FreeImage_SetOutputMessage", binding.set_output_message);
    ok = resolve(library, "FreeImage_GetFIFFromFilename", binding.get_fif_from_filename) && ok;
    ok = resolve(library, "FreeImage_LoadFromHandle", binding.load_from_handle) && ok;
    ok = resolve(library, "FreeImage_CloneMetadata", binding.clone_metadata) && ok;
    ok = resolve(library, "FreeImage_SetTransparent", binding.set_transparent) && ok;
    ok = resolve(library, "FreeImage_SaveToHandle", binding.save_to_handle) && ok;
    ok = resolve(library, "FreeImage_Unload", binding.unload) && ok;
    ok = resolve(library, "FreeImage_GetMetadata", binding.get_metadata) && ok;
    ok = resolve(library, "FreeImage_GetTagType", binding.get_tag_type) && ok;
    ok = resolve(library, "FreeImage_GetTagCount", binding.get_tag_count) && ok;
    ok = resolve(library, "FreeImage_GetTagLength", binding.get_tag_length) && ok;
    ok = resolve(library, "FreeImage_GetTagValue", binding.get_tag_value) && ok;
    ok = resolve(library, "FreeImage_SetTagValue", binding.set_tag_value) && ok;
    return ok;
}

// A growing byte buffer with a position, for the library's stream interface.
struct MemoryStream {
    QByteArray bytes;
    qint64 position = 0;
};

// Delivers whole items only: with 26 bytes left, size 4 and count 10 give 6 items, and the
// position moves by 24.
unsigned read_memory(void* buffer, unsigned size, unsigned count, void* handle)
{
    auto* stream = static_cast<MemoryStream*>(handle);
    if (size == 0)
        return 0;
    const qint64 available = std::max<qint64>(0, stream->bytes.size() - stream->position);
    const qint64 items = std::min<qint64>(count, available / size);
    std::memcpy(buffer, stream->bytes.constData() + stream->position, size_t(items * size));
    stream->position += items * size;
    return unsigned(items);
}

unsigned write_memory(void* buffer, unsigned size, unsigned count, void* handle)
{
    auto* stream = static_cast<MemoryStream*>(handle);
    // Formed in 64 bits, so 65536 items of 65536 bytes give 4294967296 and are refused below
    // instead of wrapping to 0.
    const qint64 length = qint64(size) * count;
    const qint64 end = stream->position + length;
    if (end > INT_MAX)
        return 0;
    // The buffer grows only when the write passes its end: 20 bytes at position 90 of 100 make it
    // 110, while a write after seeking back overwrites in place.
    if (end > stream->bytes.size())
        stream->bytes.resize(int(end));
    std::memcpy(stream->bytes.data() + stream->position, buffer, size_t(length));
    stream->position = end;
    return count;
}

// An origin other than SEEK_CUR and SEEK_END counts from the start. With 100 bytes, SEEK_END and
// -8 lead to 92; a refused seek leaves the position alone.
int seek_memory(void* handle, long offset, int origin)
{
    auto* stream = static_cast<MemoryStream*>(handle);
    const qint64 base = origin == SEEK_CUR ? stream->position
                        : origin == SEEK_END ? stream->bytes.size() : 0;
    if (base + offset < 0 || base + offset > INT_MAX)
        return -1;
    stream->position = base + offset;
    return 0;
}

long tell_memory(void* handle)
{
    // Seeks and writes keep the position within INT_MAX, so it also fits a 32-bit long.
    return long(static_cast<MemoryStream*>(handle)->position);
}

} // namespace

QByteArray FreeImageBinding::encode(Format format, Bitmap* bitmap, int flags) const
{
    IO io{&read_memory, &write_memory, &seek_memory, &tell_memory};
    MemoryStream stream;
    // A failed save may have written part of the file already; those bytes are dropped with the
    // stream.
    if (!save_to_handle(format, bitmap, &io, &stream, flags))
        return QByteArray();
    return stream.bytes;
}

FreeImageBinding::Bitmap* FreeImageBinding::decode(Format format, const QByteArray& bytes, int flags) const
{
    IO io{&read_memory, &write_memory, &seek_memory, &tell_memory};
    MemoryStream stream;
    // Shares the caller's bytes without copying, as read_memory() only reads them through
    // constData().
    stream.bytes = bytes;
    return load_from_handle(format, &io, &stream, flags);
}

QMutex& FreeImageBinding::mutex()
{
    static QMutex m;
    return m;
}

const FreeImageBinding* FreeImageBinding::open()
{
    if (is_open)
        return &opened;
    const QString path = configured_path.isEmpty() ? Platform::freeimage_library_path() : configured_path;
    // A relative path with folders would be resolved against the current
    // folder; only absolute paths and bare library names are taken.
    if (path.isEmpty() || (path.contains('/') && QDir::isRelativePath(path)))
        return nullptr;
    // Never deleted nor unloaded: the entry points resolved below point into
    // the library for the rest of the process. Lazy binding with symbols kept
    // local to the handle are QLibrary's defaults.
    auto* library = new QLibrary(path);
    if (!library->load()) {
        delete library;
        return nullptr;
    }
    FreeImageBinding binding;
    if (!bind(*library, binding)) {
        delete library; // does not unload; the next call tries again
        return nullptr;
    }
    // Published only once complete, so a library lacking an entry point never leaves a half-filled
    // table behind.
    opened = binding;
    is_open = true;
    return &opened;
}

void FreeImageBinding::set_library_path(const QString& path)
{
    // The mutex is not recursive: a caller that already holds it would deadlock here.
    QMutexLocker locker(&mutex());
    configured_path = path;
    is_open = false;
}
