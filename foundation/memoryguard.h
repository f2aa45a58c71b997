#pragma once

#include <new>

#include <QUnhandledException>

namespace U {

// Runs work and answers true, or catches a failed allocation in it and
// answers false. Qt's pool hands what a band of pixel work throws back to
// the waiting thread as a QUnhandledException; from our bands that is a
// failed allocation too. Work on a pool thread, and work called back from a
// C library, runs through here: nothing may unwind out of either.
template <typename Work>
bool run_memory_guarded(Work&& work)
{
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const QUnhandledException&) {
    }
    return false;
}

} // namespace U
