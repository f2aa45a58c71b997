#include "app/freeimagebinding.h"

#include <QDir>
#include <QLibrary>
#include <QMutexLocker>

#include "platform/freeimagelibrary.h"

namespace {

// Guarded by FreeImageBinding::mutex().
QString configured_path;
FreeImageBinding opened;
bool is_open = false;

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

bool bind(QLibrary& library, FreeImageBinding& binding)
{
    bool ok = resolve(library, "FreeImage_SetOutputMessage", binding.set_output_message);
    ok = resolve(library, "FreeImage_GetFIFFromFilename", binding.get_fif_from_filename) && ok;
    ok = resolve(library, "FreeImage_Load", binding.load) && ok;
    ok = resolve(library, "FreeImage_CloneMetadata", binding.clone_metadata) && ok;
    ok = resolve(library, "FreeImage_SetTransparent", binding.set_transparent) && ok;
    ok = resolve(library, "FreeImage_Save", binding.save) && ok;
    ok = resolve(library, "FreeImage_Unload", binding.unload) && ok;
    return ok;
}

} // namespace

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
    opened = binding;
    is_open = true;
    return &opened;
}

void FreeImageBinding::set_library_path(const QString& path)
{
    QMutexLocker locker(&mutex());
    configured_path = path;
    is_open = false;
}
