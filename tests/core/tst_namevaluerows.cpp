// The statements of a name/value table that a load or a save runs once a
// row: answers as single statements give them, the numbered delete as a
// delete by a list of names, no lock left behind, a prepare tried again.
#include "namevaluerows.h"
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namevaluerows::Lookup;
using namevaluerows::Rows;

namespace {

// Names a delete of "ROI3-" 2 .. 4 must tell apart: the numbers in and out
// of range, written otherwise, with other case or trailing spaces, as blobs
// and as numbers.
const QVariantList kTrickyNames = {
    QStringLiteral("ROI3-1"),
    QStringLiteral("ROI3-2"),
    QStringLiteral("ROI3-3"),
    QStringLiteral("ROI3-4"),
    QStringLiteral("ROI3-5"),
    QStringLiteral("ROI3-02"),
    QStringLiteral("ROI3-+3"),
    QStringLiteral("ROI3-3x"),
    QStringLiteral("ROI3--3"),
    QStringLiteral("ROI3-3 "),
    QStringLiteral("roi3-3"),
    QStringLiteral("ROI13-3"),
    QStringLiteral("ROI3-"),
    QStringLiteral("ROI3"),
    QStringLiteral(""),
    QByteArray("ROI3-4"),
    QVariant(34),
    QVariant(QMetaType(QMetaType::QString)),
};

}   // namespace

// init gives each test a new TestEnv and a connection named "rows" to rows.db inside it. Tests
// that need a second connection name it "other", and cleanup removes both names.
class TestNameValueRows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rowsAnswerAsSingleStatements();
    void selectLeavesNoLock();
    void prepareIsTriedAgain();
    void databaseNotOpen();
    void busy_data();
    void busy();
    void deleteNumberedAsByNameList_data();
    void deleteNumberedAsByNameList();

private:
    QStringList names(const QString& table);

    std::unique_ptr<TestEnv> env_;
    QSqlDatabase db_;
};

void TestNameValueRows::init()
{
    // The TestEnv is recreated for every test and released in cleanup, after the connections are
    // gone.
    env_ = std::make_unique<TestEnv>();
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
    db_.setDatabaseName(env_->path(QStringLiteral("rows.db")));
    QVERIFY(db_.open());
}

void TestNameValueRows::cleanup()
{
    db_.close();
    // db_ must drop its handle before removeDatabase, or Qt warns that the connection is still in
    // use.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    env_.reset();
}

// The text names of table, in row order (other kinds as "<type>").
QStringList TestNameValueRows::names(const QString& table)
{
    QSqlQuery q(db_);
    // Names that are not text show as "<integer>", "<blob>" or "<null>". This lets a comparison
    // between two tables tell the text "ROI3-4" apart from the blob of the same bytes.
    if (!q.exec(QStringLiteral("select case typeof(name) when 'text' then name else '<' || typeof(name) || '>' "
                               "end from %1 order by rowid")
                    .arg(table)))
        return {QStringLiteral("failed: ") + q.lastError().text()};
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

void TestNameValueRows::rowsAnswerAsSingleStatements()
{
    QVERIFY(QSqlQuery(db_).exec(QStringLiteral("create table t(name text, value text)")));
    Rows rows(db_, QStringLiteral("t"));
    QString error;
    QByteArray value;
    // Missing, not Failed: the statement ran and found no row.
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Missing);
    QVERIFY(rows.Insert(QStringLiteral("a"), QStringLiteral("1 2"), &error));
    QVERIFY(rows.Insert(QStringLiteral("a"), QStringLiteral("second"), &error));
    QVERIFY(rows.Insert(QStringLiteral("b"), QString::fromUtf8("\xc3\xa9"), &error));
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Found);
    QCOMPARE(value, QByteArray("1 2"));   // the first of two rows, as a single select finds it
    QCOMPARE(namevaluerows::Select(db_, QStringLiteral("t"), QStringLiteral("a"), &value, &error), Lookup::Found);
    QCOMPARE(value, QByteArray("1 2"));
    QCOMPARE(rows.Select(QStringLiteral("b"), &value, &error), Lookup::Found);
    QCOMPARE(value, QByteArray("\xc3\xa9"));

    int affected = -1;
    QVERIFY(rows.Update(QStringLiteral("a"), QStringLiteral("3"), &error, &affected));
    // Update changes every row with the name, here the two "a" rows, and reports their count.
    QCOMPARE(affected, 2);
    QVERIFY(rows.Update(QStringLiteral("c"), QStringLiteral("3"), &error, &affected));
    // Updating a name that has no row still succeeds and reports zero affected rows.
    QCOMPARE(affected, 0);
    QVERIFY(rows.Write(QStringLiteral("c"), QStringLiteral("4"), &error));   // missing: inserted
    QVERIFY(rows.Write(QStringLiteral("b"), QStringLiteral("5"), &error));   // there: updated
    QCOMPARE(rows.Select(QStringLiteral("c"), &value, &error), Lookup::Found);
    QCOMPARE(value, QByteArray("4"));
    // Write on "b" updated that row in place rather than adding one, so rowid order is still a, a,
    // b, c.
    QCOMPARE(names(QStringLiteral("t")), (QStringList{"a", "a", "b", "c"}));
    QCOMPARE(rows.Select(QStringLiteral("b"), &value, &error), Lookup::Found);
    QCOMPARE(value, QByteArray("5"));
}

