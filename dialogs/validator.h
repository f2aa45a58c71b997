#pragma once

#include <QRegExpValidator>

// Keeps a file-name field of the export rules usable: never empty and never
// one of the characters that separate or quote paths. A field that names a
// folder of its own is also never "." or ".." or only blanks, which would
// stand for the source's folder itself.
class Validator : public QRegExpValidator {
public:
    enum class Field {
        // Text added to a file name, such as the suffix.
        NamePart,
        // A folder's name, such as the subfolder.
        FolderName,
    };

    explicit Validator(QObject* parent = nullptr, Field kind = Field::FolderName);

    State validate(QString& text, int& pos) const override;

private:
    Field field;
};
