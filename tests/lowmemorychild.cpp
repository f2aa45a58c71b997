// Runs command lines on one file as the program's executor would, with the
// address space capped at what the process holds after start-up plus a
// budget, prints the log lines and exits 0. A crash under the cap shows as
// another exit, a hang as no exit at all.
//   lowmemorychild SOURCE TARGET BUDGET_MIB COMMAND...
// A budget of 0 keeps the limit the process started with; a command
// "--set KEY=VALUE" sets an option instead, "--leave KIB" takes all memory
// under the cap but about KIB KiB (the image plugins looked up once before,
// as a running program has), and "--release" gives it back. Each command is
// printed before it runs, so that a hang shows where it stopped.
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringList>

#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "engine/workerthreads.h"
#include "foundation/imageheader.h"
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

// The blocks that --leave takes, in space reserved before the cap.
void* ballast[1 << 16];
int ballast_count = 0;

void release_ballast()
{
    while (ballast_count > 0)
        std::free(ballast[--ballast_count]);
}

// Takes blocks of every size from 1 MiB down to 64 bytes until none is
// left, then gives back the last small ones (under 4 KiB) until about kib
// KiB are free: room for small objects, but even were they all side by side
// no room for a read buffer of 16 KiB, let alone an image.
void leave_only(const QString& source, int kib)
{
    ImageHeader(source).can_read();
    for (std::size_t size = std::size_t(1) << 20; size >= 64; size /= 2)
        while (ballast_count < int(sizeof(ballast) / sizeof(ballast[0]))) {
            void* block = std::malloc(size);
            if (block == nullptr)
                break;
            ballast[ballast_count++] = block;
        }
    std::size_t freed = 0;
    for (int i = ballast_count - 1; i >= 0 && freed < std::size_t(kib) << 10; --i)
        if (malloc_usable_size(ballast[i]) < 4096) {
            freed += malloc_usable_size(ballast[i]);
            std::free(ballast[i]);
            ballast[i] = ballast[--ballast_count];
        }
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
    // Made before the cap, so that showing and handing over a line allocate
    // nothing.
    QList<QByteArray> shown;
    QList<QStringList> single;
    for (const QString& line : lines) {
        shown.append("> " + line.toLocal8Bit() + "\n");
        single.append(QStringList{line});
    }
    const rlim_t budget = rlim_t(QByteArray(argv[3]).toULongLong()) << 20;
    const rlim_t cap = address_space_in_use() + budget;
    const rlimit limit{cap, cap};
    if (budget > 0 && setrlimit(RLIMIT_AS, &limit) != 0)
        return 3;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        std::fputs(shown[i].constData(), stdout);
        std::fflush(stdout);
        if (line.startsWith("--leave "))
            leave_only(job.source, line.mid(8).toInt());
        else if (line == "--release")
            release_ballast();
        else
            run_command_lines(job, single[i]);
    }
    for (const QString& line : LogQueue::take_pending())
        std::printf("%s\n", qPrintable(line));
    std::printf("warning %d\n", LogQueue::take_warning() ? 1 : 0);
    std::fflush(stdout);
    // Nothing after the commands may fail under the cap either; _exit skips
    // the tear-down of pools that the cap may have left without threads.
    _exit(0);
}
