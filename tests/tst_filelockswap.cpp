// A lock file swapped for another between its open and its lock: the lock
// must end on the file the path names, never on the one moved away, or two
// programs would each hold a lock on a data folder. The swap is made inside
// the kernel call itself, so the order of events is certain and no timing
// is involved: this executable's flock() stands before the C library's.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/filelock.h"

namespace {

// The path to swap at the next flock, or empty.
QByteArray swap_at_next_lock;
int swaps_made = 0;

void swap_lock_file(const QByteArray& path)
{
    ::rename(path.constData(), (path + ".moved").constData());
    const int made = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (made >= 0)
        ::close(made);
    ++swaps_made;
}

ino_t inode_at(const QByteArray& path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

extern "C" int flock(int descriptor, int operation)
{
    using Flock = int (*)(int, int);
    static const Flock real_flock = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    if (!swap_at_next_lock.isEmpty() && (operation & LOCK_EX)) {
        const QByteArray path = swap_at_next_lock;
        swap_at_next_lock.clear();
        swap_lock_file(path);
    }
    return real_flock(descriptor, operation);
}

class FileLockSwapTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void a_file_swapped_before_its_lock_is_not_the_one_held_data();
    void a_file_swapped_before_its_lock_is_not_the_one_held();
};

void FileLockSwapTest::init()
{
    swap_at_next_lock.clear();
    swaps_made = 0;
}

void FileLockSwapTest::a_file_swapped_before_its_lock_is_not_the_one_held_data()
{
    QTest::addColumn<bool>("file_there_before");
    QTest::newRow("left-over lock file") << true;
    QTest::newRow("first start, no lock file") << false;
}

void FileLockSwapTest::a_file_swapped_before_its_lock_is_not_the_one_held()
{
    QFETCH(bool, file_there_before);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("quorvane.lock");
    const QByteArray name = QFile::encodeName(path);
    if (file_there_before) {
        QFile left_over(path);
        QVERIFY(left_over.open(QIODevice::WriteOnly));
    }

    FileLock lock(path);
    swap_at_next_lock = name;
    QCOMPARE(lock.take(), FileLock::Outcome::taken);
    QCOMPARE(swaps_made, 1);

    // The file held is the one now at the path, not the one moved away.
    QVERIFY(lock.still_names_locked_file());
    QVERIFY(inode_at(name) != 0);
    FileLock on_the_moved_file(path + ".moved");
    QCOMPARE(on_the_moved_file.take(), FileLock::Outcome::taken);
    FileLock second(path);
    QCOMPARE(second.take(), FileLock::Outcome::held);
}

QTEST_APPLESS_MAIN(FileLockSwapTest)
#include "tst_filelockswap.moc"
