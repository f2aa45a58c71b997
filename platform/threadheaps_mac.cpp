#include "platform/threadheaps.h"

namespace Platform {

// The system allocator reserves no heap per thread.
void limit_thread_heaps()
{
}

} // namespace Platform
