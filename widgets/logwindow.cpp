#include "widgets/logwindow.h"

#include <algorithm>

#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include "widgets/blinker.h"
#include "foundation/logqueue.h"
#include "ui_logwindow.h"

LogWindow* wnd_log = nullptr;

namespace {

// Lines moved into the view at one turn of the event loop: about 30 ms of
// the window's thread (25 us a line measured on 100,000 lines).
constexpr int lines_per_turn = 1000;

} // namespace

QSize LogWindow::user_size;
QPoint LogWindow::user_pos;

LogWindow::LogWindow(QWidget* parent)
    : QDialog(parent), form(new Ui::LogWindow)
{
    form->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    blinker = new U::Blinker(10, form->txt);
    slot_periodic();
}

LogWindow::~LogWindow()
{
    delete blinker;
    delete form;
}

void LogWindow::info(const QString& message)
{
    LogQueue::info(message);
}

void LogWindow::warn(const QString& message)
{
    LogQueue::warn(message);
}

void LogWindow::slot_periodic()
{
    waiting += LogQueue::take_pending();
    show_waiting_lines();
    // Lines still waiting follow as soon as the window's thread has done
    // whatever else waits: a long list's warnings never hold it long.
    QTimer::singleShot(next_waiting < waiting.size() ? 0 : 200, this, &LogWindow::slot_periodic);
}

void LogWindow::show_waiting_lines()
{
    if (next_waiting >= waiting.size())
        return;
    QScrollBar* bar = form->txt->verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    const int end = std::min(waiting.size(), next_waiting + lines_per_turn);
    // One edit of the document for them all: the view lays out once.
    QTextCursor edit(form->txt->document());
    edit.beginEditBlock();
    for (; next_waiting < end; ++next_waiting)
        append_line(waiting.at(next_waiting));
    edit.endEditBlock();
    if (next_waiting >= waiting.size()) {
        waiting.clear();
        next_waiting = 0;
    }
    if (at_end)
        bar->setValue(bar->maximum());
}

// One paragraph of plain text: file names and messages come from outside and
// must show as they are, so nothing here goes through the rich-text parser.
void LogWindow::append_line(const QString& line)
{
    QTextDocument* document = form->txt->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertText(line, QTextCharFormat());
}

void LogWindow::show()
{
    if (user_size.width() > 0) {
        resize(user_size);
        move(user_pos);
    }
    QDialog::show();
}

void LogWindow::hideEvent(QHideEvent* event)
{
    user_size = size();
    user_pos = pos();
    LogQueue::clear_warning();
    QDialog::hideEvent(event);
}

void LogWindow::show_if_necessary()
{
    if (!LogQueue::take_warning())
        return;
    show();
    raise();
    activateWindow();
    setFocus();
    blinker->start();
}

void LogWindow::on_btn_clear_clicked()
{
    form->txt->clear();
}
