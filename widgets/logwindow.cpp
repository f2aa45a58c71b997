#include "widgets/logwindow.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include "widgets/blinker.h"
#include "foundation/logqueue.h"
#include "ui_logwindow.h"

LogWindow* wnd_log = nullptr;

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
    const QStringList lines = LogQueue::take_pending();
    if (!lines.isEmpty()) {
        QScrollBar* bar = form->txt->verticalScrollBar();
        const bool at_end = bar->value() == bar->maximum();
        for (const QString& line : lines)
            append_line(line);
        if (at_end)
            bar->setValue(bar->maximum());
    }
    QTimer::singleShot(200, this, &LogWindow::slot_periodic);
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
