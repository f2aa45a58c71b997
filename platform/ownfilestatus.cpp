/*
 * Tests the type before the link count, so a folder with several links counts as not_regular.
 */
#include "platform/ownfilestatus.h"

OwnFileFault own_file_fault(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return OwnFileFault::not_regular;
    if (status.st_nlink > 1)
        return OwnFileFault::more_names;
    return OwnFileFault::none;
}
