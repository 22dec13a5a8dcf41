// The network ports of the other-network dialog: /proc/net/dev and
// "ifconfig" parsed as the kernel and net-tools print them, the rates of
// two readings, and the monitor running "ifconfig" through the recording
// runner without waiting for it (a tick still waiting skips the next).
#include "portstate.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// As the kernel prints it: "%6s:%8llu ..." so a counter of nine digits and
// more follows the colon directly.
QByteArray procNetDevText(qint64 eth0, qint64 eth1, qint64 wlan0)
{
    // The three counters are padded to width 8, so 1234 prints as "    1234" after the colon,
    // while the twelve-digit 123456789012 fills more than the width and touches the colon
    // ("eth1:123456789012"). Only the first number after each colon varies; the lo row and the
    // other columns stay fixed.
    return QStringLiteral("Inter-|   Receive                                                |  Transmit\n"
                          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
                          "    lo:  987654     120    0    0    0     0          0         0   987654     120\n"
                          "  eth0:%1    3200    0    0    0     0          0        12   220000    1900\n"
                          "  eth1:%2       0    0    0    0     0          0         0        0       0\n"
                          " wlan0:%3      10    0    0    0     0          0         0     1000      10\n")
        .arg(eth0, 8)
        .arg(eth1, 8)
        .arg(wlan0, 8)
        .toLatin1();
}

// Four blocks separated by blank lines. eth0 and wlan0 list RUNNING in their flags and eth1 does
// not; lo is the loopback. wlan0 has only its header line, and it ends the text.
const char* const kIfconfig =
    "eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n"
    "        inet 192.168.1.10  netmask 255.255.255.0  broadcast 192.168.1.255\n"
    "        ether 00:11:22:33:44:55  txqueuelen 1000  (Ethernet)\n"
    "\n"
    "eth1: flags=4099<UP,BROADCAST,MULTICAST>  mtu 1500\n"
    "        ether 00:11:22:33:44:56  txqueuelen 1000  (Ethernet)\n"
    "\n"
    "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536\n"
    "        inet 127.0.0.1  netmask 255.0.0.0\n"
    "\n"
    "wlan0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500\n";

}   // namespace

class TestPortState : public QObject {
    Q_OBJECT
private slots:
    void procNetDev_data();
    void procNetDev();
    void ifconfig_data();
    void ifconfig();
    void ratesOfTwoReadings_data();
    void ratesOfTwoReadings();
    void monitorRunsIfconfigWithoutWaiting();
    void tickStillWaitingSkipsTheNext();
    void ifconfigWithoutEndIsJudgedAfterItsLimit();
};

// Each *_data slot feeds the test slot of the same name one row at a time, through QFETCH of the
// columns declared here.
void TestPortState::procNetDev_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qint64>>("bytes");
    // QMap returns its keys sorted, so names and bytes are compared in that order. The
    // twelve-digit counter does not fit in 32 bits, and it is read even though it touches the
    // colon.
    QTest::newRow("counters of every width, lo left out")
        << procNetDevText(1234, 123456789012LL, 0) << QStringList{"eth0", "eth1", "wlan0"}
        << QList<qint64>{1234, 123456789012LL, 0};
    // 150 bytes end inside the two header lines, before any interface row, so no port is expected.
    QTest::newRow("headers only") << procNetDevText(0, 0, 0).left(150) << QStringList{} << QList<qint64>{};
    // "eth0 1234" has no colon, ":99" has no name, and "eth1: x 5" has a counter that is not a
    // number. The empty result shows that each line is skipped rather than half read.
    QTest::newRow("garbled") << QByteArray("eth0 1234\n:99\n  eth1: x 5\n") << QStringList{} << QList<qint64>{};
    QTest::newRow("empty") << QByteArray() << QStringList{} << QList<qint64>{};
}

void TestPortState::procNetDev()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, bytes);
    // The parser takes a QString, so the byte text is widened as Latin-1 first.
    const QMap<QString, qint64> counters = ParseProcNetDev(QString::fromLatin1(text));
    QCOMPARE(counters.keys(), names);
    QCOMPARE(counters.values(), bytes);
}

