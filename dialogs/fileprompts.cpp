#include "dialogs/fileprompts.h"

FilePrompts* file_prompts = nullptr;
