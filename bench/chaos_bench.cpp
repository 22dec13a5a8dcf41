// The long chaos run: the real monitor on the demo machine under random
// faults of every kind for 300 cycles of the fast machine (one second's
// grace for a late block) and of the strict one (none)
// (tests/support/chaosmachine.h; the suite's tools_tst_chaos runs forty and
// twenty).  It reports closes on a part, unjudged ejections, cycles not
// judged within 6 s of the last fault's end, monitors restarted on a
// standing machine, false alarms per 100 cycles and the longest judgement
// after a fault, with every finding and its seed on stdout.
//
// BM_OpeningToBlock: on the strict machine without faults, each opening's
// time from the simulator raising the mould-open input to the first output
// word blocking closing and the ejector read from the pty; median, p99 and
// the largest, (0) plain, (1) with the GUI thread held 1 s from each
// opening (0.3 s before the mould-open edge), (2) with every disk sync of
// the monitor slowed by 2 s.  Run it under `taskset -c 0,1` for two cores.
//
// MM_CHAOS_SEED replays a plan, MM_CHAOS_CYCLES sets the count.  As a test
// (MM_BENCH_TEST=1) each case runs four cycles (the suite's plan) and fails
// on a close on a part, an unjudged ejection, a cycle left unjudged or a run
// that did not end; the latencies are then only printed.
#include "benchmain.h"
#include "benchstats.h"
#include "chaosmachine.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

chaos::Programs programs()
{
    return {QString::fromLatin1(MM_BOARDSIM_PROGRAM), QString::fromLatin1(MM_MAKE_DEMO_PROGRAM),
            QString::fromLatin1(MM_MONITOR_PROGRAM), QString::fromLatin1(MM_RELAYPEER_PROGRAM),
            QString::fromLatin1(MM_SLOWSYNC_LIBRARY)};
}

// Starts the run in tmp; false, with the benchmark skipped and why, when it
// cannot.
bool started(chaos::Run& run, const QTemporaryDir& tmp, benchmark::State& state)
{
    QString error;
    if (tmp.isValid() && run.start(&error))
        return true;
    state.SkipWithError(qPrintable(QStringLiteral("the run did not start: ") + error));
    return false;
}

int cyclesFor(bool test, int planned)
{
    return test ? 4 : qEnvironmentVariableIsSet("MM_CHAOS_CYCLES") ? qEnvironmentVariableIntValue("MM_CHAOS_CYCLES")
                                                                   : planned;
}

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
        o.cycles = cyclesFor(test, int(state.range(0)));
        o.machine = chaos::Machine(state.range(1));
        o.dir = tmp.path();
        // MM_CHAOS_REPLAY=75,126: only those cycles' plans, in turn (a finding's cycles played again and again).
        for (const QString& n : qEnvironmentVariable("MM_CHAOS_REPLAY").split(QLatin1Char(','), Qt::SkipEmptyParts))
            o.replay << n.toInt();
        o.progress = [](const QString& line) { std::printf("%s\n", qPrintable(line)); std::fflush(stdout); };
        std::printf("seed %u, %d cycles (replay: MM_CHAOS_SEED=%u)\n", o.seed, o.cycles, o.seed);
        if (keep)
            std::printf("program directory kept: %s\n", qPrintable(o.dir));
        chaos::Run run(programs(), o);
        if (!started(run, tmp, state))
            return;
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
        state.counters["unjudged_ejections"] = f.unjudgedEjections;
        state.counters["alarms_uncleared"] = f.alarmsUncleared;
        state.counters["block_p99_ms"] = percentile(f.blockMs, 0.99);
        state.counters["restarts"] = f.restarts;
        state.counters["false_alarms_per_100"] = f.falseAlarmsPer100();
        state.counters["worst_judge_ms"] = double(f.worstJudgeMs);
        state.counters["wall_s"] = double(f.wallMs) / 1000.0;
        if (test && (f.closedOnPart > 0 || f.unjudgedEjections > 0 || f.unjudged > 0 || f.restarts > 0 || !f.finished)) {
            std::printf("%s\n", qPrintable(run.tail()));
            state.SkipWithError(qPrintable(f.findings.join(QLatin1Char('\n'))));
            return;
        }
    }
}
BENCHMARK(BM_Chaos)
    ->ArgNames({"cycles", "strict"})
    ->Args({300, int(chaos::Machine::Grace)})
    ->Args({300, int(chaos::Machine::Strict)})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// range(0): 0 plain, 1 the GUI thread held, 2 disk syncs slowed; range(1): cycles.
void BM_OpeningToBlock(benchmark::State& state)
{
    static const char* const kConditions[] = {"plain", "GUI thread held 1 s from each opening", "every disk sync slowed by 2 s"};
    const int condition = int(state.range(0));
    const bool test = BenchRunsAsTest();
    for (auto _ : state) {
        QTemporaryDir tmp;
        tmp.setAutoRemove(!qEnvironmentVariableIsSet("MM_CHAOS_KEEP"));
        chaos::Options o;
        o.seed = chaos::seedFromEnvironment(chaos::kSuiteSeed);
        o.cycles = cyclesFor(test, int(state.range(1)));
        o.machine = chaos::Machine::Strict;
        o.faults = false;
        o.holdGuiAtOpeningMs = condition == 1 ? 1000 : 0;
        o.slowSyncAlways = condition == 2;
        o.dir = tmp.path();
        o.progress = [](const QString& line) { std::printf("%s\n", qPrintable(line)); std::fflush(stdout); };
        std::printf("opening to block, %s: %d cycles of the strict machine in %s\n", kConditions[condition], o.cycles,
                    qPrintable(o.dir));
        chaos::Run run(programs(), o);
        if (!started(run, tmp, state))
            return;
        const chaos::Figures f = run.run();
        const double median = percentile(f.blockMs, 0.5), p99 = percentile(f.blockMs, 0.99), most = largest(f.blockMs);
        std::printf("%s: %zu openings blocked of %d: median %.1f ms, p99 %.1f ms, largest %.1f ms; %s\n",
                    kConditions[condition], f.blockMs.size(), f.openings, median, p99, most, qPrintable(f.summary()));
        state.counters["openings"] = f.openings;
        state.counters["blocked"] = double(f.blockMs.size());
        state.counters["median_ms"] = median;
        state.counters["p99_ms"] = p99;
        state.counters["max_ms"] = most;
        state.counters["unjudged_ejections"] = f.unjudgedEjections;
        if (test && (f.closedOnPart > 0 || !f.finished || f.blockMs.empty())) {
            std::printf("%s\n", qPrintable(run.tail()));
            state.SkipWithError(qPrintable(f.findings.join(QLatin1Char('\n'))));
            return;
        }
    }
}
BENCHMARK(BM_OpeningToBlock)
    ->ArgNames({"condition", "cycles"})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({2, 100})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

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
