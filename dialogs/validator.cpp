/*
 * Judges the text by its own rules without consulting the base class's pattern, and answers
 * Invalid or Acceptable, never Intermediate.
 */
#include "dialogs/validator.h"

#include "dialogs/exportnaming.h"

Validator::Validator(QObject* parent, Field kind) : QRegExpValidator(parent), field(kind)
{
}

QValidator::State Validator::validate(QString& text, int& pos) const
{
    Q_UNUSED(pos);
    static const QString forbidden = "\\/:*?\"<>|";
    // In a QLineEdit, Invalid undoes the edit, so deleting the last character is refused too.
    if (text.isEmpty())
        return Invalid;
    if (field == Field::FolderName && ExportNaming::names_source_folder(text))
        return Invalid;
    for (const QChar c : text)
        if (forbidden.contains(c))
            return Invalid;
    return Acceptable;
}
