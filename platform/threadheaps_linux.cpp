#include "platform/threadheaps.h"

#include <malloc.h>

namespace Platform {

void limit_thread_heaps()
{
    // Two heaps: pixel work allocates little per thread, so threads seldom
    // wait for one.
    mallopt(M_ARENA_MAX, 2);
}

} // namespace Platform
