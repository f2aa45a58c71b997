// When memory runs out, a command either finishes with its real result or
// says that it failed and writes nothing: never the unchanged image as a
// success, never a crash, never a hang. Each command runs in a child process
// (lowmemorychild) whose address space is capped a few image sizes above
// what it holds after start-up.
#include <algorithm>

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "tests/commandlines.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const QSize scan_size(1200, 900);

// MiB of the scan decoded: 32 bits a pixel.
int scan_mib()
{
    return int((qint64(scan_size.width()) * scan_size.height() * 4 + (1 << 20) - 1) >> 20);
}

// A photo turned by 2 degrees with a few specks on a light bed, so that
// every command has work to do.
QImage scan()
{
    QImage image(scan_size, QImage::Format_RGB888);
    image.fill(QColor(235, 235, 230));
    QPainter p(&image);
    p.translate(scan_size.width() / 2.0, scan_size.height() / 2.0);
    p.rotate(2);
    p.fillRect(QRectF(-500, -360, 1000, 720), QColor(150, 100, 70));
    p.fillRect(QRectF(-150, -110, 300, 220), QColor(40, 90, 160));
    p.resetTransform();
    for (int i = 0; i < 30; ++i)
        p.fillRect(220 + 23 * i, 180 + 17 * i, 3, 3, Qt::white);
    return image;
}

// The command lines of each test row, " / " between lines; "--set
// KEY=VALUE" sets an option. Whether the lines write a working copy.
const struct {
    const char* lines;
    bool writes;
} commands[] = {
    {"rotate 2.5", true},
    {"rotate 90", true},
    {"flip horizontal", true},
    {"--set resize_width=75 % / resize", true},
    {"set_crop 30;20;1100;800 / apply_crop", true},
    {"set_crop 30;20;500;400 / fill", true},
    {"frame", true},
    {"caption", true},
    {"convert 8_bit_color", true},
    {"untilt", true},
    {"clean", true},
    {"set_crop 150;110;800;600 / clean_crop", true},
    {"recolor negate", true},
    {"recolor recovery 50 50 2 4", true},
    {"recolor tone 20 10 10", true},
    {"recolor balance", true},
    {"recolor normalize", true},
    {"detect_crop light", false},
};

// From a cap that barely holds the decoded scan to one that holds every
// copy a command makes. What a cap leaves for images is only roughly its
// budget, as the allocator also serves from space it held before.
QVector<int> budgets()
{
    return {scan_mib() + 1, scan_mib() * 2, scan_mib() * 3, scan_mib() * 5, scan_mib() * 40};
}

struct Run {
    QStringList lines;
    int budget_mib = 0;
    QString target;
    bool finished = false;
    int exit_code = -1;
    QStringList log;

    bool warned() const { return !log.isEmpty() && log.last() == "warning 1"; }
    QString describe() const
    {
        return QString("%1 at %2 MiB: %3").arg(lines.join(" / ")).arg(budget_mib).arg(log.join(" | "));
    }
};

// Runs each in its own capped child, a few at a time.
void run_children(QVector<Run>& runs, const QString& source)
{
    const QString child = QCoreApplication::applicationDirPath() + "/lowmemorychild";
    const int at_once = std::max(2, QThread::idealThreadCount() / 2);
    for (int first = 0; first < runs.size(); first += at_once) {
        QVector<QProcess*> processes;
        for (int i = first; i < std::min(first + at_once, int(runs.size())); ++i) {
            QFile::remove(runs[i].target);
            auto* process = new QProcess;
            process->start(child, QStringList{source, runs[i].target, QString::number(runs[i].budget_mib)} +
                                      runs[i].lines);
            processes.append(process);
        }
        for (int k = 0; k < processes.size(); ++k) {
            QProcess* process = processes[k];
            Run& run = runs[first + k];
            run.finished = process->waitForFinished(60000);
            if (!run.finished) {
                process->kill();
                process->waitForFinished(5000);
            }
            run.exit_code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
            run.log = QString::fromLocal8Bit(process->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            delete process;
        }
    }
}

} // namespace

class TestLowMemory : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString source;
    // Per command row, one run per budget; then the sweep of the last test.
    QVector<Run> runs;
    QVector<Run> sweep;

    // The working copy the lines give with all the memory they want.
    QImage reference(const QStringList& lines)
    {
        options.initialize();
        const QString target = dir.filePath("reference");
        QFile::remove(target);
        Cropper job;
        job.source = source;
        job.target = target;
        run_command_lines(job, lines);
        LogQueue::take_pending();
        return QImage(target);
    }

