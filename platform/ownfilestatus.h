#pragma once

#include <sys/stat.h>

// What keeps the program from writing one of its own files (the session,
// the settings, the count of row ids, a lock file) over the file of this
// status. Only a regular file of one name is written: writing over a FIFO
// or device would write into whatever is behind it, and over a file of
// several names would change a file that is also someone else's.
enum class OwnFileFault {
    none,
    not_regular,
    more_names,
};

OwnFileFault own_file_fault(const struct stat& status);
