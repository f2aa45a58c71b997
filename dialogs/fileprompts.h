#pragma once

#include <QString>

// The main window's file prompts as the dialogs reach them. The main window
// sits above the dialogs in the library stack, so it implements this and
// installs it at start. Each prompt returns the empty text when the user
// cancels.
class FilePrompts {
public:
    virtual ~FilePrompts() = default;

    virtual QString prompt_for_folder(const QString& title) = 0;
    virtual QString prompt_for_open(const QString& title) = 0;
    // ext "*": no file-type filter and nothing appended to the chosen name.
    virtual QString prompt_for_saveas(const QString& title, QString ext) = 0;

    // The prompts the dialogs use; null until some are installed, and then
    // every prompt counts as cancelled.
    static FilePrompts* installed();
    // Installs the prompts (null removes them); the caller keeps ownership.
    static void install(FilePrompts* prompts);
};
