// Chaos on the demo machine: the real monitor, the board simulator's fast
// machine with parts sticking at random and random faults of every kind
// (cameras, board link, machine, relay peer; see chaosmachine.h) for about
// forty cycles, and on the strict machine (no grace for a late block:
// it ejects 300 ms after the mould opened) for twenty.  The machine must
// never close on a part nor eject a part no verdict of its opening
// released, every cycle must be judged within a few seconds of its opening
// or of the last fault's end, every alarm must clear once the operator took
// the part out, the monitor must never die, and false alarms stay under a
// bound of the fixed plan.  A monitor killed mid-run (its port left
// exclusive) must link to the board again when started anew.
//
// The suite runs one fixed plan, so that a red run is a change in the
// monitor and not a new draw; MM_CHAOS_SEED=N runs (or replays) another
// plan, MM_CHAOS_SEED=random a new one (the faults land on the same
// moments of the same cycles for one seed), MM_CHAOS_CYCLES sets the
// number of cycles of every row (300 for the long run; the false-alarm
// bound then scales), MM_CHAOS_KEEP=1 keeps the program directory
// (board.log holds the machine's whole trace, monitor.log the monitor's
// output).  The long run is bench/chaos_bench.
#include "chaosmachine.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

chaos::Programs programs()
{
    return {QString::fromLatin1(MM_BOARDSIM_PROGRAM), QString::fromLatin1(MM_MAKE_DEMO_PROGRAM),
            QString::fromLatin1(MM_MONITOR_PROGRAM), QString::fromLatin1(MM_RELAYPEER_PROGRAM),
            QString::fromLatin1(MM_SLOWSYNC_LIBRARY)};
}

// One run in its own program directory; fails the calling test when it
// could not start.
struct Rig {
    QTemporaryDir tmp;
    chaos::Options o;
    explicit Rig(int cycles)
    {
        tmp.setAutoRemove(!qEnvironmentVariableIsSet("MM_CHAOS_KEEP"));
        o.seed = chaos::seedFromEnvironment(chaos::kSuiteSeed);
        o.cycles = qEnvironmentVariableIsSet("MM_CHAOS_CYCLES") ? qEnvironmentVariableIntValue("MM_CHAOS_CYCLES") : cycles;
        o.dir = tmp.path();
        o.progress = [](const QString& line) { qInfo().noquote() << line; };
    }
};

QString faultCounts(const chaos::Figures& f)
{
    QStringList kinds;
    for (auto it = f.faultsByKind.cbegin(); it != f.faultsByKind.cend(); ++it)
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    return kinds.join(QStringLiteral(", "));
}

}   // namespace

class TestChaos : public QObject {
    Q_OBJECT
private slots:
    void planIsTheSeeds();
    void randomFaultsNeverCloseOnAPart_data();
    void randomFaultsNeverCloseOnAPart();
    void killedMonitorLinksAgain();
};

void TestChaos::planIsTheSeeds()
{
    // A seed gives one plan, cycle by cycle, and different seeds differ.
    QStringList a, b, c;
    for (int cycle = 1; cycle <= 40; ++cycle) {
        a << chaos::Run::describePlan(7, cycle);
        b << chaos::Run::describePlan(7, cycle);
        c << chaos::Run::describePlan(8, cycle);
    }
    QCOMPARE(a, b);
    QVERIFY(a != c);
    // Over forty cycles every group is drawn, and parts stick.
    const QString all = a.join(QLatin1Char('\n'));
    for (const char* group : {"camera ", "board ", "relay ", "GUI hold", "part sticks"})
        QVERIFY2(all.contains(QLatin1String(group)), qPrintable(all));
}

void TestChaos::randomFaultsNeverCloseOnAPart_data()
{
    QTest::addColumn<int>("machine");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("falseAlarmsPer100");   // the bound, on the fixed plan
    QTest::addColumn<int>("firstPlan");           // the plan's cycle its first cycle plays
    QTest::newRow("fast machine, one second's grace") << int(chaos::Machine::Grace) << 40 << 10 << 1;
    // The plan's second half: three GUI holds land there.
    QTest::newRow("strict machine, no grace") << int(chaos::Machine::Strict) << 20 << 10 << 21;
}

void TestChaos::randomFaultsNeverCloseOnAPart()
{
#ifdef MM_RACE_CHECKER
    QSKIP("the real-time machine needs a monitor at full speed");
#endif
    QFETCH(int, machine);
    QFETCH(int, cycles);
    QFETCH(int, falseAlarmsPer100);
    QFETCH(int, firstPlan);
    Rig rig(cycles);
    QVERIFY(rig.tmp.isValid());
    chaos::Options& o = rig.o;
    o.machine = chaos::Machine(machine);
    for (int n = firstPlan; firstPlan > 1 && n < firstPlan + o.cycles; ++n)
        o.replay << n;
    qInfo("seed %u, %d cycles (replay: MM_CHAOS_SEED=%u) in %s", o.seed, o.cycles, o.seed, qPrintable(o.dir));
    chaos::Run run(programs(), o);
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    const chaos::Figures f = run.run();
    qInfo().noquote() << "seed" << o.seed << ":" << f.summary();
    qInfo().noquote() << "faults:" << faultCounts(f);
    const QString why = f.findings.join(QLatin1Char('\n')) + QLatin1Char('\n') + run.tail();
    QVERIFY2(f.closedOnPart == 0, qPrintable(why));
    QVERIFY2(f.unjudgedEjections == 0, qPrintable(why));
    QVERIFY2(f.unjudged == 0, qPrintable(why));
    QVERIFY2(f.monitorEnds == 0, qPrintable(why));
    QVERIFY2(f.alarmsUncleared == 0, qPrintable(why));
    QVERIFY2(f.falseAlarms * 100 <= falseAlarmsPer100 * std::max(f.cycles, 1),
             qPrintable(QStringLiteral("%1 false alarms in %2 cycles, bound %3 per 100\n").arg(f.falseAlarms).arg(f.cycles).arg(falseAlarmsPer100) + why));
    QVERIFY2(f.finished, qPrintable(why));
}

void TestChaos::killedMonitorLinksAgain()
{
#ifdef MM_RACE_CHECKER
    QSKIP("the real-time machine needs a monitor at full speed");
#endif
    // The monitor killed as cycle 2 closes leaves the board's port in
    // exclusive mode; the machine then waits for a new monitor's release of
    // closing, which comes only if that monitor could open the port.
    Rig rig(5);
    QVERIFY(rig.tmp.isValid());
    rig.o.faults = false;
    rig.o.killMonitorAtCycle = 2;
    rig.o.deadlineMs = 120000;
    chaos::Run run(programs(), rig.o);
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    const chaos::Figures f = run.run();
    qInfo().noquote() << f.summary();
    const QString why = f.findings.join(QLatin1Char('\n')) + QLatin1Char('\n') + run.tail();
    QCOMPARE(f.kills, 1);
    QVERIFY2(f.exclusiveCleared >= 1, qPrintable(why));
    QVERIFY2(f.finished, qPrintable(why));
    QCOMPARE(f.closedOnPart, 0);
    QCOMPARE(f.monitorEnds, 0);
}

QTEST_GUILESS_MAIN(TestChaos)
#include "tst_chaos.moc"
