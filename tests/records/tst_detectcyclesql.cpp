// The cycle-time log: day files as the date changes, archive names, the
// stored texts, and reading an archive while inserts go on.
#include "detectcyclesql.h"
#include "projectmessages.h"
#include "recordsfixture.h"
#include "recordsseam.h"
#include "recordswriter.h"
#include "smalltmpfs.h"
#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// Entered before main, while the process has one thread.
const bool kPrivateMounts = smalltmpfs::enter();

QStringList rowsOf(const QString& file)
{
    // Returns each detect_cycle row as "roundstart|roundtime", ordered by idx so that rows come
    // back in the order they were inserted.
    return selectRows(file, QStringLiteral("select roundstart, roundtime from detect_cycle order by idx"));
}

QStringList archives()
{
    // Lists only the .db files directly under DetectCycle, sorted by name, so time.txt and other
    // files never show up as archives.
    return QDir(QStringLiteral("DetectCycle")).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}

// Leaves a DetectCycle.db of an earlier run holding rows.
void earlierDay(TestEnv& env, const QString& date, const QStringList& starts)
{
    // The writer is declared before the log, so the log is destroyed first; later tests find these
    // rows in the archive, so leaving this scope must have written them into DetectCycle.db.
    RecordsWriter writer(10);
    // The clock is set before the log is built, so time.txt records this earlier date and the next
    // run sees a day change.
    env.clock->set(at(date + QStringLiteral(" 10:00:00")));
    DetectCycleSQL log(writer);
    for (const QString& s : starts)
        log.insertDate({s, 1.5});
}

}   // namespace

class TestDetectCycleSQL : public QObject {
    Q_OBJECT
private slots:
    // Pins the time zone so that each at() string maps to the same date on every machine.
    void initTestCase() { pinTimeZone(); }
    void firstStart();
    void startOnTheNextDay();
    void cycleAcrossMidnightStaysInItsDay();
    void getDBNameOrder();
    void storedTexts_data();
    void storedTexts();
    void archiveClashGetsSuffix();
    void invalidTimeFileDatedByFile();
    void insertsReachTheDayFileWhileAnArchiveIsRead();
    void seamMakesTheLogWhenMissing();
    void damagedLogIsSetAside_data();
    void damagedLogIsSetAside();
    void failingWritesAreKeptAndToldOnce_data();
    void failingWritesAreKeptAndToldOnce();
};

// On an empty directory the constructor makes the DetectCycle folder, writes today's date to
// time.txt, creates the table in DetectCycle.db and leaves no archive.
void TestDetectCycleSQL::firstStart()
{
    TestEnv env;
    env.clock->set(at("2024-01-05 09:00:00"));
    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    QVERIFY(QFileInfo(QStringLiteral("DetectCycle")).isDir());
    QCOMPARE(env.readFile(QStringLiteral("DetectCycle/time.txt")), QByteArray("2024-01-05"));
    QCOMPARE(log.logDate, QDate(2024, 1, 5));
    // sqlite_master keeps the statement without IF NOT EXISTS, so the column text, spacing
    // included, must match kCreate exactly.
    QCOMPARE(selectRows(QStringLiteral("DetectCycle.db"),
                        QStringLiteral("select sql from sqlite_master where name='detect_cycle'")),
             QStringList{QStringLiteral("CREATE TABLE detect_cycle(idx                INTEGER PRIMARY KEY,"
                                        "roundstart         VARCHAR(32) NOT NULL,"
                                        "roundtime          VARCHAR(32) NOT NULL)")});
    QCOMPARE(QString::fromLatin1(DetectCycleSQL::kCreate),
             QStringLiteral("CREATE TABLE IF NOT EXISTS detect_cycle(idx                INTEGER PRIMARY KEY,"
                            "roundstart         VARCHAR(32) NOT NULL,roundtime          VARCHAR(32) NOT NULL)"));
    QVERIFY(archives().isEmpty());
}

