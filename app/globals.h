#pragma once

#include <QString>
#include <QStringList>

#include "foundation/version.h"

// Process-wide values of the program's entry.

// The per-user folder of "settings.ini" and "session.dat"; set by start-up.
extern QString DATA_FOLDER;
// DATA_FOLDER, the directory separator and "session.dat"; set by start-up.
extern QString SESSION_FILENAME;
// The command-line arguments; entry 0 is the program path.
extern QStringList app_args;
// Paths of desktop file-open events waiting for the main window to have
// read its session (an addition made before would be saved over the list
// the session holds and then be replaced by it), or for the end of the
// event loop's turn.
extern QStringList pending_paths;
