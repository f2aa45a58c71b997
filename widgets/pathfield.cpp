/*
 * Moves the cursor to 0 after the text is set, never before.
 */
#include "widgets/pathfield.h"

#include <QLineEdit>
#include <QString>

void PathField::show_start(QLineEdit* field)
{
    field->setCursorPosition(0);
}

void PathField::set_path(QLineEdit* field, const QString& path)
{
    field->setText(path);
    show_start(field);
}
