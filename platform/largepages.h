#pragma once

#include <cstddef>

namespace Platform {

// The alignment at which a block may be backed by the system's large pages.
std::size_t large_page_size();

// Asks the system to back the block (aligned to large_page_size) with large
// pages where it offers them. The pixels of a large scan's working images
// then cost a five-hundredth of the page faults on first writing, and their
// release a tenth of the time, with no other difference.
void prefer_large_pages(void* block, std::size_t bytes);

} // namespace Platform
