#pragma once

#include <functional>

#include <QString>

#include "foundation/listedfiles.h"

// What the engine needs of the application without linking it: the export
// writer. The application installs it at start; engine tests install their
// own or none.
class AppServices {
public:
    // Writes one export file: destination, working image, source, and the
    // listed sources that the destination must not replace; true when
    // written.
    using ExportFunction = std::function<bool(const QString& dst, const QString& work,
                                              const QString& src, const ListedFiles& listed)>;

    // Installs the export writer; an empty function removes it.
    static void set_export_function(ExportFunction function);
    static bool has_export_function();
    // Runs the installed writer; false when none is installed.
    static bool export_image(const QString& dst, const QString& work, const QString& src,
                             const ListedFiles& listed);
};
