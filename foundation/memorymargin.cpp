#include "foundation/memorymargin.h"

#include <cstdlib>

namespace {

// Far more than a plugin lookup holds (a read buffer of 16 KiB and a few
// small objects), far less than any image.
const std::size_t margin_bytes = std::size_t(1) << 20;

// Called through volatile pointers so that the compiler cannot drop the
// unused block and answer yes without asking.
void* (*volatile allocate)(std::size_t) = std::malloc;
void (*volatile release)(void*) = std::free;

} // namespace

namespace U {

bool has_memory_margin()
{
    // The block is never touched, so asking costs no page of memory.
    void* block = allocate(margin_bytes);
    release(block);
    return block != nullptr;
}

} // namespace U
