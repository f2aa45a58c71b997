// Takes the log's first time stamp of a process, counting every call of
// operator new that it makes, and prints the count and the stamp:
//   stampchild
// A process's first formatting of a time through Qt's locale sets the
// locale and its calendars up with operator new; when memory has run out
// that throws inside Qt, where nothing catches it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "foundation/logqueue.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int> allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* block = std::malloc(size > 0 ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

int main()
{
    counting = true;
    const QString stamp = LogQueue::stamp();
    counting = false;
    std::printf("%d %s\n", allocations.load(), stamp.toLatin1().constData());
    return 0;
}
