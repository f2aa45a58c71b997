#include "platform/largepages.h"

namespace Platform {

// The system chooses its page sizes itself.
std::size_t large_page_size()
{
    return 64;
}

void prefer_large_pages(void*, std::size_t)
{
}

} // namespace Platform
