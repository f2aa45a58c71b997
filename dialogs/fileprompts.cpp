/*
 * Holds the installed prompts in one process-wide pointer, without ever deleting them.
 */
#include "dialogs/fileprompts.h"

namespace {

FilePrompts* current = nullptr;

} // namespace

FilePrompts* FilePrompts::installed()
{
    return current;
}

void FilePrompts::install(FilePrompts* prompts)
{
    current = prompts;
}
