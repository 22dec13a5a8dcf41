// Opening the program's databases, and what happens when one is damaged.
#include "databaseopener.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestDatabaseOpener : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void opensAGoodDatabase();
    void damagedDatabaseIsKeptAndDefaultRestored_data();
    void damagedDatabaseIsKeptAndDefaultRestored();
    void withoutDefaultNothingIsTouched();
    void missingWithoutDefaultIsMadeEmpty();
    void missingIsMadeFromDefaultWithoutNotice();
    void damagedPagesAreFound_data();
    void damagedPagesAreFound();
    void lockedDatabaseIsLeftAlone();
    void fileWithoutOwnTableIsSetAside_data();
    void fileWithoutOwnTableIsSetAside();
    void damagedWithoutDefaultIsReplacedByAnEmptyOneWhenAsked_data();
    void damagedWithoutDefaultIsReplacedByAnEmptyOneWhenAsked();
};

namespace {
// A healthy database of many pages: table t with 60 rows of 1000 bytes.
QByteArray makeBigDb(const QString& file)
{
    {
        // The connection lives in an inner block so its handle is gone before removeDatabase runs;
        // otherwise Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(file);
        // On failure, the helper returns an empty array; damagedPagesAreFound's size check then
        // fails.
        if (!db.open())
            return {};
        QSqlQuery q(db);
        q.exec("create table t(name text, value text)");
        for (int i = 0; i < 60; ++i)
            q.exec(QString("insert into t values('row%1', '%2')").arg(i).arg(QString(1000, QChar('a' + i % 26))));
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    // Returns the file's bytes as written, so a test can damage them and later compare the
    // moved-aside copy.
    return f.readAll();
}

// Builds a one-table database named as given; a failing QVERIFY here records the failure and
// returns from this helper only.
void makeDb(const QString& file, const QString& table)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(file);
        // As in makeBigDb, the "maker" connection is scoped so it can be removed after the block.
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QString("create table %1 (x)").arg(table)));
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
}
}

// QtTest runs this after every test function; dropping "dbT" lets the next Open register that name
// again, and passing false avoids reopening it just to close it.
void TestDatabaseOpener::cleanup()
{
    if (QSqlDatabase::contains("dbT")) {
        QSqlDatabase::database("dbT", false).close();
        QSqlDatabase::removeDatabase("dbT");
    }
}

void TestDatabaseOpener::opensAGoodDatabase()
{
    TestEnv env;
    makeDb("SN.db", "sysparam");
    const auto r = DatabaseOpener::Open("dbT", "SN.db", "default.db");
    // A sound file with its table opens as it is, with nothing restored.
    QVERIFY(r.ok);
    QVERIFY(!r.restored);
}

void TestDatabaseOpener::damagedDatabaseIsKeptAndDefaultRestored_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    QTest::newRow("garbage") << QByteArray("this is not a database at all, just text ......") << true;
}

void TestDatabaseOpener::damagedDatabaseIsKeptAndDefaultRestored()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    TestEnv env;
    // The default has its own table name, so querying fromdefault proves the open connection holds
    // the restored copy.
    makeDb("default.db", "fromdefault");
    if (present)
        env.writeFile("SN.db", content);
    const auto r = DatabaseOpener::Open("dbT", "SN.db", "default.db");
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.restored);
    QSqlQuery q(QSqlDatabase::database("dbT"));
    QVERIFY(q.exec("select count(*) from fromdefault"));
    if (present) {
        QVERIFY(!r.movedAsideTo.isEmpty());
        // The moved-aside file keeps the damaged content byte for byte.
        QCOMPARE(env.readFile(r.movedAsideTo), content);
    }
    QVERIFY(env.runner->calls().empty());   // no cp, no reboot
}

void TestDatabaseOpener::withoutDefaultNothingIsTouched()
{
    TestEnv env;
    const QByteArray garbage("garbage garbage garbage garbage garbage garbage");
    env.writeFile("SN.db", garbage);
    // No file named nodefault.db is created, so there is no default to restore from.
    const auto r = DatabaseOpener::Open("dbT", "SN.db", "nodefault.db");
    QVERIFY(!r.ok);
    QVERIFY(!r.error.isEmpty());
    // Without a default, the damaged file stays exactly as it was.
    QCOMPARE(env.readFile("SN.db"), garbage);
}

