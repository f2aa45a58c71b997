#pragma once

// The pools that share out pixel work: Qt's global thread pool (our bands,
// Qt's own image conversions and scaling) and OpenCV's. A pool starts its
// threads when work first comes, and a thread that cannot start then, when
// memory has run short, is fatal: Qt's pool waits forever for the work it
// gave that thread, and OpenCV's aborts the program. So every thread of both
// pools is started once while memory is still free, and kept.
namespace WorkerThreads {

// Starts all threads of both pools and keeps them for the process's life,
// with few allocator heaps among them, and loads the image plugins, which
// must not load when memory has run short either. Call once at start-up,
// before any image work.
void start_all();

} // namespace WorkerThreads
