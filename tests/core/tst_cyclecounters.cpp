// Per-camera cycle counters kept in count.txt.
#include "cyclecounters.h"
#include "globalsguard.h"
#include "projectmessages.h"
#include "smalltmpfs.h"
#include "testenv.h"

#include <QtTest>

// Before main, while the process has one thread.
const bool kPrivateMounts = smalltmpfs::enter();

class TestCycleCounters : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void resetWritesSixteenZeros();
    void writeThenRead();
    void failedWriteReported();
    void failingWritesKeepTheFileAndAreToldOnce_data();
    void failingWritesKeepTheFileAndAreToldOnce();
    void damagedFileIsKeptAside_data();
    void damagedFileIsKeptAside();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

using Counts = QVector<int>;   // all 0, NG 0, all 1, NG 1, ...

// Sets every slot of both arrays to one value, so a test can see which slots a later call
// overwrote.
static void SetAll(int value)
{
    for (int c = 0; c < kCameraSlots; ++c)
        gAllNum[c] = gFailNum[c] = value;
}

// Flattens the counters in file order, camera by camera with the all count first, giving 2 *
// kCameraSlots entries.
static Counts Current()
{
    Counts v;
    for (int c = 0; c < kCameraSlots; ++c)
        v << gAllNum[c] << gFailNum[c];
    return v;
}

// resize fills the tail with zeros, so {5, 1, 7} becomes 5, 1, 7 followed by zeros up to 2 *
// kCameraSlots.
static Counts Padded(Counts v)
{
    v.resize(2 * kCameraSlots);
    return v;
}

void TestCycleCounters::read_data()
{
    QTest::addColumn<QByteArray>("content");   // "-" for no file
    QTest::addColumn<Counts>("expected");
    // The trailing space marks the last number as complete, so all four are taken.
    QTest::newRow("four numbers") << QByteArray("5 1 7 2 ") << Padded({5, 1, 7, 2});
    // The last number may have lost digits (12 of 1234): not taken.
    QTest::newRow("four numbers, cut in the last") << QByteArray("5 1 7 2") << Padded({5, 1, 7});
    // Sixteen numbers fill every slot.
    QTest::newRow("full file") << QByteArray("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 ")
                               << Counts{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    QTest::newRow("full file cut in the last") << QByteArray("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16")
                                               << Counts{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};
    // The out-of-range 100000001 becomes 0 but keeps its position, so 100000000 still lands in the
    // second slot and is kept, making the bound inclusive.
    QTest::newRow("above bound") << QByteArray("100000001 100000000 4 ")
                                 << Padded({0, 100000000, 4});
    // A negative number becomes 0 in place, and the following number keeps its own slot.
    QTest::newRow("negative") << QByteArray("-3 9 ") << Padded({0, 9});
    // Reading stops at the first non-number: the 2 after x is not taken.
    QTest::newRow("not a number stops") << QByteArray("1 x 2") << Padded({1});
    // A value that overflows int becomes 0 in place rather than ending the read.
    QTest::newRow("too large for int") << QByteArray("99999999999 5 ") << Padded({0, 5});
    // CR and LF separate numbers like spaces, and the final newline marks 5 as complete.
    QTest::newRow("line breaks") << QByteArray("3\n4\r\n5\n") << Padded({3, 4, 5});
    QTest::newRow("empty file") << QByteArray("") << Padded({});
    QTest::newRow("missing file") << QByteArray("-") << Padded({});
}

void TestCycleCounters::read()
{
    QFETCH(QByteArray, content);
    QFETCH(Counts, expected);
    TestEnv env;
    if (content != "-")
        env.writeFile("count.txt", content);
    // Planting 77 first shows that CountRead zeroes every slot the file does not supply, rather
    // than leaving the old value.
    SetAll(77);
    CountRead();
    QCOMPARE(Current(), expected);
}

void TestCycleCounters::resetWritesSixteenZeros()
{
    TestEnv env;
    env.writeFile("count.txt", "9 9 9 9 ");
    SetAll(0);
    QVERIFY(CountWrite());
    // Each number is written with a trailing space, so a complete file always ends in a space,
    // which the reader uses to tell a whole last number from a cut one.
    QCOMPARE(env.readFile("count.txt"), QByteArray("0 ").repeated(16));
}

void TestCycleCounters::writeThenRead()
{
    TestEnv env;
    for (int c = 0; c < kCameraSlots; ++c) {
        gAllNum[c] = 1000 + c;
        gFailNum[c] = c;
    }
    const Counts written = Current();
    QVERIFY(CountWrite());
    // Camera c writes 1000 + c and then c, which is the all/NG order that Current also uses.
    QCOMPARE(env.readFile("count.txt"),
             QByteArray("1000 0 1001 1 1002 2 1003 3 1004 4 1005 5 1006 6 1007 7 "));
    SetAll(0);
    CountRead();
    QCOMPARE(Current(), written);
}

void TestCycleCounters::failedWriteReported()
{
    TestEnv env;
    QVERIFY(QDir().mkdir("count.txt"));   // cannot be replaced by a file
    SetAll(3);
    QVERIFY(!CountWrite());
    // The failed write leaves the blocking directory in place.
    QVERIFY(QFileInfo("count.txt").isDir());
}

void TestCycleCounters::failingWritesKeepTheFileAndAreToldOnce_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::newRow("read-only filesystem") << "read-only";
    QTest::newRow("full filesystem") << "full";
}

