/*
 * Each call builds its message box on the stack, runs it with exec and only then reads the answer.
 * ask turns letters into buttons and the clicked button back into a letter, while warn and remind
 * share show_box, which returns nothing.
 */
#include "widgets/prompt.h"

#include <QMessageBox>
#include <QStringList>

namespace U {

namespace {

QMessageBox::StandardButtons shown_buttons(const QString& part)
{
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    if (part.contains('Y'))
        buttons |= QMessageBox::Yes;
    if (part.contains('N'))
        buttons |= QMessageBox::No;
    if (part.contains('C'))
        buttons |= QMessageBox::Cancel;
    return buttons;
}

// The order of the tests decides, not the order of the letters: "CN" and "NC" both give Cancel.
QMessageBox::StandardButton default_button(const QString& part)
{
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    if (part.contains('Y'))
        button = QMessageBox::Yes;
    if (part.contains('N'))
        button = QMessageBox::No;
    if (part.contains('C'))
        button = QMessageBox::Cancel;
    return button;
}

void show_box(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& title)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

Prompt::Prompt(QWidget* parent)
    : parent_widget(parent)
{
}

char Prompt::ask(const QString& text, const QString& buttons, const QString& title) const
{
    // "YNC,C" splits into "YNC" and "C". An empty text still gives one empty part, so no button is
    // requested and Qt adds an OK of its own, which is answered as 'C'.
    const QStringList parts = buttons.split(',', Qt::KeepEmptyParts);
    QMessageBox box(QMessageBox::Question, title, text, shown_buttons(parts.value(0)),
                    parent_widget);
    if (parts.size() > 1) {
        const QMessageBox::StandardButton fallback = default_button(parts[1]);
        // Without a usable letter the choice of default stays with Qt.
        if (fallback != QMessageBox::NoButton)
            box.setDefaultButton(fallback);
    }
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
        return 'Y';
    case QMessageBox::No:
        return 'N';
    default:
        return 'C';
    }
}

void Prompt::warn(const QString& text, const QString& title, bool critical) const
{
    show_box(parent_widget, critical ? QMessageBox::Critical : QMessageBox::Warning, text, title);
}

void Prompt::remind(const QString& text, const QString& title) const
{
    show_box(parent_widget, QMessageBox::Information, text, title);
}

} // namespace U
