#pragma once

#include <QString>

// The program's version: the first line of every session file and of the
// start-up log.
inline const QString VERSION = QStringLiteral("V1.00");
