// Holds the kernel's lock on a lock file, as another program on the same
// data folder or workspace does: prints "held" once the lock is taken (or
// the outcome that kept it from being taken: "held by another", "not
// regular", "unreadable", "unavailable") and keeps it until its input ends
// or it is killed.
//   lockholder PATH
#include <cstdio>

#include <QCoreApplication>
#include <QFile>

#include "platform/filelock.h"

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    FileLock lock(QFile::decodeName(argv[1]));
    const FileLock::Outcome outcome = lock.take();
    const char* names[] = {"held", "held by another", "not regular", "unreadable", "unavailable"};
    std::printf("%s\n", names[int(outcome)]);
    std::fflush(stdout);
    if (outcome != FileLock::Outcome::taken)
        return 1;
    while (std::getchar() != EOF) {
    }
    return 0;
}
