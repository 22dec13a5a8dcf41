// Operation record: inserts, clear, the daily roll-over and the connections.
#include "globalsguard.h"
#include "messages.h"
#include "operationrecord.h"
#include "projectmessages.h"
#include "readonlyfolder.h"
#include "relaylink.h"
#include "smalltmpfs.h"
#include "testenv.h"
#include "wizardpara.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Entered before main, while the process has one thread.
const bool kPrivateMounts = smalltmpfs::enter();

// The two instants lie 30 seconds on either side of midnight, so moving from the first to the
// second crosses exactly one day. Rows made at the first are stamped "23.59.30".
const QDateTime kDay1(QDate(2026, 1, 1), QTime(23, 59, 30));
const QDateTime kDay2(QDate(2026, 1, 2), QTime(0, 0, 30));

// Creates a database file holding a three-column RECORD table with one row per remark, stamped
// "08.00.00" with level "x". The handle is scoped so it is gone before removeDatabase.
void makeRecordDb(const QString& file, const QStringList& remarks = {})
{
    const QString name = QStringLiteral("fixture");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)"));
        for (const QString& r : remarks)
            QVERIFY(q.exec(QStringLiteral("INSERT INTO RECORD VALUES('08.00.00', 'x', '%1')").arg(r)));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Rows of a record file as "time|level|text"; a missing table reads as "no table".
QStringList rowsOf(const QString& file)
{
    // Reads through its own "reader" connection and closes it afterwards, so the check holds no
    // lock that the record's lane could meet.
    QStringList rows;
    const QString name = QStringLiteral("reader");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(file);
        // The existence check comes first because opening a missing file with SQLite would create
        // it.
        if (!QFileInfo::exists(file) || !db.open())
            return {"no file"};
        QSqlQuery q(db);
        if (!q.exec("SELECT recordtime, recordpassword, remarks FROM RECORD ORDER BY rowid"))
            rows << "no table";
        while (q.next())
            rows << q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

}   // namespace

// init sets the fake clock, the level texts, the globals and both record files, then opens the
// record connection and only then builds the OperationRecord. cleanup destroys the record before
// removing connections and clearing globals.
class TestOperationRecord : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void insertKeepsOrderAndText();
    void insertReturnsWhileTheLaneCommits();
    void levelText_data();
    void levelText();
    void relayAfterSuccessfulInsert_data();
    void relayAfterSuccessfulInsert();
    void insertCreatesMissingTable();
    void clearThenFirstRow();
    void workerThreadInsertGoesThroughOwnerThread();

    void rollOver_data();
    void rollOver();
    void rollOverKeepsRecordWhenMoveFails();
    void startUpArchivesEarlierDay();
    void startUpWithoutDateFile();
    void flushClosesAllAndReopen();

    void damagedRecordFileIsSetAside_data();
    void damagedRecordFileIsSetAside();
    void damagedRecordFileThatStaysIsNeverWrittenInto();
    void failingWritesAreKeptAndToldOnce_data();
    void failingWritesAreKeptAndToldOnce();

