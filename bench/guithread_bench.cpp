// The GUI thread's longest stalls while the demo machine runs: the real main
// window on the demo program folder (two cameras on the simulated bus at 10
// frames/s), the board simulator on a pty with the machine model (a part
// left behind every third cycle: an NG alarm the model clears as the
// operator would), and camera faults on the bus between cycles (a stall, an
// unplug, wrong-sized frames), each lasting until the loss and its restart.
// A 5 ms timer on the GUI thread notes the gap between its ticks; the
// largest gaps are reported with what the monitor was doing as each ended.
// MM_GUITHREAD_CAMERAS=N runs N cameras (up to 8) instead of two.
// As a test (MM_BENCH_TEST=1) it runs four machine cycles with the three
// faults (the unplug in the cycle whose part sticks) and checks that the
// machine never closed on a part, finished, the alarm came and the losses
// were recovered.
#include "benchmain.h"
#include "boardsim.h"
#include "cameraglobals.h"
#include "clock.h"
#include "demolayout.h"
#include "globals.h"
#include "iothread.h"
#include "lostlinkboxes.h"
#include "machinemodel.h"
#include "messages.h"
#include "mojuwizard.h"
#include "simcamerabus.h"
#include "testenv.h"
#include "paths.h"
#include "warnbox.h"
#include "windowtest.h"
#include "choosebox.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "logmanager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <benchmark/benchmark.h>
#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

