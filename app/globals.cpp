/*
 * Defines the process-wide strings and lists, which start out empty.
 */
#include "app/globals.h"

QString DATA_FOLDER;
QString SESSION_FILENAME;
QStringList app_args;
QStringList pending_paths;
