#pragma once

#include <QRegExpValidator>

// Keeps a file-name field usable as one name: never empty, never one of the
// characters that separate or quote paths, never a name that stands for a
// folder itself ("." or "..") or only blanks.
class Validator : public QRegExpValidator {
public:
    using QRegExpValidator::QRegExpValidator;

    State validate(QString& text, int& pos) const override;
};
