#pragma once

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QStringList>

namespace Ui {
class LogWindow;
}

namespace U {
class Blinker;
}

// The one log window. Any thread reports through info/warn, which only queue
// the line (LogQueue); the GUI thread moves queued lines into the view every
// 200 ms. Lines are shown as plain text, never interpreted as markup. A
// warning makes the next show_if_necessary pop the window up and blink it.
class LogWindow : public QDialog {
    Q_OBJECT

public:
    explicit LogWindow(QWidget* parent = nullptr);
    ~LogWindow() override;

    // Safe from any thread and before the window exists.
    static void info(const QString& message);
    static void warn(const QString& message);

    // Shows, raises, focuses and blinks the window if a warning came in
    // since the window last popped up or hid.
    void show_if_necessary();

    // Geometry the user last left a log window with; invalid until the
    // first hide.
    static QSize user_size;
    static QPoint user_pos;

public slots:
    // Shows the window where it was last hidden.
    virtual void show();
    void slot_periodic();

protected:
    void hideEvent(QHideEvent* event) override;

private slots:
    void on_btn_clear_clicked();

private:
    void append_line(const QString& line);
    // Moves up to lines_per_turn waiting lines into the view.
    void show_waiting_lines();

    Ui::LogWindow* form;
    U::Blinker* blinker;
    // Lines taken from the queue, not yet in the view from next_waiting on.
    QStringList waiting;
    int next_waiting = 0;
};

// Set by start-up; null before that. Reporting never needs it: call
// LogWindow::info / LogWindow::warn (or LogQueue) directly.
extern LogWindow* wnd_log;
