#include "foundation/logqueue.h"

#include <cstdio>

#include <QMutexLocker>
#include <QTime>

QMutex lock;

namespace {

QStringList pending_lines;
bool warning_flag = false;

} // namespace

QString LogQueue::stamp()
{
    // Written by hand: QTime's formatting sets up the locale's calendars on
    // first use, and when memory has run out that allocation fails inside
    // Qt where nothing can catch it, ending the program at its first line
    // of log instead of giving the line.
    const QTime now = QTime::currentTime();
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%d", now.hour(), now.minute(), now.second(),
                  now.msec() / 100);
    return QString::fromLatin1(text);
}

void LogQueue::info(const QString& message)
{
    const QString line = stamp() + "    " + message;
    QMutexLocker locker(&lock);
    pending_lines.append(line);
}

void LogQueue::warn(const QString& message)
{
    const QString line = stamp() + "    " + message;
    QMutexLocker locker(&lock);
    pending_lines.append(line);
    warning_flag = true;
}

void LogQueue::warn_all(const QStringList& messages)
{
    if (messages.isEmpty())
        return;
    const QString prefix = stamp() + "    ";
    QStringList lines;
    lines.reserve(messages.size());
    for (const QString& message : messages)
        lines.append(prefix + message);
    QMutexLocker locker(&lock);
    pending_lines.append(lines);
    warning_flag = true;
}

void LogQueue::raise_warning()
{
    QMutexLocker locker(&lock);
    warning_flag = true;
}

QStringList LogQueue::take_pending()
{
    QMutexLocker locker(&lock);
    QStringList lines;
    lines.swap(pending_lines);
    return lines;
}

bool LogQueue::take_warning()
{
    QMutexLocker locker(&lock);
    const bool was = warning_flag;
    warning_flag = false;
    return was;
}

void LogQueue::clear_warning()
{
    QMutexLocker locker(&lock);
    warning_flag = false;
}
