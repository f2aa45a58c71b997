/*
 * Drives a Table widget through its public methods and checks both its rows and the files it keeps
 * in a temporary workspace folder. Before each test, and before each data row of one, init builds
 * a fresh folder, points the workspace option at it and creates the table; cleanup takes both down
 * again. A typical test lists rows with fill or new_row, calls an operation such as get_id, remove
 * or set_rect, and compares the result with fixed values. The id tests also depend on the files
 * id_counter and id_counter.lock in the workspace, through which separate Table objects sharing
 * the folder avoid each other's ids.
 */
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/table.h"
#include "foundation/options.h"
#include "platform/filelock.h"
#include "tests/fixtures/disklessfiles.h"
#include "tests/fixtures/filedigest.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// Replaces whatever the file held with a single byte, unlike the shell command of this name, which
// keeps the contents. False if the file cannot be opened or the byte is not accepted.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

// Opening with WriteOnly truncates an existing file, and the QFile closes when it leaves scope, so
// a later read sees just this text.
bool write_text(const QString& path, const QString& text)
{
    QFile file(path);
    // Encoded first because write counts bytes: a text with non-ASCII characters has more bytes
    // than text.size() reports.
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A missing or unreadable file and an empty one all give an empty string, so a comparison with
// non-empty text also proves that the file is there.
QString read_text(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// Qt Test runs each private slot as a test, apart from init and cleanup and the slots ending in
// _data. Those fill a table of cases, and the slot of the same name without the ending runs once
// per row, fetching the columns by name with QFETCH.
class TestTable : public QObject {
    Q_OBJECT

private:
    // Owned by the test object, but valid only between init and cleanup; the helpers below use it
    // without a check.
    QTemporaryDir* dir = nullptr;
    Table* table = nullptr;

    QString workspace() const { return dir->filePath("workspace"); }

    // Rows with the given ids, each with a working copy and a crop.
    void fill(const QStringList& ids)
    {
        // The ids are stored as given and not taken from get_id, so the workspace's count knows
        // nothing of them. The next_id cases depend on that.
        for (const QString& id : ids) {
            const int row = table->new_row(dir->filePath(id + ".jpg"), id, "1;2;30;40");
            table->set_crop_state(row, 1);
            // The working copy is named by the bare id, without a suffix, which is the path
            // target() is expected to return.
            touch(workspace() + "/" + id);
        }
    }

    // Every entry of the workspace with its kind and bytes.
    QMap<QString, QString> workspace_state() const
    {
        // A map ordered by file name, so two snapshots compare equal whatever order the folder was
        // listed in.
        QMap<QString, QString> state;
        // The System flag is needed for FIFOs, device nodes and broken links, which entryInfoList
        // leaves out otherwise.
        const QFileInfoList entries = QDir(workspace()).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& entry : entries) {
            // The link test has to come first, because isDir and isFile follow a link to what it
            // points at. Only regular files are digested: opening a FIFO could block, and reading
            // an endless device would not finish.
            QString kind = entry.isSymLink() ? "link to " + entry.symLinkTarget()
                           : entry.isDir()   ? QString("folder")
                           : entry.isFile()  ? "file " + QString(file_digest(entry.filePath()).toHex())
                                             : QString("special");
            state.insert(entry.fileName(), kind);
        }
        return state;
    }

    int row_of_id(const QString& id) const
    {
        // Gives the first match, or -1 when no row has the id. Each row passed must hold an item
        // in the id column.
        for (int row = 0; row < table->row_count(); ++row) {
            if (table->item(row, Table::ColId)->text() == id)
                return row;
        }
        return -1;
    }

private slots:
    void init()
    {
        // A new folder for each run means no count, lock or working copy carries over from one
        // case to the next.
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
        QVERIFY(QDir().mkpath(dir->filePath("workspace")));
        reset_globals();
        // Set after the globals are reset and before the table is made, so the table never sees
        // another workspace.
        options.set("workspace_folder", workspace());
        table = new Table;
        table->setup();
        table->resize(400, 300);
    }

    void cleanup()
    {
        // The table goes first, while its workspace still exists; deleting the QTemporaryDir then
        // removes the folder with everything in it.
        delete table;
        table = nullptr;
        delete dir;
        dir = nullptr;
    }

    // Each case gives the ids listed, the one removed before asking (none: "") and the id get_id
    // must return.
    void next_id_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("expected");
        const QStringList five = {"00000001", "00000002", "00000003", "00000004", "00000005"};
        QTest::newRow("empty list") << QStringList() << "" << "00000001";
        QTest::newRow("one above the highest") << five << "" << "00000006";
        QTest::newRow("a gap below is not reused") << five << "00000002" << "00000006";
        // Id 00000005 was never handed out by get_id, and removing its row deletes its working
        // copy too, so nothing marks it as used: the highest left is 00000004 and 00000005 comes
        // next.
        QTest::newRow("the highest is handed out again") << five << "00000005" << "00000005";
        // Ids count in base 16: 19 is followed by 1A, where decimal counting would give 20.
        QTest::newRow("hexadecimal digits") << QStringList{"00000019"} << "" << "0000001A";
        // 7FFFFFFF, the largest signed 32-bit value, has no successor, so the search starts again
        // from 1. Ids 1, 2 and 4 are taken, which leaves 3.
        QTest::newRow("top of the range wraps to the lowest free")
            << QStringList{"00000001", "00000002", "7FFFFFFF", "00000004"} << "" << "00000003";
        QTest::newRow("top of the range alone") << QStringList{"7FFFFFFF"} << "" << "00000001";
        // A row id is eight hexadecimal digits up to 7FFFFFFF. Prefixes, signs, spaces, a ninth
        // digit and 80000000 all fall outside that, so only 00000003 counts.
        QTest::newRow("ids that are not row ids are ignored")
            << QStringList{"00000003", "0x10", "G1", " 5", "-7", "+8", "123456789", "80000000"}
            << "" << "00000004";
    }

    void next_id()
    {
        QFETCH(QStringList, ids);
        QFETCH(QString, removed);
        QFETCH(QString, expected);
        fill(ids);
        // Removal takes the row's working copy along; a copy left behind would block its id just
        // as a listed row does.
        if (!removed.isEmpty())
            table->remove({row_of_id(removed)});
        QCOMPARE(table->get_id(), expected);
    }

    // Ids handed out one after another follow every change of the list in
    // between, however the list changed; an id once handed out is not handed
    // out again below the top of the range, not even to an emptied list.
    void ids_follow_every_change_of_the_list()
    {
        for (int i = 1; i <= 3; ++i)
            table->new_row(dir->filePath(QString("n%1.jpg").arg(i)), table->get_id(), "");
        // This id is given to no row, yet the next call must not repeat it: after row 2 is removed
        // the highest listed id is 00000002, but the answer is 00000005.
        QCOMPARE(table->get_id(), QString("00000004"));
        table->remove({2});
        QCOMPARE(table->get_id(), QString("00000005"));
        // Edits the cell directly, past the table's own methods, so a highest id remembered from
        // earlier calls would be out of date here. 2F gives 30.
        table->item(0, Table::ColId)->setText("0000002F");
        QCOMPARE(table->get_id(), QString("00000030"));
        // Replaces the whole item instead of its text, another way for an id to change. With the
        // top of the range listed, the lowest free id is 00000001.
        table->setItem(1, Table::ColId, new QTableWidgetItem("7FFFFFFF"));
        QCOMPARE(table->get_id(), QString("00000001"));
        table->new_row(dir->filePath("n9.jpg"), "00000001", "");
        QCOMPARE(table->get_id(), QString("00000002"));
        // With no rows left, only the count decides. It stands at 30, the highest id handed out in
        // this test, since 7FFFFFFF came from a cell and not from get_id; so 31 follows.
        table->setRowCount(0);
        QCOMPARE(table->get_id(), QString("00000031"));
    }

    // A file at a new id's working-copy path belongs to a row of some list:
    // the id is passed over and the file kept.
    void new_id_passes_over_working_copies_and_deletes_nothing()
    {
        // Neither id is listed or counted; only the entries in the workspace can make get_id skip
        // them. One is a file and one a folder, and both hold their id.
        QVERIFY(write_text(workspace() + "/00000001", "edits of another list"));
        QVERIFY(QDir().mkpath(workspace() + "/00000002"));
        QCOMPARE(table->get_id(), QString("00000003"));
        QCOMPARE(read_text(workspace() + "/00000001"), QString("edits of another list"));
        QVERIFY(QFileInfo(workspace() + "/00000002").isDir());
    }

    // Lists of other data folders keep their working copies in the same
    // workspace: an id handed out names none of their rows, whether the
    // row's working copy is written yet or not.
    void lists_sharing_a_workspace_share_no_id_data()
    {
        // The other list's ids: "new" is one it took from get_id, anything
        // else an id it stored before ids were counted in the workspace.
        QTest::addColumn<QStringList>("other_ids");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<QString>("expected");
        // The other list takes 00000001 from the shared count, so this table's first id is
        // 00000002.
        QTest::newRow("handed out, working copy written") << QStringList{"new"} << true
                                                          << "00000002";
        QTest::newRow("handed out, no working copy yet") << QStringList{"new"} << false
                                                         << "00000002";
        QTest::newRow("three handed out") << QStringList{"new", "new", "new"} << false
                                          << "00000004";
        // This id never went through the count, so only its working copy gives it away; the case
        // would not hold with copies set to false.
        QTest::newRow("stored before ids were counted") << QStringList{"00000001"} << true
                                                        << "00000002";
        // After 7FFFFFFE the other list is handed 7FFFFFFF, the last id. This table must then go
        // back to the lowest free one, 00000001.
        QTest::newRow("the other list reached the top of the range")
            << QStringList{"7FFFFFFE", "new"} << true << "00000001";
    }

    void lists_sharing_a_workspace_share_no_id()
    {
        QFETCH(QStringList, other_ids);
        QFETCH(bool, copies);
        QFETCH(QString, expected);
        // A second list over the same workspace option. Its rows are unknown to the fixture's
        // table, which can learn of them only through files in the workspace.
        Table other;
        QStringList ids;
        for (const QString& entry : other_ids) {
            const QString id = entry == "new" ? other.get_id() : entry;
            other.new_row(dir->filePath(id + ".jpg"), id, "");
            ids << id;
            if (copies)
                QVERIFY(write_text(workspace() + "/" + id, "edits of " + id));
        }
        const QString id = table->get_id();
        QCOMPARE(id, expected);
        QVERIFY(!ids.contains(id));
        for (const QString& taken : qAsConst(ids)) {
            // Checks the other list's files after the id is handed out: written copies keep their
            // text, and no file has appeared where none was written.
            if (copies)
                QCOMPARE(read_text(workspace() + "/" + taken), "edits of " + taken);
            else
                QVERIFY(!QFileInfo::exists(workspace() + "/" + taken));
        }
    }

    // Neither table may keep a private idea of the next id between calls, since the other one
    // moves the count in the meantime.
    void lists_taking_turns_hand_out_each_id_once()
    {
        Table other;
        QStringList ids;
        for (int turn = 0; turn < 3; ++turn) {
            // No working copy is written here, so the count alone keeps the two lists apart over
            // six calls.
            for (Table* list : {&other, table}) {
                const QString id = list->get_id();
                list->new_row(dir->filePath(id + ".jpg"), id, "");
                ids << id;
            }
        }
        QCOMPARE(ids, (QStringList{"00000001", "00000002", "00000003", "00000004", "00000005",
                                   "00000006"}));
    }

    // Without a count it can use and its lock, the workspace gives no id: a
    // row given one anyway could take over the working copy of another
    // list's row. The table then warns, naming the file at fault, and
    // nothing in the workspace changes; what a link points at neither.
    void count_that_cannot_be_used_gives_no_id_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        // The warning, %1 standing for the file at fault.
        QTest::addColumn<QString>("reason");
        const QString count_not_regular = "The count of row ids %1 is not a regular file.";
        const QString lock_not_regular = "The lock %1 of the row ids is not a regular file.";
        QTest::newRow("count is a link to a photo") << "id_counter" << "link" << count_not_regular;
        // The target holds a valid count, 00000005, so following the link would yield 00000006. It
        // is refused for being a link, whatever it leads to.
        QTest::newRow("count is a link to a count")
            << "id_counter" << "link to a count" << count_not_regular;
        QTest::newRow("count is a link to a device") << "id_counter" << "device"
                                                     << count_not_regular;
        QTest::newRow("count is a FIFO") << "id_counter" << "fifo" << count_not_regular;
        QTest::newRow("count is a folder") << "id_counter" << "folder" << count_not_regular;
        QTest::newRow("count cannot be read")
            << "id_counter" << "unreadable" << "The count of row ids %1 cannot be read.";
        // The file is regular and readable but its text is no id. It must be reported and kept,
        // not replaced by a new count.
        QTest::newRow("count holds no id")
            << "id_counter" << "garbage" << "The count of row ids %1 holds no row id.";
        // The lock must pass the same check as the count, even though no count file exists in
        // these cases.
        QTest::newRow("lock is a link to a device") << "id_counter.lock" << "device"
                                                    << lock_not_regular;
        QTest::newRow("lock is a FIFO") << "id_counter.lock" << "fifo" << lock_not_regular;
        QTest::newRow("lock is a folder") << "id_counter.lock" << "folder" << lock_not_regular;
    }

    void count_that_cannot_be_used_gives_no_id()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Skipped for the superuser because permission bits do not stop its reads, so the failure
        // this case needs would not occur.
        if (kind == "unreadable" && geteuid() == 0)
            QSKIP("the superuser reads a file without read permission");
        const QString photo = dir->filePath("photo.jpg");
        QVERIFY(write_text(photo, "a photo"));
        const QString count = dir->filePath("count");
        QVERIFY(write_text(count, "00000005\n"));
        // A device that never ends, as the system's zero device: made here,
        // so that a broken check can harm nothing but this folder.
        const QString device = dir->filePath("zero");
        // The kind is tested first, so mknod is called only in the device cases and the others run
        // without special rights.
        if (kind == "device" && ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600,
                                        makedev(1, 5)) != 0)
            QSKIP("a device node cannot be made here (it needs the superuser)");
        const QString at_fault = workspace() + "/" + name;
        // Puts the unusable entry in place before the table is first asked for an id. The links
        // point outside the workspace, so their targets are compared separately at the end.
        if (kind == "link")
            QVERIFY(QFile::link(photo, at_fault));
        else if (kind == "link to a count")
            QVERIFY(QFile::link(count, at_fault));
        else if (kind == "device")
            QVERIFY(QFile::link(device, at_fault));
        else if (kind == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(at_fault).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(at_fault));
        else if (kind == "garbage")
            QVERIFY(write_text(at_fault, "not an id"));
        else if (kind == "unreadable")
            QVERIFY(write_text(at_fault, "00000005\n")
                    && QFile::setPermissions(at_fault, QFile::WriteOwner));
        // A row given 00000001 in spite of the failure would take over this file, so it has to be
        // in the snapshot.
        QVERIFY(write_text(workspace() + "/00000001", "edits"));
        // Taken last, once all entries are made, so that a difference later can only come from the
        // calls on the table.
        const QMap<QString, QString> before = workspace_state();
        // Drops what was logged so far, so the first line read back below belongs to the calls
        // under test.
        take_log();

        // Asks both inside a reservation and after its release: a reservation that failed must not
        // leave ids to hand out, and a single request must fail the same way.
        table->reserve_ids(2);
        QCOMPARE(table->get_id(), QString());
        table->release_ids();
        QCOMPARE(table->get_id(), QString());
        const QStringList log = take_log();
        // Only the first line is compared, since several calls may warn; the whole log is printed
        // if the check fails.
        QVERIFY2(!log.isEmpty() && log.first().contains(reason.arg(at_fault)),
                 qPrintable(log.join('\n')));
        QCOMPARE(workspace_state(), before);
        QCOMPARE(read_text(photo), QString("a photo"));
        QCOMPARE(read_text(count), QString("00000005\n"));
    }

    // Another program holding the count's lock past the wait: no id, the
    // lock named, and the count as it was.
    void held_lock_gives_no_id()
    {
        QVERIFY(write_text(workspace() + "/id_counter", "00000007\n"));
        // A separate lock object on the same path stands in for the other program.
        FileLock elsewhere(workspace() + "/id_counter.lock");
        QCOMPARE(elsewhere.take(), FileLock::Outcome::taken);
        // The snapshot follows the taking of the lock, so a lock file created by it does not count
        // as a change.
        const QMap<QString, QString> before = workspace_state();
        take_log();
        QCOMPARE(table->get_id(), QString());
        const QStringList log = take_log();
        QVERIFY2(!log.isEmpty() && log.first().contains(workspace() + "/id_counter.lock"),
                 qPrintable(log.join('\n')));
        QCOMPARE(workspace_state(), before);
        elsewhere.release();
        // Once the lock is free the count goes on from 7 to 8: the failed request used up no id
        // and left the table able to try again.
        QCOMPARE(table->get_id(), QString("00000008"));
    }

    // At the top of the range the lowest free ids from 1 are handed out,
    // passing over the list's ids and every working copy; the count goes on
    // from them, so another list sharing the workspace gets none of them
    // even before their working copies are written.
    void top_of_the_range_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("copies");
        QTest::addColumn<int>("wanted");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("next_for_another_list");
        // Id 3 is listed, 1 and 2 are files and 4 is a folder, so 5 is the lowest free id. The
        // count then stands at 5, and the other list gets 6.
        QTest::newRow("count at the top, copies in the way")
            << "7FFFFFFF" << QStringList{"00000003"} << QStringList{"00000001", "00000002", "00000004/"}
            << 1 << QStringList{"00000005"} << "00000006";
        // From 7FFFFFFD two ids are left, 7FFFFFFE and 7FFFFFFF. The third wraps round, skips 1
        // for its working copy and becomes 2, so the other list gets 3.
        QTest::newRow("top reached within one addition")
            << "7FFFFFFD" << QStringList() << QStringList{"00000001"} << 3
            << QStringList{"7FFFFFFE", "7FFFFFFF", "00000002"} << "00000003";
    }

    void top_of_the_range()
    {
        QFETCH(QString, count);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, copies);
        QFETCH(int, wanted);
        QFETCH(QStringList, expected);
        QFETCH(QString, next_for_another_list);
        // Written before the first request, so the table starts from this count instead of making
        // its own.
        QVERIFY(write_text(workspace() + "/id_counter", count + "\n"));
        for (const QString& id : listed)
            table->new_row(dir->filePath(id + ".jpg"), id, "");
        // A folder in an id's place ("/" after it) holds the id as a file does.
        for (const QString& id : copies) {
            if (id.endsWith('/'))
                QVERIFY(QDir().mkpath(workspace() + "/" + id));
            else
                QVERIFY(write_text(workspace() + "/" + id, "edits of " + id));
        }
        QStringList ids;
        // Reserves the ids for the whole addition at once; get_id then hands them out one by one
        // until release_ids ends the reservation.
        table->reserve_ids(wanted);
        for (int i = 0; i < wanted; ++i) {
            const QString id = table->get_id();
            table->new_row(dir->filePath("new" + id + ".jpg"), id, "");
            ids << id;
        }
        table->release_ids();
        QCOMPARE(ids, expected);
        // The new rows have no working copies and this list cannot see them, so a right answer
        // proves that the count was written back.
        Table other;
        QCOMPARE(other.get_id(), next_for_another_list);
        for (const QString& id : copies) {
            // The folder entry fails this test and is passed over, having no text to compare.
            if (QFileInfo(workspace() + "/" + id).isFile())
                QCOMPARE(read_text(workspace() + "/" + id), "edits of " + id);
        }
    }

    void remove_rows_and_select_the_next()
    {
        fill({"00000001", "00000002", "00000003", "00000004", "00000005", "00000006"});
        // Row numbers refer to the table before the call and come in no order. Removing 4, 1 and 3
        // one after another without allowing for the shift would hit the wrong rows; here ids 5, 2
        // and 4 must go.
        table->remove({4, 1, 3});
        QCOMPARE(table->row_count(), 3);
        for (const QString& id : {"00000002", "00000004", "00000005"})
            QVERIFY2(!QFile::exists(workspace() + "/" + id), qPrintable(id));
        for (const QString& id : {"00000001", "00000003", "00000006"})
            QVERIFY2(QFile::exists(workspace() + "/" + id), qPrintable(id));
        // The selection moves to the row that took the place of the topmost removed one: row 1,
        // now 00000003.
        QCOMPARE(table->current_row(), 1);
        QCOMPARE(table->item(1, Table::ColId)->text(), QString("00000003"));

        // The last row has no follower, so the selection falls back to the new last row, 1.
        table->remove({2});
        QCOMPARE(table->current_row(), 1);
        table->remove({0, 1});
        QCOMPARE(table->row_count(), 0);
        QCOMPARE(table->selected_count(), 0);
    }

    // A removed row takes its pasted image along: a file the paste wrote into
    // the workspace's "clipboard" folder under its own name, and that no row
    // left names by any spelling.
    void removed_rows_take_their_pasted_images_only_data()
    {
        // The removed row's source, the row left (none: ""), how that row's
        // file is made (0: it is only listed, 1: a copy of the pasted image
        // with its time, as a view of the folder on a volume with a disk
        // may show it, 2: the same without a disk, as a FUSE view shows it)
        // and whether the pasted image is deleted.
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("kept_row");
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("deleted");
        const QString pasted = "workspace/clipboard/clipboard_001.png";
        QTest::newRow("pasted image") << pasted << "" << 0 << true;
        QTest::newRow("pasted image with four digits")
            << "workspace/clipboard/clipboard_1234.JPEG" << "" << 0 << true;
        // The kept row spells the path through the link made below, yet both names lead to one
        // file, so comparing path strings would not be enough.
        QTest::newRow("named by a row left, through a link")
            << pasted << "linked/clipboard/clipboard_001.png" << 0 << false;
        QTest::newRow("named by a row left, through a second view without a disk")
            << pasted << "view/clipboard_001.png" << 2 << false;
        // A copy with the same contents and time cannot be told for certain from a second view, so
        // the image is kept.
        QTest::newRow("named by a row left, through a look-alike on a volume with a disk")
            << pasted << "view/clipboard_001.png" << 1 << false;
        QTest::newRow("pasted name outside the clipboard folder")
            << "photos/clipboard_001.png" << "" << 0 << false;
        QTest::newRow("pasted name in the workspace itself")
            << "workspace/clipboard_001.png" << "" << 0 << false;
        QTest::newRow("a photo in the clipboard folder") << "workspace/clipboard/holiday.png"
                                                         << "" << 0 << false;
        // Two digits do not match the paste's naming, while 001 and 1234 above do.
        QTest::newRow("not the paste's number") << "workspace/clipboard/clipboard_01.png" << ""
                                                << 0 << false;
    }

    void removed_rows_take_their_pasted_images_only()
    {
        QFETCH(QString, removed);
        QFETCH(QString, kept_row);
        QFETCH(int, view);
        QFETCH(bool, deleted);
        QVERIFY(QDir().mkpath(workspace() + "/clipboard"));
        QVERIFY(QFile::link(workspace(), dir->filePath("linked")));
        const QString source = dir->filePath(removed);
        QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
        QVERIFY(write_text(source, "pasted"));
        const QString kept = dir->filePath(kept_row);
        if (view > 0) {
            QVERIFY(QDir().mkpath(QFileInfo(kept).absolutePath()));
            // Needs the source to be written already, since the view is made from it.
            QVERIFY(make_second_view(source, kept));
        }
        // Stays in scope until the test ends, so it covers both adding the rows and removing one.
        // For views 0 and 1 the list is empty.
        const DisklessFiles without_disk(view == 2 ? QStringList{QFileInfo(kept).absolutePath()}
                                                   : QStringList());
        table->new_row(source, "00000001", "");
        if (!kept_row.isEmpty())
            table->new_row(kept, "00000002", "");
        table->remove({0});
        // Deletion is judged by the source path alone, whichever way the kept row names the file.
        QCOMPARE(!QFileInfo::exists(source), deleted);
    }

    void remove_with_a_row_listed_twice()
    {
        fill({"00000001", "00000002", "00000003"});
        // Taken literally, the second 1 would remove the row that moved up, 00000003. A repeated
        // number must count once.
        table->remove({1, 1});
        QCOMPARE(table->row_count(), 2);
        QCOMPARE(table->item(1, Table::ColId)->text(), QString("00000003"));
    }

    void working_copy_needs_workspace_and_row_id()
    {
        fill({"00000001"});
        QCOMPARE(table->target(0), workspace() + "/00000001");
        QCOMPARE(table->target(-1), QString());

        // A row whose id is not a row id never names a file to delete.
        const QString victim = dir->filePath("victim");
        QVERIFY(touch(victim));
        // Joined to the workspace path, this id would lead to the victim file one folder up.
        table->new_row(dir->filePath("b.jpg"), "../victim", "");
        QCOMPARE(table->target(1), QString());
        table->remove({1});
        QVERIFY(QFile::exists(victim));

        // Without a workspace there is no working copy to name, but the row itself can still be
        // removed.
        options.set("workspace_folder", "");
        QCOMPARE(table->target(0), QString());
        table->remove({0});
        QCOMPARE(table->row_count(), 0);
    }

    void picture_is_read_from_the_working_copy_or_else_the_source()
    {
        fill({"00000001"});
        QCOMPARE(table->working_image_path(0), workspace() + "/00000001");
        // The path is worked out on each call from what is on disk: once the copy is gone, the
        // same row answers with its source.
        QVERIFY(QFile::remove(workspace() + "/00000001"));
        QCOMPARE(table->working_image_path(0), dir->filePath("00000001.jpg"));
        // A folder at the working copy's path is no picture of the row.
        QVERIFY(QDir().mkpath(workspace() + "/00000001"));
        QCOMPARE(table->working_image_path(0), dir->filePath("00000001.jpg"));
        QVERIFY(QDir(workspace()).rmdir("00000001"));

        options.set("workspace_folder", "");
        QCOMPARE(table->working_image_path(0), dir->filePath("00000001.jpg"));
        QCOMPARE(table->working_image_path(-1), QString());
    }

    // Each case starts from row 2 of five, so one step forward gives 3, one back gives 1, and Home
    // and End give 0 and 4. Left and Right change the row as well, not the column.
    void key_moves_walk_rows_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << 3;
        QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier) << 3;
        QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << 3;
        // Qt reports Shift+Tab as Key_Backtab, so a plain Key_Tab with the modifier would not be
        // the real key event.
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << 1;
        QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << 1;
        QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << 0;
        QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier) << 4;
    }

    void key_moves_walk_rows()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        fill({"00000001", "00000002", "00000003", "00000004", "00000005"});
        table->show();
        // The window has to be on screen before the table can take the focus and handle keys like
        // a user's.
        QVERIFY(QTest::qWaitForWindowExposed(table));
        table->setFocus();
        table->select_row(2);
        QTest::keyClick(table, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(table->current_row(), expected);
        // Whatever the key, the current cell stays in the crop column.
        QCOMPARE(table->currentColumn(), int(Table::ColCrop));
    }

    void current_row_only_for_one_selected_row()
    {
        fill({"00000001", "00000002", "00000003"});
        QCOMPARE(table->current_row(), -1);
        table->select_row(1);
        QCOMPARE(table->current_row(), 1);
        // select_rows adds to the selection, leaving rows 1 and 2 selected. Qt's own currentRow
        // still says 1, while current_row gives -1 because the choice is no longer a single row.
        table->select_rows({2});
        QCOMPARE(table->selected_count(), 2);
        QCOMPARE(table->currentRow(), 1);
        QCOMPARE(table->current_row(), -1);
        QList<int> rows = table->selected_rows();
        // Sorted because the order of the selected rows is not part of what is checked.
        std::sort(rows.begin(), rows.end());
        QCOMPARE(rows, QList<int>({1, 2}));

        // No current row: a state for "the current row" changes nothing.
        table->set_crop_state(-1, 2);
        QCOMPARE(table->crop_state(1), QString("1"));
        QCOMPARE(table->crop_state(2), QString("1"));
    }

    void crop_text_and_state_stay_together()
    {
        fill({"00000001"});
        // An empty rectangle overrides the state passed with it: 2 is asked for, but without a
        // crop the state must be 0.
        table->set_rect(0, "", 2);
        QCOMPARE(table->crop_state(0), QString("0"));
        QCOMPARE(table->item(0, Table::ColCrop)->toolTip(), QString("No Crop"));

        table->set_rect(0, "5;6;70;80", 2);
        QCOMPARE(table->crop_state(0), QString("2"));
        QCOMPARE(table->item(0, Table::ColCrop)->toolTip(), QString("User Cropped"));
        // State -1 changes the rectangle and keeps the state, here the 2 set just before.
        table->set_rect(0, "1;1;9;9", -1);
        QCOMPARE(table->rect(0), QString("1;1;9;9"));
        QCOMPARE(table->crop_state(0), QString("2"));

        // The rule also works the other way: state 0 clears the rectangle. The unknown state 7
        // then leaves it at 0.
        table->set_crop_state(0, 0);
        QCOMPARE(table->rect(0), QString());
        table->set_crop_state(0, 7);
        QCOMPARE(table->crop_state(0), QString("0"));
    }

    void sources_compare_in_native_form()
    {
        const QString path = dir->filePath("a b.jpg");
        table->new_row(path, "00000001", "");
        QVERIFY(table->contains(path));
        // The comparison is case-sensitive: names that differ only in case are different sources.
        QVERIFY(!table->contains(dir->filePath("A B.jpg")));
        QCOMPARE(table->source(0), QDir::toNativeSeparators(path));
        QCOMPARE(table->item(0, Table::ColName)->text(), QString("a b.jpg"));
    }
};

// Supplies main with the application object that must exist before a widget is created. The moc
// file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestTable)
#include "tst_table.moc"
