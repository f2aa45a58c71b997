#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

// Guards the log's pending lines and its warning flag.
extern QMutex lock;

// The widget-free half of the log: any thread appends lines here, the log
// window moves them into its view on the GUI thread. Lines logged before the
// window exists wait here until it does.
class LogQueue {
public:
    static void info(const QString& message);
    static void warn(const QString& message);
    // Many warnings at once, in order and under one stamp: reading a long
    // list warns of every row it leaves out, and the stamp is what costs.
    static void warn_all(const QStringList& messages);
    static QStringList take_pending();
    // Sets the warning flag alone, for a line already logged that turns out
    // to be a warning.
    static void raise_warning();
    // Reads and clears the warning flag.
    static bool take_warning();
    static void clear_warning();
    // Current local time as "hh:mm:ss.z" (tenths, cut).
    static QString stamp();
};
