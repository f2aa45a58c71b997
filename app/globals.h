#pragma once

#include <QString>
#include <QStringList>

// Process-wide values of the program's entry.

// The version text: first line of the session file, the start-up log line
// and the about box.
extern const QString VERSION;
// The per-user folder of "settings.ini" and "session.dat"; set by start-up.
extern QString DATA_FOLDER;
// DATA_FOLDER, the directory separator and "session.dat"; set by start-up.
extern QString SESSION_FILENAME;
// The command-line arguments (entry 0 is the program path), followed by the
// paths of desktop file-open events that came before the main window was
// visible.
extern QStringList app_args;
