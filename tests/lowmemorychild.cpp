// Runs command lines on one file as the program's executor would, with the
// address space capped at what the process holds after start-up plus a
// budget, prints the log lines and exits 0. A crash under the cap shows as
// another exit, a hang as no exit at all.
//   lowmemorychild SOURCE TARGET BUDGET_MIB COMMAND...
// A budget of 0 keeps the limit the process started with; a command
// "--set KEY=VALUE" sets an option instead.
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringList>

#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "engine/workerthreads.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "tests/commandlines.h"

namespace {

// Bytes of address space the process holds now.
rlim_t address_space_in_use()
{
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return rlim_t(fields.value(0).toULongLong()) * rlim_t(sysconf(_SC_PAGESIZE));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: lowmemorychild SOURCE TARGET BUDGET_MIB COMMAND...\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    options.initialize();
    sentineltimer.disable();
    if (qEnvironmentVariableIsEmpty("LOWMEMORY_NO_WARMUP"))
        WorkerThreads::start_all();

    Cropper job;
    job.source = QString::fromLocal8Bit(argv[1]);
    job.target = QString::fromLocal8Bit(argv[2]);
    QStringList lines;
    for (int i = 4; i < argc; ++i)
        lines.append(QString::fromLocal8Bit(argv[i]));
    const rlim_t budget = rlim_t(QByteArray(argv[3]).toULongLong()) << 20;
    const rlim_t cap = address_space_in_use() + budget;
    const rlimit limit{cap, cap};
    if (budget > 0 && setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    run_command_lines(job, lines);
    for (const QString& line : LogQueue::take_pending())
        std::printf("%s\n", qPrintable(line));
    std::printf("warning %d\n", LogQueue::take_warning() ? 1 : 0);
    std::fflush(stdout);
    // Nothing after the commands may fail under the cap either; _exit skips
    // the tear-down of pools that the cap may have left without threads.
    _exit(0);
}
