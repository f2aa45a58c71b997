#pragma once

#include <QPointer>
#include <QTimer>

class QWidget;

namespace U {

// Flashes a widget's text red: every 200 ms tick toggles the widget's style
// sheet, so a run of count ticks shows red count/2 times and ends normal.
// The ticks are handled in timerEvent; the timeout signal is never emitted.
class Blinker : public QTimer {
public:
    Blinker(int ticks, QWidget* widget);

    // Starts (or restarts) a run of count ticks.
    void start();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int count;
    int remaining = 0;
    QPointer<QWidget> target;
};

} // namespace U