void TestPortState::ifconfig_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<bool>>("running");
    // eth1 maps to false because RUNNING is missing from its flags. lo is left out. wlan0 counts
    // from its header line alone, with nothing after it.
    QTest::newRow("net-tools 2") << QByteArray(kIfconfig) << QStringList{"eth0", "eth1", "wlan0"}
                                 << QList<bool>{true, false, true};
    // An alias name holds a colon: three parts, not an interface line.
    QTest::newRow("alias") << QByteArray("eth0:1: flags=4163<UP,RUNNING>  mtu 1500\n") << QStringList{}
                           << QList<bool>{};
    // Without "mtu" the header is not taken as an interface line.
    QTest::newRow("no mtu") << QByteArray("eth0: flags=4163<UP,RUNNING>\n") << QStringList{} << QList<bool>{};
    QTest::newRow("nothing") << QByteArray() << QStringList{} << QList<bool>{};
}

void TestPortState::ifconfig()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, names);
    QFETCH(QList<bool>, running);
    const QMap<QString, bool> states = ParseIfconfigRunning(QString::fromLatin1(text));
    QCOMPARE(states.keys(), names);
    QCOMPARE(states.values(), running);
}

// Readings of one interface "eth0": first counter, second (-1: /proc/net/dev
// unreadable), running, periods spanned -> the row shown.
void TestPortState::ratesOfTwoReadings_data()
{
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("second");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("periods");
    QTest::addColumn<bool>("hasRate");
    QTest::addColumn<qint64>("rate");
    QTest::addColumn<qint64>("counter");
    // Rate = (second − first) / (3 s × periods): (4003 − 1000) / 3 = 1001. The counter then holds
    // the new reading.
    QTest::newRow("3 s of traffic") << qint64(1000) << qint64(4003) << true << 1 << true << qint64(1001) << qint64(4003);
    // Whether the port is running does not change the rate: 1001 again, only the flag differs.
    QTest::newRow("not running") << qint64(1000) << qint64(4003) << false << 1 << true << qint64(1001) << qint64(4003);
    // A counter lower than the last reading gives rate 0 instead of a negative one, and the
    // counter takes the new value 500.
    QTest::newRow("counter dropped") << qint64(900000) << qint64(500) << true << 1 << true << qint64(0) << qint64(500);
    // No reading at all: no rate, and the counter keeps 1000.
    QTest::newRow("unreadable") << qint64(1000) << qint64(-1) << true << 1 << false << qint64(0) << qint64(1000);
    // 6000 / (3 s × 2 periods) = 1000.
    QTest::newRow("two periods") << qint64(0) << qint64(6000) << true << 2 << true << qint64(1000) << qint64(6000);
}

void TestPortState::ratesOfTwoReadings()
{
    QFETCH(qint64, first);
    QFETCH(qint64, second);
    QFETCH(bool, running);
    QFETCH(int, periods);
    QFETCH(bool, hasRate);
    QFETCH(qint64, rate);
    QFETCH(qint64, counter);
    PortReadings r;
    r.start({{"eth0", first}});
    QCOMPARE(r.rows().size(), 1);
    QVERIFY(!r.rows()[0].running);   // grey until the first tick
    QVERIFY(!r.rows()[0].hasRate);
    // eth9 appears only in the second reading, so it must come out as a new row with no rate and
    // no running flag.
    QMap<QString, qint64> now{{"eth0", second}, {"eth9", 77}};
    // A second of −1 stands for an unreadable file and is passed as a null map.
    r.apply({{"eth0", running}}, second < 0 ? nullptr : &now, periods);
    const QVector<PortRow> rows = r.rows();
    QCOMPARE(rows[0].name, QStringLiteral("eth0"));
    QCOMPARE(rows[0].running, running);
    QCOMPARE(rows[0].hasRate, hasRate);
    QCOMPARE(rows[0].bytesPerSecond, rate);
    QCOMPARE(r.counters.value("eth0"), counter);
    if (second >= 0) {
        // A port seen for the first time has its count and no rate yet.
        QCOMPARE(rows.size(), 2);
        QVERIFY(!rows[1].hasRate);
        QVERIFY(!rows[1].running);
    }
}

