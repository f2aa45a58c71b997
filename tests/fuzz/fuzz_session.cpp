// A session file or a user's file list is outside input: whatever bytes it
// holds, loading it must not crash or hang, and what loads must come back
// the same after a save and a second load.
#include <cstdint>
#include <cstdlib>

#include <QApplication>

#include "app/table.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "scratchfile.h"

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "fuzz_session";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// What loading logged: the program's log window takes it every 200 ms, so
// it must not pile up over the inputs here either.
struct DrainedLog {
    ~DrainedLog()
    {
        LogQueue::take_pending();
        LogQueue::take_warning();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    application();
    const DrainedLog drained;
    options.set("workspace_folder", QString());
    const QString path = write_scratch_file("session.dat", data, size);
    if (path.isEmpty())
        return 0;
    Table first;
    if (!first.load_session(path))
        return 0;
    const QString again = write_scratch_file("again.dat", nullptr, 0);
    if (again.isEmpty() || !first.save_session(again))
        return 0;
    Table second;
    if (!second.load_session(again) || second.row_count() != first.row_count())
        std::abort();
    for (int row = 0; row < first.row_count(); ++row) {
        if (second.source(row) != first.source(row) || second.rect(row) != first.rect(row) ||
            second.crop_state(row) != first.crop_state(row) ||
            second.is_negated(row) != first.is_negated(row) ||
            second.is_selected(row) != first.is_selected(row))
            std::abort();
    }
    return 0;
}
