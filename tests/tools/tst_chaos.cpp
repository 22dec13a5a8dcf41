// Chaos on the demo machine: the real monitor, the board simulator's fast
// machine with parts sticking at random and random faults of every kind
// (cameras, board link, machine, relay peer; see chaosmachine.h) for about
// forty cycles.  The machine must never close on a part, and every cycle
// must be judged within a few seconds of its opening or of the last fault's
// end.  False alarms are reported, per 100 cycles, not failed.
//
// The suite runs one fixed plan, so that a red run is a change in the
// monitor and not a new draw; MM_CHAOS_SEED=N runs (or replays) another
// plan, MM_CHAOS_SEED=random a new one (the faults land on the same
// moments of the same cycles for one seed), MM_CHAOS_CYCLES sets the
// number of cycles, MM_CHAOS_KEEP=1 keeps the program directory (board.log
// holds the machine's whole trace, monitor.log the monitor's output).  The
// long run is bench/chaos_bench.
#include "chaosmachine.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

chaos::Programs programs()
{
    return {QString::fromLatin1(MM_BOARDSIM_PROGRAM), QString::fromLatin1(MM_MAKE_DEMO_PROGRAM),
            QString::fromLatin1(MM_MONITOR_PROGRAM), QString::fromLatin1(MM_RELAYPEER_PROGRAM)};
}

}   // namespace

class TestChaos : public QObject {
    Q_OBJECT
private slots:
    void planIsTheSeeds();
    void randomFaultsNeverCloseOnAPart();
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
    for (const char* group : {"camera ", "board ", "relay ", "part sticks"})
        QVERIFY2(all.contains(QLatin1String(group)), qPrintable(all));
}

void TestChaos::randomFaultsNeverCloseOnAPart()
{
#ifdef MM_RACE_CHECKER
    QSKIP("the real-time machine needs a monitor at full speed");
#endif
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    tmp.setAutoRemove(!qEnvironmentVariableIsSet("MM_CHAOS_KEEP"));
    chaos::Options o;
    o.seed = chaos::seedFromEnvironment(chaos::kSuiteSeed);
    o.cycles = qEnvironmentVariableIsSet("MM_CHAOS_CYCLES") ? qEnvironmentVariableIntValue("MM_CHAOS_CYCLES") : 40;
    o.dir = tmp.path();
    o.progress = [](const QString& line) { qInfo().noquote() << line; };
    qInfo("seed %u, %d cycles (replay: MM_CHAOS_SEED=%u) in %s", o.seed, o.cycles, o.seed, qPrintable(o.dir));
    chaos::Run run(programs(), o);
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    const chaos::Figures f = run.run();
    qInfo().noquote() << "seed" << o.seed << ":" << f.summary();
    QStringList kinds;
    for (auto it = f.faultsByKind.cbegin(); it != f.faultsByKind.cend(); ++it)
        kinds << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    qInfo().noquote() << "faults:" << kinds.join(QStringLiteral(", "));
    const QString why = f.findings.join(QLatin1Char('\n')) + QLatin1Char('\n') + run.tail();
    QVERIFY2(f.closedOnPart == 0, qPrintable(why));
    QVERIFY2(f.unjudged == 0, qPrintable(why));
    QVERIFY2(f.monitorEnds == 0, qPrintable(why));
    QVERIFY2(f.finished, qPrintable(why));
}

QTEST_GUILESS_MAIN(TestChaos)
#include "tst_chaos.moc"