void TestNameValueRows::selectLeavesNoLock()
{
    QVERIFY(QSqlQuery(db_).exec(QStringLiteral("create table t(name text, value text)")));
    QVERIFY(QSqlQuery(db_).exec(QStringLiteral("insert into t values('a', '1'), ('b', '2')")));
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(db_.databaseName());
    // With a zero busy timeout, the other connection's write fails at once if any lock is still
    // held, instead of waiting.
    other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    QVERIFY(other.open());

    Rows rows(db_, QStringLiteral("t"));
    QString error;
    QByteArray value;
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Found);
    // A statement left on its row would hold the file's read lock, and
    // another connection could not write.
    QSqlQuery write(other);
    // This insert succeeds only if Select finished its statement after reading the row.
    QVERIFY2(write.exec(QStringLiteral("insert into t values('c', '3')")), qPrintable(write.lastError().text()));
    // The row written on the other connection is visible to the same Rows object on its next
    // Select.
    QCOMPARE(rows.Select(QStringLiteral("c"), &value, &error), Lookup::Found);
    QCOMPARE(value, QByteArray("3"));
    other.close();
}

void TestNameValueRows::prepareIsTriedAgain()
{
    Rows rows(db_, QStringLiteral("t"));
    QString error;
    QByteArray value;
    // With no table, prepare fails, and the SQLite error text reaches the caller.
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Failed);
    QVERIFY2(error.contains(QStringLiteral("no such table")), qPrintable(error));
    QVERIFY(!rows.Insert(QStringLiteral("a"), QStringLiteral("1"), &error));
    QVERIFY(QSqlQuery(db_).exec(QStringLiteral("create table t(name text, value text)")));
    // The same Rows object works once the table exists, so a failed prepare is not kept and is
    // tried again on the next call.
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Missing);
    QVERIFY(rows.Insert(QStringLiteral("a"), QStringLiteral("1"), &error));
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Found);
}

void TestNameValueRows::databaseNotOpen()
{
    // This connection is added but never opened.
    QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    // Qt would complain once for every row of a load.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    Rows rows(closed, QStringLiteral("t"));
    QString error;
    QByteArray value;
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Failed);
    // Both Select and Write report this exact text, and DeleteNumbered also returns false below.
    QCOMPARE(error, QStringLiteral("database is not open"));
    error.clear();
    QVERIFY(!rows.Write(QStringLiteral("a"), QStringLiteral("1"), &error));
    QCOMPARE(error, QStringLiteral("database is not open"));
    QVERIFY(!rows.DeleteNumbered(QStringLiteral("ROI0-"), 0, 49, &error));
}

void TestNameValueRows::busy_data()
{
    QTest::addColumn<bool>("schemaRead");
    // Not yet read: the prepare itself meets the lock.
    QTest::newRow("the first statement of the connection") << false;
    QTest::newRow("the table known") << true;
}

