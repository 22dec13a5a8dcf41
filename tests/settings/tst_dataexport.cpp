// The data export with a folder standing in for the USB disk: what lands on
// the disk and what is emptied afterwards, the dialogue's answers, a disk
// that is read-only, too small or gone (nothing deleted), a program
// directory of any name, a database written during the copy, and the GUI
// thread running meanwhile.
#include "cameraglobals.h"
#include "dataexport.h"
#include "globalsguard.h"
#include "messages.h"
#include "projectmessages.h"
#include "readonlyfolder.h"
#include "sharedboxes.h"
#include "testenv.h"
#include "folderdisk.h"
#include "usbmount.h"

#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const char* const kStamp = "2024-05-06_07.08.09";

// The exports on the disk.
QStringList diskExports() { return QDir(paths().mountPoint).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

// Creates a SQLite file whose RECORD table holds `rows` rows, all inserted in one transaction. The
// inner block destroys the connection object before removeDatabase, which Qt needs in order to
// drop a named connection. QVERIFY returns from this void helper, so a failed step leaves the
// table short and the caller's later comparisons fail instead. Example: row 5 gets "00000005",
// "level" and "operation 5 " four times over.
void makeDatabase(const QString& file, int rows)
{
    {
        // The connection name "seed" is fixed, so two calls must never overlap; removing it at the
        // end frees the name for the next call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)")));
        // A single transaction keeps the 40000-row seed in recordWrittenDuringTheCopy fast;
        // without it every insert would commit on its own.
        QVERIFY(db.transaction());
        q.prepare(QStringLiteral("INSERT INTO RECORD VALUES(?, ?, ?)"));
        for (int i = 0; i < rows; ++i) {
            // Zero-padded to eight digits, so the text keys sort in row order.
            q.addBindValue(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
            q.addBindValue(QStringLiteral("level"));
            q.addBindValue(QStringLiteral("operation %1 ").arg(i).repeated(4));
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

// "<rows>" of a database's RECORD table, or "" when it does not open.
QString databaseSummary(const QString& file, QString* check = nullptr)
{
    // Stays empty when the file does not open or the count query fails. tree and the busy-database
    // check treat that as "not a readable database".
    QString out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(file);
        // Opened read-only, so summarising a copy on the disk cannot change it or leave a journal
        // beside it.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM RECORD")) && q.next())
                out = QStringLiteral("rows %1").arg(q.value(0).toInt());
            // On a sound database integrity_check returns the single row "ok", and the caller
            // compares against that text.
            if (check && q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                *check = q.value(0).toString();
        }
    }
    // Placed outside the block so the QSqlDatabase object is already destroyed when its connection
    // is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return out;
}

// Every entry below root but skip: files by content (a database by its
// rows), folders as "<dir>".
QMap<QString, QString> tree(const QString& root, const QStringList& skip = {})
{
    QMap<QString, QString> out;
    // Hidden entries and subdirectories are walked, so a dot file or an empty folder left out of a
    // copy changes the map.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Keys are relative to root, so the program directory and its copy on the disk give
        // comparable maps.
        const QString rel = QDir(root).relativeFilePath(it.filePath());
        bool skipped = false;
        for (const QString& s : skip)
            skipped = skipped || rel == s || rel.startsWith(s + '/');
        if (skipped)
            continue;
        if (it.fileInfo().isDir()) {
            out[rel] = "<dir>";
            continue;
        }
        QFile f(it.filePath());
        f.open(QIODevice::ReadOnly);
        // Every SQLite file starts with "SQLite format 3". Such files are compared by row count
        // instead of bytes, because a copied database need not match its source page for page.
        const QByteArray head = f.read(16);
        out[rel] = head.startsWith("SQLite format 3") ? databaseSummary(it.filePath())
                                                      : QString::fromLatin1((head + f.readAll()).toHex());
    }
    return out;
}

// On the worker: waits (at most 10 s) without an event loop.
template <class F>
void waitUntil(F done)
{
    // 1000 polls of 10 ms give the 10 s bound. On timeout it returns without a signal, so the
    // caller's later checks report the failure.
    for (int k = 0; k < 1000 && !done(); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Counts the modal requests the export raised with message id `id`.
int shown(const TestEnv& env, int id)
{
    int n = 0;
    for (const ModalRequest& r : env.modalRequests)
        n += r.messageId == id;
    return n;
}

// A program directory: databases, records, raw pictures of cameras 1..3 with
// detections 1..4, a nested folder and a larger file.
void fillProgramDir(const QString& dir)
{
    QDir().mkpath(dir);
    makeDatabase(dir + "/RECORD.db", 200);
    makeDatabase(dir + "/PARAM.db", 10);
    QDir().mkpath(dir + "/RECORD");
    makeDatabase(dir + "/RECORD/2024-05-05.db", 50);
    for (int c = 1; c <= 3; ++c)
        for (int d = 1; d <= 4; ++d) {
            // The folder name is "cammer" followed by the camera and detection digits; camera 2,
            // detection 4 gives cammer24.
            const QString raw = QStringLiteral("%1/originalimage/cammer%2%3").arg(dir).arg(c).arg(d);
            QDir().mkpath(raw);
            for (int k = 0; k < 2; ++k) {
                QFile f(QStringLiteral("%1/raw%2.bmp").arg(raw).arg(k));
                QVERIFY(f.open(QIODevice::WriteOnly));
                // Every picture differs in size and fill byte. Camera 1, detection 2, picture 1 is
                // 1000+100+20+1 = 1121 bytes of 'a'+3, that is 'd'.
                f.write(QByteArray(1000 + c * 100 + d * 10 + k, char('a' + c + d)));
            }
        }
    // An empty folder, which tree records as "<dir>", so a copy has to keep empty directories too.
    QDir().mkpath(dir + "/paraGroup/default/cammer11");
    QFile big(dir + "/program.bin");
    QVERIFY(big.open(QIODevice::WriteOnly));
    // A 1 MiB pattern written three times makes a 3 MiB file. Together with the databases and
    // pictures, the directory outgrows the 3 MiB of free space used in the "small" case.
    QByteArray block(1 << 20, 0);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 7);
    for (int k = 0; k < 3; ++k)
        big.write(block);
}

// Collects the exporter's outcome. onFinished is installed in the constructor, before any start,
// so a result cannot arrive unseen.
struct Run {
    DataExport exporter;
    bool finished = false;
    // Only a starting value; tests read result after wait() has returned true.
    DataExport::Result result = DataExport::Result::Done;
    Run()
    {
        exporter.onFinished = [this](DataExport::Result r) {
            result = r;
            finished = true;
        };
    }
    bool wait()
    {
        // qWaitFor runs the event loop while it waits, so a finish delivered through GUI-thread
        // events can still set the flag. It gives false after 30 s.
        return QTest::qWaitFor([this] { return finished; }, 30000);
    }
};

}   // namespace

// Drives DataExport against a folder disk from TestEnv, FolderDisk and SharedBoxes, scripting the
// dialogue answers in env.modalAnswers and stepping in through stepHook.
class TestDataExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void copyThenEmptyTheRawFolders();
    void programDirectoryOfAnyName();
    void answeredNo_data();
    void answeredNo();
    void diskFailureDeletesNothing_data();
    void diskFailureDeletesNothing();
    void rawPictureLeftBehindIsStillDone();
    void recordWrittenDuringTheCopy();
    void guiThreadKeepsRunning();
    void freeFolderName();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestDataExport::initTestCase()
{
    // Fixes the time zone so the set clock gives the same local time on every machine; tzset makes
    // the C library reread TZ.
    qputenv("TZ", "CST-8");
    tzset();
    FillMessageTable();
}

void TestDataExport::init()
{
    // Two cameras with four detections each, so only cammer11 to cammer24 are emptied and camera
    // 3's folders must survive. init resets these before every test.
    numCamera = 2;
    gDNum = 4;
}

void TestDataExport::copyThenEmptyTheRawFolders()
{
    TestEnv env;
    SharedBoxes boxes;
    FolderDisk disk(env);
    env.clock->set(QDateTime::fromString(kStamp, "yyyy-MM-dd_hh.mm.ss"));
    fillProgramDir(env.dir());
    // The mount point lives under the env directory, so it is skipped here along with "proc",
    // keeping the disk's own contents out of the comparison.
    const QMap<QString, QString> before = tree(env.dir(), {"mnt", "proc"});
    Run run;
    int holdersAtUnmount = -1;
    run.exporter.stepHook = [&](const QString& step) {
        if (step == "unmount")
            holdersAtUnmount = MountLease::shared().holders();
        // A raw picture that arrives after the listing is not on the disk.
        if (step == "verify")
            env.writeFile("originalimage/cammer11/late.bmp", "late");
    };
    // A single answer of 1 accepts the export question; no retry question arises when the disk is
    // present.
    env.modalAnswers = {1};
    QVERIFY(run.exporter.start());
    QVERIFY(run.wait());
    QCOMPARE(run.result, DataExport::Result::Done);
    QCOMPARE(shown(env, 147), 1);
    // The exact command sequence: detect the disk, mount it, sync, unmount, and nothing else.
    QCOMPARE(env.runner->lines(),
             (QStringList{"blkid", FolderDisk::mountLine(), "sync", "umount " + paths().mountPoint}));
    QCOMPARE(holdersAtUnmount, 0);
    QCOMPARE(MountLease::shared().holders(), 0);

    // The program directory under its own name, the mount point left out.
    QCOMPARE(diskExports(), QStringList{kStamp});
    // The program directory is copied under its own folder name inside the stamped folder.
    const QString copy = paths().mountPoint + "/" + kStamp + "/" + QFileInfo(env.dir()).fileName();
    QCOMPARE(run.exporter.lastTarget(), paths().mountPoint + "/" + kStamp);
    QVERIFY(!QFileInfo::exists(copy + "/mnt"));
    // Equal to the tree taken before the run, so late.bmp, which was written after the listing, is
    // not on the disk.
    QCOMPARE(tree(copy, {"proc"}), before);

    // Cameras 1 and 2, detections 1..4: emptied, the folders kept; camera 3
    // untouched.
    for (int c = 1; c <= 3; ++c)
        for (int d = 1; d <= 4; ++d) {
            const QDir raw(env.path(QStringLiteral("originalimage/cammer%1%2").arg(c).arg(d)));
            QVERIFY(raw.exists());
            const QStringList left = raw.entryList(QDir::Files);
            // late.bmp arrived at the verify step and survives the emptying, so only files that
            // were copied are removed.
            if (c == 1 && d == 1)
                QCOMPARE(left, QStringList{"late.bmp"});
            else
                QCOMPARE(left.size(), c <= 2 ? 0 : 2);
        }
    const QMap<QString, QString> after = tree(env.dir(), {"mnt", "proc"});
    // Every entry outside the emptied raw folders keeps its content, and databases keep their row
    // counts.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!it.key().contains(QRegularExpression("^originalimage/cammer[12][1-4]/")))
            QCOMPARE(after.value(it.key()), it.value());
}

void TestDataExport::programDirectoryOfAnyName()
{
    TestEnv env;
    SharedBoxes boxes;
    FolderDisk disk(env);
    env.clock->set(QDateTime::fromString(kStamp, "yyyy-MM-dd_hh.mm.ss"));
    // The program runs from "monitor-renamed"; the disk lies outside it.
    const QString program = env.path("monitor-renamed");
    fillProgramDir(program);
    // The program runs from a directory with a different name, so the exporter has to find it
    // through the working directory rather than a fixed name.
    QVERIFY(QDir::setCurrent(program));
    const QMap<QString, QString> before = tree(program);
    Run run;
    env.modalAnswers = {1};
    run.exporter.start();
    QVERIFY(run.wait());
    QCOMPARE(run.result, DataExport::Result::Done);
    QCOMPARE(tree(paths().mountPoint + "/" + kStamp + "/monitor-renamed"), before);
    // cammer24 belongs to camera 2 and is emptied; cammer31 belongs to camera 3 and keeps its two
    // pictures.
    QCOMPARE(QDir(program + "/originalimage/cammer24").entryList(QDir::Files).size(), 0);
    QCOMPARE(QDir(program + "/originalimage/cammer31").entryList(QDir::Files).size(), 2);
}

void TestDataExport::answeredNo_data()
{
    QTest::addColumn<bool>("diskPresent");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<DataExport::Result>("result");
    // A first answer of 0 cancels before any command runs. With no disk, two answers of 1 retry
    // the detection, giving two blkid lines, and the final 0 ends in NoDisk.
    QTest::newRow("No at 324") << true << QList<int>{0} << QStringList{} << DataExport::Result::Cancelled;
    QTest::newRow("no disk, again, then No at 320")
        << false << QList<int>{1, 1, 0} << QStringList{"blkid", "blkid"} << DataExport::Result::NoDisk;
}

void TestDataExport::answeredNo()
{
    QFETCH(bool, diskPresent);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, commands);
    QFETCH(DataExport::Result, result);
    TestEnv env;
    SharedBoxes boxes;
    FolderDisk disk(env);
    disk.stick.setPresent(diskPresent);
    fillProgramDir(env.dir());
    const QMap<QString, QString> before = tree(env.dir());
    Run run;
    // modalAnswers is a std::vector, so the QList from the data row is converted here.
    env.modalAnswers = std::vector<int>(answers.begin(), answers.end());
    run.exporter.start();
    QVERIFY(run.wait());
    QCOMPARE(run.result, result);
    QCOMPARE(env.runner->lines(), commands);
    QCOMPARE(shown(env, 147), 0);
    // Declining in either way leaves the program directory exactly as it was.
    QCOMPARE(tree(env.dir()), before);
}

void TestDataExport::diskFailureDeletesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("message");
    // Faults on the disk side expect message 320 and DiskFailure. An unreadable source file
    // expects kMsgExportFailed and Failure, as the result check below maps them.
    QTest::newRow("read-only disk") << "readonly" << 320;
    QTest::newRow("too small disk") << "small" << 320;
    QTest::newRow("disk gone before the copy") << "gone" << 320;
    QTest::newRow("disk gone during the copy") << "vanish" << 320;
    QTest::newRow("a file that cannot be read") << "unreadable" << int(kMsgExportFailed);
}

void TestDataExport::diskFailureDeletesNothing()
{
    QFETCH(QString, fault);
    QFETCH(int, message);
    TestEnv env;
    SharedBoxes boxes;
    FolderDisk disk(env);
    env.clock->set(QDateTime::fromString(kStamp, "yyyy-MM-dd_hh.mm.ss"));
    fillProgramDir(env.dir());
    const QMap<QString, QString> before = tree(env.dir(), {"mnt", "proc"});
    Run run;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (fault == "readonly") {
        readOnly = std::make_unique<ReadOnlyFolder>(paths().mountPoint);
        if (!readOnly->ok())
            QSKIP("cannot make a folder read-only here");
    } else if (fault == "unreadable") {
        // Removes every permission from one database so that reading it fails. ReadOnlyFolder's
        // ok() then decides whether permissions take effect here, and the test is skipped if they
        // do not.
        QVERIFY(QFile::setPermissions(env.path("RECORD/2024-05-05.db"), QFileDevice::Permissions()));
        readOnly = std::make_unique<ReadOnlyFolder>(env.path("paraGroup"));
        if (!readOnly->ok())
            QSKIP("cannot take file permissions back here");
    } else if (fault == "small") {
        // 3 << 20 bytes of free space is less than the program directory needs, so the space check
        // has to refuse.
        run.exporter.freeSpace = [](const QString&) -> qint64 { return 3 << 20; };
    }
    run.exporter.stepHook = [&](const QString& step) {
        // The mount is dropped at the space step, before anything is copied.
        if (fault == "gone" && step == "space")
            disk.stick.dropMount();
        if (fault == "vanish" && step == "copy") {
            disk.stick.dropMount();
            // The mount is dropped and its folder removed while the copy runs.
            QDir(paths().mountPoint).removeRecursively();
        }
    };
    env.modalAnswers = {1, 0};   // export: yes; insert a disk and try again: no
    run.exporter.start();
    QVERIFY(run.wait());
    // Permissions are restored before any assertion, so a failing check still leaves the temporary
    // tree removable.
    QFile::setPermissions(env.path("RECORD/2024-05-05.db"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    readOnly.reset();
    QCOMPARE(run.result, message == 320 ? DataExport::Result::DiskFailure : DataExport::Result::Failure);
    QCOMPARE(shown(env, message), 1);
    QCOMPARE(shown(env, 147), 0);
    // No failure case deletes anything from the program directory.
    QCOMPARE(tree(env.dir(), {"mnt", "proc"}), before);
    QVERIFY(diskExports().isEmpty());
    QCOMPARE(MountLease::shared().holders(), 0);
    // The disk was mounted for the export and is left unmounted.
    QVERIFY(!disk.stick.mounted());
    // The umount count is checked only when the mount was still in place at the end of the run.
    if (fault != "gone" && fault != "vanish")
        QCOMPARE(env.runner->lines().filter("umount").size(), 1);
}

// A complete, verified export whose raw picture cannot be removed is still
// an export: 147, the disk unmounted, the picture kept for the next one.
void TestDataExport::rawPictureLeftBehindIsStillDone()
{
    TestEnv env;
    SharedBoxes boxes;
    FolderDisk disk(env);
    env.clock->set(QDateTime::fromString(kStamp, "yyyy-MM-dd_hh.mm.ss"));
    fillProgramDir(env.dir());
    // cammer12 is camera 1, detection 2, which lies inside the emptied range.
    const QString stuck = env.path("originalimage/cammer12");
    const QStringList stuckFiles = QDir(stuck).entryList(QDir::Files);
    QVERIFY(!stuckFiles.isEmpty());
    Run run;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    run.exporter.stepHook = [&](const QString& step) {
        // The folder is made read-only only at the clear step, after the copy and its
        // verification, so only the deletion fails.
        if (step == "clear")
            readOnly = std::make_unique<ReadOnlyFolder>(stuck);
    };
    env.modalAnswers = {1};
    run.exporter.start();
    QVERIFY(run.wait());
    // ok() is read before the reset. If it is false, the folder stayed writable and this case
    // cannot be shown.
    const bool dropped = readOnly && readOnly->ok();
    readOnly.reset();
    if (!dropped)
        QSKIP("cannot make a folder read-only here");
    QCOMPARE(run.result, DataExport::Result::Done);
    QCOMPARE(shown(env, 147), 1);
    QCOMPARE(shown(env, int(kMsgExportFailed)), 0);
    QCOMPARE(QDir(stuck).entryList(QDir::Files), stuckFiles);
    QCOMPARE(QDir(env.path("originalimage/cammer11")).entryList(QDir::Files).size(), 0);
    QCOMPARE(diskExports(), QStringList{kStamp});
    QVERIFY(!disk.stick.mounted());
}

void TestDataExport::recordWrittenDuringTheCopy()
{
    TestEnv env;
    SharedBoxes boxes;
    FolderDisk disk(env);
    env.clock->set(QDateTime::fromString(kStamp, "yyyy-MM-dd_hh.mm.ss"));
    fillProgramDir(env.dir());
    // 40000 rows make BUSY.db large enough for its copy to take time while the writer keeps
    // running.
    makeDatabase(env.path("BUSY.db"), 40000);
    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            db.setDatabaseName(env.path("BUSY.db"));
            // The busy timeout lets the writer wait up to 10 s for locks held during the copy
            // instead of failing at once.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (!db.open())
                return;
            QSqlQuery q(db);
            // Each pass inserts a row, updates about 1/97 of the rows and deletes one, all in one
            // transaction, and written counts the commits. For n = 2 it updates rows with rowid %
            // 97 = 2 and deletes rowid 27.
            for (int n = 0; !stop; ++n) {
                db.transaction();
                q.exec(QStringLiteral("INSERT INTO RECORD VALUES('w', 'level', 'written %1')").arg(n));
                q.exec(QStringLiteral("UPDATE RECORD SET remarks = remarks || 'x' WHERE rowid % 97 = %1").arg(n % 97));
                q.exec(QStringLiteral("DELETE FROM RECORD WHERE rowid = %1").arg(n * 13 + 1));
                if (db.commit())
                    ++written;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    });
    // The copy starts once the writer is busy, and the check waits until
    // it wrote again, so the two overlap.
    std::atomic<int> atCopy{0};
    Run run;
    run.exporter.stepHook = [&](const QString& step) {
        if (step == "copy") {
            // The hook runs on the worker thread, which guiThreadKeepsRunning shows, so blocking
            // here does not stall the event loop. The copy starts only after at least four
            // commits.
            waitUntil([&] { return written > 3; });
            atCopy = written.load();
        }
        if (step == "verify")
            waitUntil([&] { return written > atCopy; });
    };
    env.modalAnswers = {1};
    run.exporter.start();
    const bool ended = run.wait();
    // The writer is stopped and joined before any assertion can return, so a failure never
    // destroys a joinable std::thread.
    stop = true;
    writer.join();
    QVERIFY(ended);
    QCOMPARE(run.result, DataExport::Result::Done);
    QVERIFY(written > atCopy && atCopy > 3);
    QString check;
    const QString copy = paths().mountPoint + "/" + kStamp + "/" + QFileInfo(env.dir()).fileName() + "/BUSY.db";
    QVERIFY(!databaseSummary(copy, &check).isEmpty());
    QCOMPARE(check, QStringLiteral("ok"));
    // The copy opens, passes the integrity check and has no journal beside it, so it is a
    // consistent snapshot.
    QVERIFY(!QFileInfo::exists(copy + "-journal"));
}

void TestDataExport::guiThreadKeepsRunning()
{
    TestEnv env;
    SharedBoxes boxes;
    FolderDisk disk(env);
    fillProgramDir(env.dir());
    Run run;
    // Guards the set of threads, since the hook runs off the GUI thread.
    std::mutex m;
    QSet<QThread*> threads;
    // The promise holds the worker at the verify step until the test calls set_value.
    std::promise<void> latch;
    std::shared_future<void> go = latch.get_future().share();
    std::atomic<bool> held{false};
    run.exporter.stepHook = [&](const QString& step) {
        {
            std::lock_guard<std::mutex> lock(m);
            threads.insert(QThread::currentThread());
        }
        if (step == "verify") {
            held = true;
            go.wait();
        }
    };
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    env.modalAnswers = {1};
    QVERIFY(run.exporter.start());
    QTRY_VERIFY_WITH_TIMEOUT(held.load(), 10000);
    const int ticksHeld = ticks;
    // More than five further 5 ms ticks while the worker is blocked show that the GUI event loop
    // is not waiting on the export.
    QTRY_VERIFY_WITH_TIMEOUT(ticks > ticksHeld + 5, 5000);
    // The box shows every file copied; a second press does nothing.
    QTRY_VERIFY_WITH_TIMEOUT(run.exporter.progressText().contains(QRegularExpression("^(\\d+) / \\1$")), 5000);
    QVERIFY(run.exporter.progressText() != QStringLiteral("0 / 0"));
    const size_t asked = env.modalRequests.size();
    // A start while an export is running returns false and raises no new modal request.
    QVERIFY(!run.exporter.start());
    QCOMPARE(env.modalRequests.size(), asked);
    latch.set_value();
    QVERIFY(run.wait());
    QCOMPARE(run.result, DataExport::Result::Done);
    QVERIFY(run.exporter.progressText().isEmpty());
    // The hook never ran on the GUI thread.
    QVERIFY(!threads.contains(QThread::currentThread()));
}

void TestDataExport::freeFolderName()
{
    TestEnv env;
    QCOMPARE(DataExport::freeFolderName(env.dir(), kStamp), env.path(kStamp));
    QDir().mkpath(env.path(kStamp));
    QDir().mkpath(env.path(QString(kStamp) + "_2"));
    // With the stamp and the stamp with "_2" both taken, the next free name ends in "_3"; when
    // nothing is taken, the stamp itself is returned.
    QCOMPARE(DataExport::freeFolderName(env.dir(), kStamp), env.path(QString(kStamp) + "_3"));
}

QTEST_MAIN(TestDataExport)
#include "tst_dataexport.moc"
