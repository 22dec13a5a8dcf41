#pragma once
// The chaos run: the real monitor on a demo program directory, the board
// simulator playing the machine (mm_boardsim --machine --fast), a relay peer
// of its own on the monitor's relay link, and random faults of every kind
// thrown at them cycle after cycle:
//   cameras  stall, unplug, wrong size, on either camera (camsim.cmd);
//   board    silence, garbage, noise before replies, short frames, bad
//            checksums, a reconnect with the device gone for a while;
//   machine  the safety door opened during the mould detection's delay, a
//            bouncing mould-open switch (edges faster than the cycle), a
//            cycle without injection time;
//   relay    a hostile peer: acks withheld, delayed or doubled, reads
//            stopped, no answers, garbage, truncated, oversized and broken
//            frames, a reset mid-frame, a second connection;
//   host     the monitor's GUI thread held 0.5-3 s (MOULDMON_TEST_GUI_HOLD,
//            a FIFO), every disk sync of the monitor slowed by 2 s for a
//            while (the slow-sync library preloaded into it).
// Parts stick at random.  Each cycle's plan (whether its part sticks, which
// faults, at which moment of the cycle, for how long) is drawn from the seed
// and the cycle's number alone, so a seed replays the same plan whatever
// the timing of the run.
//
// The machine is the fast one, which waits a grace for a block that has
// not come yet, or the strict one, which acts at once (machinemodel.h).  It
// starts only once the monitor released closing, however long its start
// takes.
//
// What it watches, from the machine's trace:
//   - "CLOSED ON A PART": closing released on a stuck part;
//   - "EJECTED UNJUDGED": the ejector moved without a block of this
//     opening before it, so no product verdict released it;
//   - each opening's time to the block at the board (the mould-open edge to
//     the first word blocking closing and the ejector);
//   - a cycle not judged (neither closing released nor the alarm raised)
//     within judgeLimitMs of its mould opening or of the end of the last
//     fault, whichever came later;
//   - a machine standing longer than stuckLimitMs after that, or an alarm
//     that holds after the operator took the part out twice or is still on
//     alarmClearLimitMs after the operator closed the door (only "Don't
//     Detect" on the screen would clear it): the run stops the monitor, the
//     operator finishes the cycle by hand, the monitor starts again on the
//     closed mould and the run goes on;
//   - false alarms: an alarm in a cycle whose part did not stick;
//   - a monitor that ended by itself.
// The demo layout's detection delays are shortened (the product 0.3 s
// after the mould opened, the mould 0.8 s after that), so that a cycle
// takes about 2.5 s.
//
// Faults that no monitor could answer are not drawn: the board gone for
// longer than the machine takes to open again (the outputs it holds are then
// the only thing that counts), and machine disturbances that the model's
// operator cannot clear (a bounce after the ejection).
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace chaos {

struct Programs {
    QString boardSim;
    QString makeDemo;
    QString monitor;
    QString relayPeer;
    QString slowSync;   // the preloaded library that slows disk syncs; empty: that fault does nothing
};

enum class Machine { Grace,      // waits MachineModel's blockGraceMs for a block
                     Strict };   // no grace: ejects at 300 ms, closes once the ejector is back

// The plan the suite runs: one fixed draw, so that a red run means the
// monitor changed (the benchmark draws anew).
constexpr quint32 kSuiteSeed = 1755996030;

// MM_CHAOS_SEED: a number replays that plan, "random" draws a new one;
// unset, the fallback.
quint32 seedFromEnvironment(quint32 fallback);

struct Options {
    quint32 seed = 1;
    int cycles = 40;
    int judgeLimitMs = 6000;
    int stuckLimitMs = 15000;
    int alarmClearLimitMs = 8000;   // the operator closed the door -> the alarm off
    Machine machine = Machine::Grace;
    bool faults = true;                             // false: parts stick as planned, nothing else is thrown
    int holdGuiAtOpeningMs = 0;                     // the GUI thread held this long from each cycle's opening
    bool slowSyncAlways = false;                    // every disk sync slowed by 2 s, the whole run
    int killMonitorAtCycle = 0;                     // the monitor killed (SIGKILL) as this cycle closes, and started again
    int deadlineMs = 0;                             // the whole run; 0: 15 s per cycle
    QList<int> replay;                              // cycle n plays the plan of replay[(n - 1) % size]; empty: its own
    QString dir;                                    // an empty folder: the program directory
    std::function<void(const QString&)> progress;   // one line per finding and per 10 cycles
};

struct Figures {
    int cycles = 0;   // machine cycles finished
    int partsStuck = 0;
    int alarms = 0;
    int falseAlarms = 0;   // alarms in a cycle whose part fell
    int closedOnPart = 0;
    int unjudged = 0;   // cycles not judged in time after the last fault
    int restarts = 0;   // monitors restarted (a standing machine, an alarm not cleared, an end)
    int alarmsUncleared = 0;
    int monitorEnds = 0;         // monitors that ended by themselves
    int unjudgedEjections = 0;   // ejections no verdict of their opening released
    int kills = 0;               // monitors killed by the run
    int exclusiveCleared = 0;    // the board's exclusive mode cleared after a monitor went
    int openings = 0;
    std::vector<double> blockMs;   // per opening: the mould-open edge -> the block at the board
    int faults = 0;                // faults thrown
    int refused = 0;               // machine disturbances the model refused at that moment
    qint64 worstJudgeMs = 0;       // the longest judgement after a fault's end
    qint64 wallMs = 0;
    int relayViolations = 0;   // messages the peer found malformed
    bool finished = false;     // every cycle ran
    QMap<QString, int> faultsByKind;
    QMap<QString, int> falseAlarmsByKind;   // the faults of the cycles with a false alarm
    QStringList findings;                   // one line each: cycle, what, the faults around it
    double falseAlarmsPer100() const { return cycles > 0 ? 100.0 * falseAlarms / cycles : 0.0; }
    QString summary() const;
};

class Run {
public:
    Run(Programs programs, Options options);
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Lays out the demo, starts the machine, the monitor and the peer; false
    // with error.
    bool start(QString* error);
    // Runs the cycles and stops everything.
    Figures run();
    // The end of the machine's trace and of the monitor's output, for a
    // failure's message.
    QString tail(int lines = 40) const;

    // The plan of one cycle, as text ("stick; board silence 1200 ms at
    // mould open +300 ms; ..."): the same for a seed on every machine.
    static QString describePlan(quint32 seed, int cycle);

    struct Fault;
    struct Active;

private:
    struct Cycle;
    void startMonitor();
    void stopProcess(QProcess& p, int graceMs);
    qint64 now() const { return clock_.elapsed(); }
    void readTrace();
    void toTraceFile(const QString& line);
    void onLine(const QString& line);
    void onCycleEvent(int cycle, const QString& what);
    void planCycle(int cycle);
    int planned(int cycle) const;   // the cycle whose plan cycle plays
    void fire(const Fault& f);
    void send(const Fault& f, const char* text);   // a fault's command to whom it concerns
    void endDue();
    void endAll();
    void check();
    void finding(const QString& text);
    void falseAlarm(const Cycle& c);
    void restartMonitor(const QString& why);
    void toSim(const QString& line);
    void toCameras(const QString& line);
    void toPeer(const QString& line);
    void toHost(const QString& line);
    void killMonitor();
    qint64 lastFaultEnd() const;
    QStringList faultsAround(qint64 from) const;

    Programs programs_;
    Options o_;
    QElapsedTimer clock_;
    QProcess sim_;
    QProcess monitor_;
    QProcess peer_;
    quint16 relayPort_ = 0;
    QString partial_;
    QFile traceFile_;   // board.log: the whole trace, each line after the run's milliseconds
    QStringList trace_;
    Figures figures_;
    std::unique_ptr<Cycle> cycle_;
    std::vector<Fault> pending_;
    std::vector<Active> active_;
    std::vector<Active> ended_;   // for the findings: what happened around a cycle
    bool done_ = false;
    bool restarting_ = false;
};

}   // namespace chaos
