// The long chaos run: the real monitor on the demo machine under random
// faults of every kind for 300 fast cycles (tests/support/chaosmachine.h;
// the suite's tools_tst_chaos runs forty).  It reports closes on a part,
// cycles not judged within 6 s of the last fault's end, monitors restarted on
// a standing machine, false alarms per 100 cycles and the longest judgement
// after a fault, with every finding and its seed on stdout.
//
// MM_CHAOS_SEED replays a plan, MM_CHAOS_CYCLES sets the count.  As a test
// (MM_BENCH_TEST=1) it runs the suite's plan for four cycles and fails on a
// close on a part, a cycle left unjudged or a run that did not end.
#include "benchmain.h"
#include "chaosmachine.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

void BM_Chaos(benchmark::State& state)
{
    const bool test = BenchRunsAsTest();
    for (auto _ : state) {
        QTemporaryDir tmp;
        // MM_CHAOS_KEEP: the program directory (board.log, monitor.log, records) stays for reading.
        const bool keep = qEnvironmentVariableIsSet("MM_CHAOS_KEEP");
        tmp.setAutoRemove(!keep);
        chaos::Options o;
        // As a test, the suite's fixed plan; as a bench, a new draw each run.
        o.seed = chaos::seedFromEnvironment(test ? chaos::kSuiteSeed : QRandomGenerator::global()->generate());
        o.cycles = test                                    ? 4
            : qEnvironmentVariableIsSet("MM_CHAOS_CYCLES") ? qEnvironmentVariableIntValue("MM_CHAOS_CYCLES")
                                                           : int(state.range(0));
        o.dir = tmp.path();
        // MM_CHAOS_REPLAY=75,126: only those cycles' plans, in turn (a finding's cycles played again and again).
        for (const QString& n : qEnvironmentVariable("MM_CHAOS_REPLAY").split(QLatin1Char(','), Qt::SkipEmptyParts))
            o.replay << n.toInt();
        o.progress = [](const QString& line) { std::printf("%s\n", qPrintable(line)); std::fflush(stdout); };
        std::printf("seed %u, %d cycles (replay: MM_CHAOS_SEED=%u)\n", o.seed, o.cycles, o.seed);
        if (keep)
            std::printf("program directory kept: %s\n", qPrintable(o.dir));
        chaos::Run run({QString::fromLatin1(MM_BOARDSIM_PROGRAM), QString::fromLatin1(MM_MAKE_DEMO_PROGRAM),
                        QString::fromLatin1(MM_MONITOR_PROGRAM), QString::fromLatin1(MM_RELAYPEER_PROGRAM)},
                       o);
        QString error;
        if (!tmp.isValid() || !run.start(&error)) {
            state.SkipWithError(qPrintable(QStringLiteral("the run did not start: ") + error));
            return;
        }
        const chaos::Figures f = run.run();
        std::printf("seed %u: %s\n", o.seed, qPrintable(f.summary()));
        for (auto it = f.faultsByKind.cbegin(); it != f.faultsByKind.cend(); ++it)
            std::printf("  fault %-28s %4d, in cycles with a false alarm %d\n", qPrintable(it.key()), it.value(),
                        f.falseAlarmsByKind.value(it.key()));
        if (f.falseAlarmsByKind.contains(QStringLiteral("no fault")))
            std::printf("  false alarms with no fault around them: %d\n", f.falseAlarmsByKind.value(QStringLiteral("no fault")));
        state.counters["seed"] = double(o.seed);
        state.counters["cycles"] = f.cycles;
        state.counters["faults"] = f.faults;
        state.counters["closed_on_part"] = f.closedOnPart;
        state.counters["unjudged"] = f.unjudged;
        state.counters["restarts"] = f.restarts;
        state.counters["false_alarms_per_100"] = f.falseAlarmsPer100();
        state.counters["worst_judge_ms"] = double(f.worstJudgeMs);
        state.counters["wall_s"] = double(f.wallMs) / 1000.0;
        if (test && (f.closedOnPart > 0 || f.unjudged > 0 || f.restarts > 0 || !f.finished)) {
            std::printf("%s\n", qPrintable(run.tail()));
            state.SkipWithError(qPrintable(f.findings.join(QLatin1Char('\n'))));
            return;
        }
    }
}
BENCHMARK(BM_Chaos)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}   // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // MM_CHAOS_PLAN=FROM-TO: the plans of those cycles of MM_CHAOS_SEED's draw, without a run.
    const QStringList span = qEnvironmentVariable("MM_CHAOS_PLAN").split(QLatin1Char('-'));
    if (span.size() == 2) {
        const quint32 seed = chaos::seedFromEnvironment(chaos::kSuiteSeed);
        for (int cycle = span[0].toInt(); cycle <= span[1].toInt(); ++cycle)
            std::printf("seed %u cycle %d: %s\n", seed, cycle, qPrintable(chaos::Run::describePlan(seed, cycle)));
        return 0;
    }
    return RunRegisteredBenchmarks(argc, argv);
}
