// Exports one file again and again until it is killed, writing "start" on a
// line before each export: the export tests kill it in the middle of one.
//   export_loop DST WORK SRC

#include <cstdio>

#include <QCoreApplication>

#include "window/mainwindow.h"
#include "foundation/options.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    options.initialize();
    const QString dst = QString::fromLocal8Bit(argv[1]);
    const QString work = QString::fromLocal8Bit(argv[2]);
    const QString src = QString::fromLocal8Bit(argv[3]);
    while (true) {
        std::printf("start\n");
        std::fflush(stdout);
        if (!MainWindow::export_image(dst, work, src))
            return 1;
    }
}