private:
    // Rows of a record file once the lane has tried what was inserted.
    QStringList written(const QString& file)
    {
        // Waits for the lane before reading, so rows inserted just before are on the disk or still
        // pending.
        record_->flush();
        return rowsOf(file);
    }

    // The lambda given to OperationRecord reads this field at every insert, so a test can change
    // the level between inserts.
    int level_ = AccessLevelNone;
    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<OperationRecord> record_;
    std::unique_ptr<WizardPara> para_;
    std::unique_ptr<RecordingRelayLink> relay_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestOperationRecord::init()
{
    env_ = std::make_unique<TestEnv>();
    // The clock is set before anything is inserted, so every row of a test is stamped "23.59.30"
    // unless the test moves the clock.
    env_->clock->set(kDay1);
    gLan = LanEnglish;
    // The level texts come from message rows 154 to 156. Setting them here keeps the expected
    // strings independent of the filled table. Only row 156 gets a Chinese text, for the "chinese
    // run" case.
    gaLanStr[3 * 154 + LanEnglish] = "Advanced";
    gaLanStr[3 * 155 + LanEnglish] = "Primary";
    gaLanStr[3 * 156 + LanEnglish] = "Unlogged";
    gaLanStr[3 * 156 + LanSimplifiedChinese] = QString::fromUtf8("未登录");
    para_ = std::make_unique<WizardPara>();
    // gpWPara and gpNet point at objects owned by the test; cleanup sets both to null before
    // freeing the objects.
    gpWPara = para_.get();
    relay_ = std::make_unique<RecordingRelayLink>();
    gpNet = relay_.get();

    // RECORDNULL.db is the empty template, and RECORD.db is today's file; both start with an empty
    // RECORD table.
    makeRecordDb("RECORDNULL.db");
    makeRecordDb("RECORD.db");
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", OperationRecord::kRecordConnection);
    db.setDatabaseName("RECORD.db");
    QVERIFY(db.open());
    level_ = AccessLevelNone;
    // Built last, once the globals and the record connection exist.
    record_ = std::make_unique<OperationRecord>([this] { return level_; });
}

void TestOperationRecord::cleanup()
{
    // The record goes first, so its lane has stopped before the connections it uses are removed.
    record_.reset();
    for (const QString& c : QSqlDatabase::connectionNames())
        QSqlDatabase::removeDatabase(c);
    gpNet = nullptr;
    gpWPara = nullptr;
    relay_.reset();
    para_.reset();
    env_.reset();
}

void TestOperationRecord::insertKeepsOrderAndText()
{
    // Quotes, a SQL fragment, non-ASCII text and an empty string must all be stored as given and
    // in the order inserted.
    const QStringList texts = {"first", "it's O'Neill's mould",
                               "x'); DROP TABLE RECORD; --", QString::fromUtf8("相机1 丢失"), ""};
    for (const QString& t : texts)
        record_->InsertRecord(t);
    QStringList expected;
    for (const QString& t : texts)
        expected << "23.59.30|Unlogged|" + t;
    QCOMPARE(written("RECORD.db"), expected);
}

void TestOperationRecord::insertReturnsWhileTheLaneCommits()
{
    // The commit, and with it the sync, is the lane's: while the lane is
    // held just before its first commit, inserts on this thread go on and
    // nothing is on the disk yet; afterwards every row is there, in order.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int commits = 0;
    std::thread::id committer;
    // Runs on the committing thread before each commit. It records that thread, counts the commit,
    // then holds the lane for up to 60 s until the test releases it.
    record_->beforeCommit = [&] {
        std::unique_lock<std::mutex> lock(m);
        committer = std::this_thread::get_id();
        ++commits;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
    };
    QStringList expected;
    auto insert = [&](int i) {
        const QString text = QStringLiteral("NG alarm %1").arg(i);
        record_->InsertRecord(text);
        expected << "23.59.30|Unlogged|" + text;
    };
    insert(0);
    {
        std::unique_lock<std::mutex> lock(m);
        // The test continues only once the lane has reached its first commit and is held there.
        QVERIFY(cv.wait_for(lock, std::chrono::seconds(60), [&] { return commits == 1; }));
    }
    // These 45 inserts happen while the lane is held. If any insert waited for the commit, this
    // loop would block for the full 60 s.
    for (int i = 1; i < 46; ++i)
        insert(i);
    {
        std::lock_guard<std::mutex> lock(m);
        QCOMPARE(commits, 1);   // still held: none of the 45 inserts waited for it
        QVERIFY(committer != std::this_thread::get_id());
        QCOMPARE(rowsOf("RECORD.db"), QStringList{});   // nothing committed yet
        release = true;
    }
    cv.notify_all();
    QCOMPARE(written("RECORD.db"), expected);
    // After the flush nothing is left waiting.
    QCOMPARE(record_->pendingRows(), 0);
    // Rows queued behind a commit share the next one.
    QVERIFY2(commits < 46, qPrintable(QString::number(commits)));
}

