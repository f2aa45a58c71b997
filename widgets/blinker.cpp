#include "widgets/blinker.h"

#include <QTimerEvent>
#include <QWidget>

namespace U {

Blinker::Blinker(int ticks, QWidget* widget)
    : count(ticks), target(widget)
{
}

void Blinker::start()
{
    remaining = count;
    QTimer::start(200);
}

void Blinker::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId())
        return;
    if (target)
        target->setStyleSheet(remaining % 2 != 0 ? QString() : QString("color:red;"));
    --remaining;
    if (remaining <= 0) {
        // A run cut short by a count of 0 must not stay red.
        if (target && remaining < 0)
            target->setStyleSheet(QString());
        stop();
    }
}

} // namespace U
