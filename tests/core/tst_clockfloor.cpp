// The clock floor of realytime.txt: a sound time is taken, anything that
// may have lost digits or holds other bytes is no floor at all.
#include "clockfloor.h"
#include "testenv.h"

#include <QtTest>

class TestClockFloor : public QObject {
    Q_OBJECT
private slots:
    void fromText_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Example for a sound row: "1767225600000" parses to the qint64 1767225600000, and damaged
        // stays false.
        QTest::addColumn<qint64>("floor");   // 0: no floor
        QTest::addColumn<bool>("damaged");
        QTest::newRow("as written") << QByteArray("1767225600000") << qint64(1767225600000) << false;
        // A trailing line end still reads as a sound floor.
        QTest::newRow("with a line end") << QByteArray("1767225600000\n") << qint64(1767225600000) << false;
        QTest::newRow("the demo's floor, 2000-01-01") << QByteArray("946684800000") << qint64(946684800000) << false;
        // This 12-digit text is damaged, while the 12-digit text in the row above is sound, so the
        // check is not a digit count alone.
        QTest::newRow("cut by one digit") << QByteArray("176722560000") << qint64(0) << true;
        QTest::newRow("cut to a few digits") << QByteArray("17672") << qint64(0) << true;
        // The explicit size of 13 keeps the embedded NUL bytes in the array instead of stopping at
        // the first one.
        QTest::newRow("zeros over the end") << QByteArray("176722\0\0\0\0\0\0\0", 13) << qint64(0) << true;
        QTest::newRow("a sign") << QByteArray("-1767225600000") << qint64(0) << true;
        QTest::newRow("more digits than a time") << QByteArray("17672256000001") << qint64(0) << true;
        QTest::newRow("not a number") << QByteArray("\xff\xfe\x01") << qint64(0) << true;
        // Empty text counts as damaged, unlike a missing file.
        QTest::newRow("empty") << QByteArray() << qint64(0) << true;
    }
    void fromText()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, floor);
        QFETCH(bool, damaged);
        const ClockFloorRead r = ClockFloorFromText(text);
        QCOMPARE(r.ms, floor);
        QCOMPARE(r.damaged, damaged);
    }
    void missingFileIsNoFloorAndNotDamaged()
    {
        TestEnv env;
        // A missing file is no floor and is not damaged either, so nothing is reported.
        const ClockFloorRead r = ReadClockFloor(env.path("realytime.txt"));
        QCOMPARE(r.ms, qint64(0));
        QVERIFY(!r.damaged);
        // The same path, once written, yields the stored time, which shows ReadClockFloor reads
        // the file's content.
        env.writeFile("realytime.txt", "1767225600000");
        QCOMPARE(ReadClockFloor(env.path("realytime.txt")).ms, qint64(1767225600000));
    }
};

QTEST_GUILESS_MAIN(TestClockFloor)
#include "tst_clockfloor.moc"