// A day file from 2024-01-04 met on 2024-01-05 is moved whole into DetectCycle/2024-01-04.db, and
// a fresh, empty DetectCycle.db takes its place.
void TestDetectCycleSQL::startOnTheNextDay()
{
    TestEnv env;
    earlierDay(env, QStringLiteral("2024-01-04"), {"2024-01-04 10:00:00.000", "2024-01-04 10:00:01.500"});
    env.clock->set(at("2024-01-05 06:00:00"));
    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    QCOMPARE(archives(), QStringList{"2024-01-04.db"});
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle/2024-01-04.db")).size(), 2);
    QVERIFY(QFile::exists(QStringLiteral("DetectCycle.db")));
    QVERIFY(rowsOf(QStringLiteral("DetectCycle.db")).isEmpty());
    QCOMPARE(env.readFile(QStringLiteral("DetectCycle/time.txt")), QByteArray("2024-01-05"));
    QCOMPARE(log.logDate, QDate(2024, 1, 5));
}

// The row's start time decides its day, not the clock: the clock already reads 00:00:03, yet the
// 23:59:58 row still belongs to 2024-01-01.
void TestDetectCycleSQL::cycleAcrossMidnightStaysInItsDay()
{
    TestEnv env;
    env.clock->set(at("2024-01-01 23:00:00"));
    // The long writer delay keeps the first row unwritten until checkDate, so checkDate itself
    // must write it into the old day's file before that file is archived.
    RecordsWriter writer(60000);   // nothing written before the roll-over asks
    DetectCycleSQL log(writer);
    // What the main loop does: insert, advance the start, check the date.
    QDateTime start = at("2024-01-01 23:59:58");
    env.clock->set(at("2024-01-02 00:00:03"));
    log.insertDate({start.toString("yyyy-MM-dd hh:mm:ss.zzz"), 5.0});
    // 23:59:58 plus 5 s gives 2024-01-02 00:00:03, which differs from logDate (2024-01-01), so
    // checkDate runs before the second insert.
    start = start.addSecs(5);
    if (start.date() != log.logDate)
        log.checkDate();
    log.insertDate({start.toString("yyyy-MM-dd hh:mm:ss.zzz"), 7.2});
    log.flush();
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle/2024-01-01.db")), QStringList{"2024-01-01 23:59:58.000|5"});
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle.db")), QStringList{"2024-01-02 00:00:03.000|7.2"});
    QCOMPARE(log.logDate, QDate(2024, 1, 2));
}

// The files hold only "x", which shows that getDBName goes by file names alone and never opens
// them.
void TestDetectCycleSQL::getDBNameOrder()
{
    TestEnv env;
    env.clock->set(at("2024-01-05 09:00:00"));
    for (const char* f : {"DetectCycle/2024-01-01.db", "DetectCycle/2024-01-03.db", "DetectCycle/2024-01-03_2.db",
                          "DetectCycle/notes.txt"})
        env.writeFile(QString::fromLatin1(f), "x");
    env.writeFile(QStringLiteral("DetectCycle/time.txt"), "2024-01-05");
    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    // The current day from time.txt comes first, then archives from newest to oldest;
    // "2024-01-03_2" sorts ahead of "2024-01-03", and notes.txt is dropped.
    QCOMPARE(log.getDBName(), (QStringList{"2024-01-05", "2024-01-03_2", "2024-01-03", "2024-01-01"}));
    // Only the current date maps to DetectCycle.db; every other name maps to
    // ./DetectCycle/<name>.db.
    QCOMPARE(log.fileOf(QStringLiteral("2024-01-05")), QStringLiteral("DetectCycle.db"));
    QCOMPARE(log.fileOf(QStringLiteral("2024-01-03_2")), QStringLiteral("./DetectCycle/2024-01-03_2.db"));
}

void TestDetectCycleSQL::storedTexts_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("stored");
    // Seconds are stored with at most six significant digits and no trailing zeros: 12.0 becomes
    // "12" and 1234.56789 becomes "1234.57".
    QTest::newRow("12.0") << "2024-01-05 09:00:00.000" << 12.0 << "12";
    QTest::newRow("25.3") << "2024-01-05 09:00:12.000" << 25.3 << "25.3";
    QTest::newRow("six digits") << "2024-01-05 09:00:12.000" << 1234.56789 << "1234.57";
    QTest::newRow("tenth") << "2024-01-05 09:00:12.000" << 0.1 << "0.1";
    // The start text is stored exactly as given; the select on the next lines still finds the
    // table and the row, so the quotes never acted as SQL.
    QTest::newRow("quotes stored as given") << "2024-01-05 \"09\":00'; drop table detect_cycle; --" << 3.0 << "3";
}