void TestOperationRecord::levelText_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    // Levels 2, 1 and 0 pick the three texts. The unknown level 7 falls back to the same text as
    // level 0.
    QTest::newRow("advanced") << int(LanEnglish) << 2 << "Advanced";
    QTest::newRow("primary") << int(LanEnglish) << 1 << "Primary";
    QTest::newRow("none") << int(LanEnglish) << 0 << "Unlogged";
    QTest::newRow("unknown level") << int(LanEnglish) << 7 << "Unlogged";
    QTest::newRow("chinese run") << int(LanSimplifiedChinese) << 0 << QString::fromUtf8("未登录");
}

void TestOperationRecord::levelText()
{
    QFETCH(int, language);
    QFETCH(int, level);
    QFETCH(QString, text);
    // The run language chooses which column the level text is read from.
    gLan = language;
    level_ = level;
    record_->InsertRecord("t");
    QCOMPARE(written("RECORD.db"), QStringList{"23.59.30|" + text + "|t"});
}

void TestOperationRecord::relayAfterSuccessfulInsert_data()
{
    QTest::addColumn<bool>("netEnabled");
    QTest::addColumn<bool>("serverOpen");
    QTest::addColumn<bool>("dbWorks");
    QTest::addColumn<bool>("relayed");
    QTest::newRow("both on") << true << true << true << true;
    QTest::newRow("net off") << false << true << true << false;
    QTest::newRow("not listening") << true << false << true << false;
    QTest::newRow("insert failed") << true << true << false << false;
}

void TestOperationRecord::relayAfterSuccessfulInsert()
{
    QFETCH(bool, netEnabled);
    QFETCH(bool, serverOpen);
    QFETCH(bool, dbWorks);
    QFETCH(bool, relayed);
    para_->netEnabled = netEnabled ? 1 : 0;
    relay_->open = serverOpen;
    relay_->alive = false;   // the relay need not be connected
    if (!dbWorks) {
        QVERIFY(QFile::remove("RECORD.db"));
        QVERIFY(QDir().mkpath("RECORD.db"));   // a folder never opens as a database
        // Both warnings must appear, since Qt Test fails a test whose ignored message was never
        // emitted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^cannot open dbRecordWriter"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^operation record: not written"));
    }
    level_ = AccessLevelPrimary;
    record_->InsertRecord("start detect");
    record_->flush();
    // The relay sends the ISO time, the level and the text, and only after a successful write,
    // with the net enabled and the relay open. Any one of these missing leaves the call list
    // empty.
    QCOMPARE(relay_->calls(),
             relayed ? QStringList{"record " + kDay1.toString(Qt::ISODate) + "|Primary|start detect"}
                     : QStringList{});
    if (dbWorks)
        QCOMPARE(rowsOf("RECORD.db").size(), 1);
    else
        QCOMPARE(record_->pendingRows(), 1);   // kept for the next try
}

void TestOperationRecord::insertCreatesMissingTable()
{
    // With the connection closed and the file gone, the next insert must create both the file and
    // its RECORD table.
    QSqlDatabase::database(OperationRecord::kRecordConnection, false).close();
    QVERIFY(QFile::remove("RECORD.db"));
    record_->InsertRecord("after a lost template");
    QCOMPARE(written("RECORD.db"), QStringList{"23.59.30|Unlogged|after a lost template"});
}

void TestOperationRecord::clearThenFirstRow()
{
    record_->InsertRecord("a");
    record_->InsertRecord("b");
    // Clear empties the table, so the row inserted after it is the only one.
    record_->ClearRecord();
    record_->InsertRecord("Clear system operation record Manually");
    QCOMPARE(written("RECORD.db"), QStringList{"23.59.30|Unlogged|Clear system operation record Manually"});
}

