#pragma once

#include <QString>
#include <QStringList>

#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "foundation/options.h"

// Runs command lines on one job as the executor would; a line
// "--set KEY=VALUE" sets an option for the lines after it. The low-memory
// child and its reference run share it, so both run the same script.
inline void run_command_lines(Cropper& job, const QStringList& lines)
{
    for (const QString& line : lines) {
        if (line.startsWith("--set ")) {
            const int equals = line.indexOf('=');
            options.set(line.mid(6, equals - 6), line.mid(equals + 1));
            continue;
        }
        job.action = line;
        _process(&job);
    }
}
