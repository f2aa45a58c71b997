#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

// The entry points of the FreeImage library, opened at run time. The
// library is opened once per process and stays loaded for good; while it
// cannot be opened, every use tries again.
class FreeImageBinding {
public:
    // FreeImage's handles and values as the library's C interface passes them.
    using Bitmap = void;
    using Format = int;
    using Bool = int;
    using Tag = void;
    using MessageFunction = void (*)(Format format, const char* message);

    // The format ids and save flags that the export writer uses.
    static constexpr Format FIF_JPEG = 2;
    static constexpr Format FIF_TIFF = 18;
    static constexpr int TIFF_NONE = 0x0800;
    static constexpr int TIFF_LZW = 0x4000;
    // The metadata models of the EXIF main directory and of the whole EXIF
    // block as stored, and the tag type of a 16-bit value.
    static constexpr int FIMD_EXIF_MAIN = 1;
    static constexpr int FIMD_EXIF_RAW = 11;
    static constexpr int FIDT_SHORT = 3;

    // The library's stream interface: its savers write and its loaders read
    // through these callbacks, so the export writer works on bytes in memory
    // and checks every write itself (the savers do not report a full disk),
    // and the library never opens a file by its name.
    struct IO {
        unsigned (*read_proc)(void* buffer, unsigned size, unsigned count, void* handle);
        unsigned (*write_proc)(void* buffer, unsigned size, unsigned count, void* handle);
        int (*seek_proc)(void* handle, long offset, int origin);
        long (*tell_proc)(void* handle);
    };

    void (*set_output_message)(MessageFunction handler) = nullptr;
    Format (*get_fif_from_filename)(const char* path) = nullptr;
    Bitmap* (*load_from_handle)(Format format, IO* io, void* handle, int flags) = nullptr;
    Bool (*clone_metadata)(Bitmap* dst, Bitmap* src) = nullptr;
    void (*set_transparent)(Bitmap* bitmap, Bool enabled) = nullptr;
    Bool (*save_to_handle)(Format format, Bitmap* bitmap, IO* io, void* handle, int flags) = nullptr;
    void (*unload)(Bitmap* bitmap) = nullptr;
    Bool (*get_metadata)(int model, Bitmap* bitmap, const char* key, Tag** tag) = nullptr;
    int (*get_tag_type)(Tag* tag) = nullptr;
    unsigned (*get_tag_count)(Tag* tag) = nullptr;
    unsigned (*get_tag_length)(Tag* tag) = nullptr;
    const void* (*get_tag_value)(Tag* tag) = nullptr;
    Bool (*set_tag_value)(Tag* tag, const void* value) = nullptr;

    // Serialises the opening and every use of the library: FreeImage keeps
    // process-wide state such as its message handler.
    static QMutex& mutex();

    // The opened binding, opening the library on the first successful call;
    // nullptr when it cannot be opened or lacks an entry point. The caller
    // holds mutex().
    static const FreeImageBinding* open();

    // Where the library is opened from: an absolute path or a bare library
    // name; the empty text (the default) is the platform's place.
    // Setting it forgets an opened binding (the library itself stays loaded),
    // so the next open() uses the new place.
    static void set_library_path(const QString& path);

    // Encodes bitmap in memory; empty when the library refuses.
    QByteArray encode(Format format, Bitmap* bitmap, int flags) const;
    // Decodes bytes held in memory; nullptr when the library refuses.
    Bitmap* decode(Format format, const QByteArray& bytes, int flags) const;
};