double msSince(Steady::time_point a, Steady::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// CPU time of the calling thread: a gap's own work, whatever the other
// programs on a shared machine take from it.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// What camera c sees from now on: a copy beside the live file renamed over
// it, as the machine model's scene files do.
void showScene(const TestEnv& env, int cameras, const char* scene)
{
    for (int c = 0; c < cameras; ++c) {
        const QString live = env.path(demo::liveSceneFile(c));
        const QString from = env.path(QStringLiteral("scenes/cam%1_%2.bmp").arg(c + 1).arg(QLatin1String(scene)));
        const QString next = live + QStringLiteral(".next");
        QFile::remove(next);
        if (QFile::copy(from, next))
            std::rename(qPrintable(next), qPrintable(live));
    }
}

struct Gap {
    double ms;
    double atS;   // seconds since the start of the run
    std::string what;
    double cpuMs = 0;   // the GUI thread's CPU time within the gap
};

// What the monitor is doing, as a gap ends.
std::string describe(const MoJuWizard& w, const std::string& fault)
{
    std::string s;
    if (gisLost)
        s += "cameras lost; ";
    if (w.pageMode == PageModeAlarm)
        s += "NG alarm; ";
    else if (w.reCheckActive)
        s += "re-check; ";
    if (w.areaPageVisible())
        s += "area page; ";
    if (!fault.empty())
        s += "fault " + fault + "; ";
    s += "result phase " + std::to_string(w.resultPhase) + ", detection " + std::to_string(w.currentDetect);
    return s;
}

void BM_GuiThreadGaps(benchmark::State& state)
{
    const bool test = BenchRunsAsTest();
    const int cycles = test ? 4 : int(state.range(0));
    for (auto _ : state) {
        TestEnv env;
        // The monitor's own waits (the frame wait, the cycle time) run on
        // real time here, as on the panel.
        std::shared_ptr<Clock> fake = setAppClock(std::make_shared<SystemClock>());
        paths().qtLogDir = env.path("RECORD/LOG");
        env.writeFile("realytime.txt", QByteArray::number(QDateTime::currentDateTime().addDays(-1).toMSecsSinceEpoch()));
        QString error;
        demo::Options options;
        options.dir = env.dir();
        // MM_GUITHREAD_CAMERAS=N runs N cameras (1 to 8) instead of two.
        const int asked = qEnvironmentVariableIntValue("MM_GUITHREAD_CAMERAS");
        const int cameras = asked > 0 ? std::min(asked, 8) : 2;
        options.cameras = cameras;
        options.language = LanEnglish;
        if (!demo::makeLayout(options, &error) || !camsim::bus().loadJson(env.readFile(QStringLiteral("camsim.json")), &error)) {
            state.SkipWithError(error.toStdString().c_str());
            setAppClock(fake);
            return;
        }
        showScene(env, cameras, "part");

        BoardSimulator::Options o;
        o.linkPath = env.path(QStringLiteral("dev/ttyS0"));
        BoardSimulator board(o);
        if (!board.start()) {
            state.SkipWithError(board.error().toStdString().c_str());
            setAppClock(fake);
            return;
        }
        MachineModel::Options mo;
        mo.timing = MachineModel::fastTiming();
        mo.cycles = cycles;
        mo.leftEvery = 3;
        MachineModel::Io io;
        io.setInput = [&board](int input, bool level) { board.setInput(input, level); };
        io.setScene = [&env, cameras](const char* scene) { showScene(env, cameras, scene); };
        const bool trace = qEnvironmentVariableIsSet("MM_GUITHREAD_TRACE");
        const Steady::time_point traceOrigin = Steady::now();
        io.trace = [trace, traceOrigin](const QString& line) {
            if (trace)
                std::printf("%8.3f %s\n", msSince(traceOrigin, Steady::now()) / 1000.0, qPrintable(line));
        };
        MachineModel model(mo, io);
        std::mutex modelMutex;
        // What the GUI thread reads of the model: a step may wait on the
        // disk (the scenes it shows), and the GUI thread must not wait with it.
        std::atomic<int> modelCycle{0};
        std::atomic<bool> modelFinished{false};
        bool started = false;
        StartGate gate(2000, 10000);
        int lastOutputs = -1;
        model.start(Steady::now());
        board.setTickHook(10, [&](BoardSimulator& s) {
            std::lock_guard<std::mutex> lock(modelMutex);
            const auto now = Steady::now();
            if (!started) {
                if (!gate.ready(now, s.requestCount(BoardSimulator::CmdSetOutputs), s.outputs()))
                    return;
                started = true;
                model.restartPhase(now);
            }
            // The trace shows every word the board got, beside the machine.
            if (trace && s.outputs() != lastOutputs) {
                lastOutputs = s.outputs();
                std::printf("%8.3f board outputs 0x%x\n", msSince(traceOrigin, now) / 1000.0, lastOutputs);
            }
            if (!model.finished())
                model.step(now, s.outputs());
            modelCycle = model.cycle();
            modelFinished = model.finished();
        });

        auto* w = new MoJuWizard;
        w->show();

        // The watchdog and the fault schedule, both on the GUI thread.
        std::vector<Gap> gaps;
        std::vector<double> all;
        const Steady::time_point origin = Steady::now();
        Steady::time_point last = origin;
        double lastCpu = threadCpuMs();
        std::vector<Gap> cpuGaps;
        std::string fault;
        int faultStep = 0;
        const int faults = qEnvironmentVariableIsSet("MM_GUITHREAD_NO_FAULTS") ? 0 : 3;
        // One fault by name, else all three (as a test too: the unplug
        // falls on the third cycle, whose part sticks).
        const QByteArray only = qgetenv("MM_GUITHREAD_FAULT");
        Steady::time_point faultSince{};
        int lossesSeen = 0;
        bool wasLost = false;
        // The gaps in which an alarm was entered: the pass that gave the
        // verdict, and what else ran in the same gap.
        std::vector<Gap> entries;
        bool wasAlarm = false;
        QTimer watchdog;
        watchdog.setTimerType(Qt::PreciseTimer);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            const Steady::time_point now = Steady::now();
            const double gap = msSince(last, now);
            const double cpu = threadCpuMs();
            const double gapCpu = cpu - lastCpu;
            last = now;
            lastCpu = cpu;
            all.push_back(gap);
            if (gap > 20)
                gaps.push_back({gap, msSince(origin, now) / 1000.0, describe(*w, fault), gapCpu});
            if (gapCpu > 20)
                cpuGaps.push_back({gap, msSince(origin, now) / 1000.0, describe(*w, fault), gapCpu});
            if (w->pageMode == PageModeAlarm && !wasAlarm)
                entries.push_back({gap, msSince(origin, now) / 1000.0, describe(*w, fault), gapCpu});
            wasAlarm = w->pageMode == PageModeAlarm;
            if (gisLost && !wasLost)
                ++lossesSeen;
            wasLost = gisLost != 0;

            // One fault after each of the first cycles, from the second on:
            // on until the loss, then off again.
            const int cycle = modelCycle;
            static const char* kFaults[] = {"stall", "unplug", "size"};
            if (fault.empty() && faultStep < faults && cycle >= 2 + faultStep && w->pageMode != PageModeAlarm) {
                fault = kFaults[faultStep];
                if (!only.isEmpty() && fault != only.constData()) {
                    fault.clear();
                    ++faultStep;
                    return;
                }
                faultSince = now;
                if (trace)
                    std::printf("%8.3f fault %s on camera %d\n", msSince(traceOrigin, now) / 1000.0, fault.c_str(),
                                faultStep % 2 + 1);
                auto cam = camsim::bus().find(demo::cameraSerial(faultStep % 2));
                if (fault == "stall")
                    cam->setStalled(true);
                else if (fault == "unplug")
                    cam->setPlugged(false);
                else
                    cam->setWrongFrameSize(true);
            } else if (!fault.empty() && (gisLost || msSince(faultSince, now) > 15000)) {
                auto cam = camsim::bus().find(demo::cameraSerial(faultStep % 2));
                cam->setStalled(false);
                cam->setPlugged(true);
                cam->setWrongFrameSize(false);
                if (trace)
                    std::printf("%8.3f fault %s ended\n", msSince(traceOrigin, now) / 1000.0, fault.c_str());
                fault.clear();
                ++faultStep;
            }
        });
        watchdog.start(5);

        const Steady::time_point deadline = Steady::now() + std::chrono::seconds(30 + 12 * cycles);
        bool finished = false;
        while (Steady::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            finished = modelFinished;
            if (finished && !gisLost && fault.empty())
                break;
        }
        watchdog.stop();
        const double total = msSince(origin, Steady::now());
        int okCycles, alarms, cycle, phase, crashes;
        {
            std::lock_guard<std::mutex> lock(modelMutex);
            okCycles = model.okCycles();
            alarms = model.alarms();
            crashes = model.closedOnPart();
            cycle = model.cycle();
            phase = int(model.phase());
        }
        std::printf("machine: cycle %d phase %d, %d OK, %d alarm(s); %d fault(s) done, %d loss(es); "
                    "board word 0x%x; %s\n",
                    cycle, phase, okCycles, alarms, faultStep, lossesSeen, board.outputs(), describe(*w, fault).c_str());
        const bool recovered = !gisLost;
        if (trace) {
            QSqlQuery q(QSqlDatabase::database("dbRecord"));
            q.exec("select remarks from RECORD");
            while (q.next())
                std::printf("record: %s\n", qPrintable(q.value(0).toString()));
        }
        board.setTickHook(0, {});
        windowtest::closeWindow();
        board.stop();
        camsim::bus().clear();
        setAppClock(fake);

        state.SetIterationTime(total / 1000.0);
        std::sort(all.begin(), all.end());
        std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
        const double p99 = all.empty() ? 0 : all[size_t(double(all.size() - 1) * 0.99)];
        state.counters["max_gap_ms"] = gaps.empty() ? (all.empty() ? 0 : all.back()) : gaps.front().ms;
        state.counters["p99_gap_ms"] = p99;
        state.counters["gaps_over_50ms"] = double(std::count_if(gaps.begin(), gaps.end(), [](const Gap& g) { return g.ms > 50; }));
        std::sort(cpuGaps.begin(), cpuGaps.end(), [](const Gap& a, const Gap& b) { return a.cpuMs > b.cpuMs; });
        state.counters["max_gap_cpu_ms"] = cpuGaps.empty() ? 0 : cpuGaps.front().cpuMs;
        state.counters["cycles"] = okCycles + alarms;
        state.counters["alarms"] = alarms;
        state.counters["losses"] = lossesSeen;
        std::printf("\nLargest GUI-thread gaps (%zu ticks of 5 ms, %.1f s):\n", all.size(), total / 1000.0);
        for (size_t i = 0; i < gaps.size() && i < 8; ++i)
            std::printf("  %7.1f ms (CPU %5.1f ms) at %6.2f s: %s\n", gaps[i].ms, gaps[i].cpuMs, gaps[i].atS,
                        gaps[i].what.c_str());
        std::printf("Gaps that entered an alarm:\n");
        for (const Gap& g : entries)
            std::printf("  CPU %5.1f ms (wall %7.1f ms) at %6.2f s\n", g.cpuMs, g.ms, g.atS);
        state.counters["max_alarm_entry_cpu_ms"] =
            entries.empty() ? 0
                            : std::max_element(entries.begin(), entries.end(), [](const Gap& a, const Gap& b) {
                                  return a.cpuMs < b.cpuMs;
                              })->cpuMs;
        std::printf("Largest GUI-thread CPU time within one gap:\n");
        for (size_t i = 0; i < cpuGaps.size() && i < 8; ++i)
            std::printf("  CPU %5.1f ms (wall %7.1f ms) at %6.2f s: %s\n", cpuGaps[i].cpuMs, cpuGaps[i].ms,
                        cpuGaps[i].atS, cpuGaps[i].what.c_str());

        if (crashes > 0)
            state.SkipWithError("the machine closed on a part");
        else if (!finished)
            state.SkipWithError("the machine did not finish its cycles");
        else if (alarms < 1)
            state.SkipWithError("no NG alarm in the run");
        else if (lossesSeen < 1 || !recovered)
            state.SkipWithError("a camera fault was not lost and recovered");
    }
}