void TestDetectCycleSQL::storedTexts()
{
    QFETCH(QString, start);
    QFETCH(double, seconds);
    QFETCH(QString, stored);
    TestEnv env;
    env.clock->set(at("2024-01-05 09:00:00"));
    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    log.insertDate({start, seconds});
    log.flush();
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle.db")), QStringList{start + "|" + stored});
    // roundtime stays a text value even though it holds a number.
    QCOMPARE(selectRows(QStringLiteral("DetectCycle.db"), "select typeof(roundtime) from detect_cycle"),
             QStringList{"text"});
}

// An archive that already has the target name is never overwritten; the moved day file gets the
// suffix _2 instead.
void TestDetectCycleSQL::archiveClashGetsSuffix()
{
    TestEnv env;
    earlierDay(env, QStringLiteral("2024-01-04"), {"2024-01-04 10:00:00.000"});
    // Builds the clashing 2024-01-04.db ahead of time, holding one row, 'kept', that must survive
    // the roll-over.
    QVERIFY(execOn(QStringLiteral("DetectCycle/2024-01-04.db"),
                   {QString::fromLatin1(DetectCycleSQL::kCreate),
                    "insert into detect_cycle (roundstart, roundtime) values ('kept', '1')"}));
    env.clock->set(at("2024-01-05 09:00:00"));
    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    QCOMPARE(archives(), (QStringList{"2024-01-04.db", "2024-01-04_2.db"}));
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle/2024-01-04.db")), QStringList{"kept|1"});
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle/2024-01-04_2.db")), QStringList{"2024-01-04 10:00:00.000|1.5"});
    QVERIFY(rowsOf(QStringLiteral("DetectCycle.db")).isEmpty());
}

// With time.txt unreadable, the day is taken from DetectCycle.db's modification time, so the
// archive is 2024-01-03.db and not a nameless ".db".
void TestDetectCycleSQL::invalidTimeFileDatedByFile()
{
    TestEnv env;
    earlierDay(env, QStringLiteral("2024-01-03"), {"2024-01-03 10:00:00.000"});
    env.writeFile(QStringLiteral("DetectCycle/time.txt"), "20x4-13-45");
    QFile db(QStringLiteral("DetectCycle.db"));
    // The file is opened here only so that setFileTime can move its modification time back to the
    // earlier day.
    QVERIFY(db.open(QIODevice::ReadWrite));
    QVERIFY(db.setFileTime(at("2024-01-03 18:00:00"), QFileDevice::FileModificationTime));
    db.close();
    env.clock->set(at("2024-01-05 09:00:00"));
    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    QCOMPARE(archives(), QStringList{"2024-01-03.db"});
    QVERIFY(!QFile::exists(QStringLiteral("DetectCycle/.db")));
    QCOMPARE(env.readFile(QStringLiteral("DetectCycle/time.txt")), QByteArray("2024-01-05"));
}

