#pragma once

namespace Platform {

// Keeps the C library's allocator to a few heaps for all threads. Where it
// gives each new thread a heap of its own, every heap holds 64 MiB of
// address space from the start: with the pools' threads all started, that
// is gigabytes, and under an address-space limit little is left for images.
void limit_thread_heaps();

} // namespace Platform
