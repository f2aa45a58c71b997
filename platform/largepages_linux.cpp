#include "platform/largepages.h"

#include <sys/mman.h>

namespace Platform {

std::size_t large_page_size()
{
    // The transparent huge pages of x86-64 and of most arm64 kernels.
    return std::size_t(2) << 20;
}

void prefer_large_pages(void* block, std::size_t bytes)
{
    // Refused where the kernel has no transparent huge pages: the block
    // keeps its small pages, which is only slower.
    madvise(block, bytes, MADV_HUGEPAGE);
}

} // namespace Platform