void TestPortState::monitorRunsIfconfigWithoutWaiting()
{
    TestEnv env;
    // The file is written into the test environment's tree, where the monitor reads /proc/net/dev.
    env.writeFile("proc/net/dev", procNetDevText(1000, 50, 0));
    PortStateMonitor m;
    QSignalSpy updated(&m, &PortStateMonitor::updated);
    // start() reads the counters at once, so the keys are already there before any tick.
    m.start();
    QVERIFY(m.active());
    QCOMPARE(m.readings().counters.keys(), (QStringList{"eth0", "eth1", "wlan0"}));
    QVERIFY(env.runner->calls().empty());   // nothing runs at the press

    // A tick only launches "ifconfig" and returns. waiting() stays true until the command
    // finishes.
    m.tick();
    QCOMPARE(env.runner->lines(), (QStringList{"ifconfig"}));
    QVERIFY(m.waiting());
    // The file is rewritten before the command finishes, and the rates below use these values, so
    // the second reading is taken when the run ends.
    env.writeFile("proc/net/dev", procNetDevText(4000, 50, 30));
    RunningCommand* c = env.runner->started().last();
    QVERIFY(c);
    // The output is split at byte 60, inside a block, so the parse has to use all the output
    // gathered by the finish and not each chunk on its own.
    c->deliverOutput(QByteArray(kIfconfig).left(60));
    c->deliverOutput(QByteArray(kIfconfig).mid(60));
    c->deliverFinished(0);
    QVERIFY(!m.waiting());
    const QVector<PortRow> rows = m.readings().rows();
    QCOMPARE(rows.size(), 3);
    // eth0: (4000 − 1000) / 3 = 1000. wlan0 below: (30 − 0) / 3 = 10.
    QCOMPARE(rows[0].bytesPerSecond, qint64(1000));
    QVERIFY(rows[0].running);
    QVERIFY(!rows[1].running);
    QCOMPARE(rows[2].bytesPerSecond, qint64(10));
    // Two updates in all, across start() and the finished run.
    QCOMPARE(updated.count(), 2);

    m.stop();
    QVERIFY(!m.active());
}

void TestPortState::tickStillWaitingSkipsTheNext()
{
    TestEnv env;
    env.writeFile("proc/net/dev", procNetDevText(0, 0, 0));
    PortStateMonitor m;
    m.start();
    m.tick();
    m.tick();   // the first ifconfig has not ended
    QCOMPARE(env.runner->lines(), (QStringList{"ifconfig"}));
    // The skipped tick is counted. Its period is added to the next reading rather than lost.
    QCOMPARE(m.skippedTicks(), 1);
    env.writeFile("proc/net/dev", procNetDevText(6000, 0, 0));
    // The command finishes with no output at all. The counters still produce rates.
    env.runner->started().last()->deliverFinished(0);
    // The reading spans both periods.
    QCOMPARE(m.readings().rows()[0].bytesPerSecond, qint64(1000));
    // With nothing waiting, a tick launches "ifconfig" again.
    m.tick();
    QCOMPARE(env.runner->lines().size(), 2);
}

void TestPortState::ifconfigWithoutEndIsJudgedAfterItsLimit()
{
    TestEnv env;
    env.writeFile("proc/net/dev", procNetDevText(0, 0, 0));
    PortStateMonitor m;
    m.start();
    m.tick();
    QPointer<RunningCommand> c = env.runner->started().last();
    // Output arrives, but the command never reports that it finished.
    c->deliverOutput("eth0: flags=4163<UP,RUNNING>  mtu 1500\n");
    // The wait allows the limit plus a 2 s margin.
    QTRY_VERIFY_WITH_TIMEOUT(!m.waiting(), PortStateMonitor::kIfconfigLimitMs + 2000);
    // Output received before the limit is still parsed: eth0 reads as running.
    QVERIFY(m.readings().running.value("eth0"));
    QCOMPARE(env.runner->signalsSent(0).size(), 1);   // the hung command is killed
}

QTEST_MAIN(TestPortState)
#include "tst_portstate.moc"