private slots:
    // Every child runs here, side by side; the tests then read their results.
    void initTestCase()
    {
#ifdef UNDER_ADDRESS_SANITIZER
        QSKIP("AddressSanitizer maps its shadow of the whole address space and dies where a cap "
              "refuses it more: a cap tells nothing there");
#endif
        QStandardPaths::setTestModeEnabled(true);
        sentineltimer.disable();
        QVERIFY(dir.isValid());
        source = dir.filePath("scan.png");
        QVERIFY(scan().save(source));
        for (const auto& command : commands)
            for (int budget : budgets()) {
                Run run;
                run.lines = QString(command.lines).split(" / ");
                run.budget_mib = budget;
                run.target = dir.filePath(QString("work%1").arg(runs.size()));
                runs.append(run);
            }
        for (int budget = scan_mib() + 1; budget <= scan_mib() * 4; ++budget) {
            Run run;
            run.lines = QStringList{"rotate 2.5"};
            run.budget_mib = budget;
            run.target = dir.filePath(QString("sweep%1").arg(sweep.size()));
            sweep.append(run);
        }
        run_children(runs, source);
        run_children(sweep, source);
    }

    void commands_finish_or_fail_cleanly_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(sizeof(commands) / sizeof(commands[0])); ++i)
            QTest::newRow(commands[i].lines) << i;
    }

    void commands_finish_or_fail_cleanly()
    {
        QFETCH(int, index);
        const bool writes = commands[index].writes;
        const QImage expected = reference(QString(commands[index].lines).split(" / "));
        QCOMPARE(!expected.isNull(), writes);
        const int count = budgets().size();
        for (int i = index * count; i < (index + 1) * count; ++i) {
            const Run& run = runs[i];
            QVERIFY2(run.finished, qPrintable("hangs: " + run.describe()));
            QVERIFY2(run.exit_code == 0, qPrintable(QString("exit %1: ").arg(run.exit_code) + run.describe()));
            QVERIFY2(!run.log.isEmpty(), qPrintable(run.describe()));
            if (run.warned())
                QVERIFY2(!QFile::exists(run.target), qPrintable("wrote after a failure: " + run.describe()));
            else if (writes)
                QVERIFY2(QImage(run.target) == expected, qPrintable("another image as the result: " + run.describe()));
        }
        // With the most memory the command succeeds.
        QVERIFY2(!runs[(index + 1) * count - 1].warned(), qPrintable(runs[(index + 1) * count - 1].describe()));
    }

    // Caps that hold the scan but not its turned copy: the turn says that it
    // ran out of memory and leaves no working copy. At which caps the turn
    // runs short depends on which pool thread asks the allocator first and
    // on the space the allocator already holds, so a loaded machine can go
    // through a whole sweep without one; the sweep is then run again.
    void turning_without_memory_says_so()
    {
        const QString message = "    Error processing " + source + " : out of memory";
        const int rounds = 10;
        int said = 0;
        for (int round = 0; round < rounds && said == 0; ++round) {
            if (round > 0)
                run_children(sweep, source);
            for (const Run& run : sweep) {
                QVERIFY2(run.finished && run.exit_code == 0, qPrintable(run.describe()));
                if (run.log.filter(message).isEmpty())
                    continue;
                ++said;
                QVERIFY2(!QFile::exists(run.target), qPrintable(run.describe()));
            }
        }
        QVERIFY(said > 0);
    }

    // Memory that runs out while a command looks for the file's image plugin
    // (there a read buffer is taken under the plugin list's lock) must not
    // stall the commands after it once memory is back: the lock held for
    // good would hang the next read of the process.
    void running_short_in_a_header_read_leaves_later_reads_working()
    {
        Run run;
        run.lines = QStringList{"--leave 8", "set_crop 30;20;1100;800", "--release", "apply_crop"};
        run.budget_mib = scan_mib() * 40;
        run.target = dir.filePath("after_shortage");
        QVector<Run> runs{run};
        run_children(runs, source);
        QVERIFY2(runs[0].finished, qPrintable("hangs: " + runs[0].describe()));
        QVERIFY2(runs[0].exit_code == 0, qPrintable(QString("exit %1: ").arg(runs[0].exit_code) + runs[0].describe()));
        QVERIFY2(!QImage(run.target).isNull(), qPrintable("no working copy: " + runs[0].describe()));
    }
};

QTEST_MAIN(TestLowMemory)
#include "tst_lowmemory.moc"
