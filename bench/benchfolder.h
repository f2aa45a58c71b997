#pragma once

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include "app/globals.h"
#include "foundation/options.h"

// The data folder of the windows a benchmark measures: a temporary folder
// whose settings.ini the settings are loaded from, whose subfolder
// "workspace" holds the working copies and whose session.dat keeps the
// session, so that a run reads and writes nothing of the user's. Made after
// the application object.
class BenchFolder {
public:
    BenchFolder()
    {
        options.initialize();
        options.load(dir.filePath("settings.ini"));
        options.set("workspace_folder", dir.filePath("workspace"));
        QDir().mkpath(dir.filePath("workspace"));
        SESSION_FILENAME = dir.filePath("session.dat");
    }

    // Before the application object: offscreen unless a platform is named,
    // and Qt's standard paths those of tests.
    static void prepare_platform()
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QStandardPaths::setTestModeEnabled(true);
    }

    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
};