// readDB opens an archive on a separate connection, and inserts keep going to the day file while
// that connection stays open.
void TestDetectCycleSQL::insertsReachTheDayFileWhileAnArchiveIsRead()
{
    TestEnv env;
    earlierDay(env, QStringLiteral("2024-01-04"), {"2024-01-04 10:00:00.000"});
    env.clock->set(at("2024-01-05 09:00:00"));
    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    // The view must be open for the count and the insert check below to mean anything.
    QSqlDatabase view = log.readDB(QStringLiteral("2024-01-04"));
    QVERIFY(view.isOpen());
    log.insertDate({"2024-01-05 09:00:00.000", 4.0});
    log.flush();
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle.db")), QStringList{"2024-01-05 09:00:00.000|4"});
    QSqlQuery q(view);
    QVERIFY(q.exec("select count(*) from detect_cycle") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    // The page's connection is read-only and makes no file.
    QVERIFY(!QSqlQuery(view).exec("insert into detect_cycle (roundstart, roundtime) values ('x', '1')"));
    // Asking for a date that has no archive returns an invalid connection and must not create an
    // empty file.
    QVERIFY(!log.readDB(QStringLiteral("2023-12-31")).isValid());
    QVERIFY(!QFile::exists(QStringLiteral("DetectCycle/2023-12-31.db")));
    // Closes the view opened by readDB before the test ends.
    log.closeDB();
}

// RecordsSeam builds the log only when something is first inserted through it.
void TestDetectCycleSQL::seamMakesTheLogWhenMissing()
{
    TestEnv env;
    env.clock->set(at("2024-01-05 09:00:00"));
    {
        RecordsSeam seam(10);
        QVERIFY(!DetectCycleSQL::instance);
        seam.cycleLog()->insertDate(QStringLiteral("2024-01-05 09:00:00.000"), 2.5);
        QVERIFY(DetectCycleSQL::instance);
        QCOMPARE(seam.cycleLog()->logDate(), QDate(2024, 1, 5));
        seam.flushAll();
        QCOMPARE(rowsOf(QStringLiteral("DetectCycle.db")), QStringList{"2024-01-05 09:00:00.000|2.5"});
        // The static instance is deleted and cleared here, inside the seam's scope, so no later
        // test finds a log left over.
        delete DetectCycleSQL::instance;
        DetectCycleSQL::instance = nullptr;
    }
}

void TestDetectCycleSQL::damagedLogIsSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("overwritten mid-file") << "overwritten";
    QTest::newRow("empty") << "empty";
    QTest::newRow("foreign tables") << "foreign";
    QTest::newRow("own table of other columns") << "columns";
}