void TestDatabaseOpener::missingWithoutDefaultIsMadeEmpty()
{
    TestEnv env;
    // A missing file with no default is created empty and reported as created.
    const auto r = DatabaseOpener::Open("dbT", "SN.db", "nodefault.db");
    QVERIFY(r.ok);
    QVERIFY(r.created);
    QVERIFY(QFile::exists(env.path("SN.db")));
}

void TestDatabaseOpener::missingIsMadeFromDefaultWithoutNotice()
{
    // A first start: RECORD.db from its template is no failure.
    TestEnv env;
    makeDb("RECORDNULL.db", "RECORD");
    const auto r = DatabaseOpener::Open("dbT", "RECORD.db", "RECORDNULL.db");
    QVERIFY2(r.ok, qPrintable(r.error));
    // Copying the template for a missing file sets fromDefault but not restored, and moves nothing
    // aside.
    QVERIFY(r.fromDefault);
    QVERIFY(!r.restored);
    QVERIFY(r.movedAsideTo.isEmpty());
    QVERIFY(!r.needsNotice());
    // The new file is a byte-for-byte copy of the template.
    QCOMPARE(env.readFile("RECORD.db"), env.readFile("RECORDNULL.db"));
}

void TestDatabaseOpener::damagedPagesAreFound_data()
{
    QTest::addColumn<int>("damage");   // 0: last page overwritten, 1: 1000 bytes cut off
    QTest::newRow("last page overwritten") << 0;
    QTest::newRow("truncated by 1000 bytes") << 1;
}

void TestDatabaseOpener::damagedPagesAreFound()
{
    // Page 1 (the schema) reads fine; only a check of every page sees it.
    QFETCH(int, damage);
    TestEnv env;
    makeDb("default.db", "fromdefault");
    QByteArray bytes = makeBigDb(env.path("SN.db"));
    // The test treats 4096 bytes as a page, so more than eight pages guarantees that damage at the
    // end misses page 1.
    QVERIFY(bytes.size() > 8 * 4096);
    if (damage == 0)
        bytes.replace(bytes.size() - 4096, 4096, QByteArray(4096, '\x5a'));
    else
        bytes.chop(1000);
    env.writeFile("SN.db", bytes);

    const auto r = DatabaseOpener::Open("dbT", "SN.db", "default.db");
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.restored);
    QVERIFY(r.needsNotice());
    // The moved-aside file holds the damaged bytes as the test wrote them.
    QCOMPARE(env.readFile(r.movedAsideTo), bytes);
    QSqlQuery q(QSqlDatabase::database("dbT"));
    QVERIFY(q.exec("select count(*) from fromdefault"));
}

void TestDatabaseOpener::lockedDatabaseIsLeftAlone()
{
    // Another connection, with its own file handle, holds the database.
    TestEnv env;
    makeDb("default.db", "fromdefault");
    const QByteArray before = makeBigDb(env.path("SN.db"));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(env.path("SN.db"));
        QVERIFY(other.open());
        QSqlQuery hold(other);
        // The exclusive transaction plus a write keeps the lock held while Open runs.
        QVERIFY(hold.exec("begin exclusive"));
        QVERIFY(hold.exec("update t set value='changed' where name='row1'"));

        const auto r = DatabaseOpener::Open("dbT", "SN.db", "default.db");
        // A busy database is not ok and needs notice, yet it is neither restored nor moved aside.
        QVERIFY(!r.ok);
        QVERIFY(r.busy);
        QVERIFY(!r.restored);
        QVERIFY(r.needsNotice());
        QVERIFY(r.movedAsideTo.isEmpty());
        QVERIFY(QDir(env.dir()).entryList({"SN.db.broken_*"}).isEmpty());
        // The check waited the bounded time, no longer.
        QCOMPARE(env.clock->sleptMs(),
                 qint64(DatabaseOpener::kBusyPauseMs) * (DatabaseOpener::kBusyAttempts - 1));

        // Rolling back drops the change, so the file must match its bytes from before the lock.
        QVERIFY(hold.exec("rollback"));
        other.close();
    }
    QSqlDatabase::removeDatabase("other");
    QCOMPARE(env.readFile("SN.db"), before);
    // Still open: once the lock is gone, the rows read.
    QSqlQuery q(QSqlDatabase::database("dbT", false));
    QVERIFY(q.exec("select count(*) from t"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 60);
}