void TestNameValueRows::busy()
{
    QFETCH(bool, schemaRead);
    QVERIFY(QSqlQuery(db_).exec(QStringLiteral("create table t(name text, value text)")));
    db_.close();
    // The connection is reopened with a zero busy timeout, so the other connection's lock is met
    // at once as SQLITE_BUSY rather than after a wait.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    QVERIFY(db_.open());
    // Reading the table once loads the schema, so in this case the lock is met when the statement
    // runs rather than during prepare. Both cases must come out as Busy.
    if (schemaRead)
        QVERIFY(QSqlQuery(db_).exec(QStringLiteral("select count(*) from t")));

    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(db_.databaseName());
    QVERIFY(other.open());
    QSqlQuery lock(other);
    // An exclusive transaction on the other connection blocks even reads on db_.
    QVERIFY(lock.exec(QStringLiteral("begin exclusive")));

    Rows rows(db_, QStringLiteral("t"));
    QString error;
    QByteArray value;
    // Busy is told apart from Failed, and after the rollback the same Rows object reads normally
    // again.
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Busy);
    QVERIFY(lock.exec(QStringLiteral("rollback")));
    QCOMPARE(rows.Select(QStringLiteral("a"), &value, &error), Lookup::Missing);
    // The held query is finished before its connection closes, so close does not find a statement
    // still open.
    lock.finish();
    other.close();
}

void TestNameValueRows::deleteNumberedAsByNameList_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    // Each variant changes how SQLite compares or stores the name column: a plain text column,
    // NOCASE or RTRIM collation, no declared type, and integer affinity.
    const struct {
        const char* tag;
        const char* columns;
    } tables[] = {
        {"text", "(name text, value text)"},
        {"no case", "(name text collate nocase, value text)"},
        {"trailing spaces", "(name text collate rtrim, value text)"},
        {"no type", "(name, value)"},
        {"numbers", "(name integer, value text)"},
    };
    for (const auto& t : tables) {
        QTest::addRow("%s, 2 to 4", t.tag) << QString::fromLatin1(t.columns) << 2 << 4;
        QTest::addRow("%s, 0 to 49", t.tag) << QString::fromLatin1(t.columns) << 0 << 49;
        QTest::addRow("%s, 3 only", t.tag) << QString::fromLatin1(t.columns) << 3 << 3;
        // A range with first greater than last must succeed and delete nothing.
        QTest::addRow("%s, none", t.tag) << QString::fromLatin1(t.columns) << 5 << 4;
    }
}

void TestNameValueRows::deleteNumberedAsByNameList()
{
    QFETCH(QString, columns);
    QFETCH(int, first);
    QFETCH(int, last);
    // Both tables get the same tricky rows in the same order, so any difference afterwards comes
    // from the two deletes.
    for (const QString& table : {QStringLiteral("byList"), QStringLiteral("numbered")}) {
        QVERIFY(QSqlQuery(db_).exec(QStringLiteral("create table %1 %2").arg(table, columns)));
        QSqlQuery insert(db_);
        QVERIFY(insert.prepare(QStringLiteral("insert into %1 values(?, 'x')").arg(table)));
        for (const QVariant& name : kTrickyNames) {
            // Each value is bound with its own type, and the column's affinity decides how it is
            // stored. In the integer column, text that does not look like a number stays text.
            insert.addBindValue(name);
            QVERIFY(insert.exec());
        }
    }
    QStringList list;
    for (int n = first; n <= last; ++n)
        list << QStringLiteral("'ROI3-%1'").arg(n);
    // With an empty range the reference delete is skipped and byList keeps all its rows.
    if (!list.isEmpty())
        QVERIFY(QSqlQuery(db_).exec(
            QStringLiteral("delete from byList where name in (%1)").arg(list.join(QLatin1Char(',')))));

    Rows rows(db_, QStringLiteral("numbered"));
    QString error;
    QVERIFY2(rows.DeleteNumbered(QStringLiteral("ROI3-"), first, last, &error), qPrintable(error));
    // DeleteNumbered must leave exactly the rows that the name-list delete left, under every
    // collation and affinity.
    QCOMPARE(names(QStringLiteral("numbered")), names(QStringLiteral("byList")));
    // This keeps two untouched tables from passing: every non-empty range here matches at least
    // one tricky name.
    QVERIFY(names(QStringLiteral("numbered")).size() < kTrickyNames.size() || first > last);
}

QTEST_GUILESS_MAIN(TestNameValueRows)
#include "tst_namevaluerows.moc"
