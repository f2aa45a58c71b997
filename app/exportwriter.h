#pragma once

#include <functional>

#include <QString>

#include "foundation/listedfiles.h"

// The export writer: one export file from a row's working image, with the
// metadata copy and the external tool. Safe off the GUI thread.
class ExportWriter {
public:
    // Writes the working image work to dst in work's own format (the
    // configured JPEG quality and TIFF compression), copies the metadata of
    // the source file src into it when configured and starts the external
    // tool on it. dst is replaced only by a complete file: a failed export
    // leaves an earlier dst as it was. True when dst was written, or when dst
    // is certainly work itself (then nothing is done). listed holds the
    // sources of the listed rows, copied on the GUI thread: dst is never one
    // of them, by any spelling, nor a file that may be one of them
    // (ListedFiles), unless it is certainly src itself; such an export writes
    // nothing, is logged with the source it would have replaced, and gives
    // false. Safe off the GUI thread.
    static bool export_image(const QString& dst, const QString& work, const QString& src,
                             const ListedFiles& listed = ListedFiles());
};

// Copies every metadata model of the file src into the file dst through the
// FreeImage library, when option metadata_copy asks for it and src is not a
// PNG or BMP. Paths in the local 8-bit encoding. Any failure leaves dst as it
// was and is logged.
void copy_metadata(const char* src, const char* dst, bool alpha);

// Starts the configured external tool, detached, on src and dst when option
// tool_enabled asks for it. Paths in the local 8-bit encoding.
void run_tool(const char* src, const char* dst);

// FreeImage's message callback: logs the message as a warning.
void FreeImageErrorHandler(int format, const char* message);

// Shows the log window (wnd_log, once start-up has made it); only ever
// called on the GUI thread. Replaceable, e.g. by a test; empty shows nothing.
extern std::function<void()> show_log_window;
