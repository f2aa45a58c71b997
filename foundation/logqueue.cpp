#include "foundation/logqueue.h"

#include <QMutexLocker>
#include <QTime>

QMutex lock;

namespace {

QStringList pending_lines;
bool warning_flag = false;

} // namespace

QString LogQueue::stamp()
{
    return QTime::currentTime().toString("hh:mm:ss.zzz").left(10);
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
