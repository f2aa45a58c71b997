#include "engine/workerthreads.h"

#include <atomic>
#include <memory>
#include <thread>

#include <QSemaphore>
#include <QThreadPool>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "foundation/imageheader.h"
#include "platform/threadheaps.h"

namespace {

// How long start-up waits for the threads to come up; a pool that cannot
// start them all even now is left to run with what it has.
const int start_timeout_ms = 5000;

void start_qt_pool()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int threads = pool->maxThreadCount();
    // Each task holds its thread until all have started, so that every task
    // gets a thread of its own. The semaphores outlive a task that starts
    // after the wait has given up.
    const auto started = std::make_shared<QSemaphore>();
    const auto go = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([started, go]() {
            started->release();
            go->acquire();
        });
    started->tryAcquire(threads, start_timeout_ms);
    go->release(threads);
}

void start_opencv_pool()
{
    const int threads = cv::getNumThreads();
    if (threads < 2)
        return;
    // As above: each stripe waits until all run at once, each on its own
    // thread; stripes that come one after another share the one deadline.
    const auto running = std::make_shared<std::atomic<int>>(0);
    const int64 until = cv::getTickCount() + int64(cv::getTickFrequency() * start_timeout_ms / 1000);
    cv::parallel_for_(
        cv::Range(0, threads),
        [running, threads, until](const cv::Range& range) {
            running->fetch_add(range.end - range.start);
            while (running->load() < threads && cv::getTickCount() < until)
                std::this_thread::yield();
        },
        threads);
}

} // namespace

namespace WorkerThreads {

void start_all()
{
    Platform::limit_thread_heaps();
    start_qt_pool();
    start_opencv_pool();
    ImageHeader::load_plugins();
}

} // namespace WorkerThreads