// A filesystem that stops taking count.txt under a running program: the
// file keeps its last content, the user hears of it once per episode, and
// the counters reach the file at the first write once it takes them.
void TestCycleCounters::failingWritesKeepTheFileAndAreToldOnce()
{
    QFETCH(QString, trouble);
    // The test needs its own mount namespace and is skipped where one cannot be had.
    if (!SmallTmpfs::available())
        QSKIP("no mount namespace of our own here");
    TestEnv env;
    SmallTmpfs fs(env.dir(), 256);
    QVERIFY(fs.ok());
    QList<QPair<int, QString>> told;
    // Records every notice, so the test can count how often the user is told.
    const StoreTell tell = [&told](int id, const QString& detail) { told.append({id, detail}); };
    // The same episode object is passed to every write; it carries the state that lets repeated
    // failures be told only once.
    StoreTrouble episode;

    SetAll(1);
    QVERIFY(CountWriteText(CountText(), episode, tell));
    const QByteArray before = env.readFile("count.txt");
    // For "full" the filesystem is filled and freed, otherwise it is toggled read-only; the comma
    // makes the freeing branch yield true, so both branches give a bool.
    auto setTrouble = [&](bool on) { return trouble == "full" ? (on ? fs.fill() : (fs.free(), true)) : fs.setReadOnly(on); };

    QVERIFY(setTrouble(true));
    for (int value = 2; value <= 4; ++value) {
        SetAll(value);
        QVERIFY(!CountWriteText(CountText(), episode, tell));
    }
    // Three failing writes produce one notice.
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first, kMsgStoreNotWritten);
    QCOMPARE(told.first().second, QStringLiteral("count.txt"));
    // The file still holds the counters written with value 1.
    QCOMPARE(env.readFile("count.txt"), before);

    QVERIFY(setTrouble(false));
    SetAll(5);
    QVERIFY(CountWriteText(CountText(), episode, tell));
    SetAll(0);
    CountRead();
    // After recovery, all 16 slots read 5, so the first successful write carried the current
    // counters.
    QCOMPARE(Current(), Counts(2 * kCameraSlots, 5));
    // Recovery itself is not reported.
    QCOMPARE(told.size(), 1);

    // A new episode is told again.
    QVERIFY(setTrouble(true));
    QVERIFY(!CountWriteText(CountText(), episode, tell));
    QCOMPARE(told.size(), 2);
    QVERIFY(setTrouble(false));
}

void TestCycleCounters::damagedFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("damaged");
    // Twelve zeros after four numbers make 16 complete numbers.
    const QByteArray rest = QByteArray("0 ").repeated(12);
    QTest::newRow("sound") << QByteArray("5 1 7 2 ") + rest << false;
    // An out-of-range value is not damage; only the shape of the file counts.
    QTest::newRow("sound, out of range") << QByteArray("100000001 3 9 9 ") + rest << false;
    // Four whole numbers are still too few for a full file.
    QTest::newRow("cut after four numbers") << QByteArray("5 1 7 2 ") << true;
    // chopped(1) drops the final space, so the last number may have lost digits.
    QTest::newRow("cut inside the last number") << QByteArray("5 1 7 2 ") + rest.chopped(1) << true;
    QTest::newRow("cut inside a number") << QByteArray("1234 5 12") << true;
    QTest::newRow("empty") << QByteArray("") << true;
    QTest::newRow("only blanks") << QByteArray(" \n ") << true;
    QTest::newRow("not a number") << QByteArray("1 x 2") << true;
    QTest::newRow("non-UTF-8 bytes") << QByteArray("12 \xff\xfe 3") << true;
    // Three NUL bytes replace part of a number in the middle of the file.
    QTest::newRow("bytes overwritten mid-file") << QByteArray("1000 0 10") + QByteArray(3, '\0') + " 2 1002" << true;
    // Seventeen numbers are one more than the slots hold.
    QTest::newRow("too many numbers") << QByteArray("0 ").repeated(17) << true;
    QTest::newRow("too large for int") << QByteArray("99999999999 5") << true;
}

void TestCycleCounters::damagedFileIsKeptAside()
{
    // The counts that read are loaded as before; a damaged file's bytes
    // survive the next write, which would otherwise replace them.
    QFETCH(QByteArray, content);
    QFETCH(bool, damaged);
    TestEnv env;
    env.writeFile("count.txt", content);
    const CountReadResult r = CountRead();
    QCOMPARE(r.damaged, damaged);
    // Writing after the read proves the damaged bytes survive the write that would otherwise
    // replace them.
    QVERIFY(CountWrite());
    const QStringList kept = QDir().entryList({"count.txt.broken_*"});
    if (damaged) {
        // There is exactly one kept copy, under the name the read reported, and it holds the
        // original bytes.
        QCOMPARE(kept, QStringList{r.keptAs});
        QCOMPARE(env.readFile(r.keptAs), content);
    } else {
        QVERIFY(kept.isEmpty());
        QVERIFY(r.keptAs.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestCycleCounters)
#include "tst_cyclecounters.moc"
