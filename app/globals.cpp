#include "app/globals.h"

const QString VERSION = "V1.00";
QString DATA_FOLDER;
QString SESSION_FILENAME;
QStringList app_args;
