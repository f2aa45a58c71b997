// Command text comes from imported action-group files: whatever it holds,
// normalising it and running each line on a small image in a scratch
// workspace must not crash, and must never write the source file.
#include <cstdint>
#include <cstdlib>

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "engine/appservices.h"
#include "engine/commandtext.h"
#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "foundation/utility.h"

namespace {

struct Workspace {
    QTemporaryDir dir;
    QString source;
    QByteArray digest;

    Workspace()
    {
        static int argc = 1;
        static char name[] = "fuzz_commands";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
        options.initialize();
        sentineltimer.disable();
        source = dir.filePath("scan.png");
        QImage image(40, 30, QImage::Format_RGB888);
        image.fill(QColor(30, 30, 30));
        for (int y = 6; y < 24; ++y)
            for (int x = 8; x < 32; ++x)
                image.setPixel(x, y, qRgb(200, 180 - y, 160 + x));
        image.save(source);
        digest = hash(source);
    }

    static QByteArray hash(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                   : QByteArray();
    }
};

// Exports would leave the scratch workspace, and a crop applied far beyond
// the image is a legitimate request for a huge canvas, not a finding.
bool runnable(const QString& line, const Cropper& job)
{
    if (line.startsWith("export"))
        return false;
    if (line.startsWith("apply_crop")) {
        const QRect crop = string_to_rect(job.crop);
        return qint64(crop.width()) * crop.height() <= 4000000;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Workspace workspace;
    const QString text =
        CommandText::validate(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));
    if (text != CommandText::validate(text))
        std::abort(); // normalising twice changes nothing
    Cropper job;
    job.source = workspace.source;
    job.target = workspace.dir.filePath("work/00000001");
    job.exportname = workspace.dir.filePath("export/scan.png");
    job.clipboard = text.left(40);
    int lines = 0;
    for (const QString& line : text.split('\n')) {
        if (!runnable(line, job) || ++lines > 8)
            continue;
        job.action = line;
        _process(&job);
    }
    QFile::remove(job.target);
    LogQueue::take_pending();
    LogQueue::take_warning();
    if (Workspace::hash(workspace.source) != workspace.digest)
        std::abort();
    return 0;
}