void TestDetectCycleSQL::damagedLogIsSetAside()
{
    // Before: the damaged file was opened and written into.  Now it is kept
    // aside whole, the user is told once and the day goes on in a new file.
    QFETCH(QString, damage);
    TestEnv env;
    env.clock->set(at("2024-01-05 09:00:00"));
    env.writeFile("DetectCycle/time.txt", "2024-01-05");
    // 300 rows, each with a 200-character roundtime, make a file of many 4096-byte blocks, so that
    // cutting it short and overwriting the middle both land inside the data.
    QStringList fill{QString::fromLatin1(DetectCycleSQL::kCreate)};
    for (int i = 0; i < 300; ++i)
        fill << QStringLiteral("insert into detect_cycle (roundstart, roundtime) values ('2024-01-05 08:%1', '%2')")
                    .arg(i)
                    .arg(QString(200, QChar('1')));
    // These two cases are well-formed databases: one lacks detect_cycle, the other has
    // detect_cycle with the wrong columns.
    if (damage == "foreign")
        fill = QStringList{"create table photos(id integer, data blob)", "insert into photos values(1, x'00ff')"};
    if (damage == "columns")
        fill = QStringList{"create table detect_cycle(id integer, data blob)", "insert into detect_cycle values(1, x'00ff')"};
    QVERIFY(execOn(env.path("made.db"), fill));
    QByteArray bytes = env.readFile("made.db");
    if (damage == "garbage")
        bytes = QByteArray(5000, 'g');
    else if (damage == "truncated")
        bytes.truncate(bytes.size() * 55 / 100);
    else if (damage == "overwritten")
        bytes.replace(bytes.size() / 2 / 4096 * 4096, 4096, QByteArray(4096, '\x5a'));
    else if (damage == "empty")
        bytes.clear();
    env.writeFile("DetectCycle.db", bytes);

    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    log.insertDate({"2024-01-05 09:00:00.000", 4.0});
    log.flush();
    // Exactly one DetectCycle.db.broken_* copy must exist, byte for byte the damaged file, while
    // the new row goes into a fresh DetectCycle.db.
    const QStringList kept = QDir().entryList({"DetectCycle.db.broken_*"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(env.readFile(kept[0]), bytes);
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle.db")), QStringList{"2024-01-05 09:00:00.000|4"});
    // The notice arrives through the event loop, so the count is polled rather than read at once.
    QTRY_COMPARE(int(env.modalRequests.size()), 1);
    QCOMPARE(env.modalRequests[0].messageId, kMsgStoreSetAside);
    QVERIFY(env.modalRequests[0].text.contains(kept[0]));
    // Neither the later check nor a later write may bring a second notice about the same file.
    log.checkDate();   // the minute's check: nothing more to tell
    log.insertDate({"2024-01-05 09:00:05.000", 5.0});
    log.flush();
    QTest::qWait(50);
    QCOMPARE(int(env.modalRequests.size()), 1);
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle.db")).size(), 2);
}

void TestDetectCycleSQL::failingWritesAreKeptAndToldOnce_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::newRow("read-only filesystem") << "read-only";
    QTest::newRow("full filesystem") << "full";
    QTest::newRow("locked by another connection") << "locked";
}

// Writes that fail are held in memory and retried, not dropped, and storage trouble is reported
// once.
void TestDetectCycleSQL::failingWritesAreKeptAndToldOnce()
{
    QFETCH(QString, trouble);
    TestEnv env;
    std::unique_ptr<SmallTmpfs> fs;
    if (trouble != "locked") {
        // Depends on the private mounts entered before main; without a mount namespace the small
        // filesystem cannot be mounted.
        if (!SmallTmpfs::available())
            QSKIP("no mount namespace of our own here");
        // The read-only and full cases mount a small tmpfs over the test directory so that it can
        // be made read-only or filled.
        fs = std::make_unique<SmallTmpfs>(env.dir(), 512);
        QVERIFY(fs->ok());
    }
    env.clock->set(at("2024-01-05 09:00:00"));
    RecordsWriter writer(10);
    DetectCycleSQL log(writer);
    // A first row written while storage is healthy, so DetectCycle.db exists before the trouble
    // begins.
    log.insertDate({"2024-01-05 09:00:00.000", 1.0});
    log.flush();

    QSqlDatabase other;
    std::unique_ptr<QSqlQuery> hold;
    if (trouble == "read-only") {
        QVERIFY(fs->setReadOnly(true));
    } else if (trouble == "full") {
        QVERIFY(fs->fill());
    } else {
        other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(env.path("DetectCycle.db"));
        QVERIFY(other.open());
        hold = std::make_unique<QSqlQuery>(other);
        // An exclusive transaction on a second connection keeps the log from writing to the same
        // file.
        QVERIFY(hold->exec("begin exclusive"));
    }
    // Three rows, with starts 09:00:02 to 09:00:04, are inserted while writing fails; all three
    // must stay pending.
    for (int i = 2; i <= 4; ++i) {
        log.insertDate({QStringLiteral("2024-01-05 09:00:0%1.000").arg(i), double(i)});
        log.flush();
    }
    // A lock another connection holds is no fault of the storage: the rows
    // only wait, and nobody is told the storage is read-only or full.
    const int told = trouble == "locked" ? 0 : 1;
    if (told) {
        QTRY_COMPARE(int(env.modalRequests.size()), 1);
        QCOMPARE(env.modalRequests[0].messageId, kMsgStoreNotWritten);
    } else {
        // Waits so that any notice already queued would have been delivered before the count is
        // checked.
        QTest::qWait(50);   // a notice is queued to this thread's loop
        QCOMPARE(int(env.modalRequests.size()), 0);
    }
    QCOMPARE(log.pendingRows(), 3);

    if (trouble == "read-only")
        QVERIFY(fs->setReadOnly(false));
    else if (trouble == "full")
        fs->free();
    else {
        QVERIFY(hold->exec("rollback"));
        hold.reset();
        other.close();
    }
    // Once storage works again, one flush writes the three held rows and the new one in their
    // original order.
    log.insertDate({"2024-01-05 09:00:05.000", 5.0});
    log.flush();
    QCOMPARE(rowsOf(QStringLiteral("DetectCycle.db")),
             QStringList({"2024-01-05 09:00:00.000|1", "2024-01-05 09:00:02.000|2", "2024-01-05 09:00:03.000|3",
                          "2024-01-05 09:00:04.000|4", "2024-01-05 09:00:05.000|5"}));
    QCOMPARE(log.pendingRows(), 0);
    // Recovering from the trouble adds no further notice.
    QCOMPARE(int(env.modalRequests.size()), told);
    if (QSqlDatabase::contains("other")) {
        // The handle is dropped before removeDatabase so the named connection is no longer in use
        // when it is removed.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other");
    }
}

QTEST_MAIN(TestDetectCycleSQL)
#include "tst_detectcyclesql.moc"
