/*
 * Builds the extension and MIME type lists afresh from the table of offered types.
 */
#include "foundation/imagetypes.h"

namespace ImageTypes {

QStringList extensions()
{
    QStringList names;
    for (const Type& type : offered)
        names.append(QString::fromLatin1(type.extension));
    return names;
}

QStringList mime_types()
{
    QStringList names;
    for (const Type& type : offered) {
        const QString name = QString::fromLatin1(type.mime_type);
        // Both jpg and jpeg give image/jpeg: six rows leave four types.
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}

} // namespace ImageTypes
