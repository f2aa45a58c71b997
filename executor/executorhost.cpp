/*
 * Keeps one program-wide host pointer; installing another replaces it, deleting nothing.
 */
#include "executor/executorhost.h"

namespace {

ExecutorHost* current_host = nullptr;

} // namespace

ExecutorHost* ExecutorHost::installed()
{
    return current_host;
}

void ExecutorHost::install(ExecutorHost* host)
{
    current_host = host;
}