// The kinds of content a store's file can hold, as bytes.
enum class Content { Ours,
                     Empty,
                     ForeignTables,
                     NoTables,
                     NonUtf8Rows,
                     WrongColumns };

// Builds a store file of the given kind through a throwaway connection, returns its bytes and
// deletes it again.
QByteArray contentBytes(TestEnv& env, Content kind)
{
    const QString file = env.path("made.db");
    // Removes any leftover so each kind starts from a fresh file.
    QFile::remove(file);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        switch (kind) {
        case Content::Ours:
            q.exec("create table sysparam(name text, value text)");
            q.exec("insert into sysparam values('a', '1')");
            break;
        case Content::Empty:
            break;
        case Content::ForeignTables:
            q.exec("create table photos(id integer, data blob)");
            q.exec("insert into photos values(1, x'00ff')");
            break;
        case Content::NoTables:
            q.exec("pragma user_version = 7");   // a header and nothing else
            break;
        case Content::WrongColumns:   // our table's name, another program's columns
            q.exec("create table sysparam(id integer, data blob)");
            q.exec("insert into sysparam values(1, x'00ff')");
            break;
        case Content::NonUtf8Rows:
            q.exec("create table sysparam(name text, value text)");
            // Casting raw bytes to text stores rows that are not valid UTF-8 inside an otherwise
            // correct table.
            q.exec("insert into sysparam values(cast(x'c3289fff' as text), cast(x'fe' as text))");
            break;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
    QByteArray bytes = env.readFile("made.db");
    QFile::remove(file);
    // Empty yields zero bytes whatever SQLite left on disk.
    return kind == Content::Empty ? QByteArray() : bytes;
}

void TestDatabaseOpener::fileWithoutOwnTableIsSetAside_data()
{
    // The kind is stored as int and cast back, so the data table needs no metatype for Content.
    QTest::addColumn<int>("content");
    QTest::addColumn<bool>("withDefault");
    QTest::addColumn<bool>("setAside");
    QTest::newRow("ours") << int(Content::Ours) << true << false;
    QTest::newRow("ours, non-UTF-8 rows") << int(Content::NonUtf8Rows) << true << false;
    // Zero bytes count as lost data and are set aside, whether or not a default exists.
    QTest::newRow("0 bytes, default copy") << int(Content::Empty) << true << true;
    QTest::newRow("0 bytes, no default copy") << int(Content::Empty) << false << true;
    QTest::newRow("foreign tables, default copy") << int(Content::ForeignTables) << true << true;
    QTest::newRow("foreign tables, no default copy") << int(Content::ForeignTables) << false << true;
    QTest::newRow("header without tables") << int(Content::NoTables) << true << true;
    QTest::newRow("own table of other columns") << int(Content::WrongColumns) << true << true;
}

void TestDatabaseOpener::fileWithoutOwnTableIsSetAside()
{
    // PARAM.db on a panel that has run: a file without our table is lost
    // data, never a first start, and never gets our tables added.
    QFETCH(int, content);
    QFETCH(bool, withDefault);
    QFETCH(bool, setAside);
    TestEnv env;
    const QByteArray bytes = contentBytes(env, Content(content));
    env.writeFile("PARAM.db", bytes);
    if (withDefault)
        makeDb("default.db", "sysparam");
    DatabaseOpenOptions options;
    options.ownTable = "sysparam";
    options.ownColumns = QStringList{"name", "Value"};   // names compare without case, as in SQLite
    // Reports success without making a file.
    options.makeEmpty = [](const QString&) { return true; };
    const auto r = DatabaseOpener::Open("dbT", "PARAM.db", "default.db", options);
    QVERIFY2(r.ok, qPrintable(r.error));
    // restored, notOurs and needsNotice are expected to agree for every row.
    QCOMPARE(r.restored, setAside);
    QCOMPARE(r.notOurs, setAside);
    QCOMPARE(r.needsNotice(), setAside);
    if (setAside) {
        QCOMPARE(env.readFile(r.movedAsideTo), bytes);
        // The error names the table that was looked for.
        QVERIFY(r.error.contains("sysparam"));
    } else {
        QCOMPARE(env.readFile("PARAM.db"), bytes);
    }
    // A store whose loads make its tables takes a file without tables as it
    // is; another program's tables it never takes.
    cleanup();
    env.writeFile("SN.db", bytes);
    DatabaseOpenOptions loads = options;
    // emptyIsOurs makes a file without any tables acceptable for this store.
    loads.emptyIsOurs = true;
    const auto serial = DatabaseOpener::Open("dbT", "SN.db", "nodefault.db", loads);
    QVERIFY(serial.ok);
    const bool tableless = Content(content) == Content::Empty || Content(content) == Content::NoTables;
    // With emptyIsOurs, tableless files stay in place, while foreign tables or wrong columns are
    // still set aside; our own content is never restored.
    QCOMPARE(serial.restored, setAside && !tableless);
    // A first start is a missing file only, and needs no notice.
    QFile::remove(env.path("PARAM.db"));
    cleanup();
    // Once PARAM.db is missing, opening it from the default is a first start and needs no notice.
    const auto first = DatabaseOpener::Open("dbT", "PARAM.db", "default.db", options);
    QVERIFY(first.ok);
    QVERIFY(!first.needsNotice());
}

void TestDatabaseOpener::damagedWithoutDefaultIsReplacedByAnEmptyOneWhenAsked_data()
{
    QTest::addColumn<int>("damage");   // 0 garbage, 1 truncated, 2 bytes overwritten mid-file
    QTest::newRow("garbage") << 0;
    QTest::newRow("truncated") << 1;
    QTest::newRow("overwritten mid-file") << 2;
}

void TestDatabaseOpener::damagedWithoutDefaultIsReplacedByAnEmptyOneWhenAsked()
{
    QFETCH(int, damage);
    TestEnv env;
    QByteArray bytes = makeBigDb(env.path("RECORD.db"));
    if (damage == 0)
        bytes = QByteArray(5000, 'g');
    else if (damage == 1)
        bytes.truncate(bytes.size() * 55 / 100);
    else
        bytes.replace(bytes.size() / 2, 4096, QByteArray(4096, '\x5a'));
    env.writeFile("RECORD.db", bytes);
    QStringList made;
    DatabaseOpenOptions options;
    // Records each path it is given and builds a database with a RECORD table there.
    options.makeEmpty = [&made](const QString& file) {
        made << file;
        makeDb(file, "RECORD");
        return true;
    };
    const auto r = DatabaseOpener::Open("dbT", "RECORD.db", "RECORDNULL.db", options);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(r.restored);
    QVERIFY(r.needsNotice());
    // makeEmpty is called once, with the store's own relative name, even though a template name is
    // passed; that template is never created here.
    QCOMPARE(made, QStringList{"RECORD.db"});
    QCOMPARE(env.readFile(r.movedAsideTo), bytes);
    QSqlQuery q(QSqlDatabase::database("dbT"));
    QVERIFY(q.exec("select count(*) from RECORD"));

    // When the empty one cannot be made, the damaged file is back in place.
    cleanup();
    env.writeFile("SN.db", bytes);
    // A makeEmpty that fails forces Open to give up.
    options.makeEmpty = [](const QString&) { return false; };
    const auto failed = DatabaseOpener::Open("dbT", "SN.db", "nodefault.db", options);
    QVERIFY(!failed.ok);
    // On that failure nothing stays moved aside, and the damaged bytes are back under their own
    // name.
    QVERIFY(failed.movedAsideTo.isEmpty());
    QCOMPARE(env.readFile("SN.db"), bytes);
}

QTEST_GUILESS_MAIN(TestDatabaseOpener)
#include "tst_databaseopener.moc"