void TestOperationRecord::workerThreadInsertGoesThroughOwnerThread()
{
    env_->clock->set(QDateTime(QDate(2026, 1, 1), QTime(10, 0, 0)));
    // The insert is made on a thread other than the record's owner.
    QThread* io = QThread::create([this] { record_->InsertRecord("IO reconnected"); });
    io->start();
    QVERIFY(io->wait(5000));
    delete io;
    // Nothing is written on the worker; the row waits for this thread,
    // stamped with the time of the call.
    QCOMPARE(rowsOf("RECORD.db"), QStringList{});
    env_->clock->advanceMs(5000);
    // QTRY_COMPARE runs the event loop while polling, which lets the queued row reach the owner
    // thread. The stamp stays 10.00.00 even though the clock has moved 5 s.
    QTRY_COMPARE(rowsOf("RECORD.db"), QStringList{"10.00.00|Unlogged|IO reconnected"});
}

void TestOperationRecord::rollOver_data()
{
    QTest::addColumn<QString>("storedDate");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QStringList>("archivesBefore");
    QTest::addColumn<bool>("templatePresent");
    QTest::addColumn<QString>("archive");   // where today's rows go; empty: no roll-over

    QTest::newRow("same date") << "2026-01-01" << kDay1 << QStringList{} << true << QString();
    QTest::newRow("new date") << "2026-01-01" << kDay2 << QStringList{} << true
                              << "RECORD/2026-01-01.db";
    // When an archive for that day already exists, the new one takes a suffix: _2, then _3.
    QTest::newRow("day repeated")
        << "2026-01-01" << kDay2 << QStringList{"2026-01-01.db"} << true << "RECORD/2026-01-01_2.db";
    QTest::newRow("day repeated twice")
        << "2026-01-01" << kDay2 << QStringList{"2026-01-01.db", "2026-01-01_2.db"} << true
        << "RECORD/2026-01-01_3.db";
    // A stored day later than the clock still rolls over, and the archive is named after the
    // stored day.
    QTest::newRow("clock set back") << "2026-01-02" << kDay1 << QStringList{} << true
                                    << "RECORD/2026-01-02.db";
    // A missing template does not stop the roll-over; it only warns.
    QTest::newRow("template missing") << "2026-01-01" << kDay2 << QStringList{} << false
                                      << "RECORD/2026-01-01.db";
    // A stored value that is not a date rolls over too, and the archive is named from
    // QDate::currentDate, the system date, rather than the test clock.
    QTest::newRow("no date stored")
        << "../../etc/x" << kDay2 << QStringList{} << true
        << "RECORD/" + QDate::currentDate().toString("yyyy-MM-dd") + ".db";
}

