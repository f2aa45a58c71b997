#pragma once

#include <QString>
#include <QStringList>

#include "foundation/version.h"

// Process-wide values of the program's entry.

// The per-user folder of "settings.ini" and "session.dat"; set by start-up.
extern QString DATA_FOLDER;
// DATA_FOLDER, the directory separator and "session.dat"; set by start-up.
extern QString SESSION_FILENAME;
// The command-line arguments (entry 0 is the program path), followed by the
// paths of desktop file-open events that came before the main window was
// visible.
extern QStringList app_args;
