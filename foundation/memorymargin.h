#pragma once

namespace U {

// Whether the allocator can still hand out a margin of memory, a small
// fraction of one image. Qt's image readers and writers allocate while they
// hold the lock of their plugin list, and Qt does not release that lock when
// such an allocation fails: every later image read or write of the process
// would then wait for it forever. So they are entered only with room to
// spare; without it the read or write fails as if memory had run out inside
// it.
bool has_memory_margin();

} // namespace U