void TestOperationRecord::rollOver()
{
    QFETCH(QString, storedDate);
    QFETCH(QDateTime, now);
    QFETCH(QStringList, archivesBefore);
    QFETCH(bool, templatePresent);
    QFETCH(QString, archive);

    QVERIFY(QDir().mkpath("RECORD"));
    for (const QString& a : archivesBefore)
        makeRecordDb("RECORD/" + a, {"older " + a});
    if (!templatePresent) {
        QVERIFY(QFile::remove("RECORDNULL.db"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RECORDNULL.db.* missing"));
    }
    record_->InsertRecord("today");
    // The stored day is set after the insert and the clock is moved afterwards, so the row keeps
    // its 23.59.30 stamp.
    record_->recordDate = storedDate;
    env_->clock->set(now);

    record_->SlotCheckDate();

    const QString today = now.date().toString("yyyy-MM-dd");
    if (archive.isEmpty()) {
        // Without a roll-over the row stays in RECORD.db and recordDate is unchanged.
        QCOMPARE(written("RECORD.db"), QStringList{"23.59.30|Unlogged|today"});
        QCOMPARE(record_->recordDate, storedDate);
        return;
    }
    // After a roll-over the archive holds today's row and older archives are untouched. RECORD.db
    // starts empty, and both recordDate and time.txt carry the new day.
    QCOMPARE(written(archive), QStringList{"23.59.30|Unlogged|today"});
    for (const QString& a : archivesBefore)
        QCOMPARE(written("RECORD/" + a), QStringList{"08.00.00|x|older " + a});
    QCOMPARE(written("RECORD.db"), QStringList{});
    QCOMPARE(record_->recordDate, today);
    QCOMPARE(env_->readFile("time.txt"), today.toUtf8());
    // Exactly one file is added to the archive folder.
    QCOMPARE(QDir("RECORD").entryList(QDir::Files).size(), archivesBefore.size() + 1);
    // The next record opens the new file.
    record_->InsertRecord("tomorrow");
    QCOMPARE(written("RECORD.db").size(), 1);
}

void TestOperationRecord::rollOverKeepsRecordWhenMoveFails()
{
    // A plain file named RECORD stands where the archive folder must go, so the move cannot
    // succeed.
    env_->writeFile("RECORD", "a file where the archive folder belongs");
    env_->writeFile("time.txt", "2026-01-01");
    record_->recordDir = QDir("RECORD");
    record_->InsertRecord("today");
    record_->recordDate = "2026-01-01";
    env_->clock->set(kDay2);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RECORD.db kept"));
    record_->SlotCheckDate();

    // When the move fails, the row stays, the day is not advanced, and time.txt keeps the old day,
    // so the next check tries again.
    QCOMPARE(written("RECORD.db"), QStringList{"23.59.30|Unlogged|today"});
    QCOMPARE(record_->recordDate, QString("2026-01-01"));
    QCOMPARE(env_->readFile("time.txt"), QByteArray("2026-01-01"));
}

void TestOperationRecord::startUpArchivesEarlierDay()
{
    record_->InsertRecord("yesterday");
    // Only the leading date of time.txt counts; the words after it and the newline are ignored.
    env_->writeFile("time.txt", "2026-01-01 trailing words\n");
    env_->clock->set(kDay2);

    // At start-up an earlier stored day is archived before the first row of the new day is
    // written.
    record_->LoadRecordDate();
    record_->InsertRecord("The system is ready, there is 1 cameras");

    QCOMPARE(written("RECORD/2026-01-01.db"), QStringList{"23.59.30|Unlogged|yesterday"});
    QCOMPARE(written("RECORD.db"), QStringList{"00.00.30|Unlogged|The system is ready, there is 1 cameras"});
    QCOMPARE(env_->readFile("time.txt"), QByteArray("2026-01-02"));
}

void TestOperationRecord::startUpWithoutDateFile()
{
    record_->InsertRecord("kept");
    record_->LoadRecordDate();
    // Without time.txt, LoadRecordDate creates the RECORD folder and stores today's day without
    // moving rows. The minute timer stays off until StartDateCheck.
    QVERIFY(QFileInfo("RECORD").isDir());
    QCOMPARE(record_->recordDate, QString("2026-01-01"));
    QCOMPARE(env_->readFile("time.txt"), QByteArray("2026-01-01"));
    QCOMPARE(written("RECORD.db").size(), 1);
    QVERIFY(!record_->dateCheckTimer->isActive());
    record_->StartDateCheck();
    // The interval is 60000 ms, one check a minute.
    QCOMPARE(record_->dateCheckTimer->interval(), 60000);
    QVERIFY(record_->dateCheckTimer->isActive());
}

void TestOperationRecord::flushClosesAllAndReopen()
{
    makeRecordDb("PARAM.db");
    makeRecordDb("SN.db");
    // Two more connections are opened on their own files, so FLushAll has three connections to
    // close.
    for (const auto& [conn, file] : {std::pair<QString, QString>{"dbIn", "PARAM.db"}, {"dbT", "SN.db"}}) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", conn);
        db.setDatabaseName(file);
        QVERIFY(db.open());
    }
    // What is queued is on the disk once the flush returns.
    for (int i = 0; i < 20; ++i)
        record_->InsertRecord(QString::number(i));
    const qint64 sleptBefore = env_->clock->sleptMs();
    // FLushAll writes what is queued, closes all three connections and sleeps 500 ms on the test
    // clock.
    record_->FLushAll();
    QCOMPARE(rowsOf("RECORD.db").size(), 20);
    for (const char* c : {"dbIn", "dbT", "dbRecord"})
        QVERIFY(!QSqlDatabase::database(c, false).isOpen());
    QCOMPARE(env_->clock->sleptMs() - sleptBefore, 500);

    record_->ReopenAll();
    for (const char* c : {"dbIn", "dbT", "dbRecord"})
        QVERIFY(QSqlDatabase::database(c, false).isOpen());
}

namespace {
// RECORD.db of many pages, damaged as damage says (0 garbage, 1 cut to
// 55 %, 2 a page overwritten mid-file); its bytes.
QByteArray damagedRecordFile(TestEnv& env, int damage)
{
    QStringList remarks;
    // 200 rows of over 300 characters each, so the file spans many pages and a cut or overwrite
    // lands inside data.
    for (int i = 0; i < 200; ++i)
        remarks << QStringLiteral("row %1 ").arg(i) + QString(300, QChar('a' + i % 26));
    // big.db is removed before and after, so only its bytes survive and no stray file is left.
    QFile::remove(env.path("big.db"));
    makeRecordDb(env.path("big.db"), remarks);
    QByteArray bytes = env.readFile("big.db");
    QFile::remove(env.path("big.db"));
    if (damage == 0)
        bytes = QByteArray(6000, 'g');
    else if (damage == 1)
        bytes.truncate(bytes.size() * 55 / 100);
    else
        bytes.replace(bytes.size() / 2 / 4096 * 4096, 4096, QByteArray(4096, '\x5a'));
    return bytes;
}
}   // namespace

void TestOperationRecord::damagedRecordFileIsSetAside_data()
{
    QTest::addColumn<int>("damage");
    QTest::addColumn<bool>("withTemplate");
    QTest::newRow("garbage, no template") << 0 << false;
    QTest::newRow("truncated, no template") << 1 << false;
    QTest::newRow("overwritten mid-file, no template") << 2 << false;
    QTest::newRow("truncated, template") << 1 << true;
}

void TestOperationRecord::damagedRecordFileIsSetAside()
{
    // The damaged file is kept aside whole and the day goes on in a new
    // file, from the template or from the program's own empty table.
    QFETCH(int, damage);
    QFETCH(bool, withTemplate);
    // The record connection is closed so OpenRecordFile opens the file anew.
    QSqlDatabase::database(OperationRecord::kRecordConnection, false).close();
    if (!withTemplate)
        QVERIFY(QFile::remove("RECORDNULL.db"));
    const QByteArray bytes = damagedRecordFile(*env_, damage);
    env_->writeFile("RECORD.db", bytes);

    // The notice carries a message id and a detail that names the file set aside.
    const OperationRecord::OpenNotice notice = record_->OpenRecordFile();
    QCOMPARE(notice.messageId, kMsgStoreSetAside);
    const QStringList kept = QDir().entryList({"RECORD.db.broken_*"});
    QCOMPARE(kept.size(), 1);
    QVERIFY2(notice.detail.contains(kept[0]), qPrintable(notice.detail));
    // The set-aside copy holds the damaged bytes unchanged.
    QCOMPARE(env_->readFile(kept[0]), bytes);

    record_->InsertRecord("after");
    QCOMPARE(written("RECORD.db"), QStringList{"23.59.30|Unlogged|after"});
    // Writing the new file leaves the set-aside copy untouched.
    QCOMPARE(env_->readFile(kept[0]), bytes);
    QCOMPARE(record_->pendingRows(), 0);
}

void TestOperationRecord::damagedRecordFileThatStaysIsNeverWrittenInto()
{
    // The folder refuses the rename: the damaged file stays, is told, and
    // is never written into; its rows wait until the day's roll-over moves
    // it into the archive and a new file takes them.
    QSqlDatabase::database(OperationRecord::kRecordConnection, false).close();
    QVERIFY(QFile::remove("RECORDNULL.db"));
    const QByteArray bytes = damagedRecordFile(*env_, 1);
    env_->writeFile("RECORD.db", bytes);
    QList<int> told;
    // Collects every message id the record tells after the opening.
    record_->tell = [&told](int id, const QString&) { told << id; };
    OperationRecord::OpenNotice notice;
    {
        // The folder is read-only only within this scope, so only the rename inside OpenRecordFile
        // is refused.
        ReadOnlyFolder folder(env_->dir());
        if (!folder.ok())
            QSKIP("the folder cannot be made read-only for this process");
        notice = record_->OpenRecordFile();
    }
    // With the rename refused, the notice differs and no broken_ copy exists.
    QCOMPARE(notice.messageId, kMsgStoreDamagedKept);
    QVERIFY(QDir().entryList({"RECORD.db.broken_*"}).isEmpty());

    record_->InsertRecord("a");
    record_->ReopenAll();
    record_->InsertRecord("b");
    record_->flush();
    // Neither the inserts nor ReopenAll wrote into the damaged file, so both rows are still
    // pending.
    QCOMPARE(env_->readFile("RECORD.db"), bytes);
    QCOMPARE(record_->pendingRows(), 2);
    QCOMPARE(told, QList<int>{});   // told once, at the opening

    record_->recordDate = "2026-01-01";
    env_->clock->set(kDay2);
    // The roll-over moves the damaged file into the archive unchanged, and the new RECORD.db takes
    // both waiting rows with their original stamps.
    record_->SlotCheckDate();
    record_->flush();
    QCOMPARE(env_->readFile("RECORD/2026-01-01.db"), bytes);
    QCOMPARE(written("RECORD.db"), QStringList({"23.59.30|Unlogged|a", "23.59.30|Unlogged|b"}));
    QCOMPARE(record_->pendingRows(), 0);
}

void TestOperationRecord::failingWritesAreKeptAndToldOnce_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::newRow("read-only file") << "read-only file";
    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("read-only filesystem") << "read-only filesystem";
    QTest::newRow("full filesystem") << "full filesystem";
    QTest::newRow("locked by another connection") << "locked";
}

