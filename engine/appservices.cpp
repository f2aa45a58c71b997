/*
 * Keeps one process-wide export callback behind a mutex, so that it can be installed, queried and
 * run from different threads.
 */
#include "engine/appservices.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex services_mutex;
AppServices::ExportFunction export_function;

} // namespace

void AppServices::set_export_function(ExportFunction function)
{
    QMutexLocker locker(&services_mutex);
    export_function = std::move(function);
}

bool AppServices::has_export_function()
{
    QMutexLocker locker(&services_mutex);
    return bool(export_function);
}

bool AppServices::export_image(const QString& dst, const QString& work, const QString& src,
                               const ListedFiles& listed)
{
    // This copy keeps the callable alive until the call returns, even if set_export_function()
    // replaces or removes the installed one meanwhile.
    ExportFunction function;
    {
        QMutexLocker locker(&services_mutex);
        function = export_function;
    }
    // Called outside the lock: an export may take long and may log.
    return function ? function(dst, work, src, listed) : false;
}
