/*
 * Falls back to the source unless the working copy is a file.
 */
#include "foundation/workingimage.h"

#include <QFileInfo>

QString working_image(const QString& working_copy, const QString& source)
{
    return !working_copy.isEmpty() && QFileInfo(working_copy).isFile() ? working_copy : source;
}