void TestOperationRecord::failingWritesAreKeptAndToldOnce()
{
    QFETCH(QString, trouble);
    // The filesystem cases need a mount namespace of the process's own, which was entered before
    // main.
    const bool ownFs = trouble.endsWith("filesystem");
    std::unique_ptr<SmallTmpfs> fs;
    if (ownFs) {
        if (!SmallTmpfs::available())
            QSKIP("no mount namespace of our own here");
        QSqlDatabase::database(OperationRecord::kRecordConnection, false).close();
        // The record files are made again after this line, so both live on the small filesystem.
        fs = std::make_unique<SmallTmpfs>(env_->dir(), 512);
        QVERIFY(fs->ok());
        makeRecordDb("RECORDNULL.db");
        makeRecordDb("RECORD.db");
    }
    // -1 means a healthy file gives no notice.
    QCOMPARE(record_->OpenRecordFile().messageId, -1);
    QList<int> told;
    const StoreTell tell = [&told](int id, const QString& detail) {
        // Every tell names RECORD.db as its detail.
        QCOMPARE(detail, QString("RECORD.db"));
        told << id;
    };
    record_->tell = tell;
    record_->InsertRecord("before");
    record_->flush();   // written before the store breaks

    std::unique_ptr<ReadOnlyFolder> readOnly;
    const QString other = QStringLiteral("other");
    QSqlQuery* hold = nullptr;
    auto breakStore = [&] {
        if (trouble == "read-only file" || trouble == "read-only folder") {
            readOnly = std::make_unique<ReadOnlyFolder>(trouble == "read-only file" ? env_->path("RECORD.db")
                                                                                    : env_->dir());
            // As at a start on it: the lane opens the file again.  A thread
            // keeps the capabilities it began with, so a test run as root
            // starts the lane anew under the dropped ones.
            record_ = std::make_unique<OperationRecord>([this] { return level_; });
            record_->tell = tell;
        } else if (trouble == "read-only filesystem") {
            QVERIFY(fs->setReadOnly(true));
        } else if (trouble == "full filesystem") {
            QVERIFY(fs->fill());
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", other);
            db.setDatabaseName(env_->path("RECORD.db"));
            QVERIFY(db.open());
            hold = new QSqlQuery(db);
            // An exclusive transaction with an uncommitted insert keeps the file locked against
            // the record's lane.
            QVERIFY(hold->exec("begin exclusive"));
            QVERIFY(hold->exec("insert into RECORD values('x', 'x', 'held')"));
        }
        if (readOnly && !readOnly->ok())
            QSKIP("the file cannot be made read-only for this process");
    };
    auto mendStore = [&] {
        readOnly.reset();
        if (trouble == "read-only filesystem")
            QVERIFY(fs->setReadOnly(false));
        else if (trouble == "full filesystem")
            fs->free();
        else if (hold) {
            QVERIFY(hold->exec("rollback"));
            delete hold;
            hold = nullptr;
            QSqlDatabase::database(other, false).close();
            QSqlDatabase::removeDatabase(other);
        }
    };

    breakStore();
    // Snapshot of the file while the store is broken, to show the failing writes left it
    // untouched.
    const QByteArray frozen = env_->readFile("RECORD.db");
    for (const char* text : {"a", "b", "c"})
        record_->InsertRecord(text);
    record_->flush();
    // A lock another connection holds is no trouble of the store: the rows
    // only wait, and nobody is told the storage is read-only or full.
    const QList<int> toldOnce = trouble == "locked" ? QList<int>{} : QList<int>{kMsgStoreNotWritten};
    QCOMPARE(told, toldOnce);
    // All three rows are kept waiting; none is dropped.
    QCOMPARE(record_->pendingRows(), 3);
    // The locked case is not compared, because the other connection holds its own uncommitted
    // insert.
    if (trouble != "locked")
        QCOMPARE(env_->readFile("RECORD.db"), frozen);
    mendStore();

    // Once the store is mended, this insert makes the lane write the backlog first, so order is
    // before, a, b, c, d.
    record_->InsertRecord("d");
    QStringList expected;
    for (const char* text : {"before", "a", "b", "c", "d"})
        expected << QStringLiteral("23.59.30|Unlogged|") + text;
    QCOMPARE(written("RECORD.db"), expected);
    QCOMPARE(record_->pendingRows(), 0);

    // A new episode is told again.
    breakStore();
    record_->InsertRecord("e");
    record_->flush();
    // A second breakage tells again, doubling the count (zero for the locked case).
    QCOMPARE(told.size(), 2 * toldOnce.size());
    mendStore();
    // The stored day is set to today, so the check below does not roll over.
    record_->recordDate = env_->clock->now().date().toString("yyyy-MM-dd");
    record_->SlotCheckDate();   // the minute's check writes what waits
    // Six rows: the five already written plus "e" from the second breakage.
    QCOMPARE(written("RECORD.db").size(), 6);
}

QTEST_GUILESS_MAIN(TestOperationRecord)
#include "tst_operationrecord.moc"