// With MM_GUITHREAD_EVENTS=1 every event of the GUI thread that takes over
// 20 ms, or over 10 ms of its CPU time, is printed with its receiver's class
// and the event type: the gaps' causes, without a profiler.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!timed_ || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        const Steady::time_point start = Steady::now();
        const double startCpu = threadCpuMs();
        const int type = int(event->type());
        const char* cls = receiver ? receiver->metaObject()->className() : "?";
        const QString name = receiver ? receiver->objectName() : QString();
        const QObject* parent = receiver ? receiver->parent() : nullptr;
        const char* parentCls = parent ? parent->metaObject()->className() : "";
        const bool done = QApplication::notify(receiver, event);
        const double ms = msSince(start, Steady::now());
        const double cpu = threadCpuMs() - startCpu;
        --depth_;
        if (ms > 20 || cpu > 10)
            std::printf("event %6.1f ms (CPU %5.1f ms): %s '%s' (parent %s), type %d\n", ms, cpu, cls, qPrintable(name),
                        parentCls, type);
        return done;
    }

private:
    const bool timed_ = qEnvironmentVariableIsSet("MM_GUITHREAD_EVENTS");
    int depth_ = 0;
};

}   // namespace

int main(int argc, char** argv)
{
    UseOffscreenUnlessNamed();
    setvbuf(stdout, nullptr, _IOLBF, 0);   // a trace of a run that hangs is read as it comes
    TimedApplication app(argc, argv);
    CreateSharedLocks();
    FillMessageTable();
    FLAGS_minloglevel = google::GLOG_WARNING;
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    benchmark::RegisterBenchmark("BM_GuiThreadGaps", BM_GuiThreadGaps)
        ->ArgName("cycles")
        ->Arg(12)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    return RunRegisteredBenchmarks(argc, argv);
}
