/*
 * Runs a seeded soak test of the monitor: it builds a demo directory, starts the board simulator,
 * the monitor and a relay peer as child processes, and throws faults at chosen moments of each
 * moulding cycle. Each cycle's plan comes from planOf and can be rebuilt from the seed and the
 * cycle number alone. A planned fault waits in pending_ until its anchor line appears in the
 * simulator's trace; fire then moves it to active_, and endDue moves it to ended_. run() loops
 * reading the trace, firing, ending and checking, while onLine and onCycleEvent keep a Cycle
 * record and the Figures counts. start() must succeed before run(), and check or onCycleEvent
 * restart the monitor when it ends, leaves a cycle unjudged, or keeps an alarm on.
 */
#include "chaosmachine.h"

#include "demomachine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chaos {

// MM_CHAOS_SEED unset or empty gives the fallback and "random" gives a fresh value; any other text
// is read as an unsigned number, so text that is not a number gives 0, and the cast keeps the low
// 32 bits ("4294967297" gives 1).
quint32 seedFromEnvironment(quint32 fallback)
{
    const QString value = qEnvironmentVariable("MM_CHAOS_SEED");
    if (value.isEmpty())
        return fallback;
    if (value == QLatin1String("random"))
        return QRandomGenerator::global()->generate();
    return quint32(value.toULong());
}

namespace {

// One line to a FIFO without waiting: with no reader the line is lost (an
// open that waited would stand the whole run).
void writeToFifo(const QString& file, const QString& line)
{
    const QByteArray path = QFile::encodeName(file);
    // A write-only, non-blocking open of a FIFO that no process has open for reading fails at
    // once, which is the case where the line is dropped.
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return;
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    [[maybe_unused]] const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}

// The group picks where send routes a fault's commands, and fire lets only one fault of each group
// be active at a time.
enum class Group { Camera,
                   Board,
                   Machine,
                   Relay,
                   Host };

// One kind of fault: its commands ("{cam}", "{ms}" and "{n}" filled in; an
// empty end: it ends by itself), how long it lasts, and the moment of the
// cycle it is thrown at, minOffsetMs to maxOffsetMs after it (null: any of
// kMoments, with its offsets).
struct Kind {
    const char* name;
    Group group;
    const char* start;
    const char* end;
    // minMs to maxMs is the inclusive range planOf draws the fault's ms from; a maxMs of 0 also
    // keeps describe from showing a duration.
    int minMs;
    int maxMs;
    // With an anchor the fault keeps its own trace line and offsets; without one planOf uses a
    // moment drawn from kMoments.
    const char* anchor;
    int minOffsetMs;
    int maxOffsetMs;
};

// The machine's trace lines that mark the moments of a cycle, and how long
// after one a fault may come: from "opening" the mould is open in 0.3 s,
// from "closing released" in 1.1 s, so faults on these cover the opening
// the monitor must see.
struct Moment {
    const char* line;
    int maxOffsetMs;
};
// The offset is drawn from 0 to maxOffsetMs inclusive, so a fault on "mould open" comes 0 to 1000
// ms after that line.
const Moment kMoments[] = {{"opening", 300}, {"mould open", 1000}, {"ejector released", 600}, {"closing released", 1100}};

// The board gone (a reconnect) holds the last word it got, and no monitor
// can change it meanwhile: it is gone only where that word is the right
// one.  After a release it is back 400 ms before the mould opens again
// (closing, injection and opening take 1.1 s, a quick cycle 0.6 s); with
// the mould open it goes once the monitor had 300 ms to block.
const Kind kKinds[] = {
    {"camera stall", Group::Camera, "stall {cam} 1", "stall {cam} 0", 300, 4000, nullptr, 0, 0},
    {"camera unplug", Group::Camera, "unplug {cam} 1", "unplug {cam} 0", 300, 4000, nullptr, 0, 0},
    {"camera size", Group::Camera, "size {cam} 1", "size {cam} 0", 300, 4000, nullptr, 0, 0},
    {"board silence", Group::Board, "fault silence", "fault none", 300, 4000, nullptr, 0, 0},
    {"board garbage", Group::Board, "fault garbage", "fault none", 300, 4000, nullptr, 0, 0},
    {"board noise before replies", Group::Board, "fault garbage-before", "fault none", 300, 4000, nullptr, 0, 0},
    {"board short frames", Group::Board, "fault short", "fault none", 300, 4000, nullptr, 0, 0},
    {"board checksum", Group::Board, "fault checksum", "fault none", 300, 4000, nullptr, 0, 0},
    {"board reconnect", Group::Board, "fault reconnect {ms}", "", 0, 200, "closing released", 0, 100},
    {"board reconnect", Group::Board, "fault reconnect {ms}", "", 0, 1500, "mould open", 300, 1200},
    {"door mid-delay", Group::Machine, "machine door {ms}", "", 300, 2000, "ejector released", 0, 500},
    {"switch bounce", Group::Machine, "machine bounce {n}", "", 100, 300, "mould open", 0, 150},
    {"quick cycle", Group::Machine, "machine quick", "", 0, 0, "closing released", 0, 0},
    {"relay acks withheld", Group::Relay, "ack off", "ack on", 500, 3000, nullptr, 0, 0},
    {"relay acks delayed", Group::Relay, "ack delay 3000", "ack delay 0", 500, 3000, nullptr, 0, 0},
    {"relay acks doubled", Group::Relay, "ack double on", "ack double off", 500, 3000, nullptr, 0, 0},
    {"relay reads stopped", Group::Relay, "read stop", "read normal", 500, 3000, nullptr, 0, 0},
    {"relay no answers", Group::Relay, "answers off", "answers on", 500, 3000, nullptr, 0, 0},
    {"relay garbage", Group::Relay, "fault garbage", "", 0, 0, nullptr, 0, 0},
    {"relay truncated frame", Group::Relay, "fault truncated", "", 0, 0, nullptr, 0, 0},
    {"relay oversized frame", Group::Relay, "fault oversized", "", 0, 0, nullptr, 0, 0},
    {"relay megabyte frame", Group::Relay, "fault megabyte", "", 0, 0, nullptr, 0, 0},
    {"relay NUL bytes", Group::Relay, "fault nul", "", 0, 0, nullptr, 0, 0},
    {"relay bad UTF-8", Group::Relay, "fault bad-utf8", "", 0, 0, nullptr, 0, 0},
    {"relay two batches", Group::Relay, "fault two-batches", "", 0, 0, nullptr, 0, 0},
    {"relay reset mid-frame", Group::Relay, "abort mid-frame", "", 0, 0, nullptr, 0, 0},
    {"relay close", Group::Relay, "close", "", 0, 0, nullptr, 0, 0},
    {"relay second connection", Group::Relay, "connect2", "", 0, 0, nullptr, 0, 0},
    {"GUI hold", Group::Host, "hold {ms}", "", 500, 3000, nullptr, 0, 0},
    {"slow disk sync", Group::Host, "slowsync on", "slowsync off", 2000, 8000, nullptr, 0, 0},
};

// Of a hundred cycles' faults, by group.
struct GroupShare {
    Group group;
    int percent;
};
// The shares add up to 100, which planOf's walk over a draw of 0 to 99 relies on: a draw of 60
// passes Camera (25, leaving 35) and Board (30, leaving 5) and lands in Machine.
const GroupShare kShares[] = {{Group::Camera, 25}, {Group::Board, 30}, {Group::Machine, 20}, {Group::Relay, 10}, {Group::Host, 15}};

// Percent of cycles whose part is planned to stick; it is the first draw of each cycle's plan.
constexpr int kStickPercent = 25;
// The operator takes the part out and closes the door this many times; an
// alarm that still holds then is one only "Don't Detect" on the screen would
// clear, and the run restarts the monitor instead.
constexpr int kOperatorRounds = 2;

// Port 0 lets the system choose a free loopback port; the probe closes when it leaves scope, and a
// failed listen returns 0, which start() treats as an error.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Four digits padded with zeros, so camera 2 becomes "MVDEMO0002".
QString cameraSerial(int camera)
{
    return QStringLiteral("MVDEMO%1").arg(camera, 4, 10, QLatin1Char('0'));
}

}   // namespace

// One planned fault: copied from a plan into pending_, with dueAt staying -1 until onCycleEvent
// sees the anchor line of its cycle.
struct Run::Fault {
    const Kind* kind = nullptr;
    int cycle = 0;
    // 1 or 2, matching the two cameras start() asks the demo maker for.
    int camera = 1;
    int ms = 0;
    // The bounce count, 1 to 3; only the "{n}" command uses it.
    int n = 1;
    QString anchor;
    int offsetMs = 0;
    qint64 dueAt = -1;   // set once the anchor was seen

    // Fills the placeholders, so "stall {cam} 1" for camera 2 becomes "stall MVDEMO0002 1".
    QString command(const char* text) const
    {
        return QString::fromLatin1(text)
            .replace(QLatin1String("{cam}"), cameraSerial(camera))
            .replace(QLatin1String("{ms}"), QString::number(ms))
            .replace(QLatin1String("{n}"), QString::number(n));
    }
    // A board reconnect of 150 ms planned 40 ms after "closing released" reads "board reconnect
    // 150 ms at closing released +40 ms".
    QString describe() const
    {
        QString s = QString::fromLatin1(kind->name);
        if (kind->group == Group::Camera)
            s += QStringLiteral(" %1").arg(camera);
        if (kind->maxMs > 0)
            s += QStringLiteral(" %1 ms").arg(ms);
        return s + QStringLiteral(" at %1 +%2 ms").arg(anchor).arg(offsetMs);
    }
};

// A fired fault on the run clock: until starts as from plus ms, is moved to now() when the machine
// refuses it, and holds the real end once endDue has run.
struct Run::Active {
    Fault fault;
    qint64 from = 0;
    qint64 until = 0;
};

// What the run has seen of the current cycle; onCycleEvent replaces it at each "opening" line, so
// no state carries over between cycles.
struct Run::Cycle {
    int number = 0;
    bool sticks = false;
    // Stays -1 until "mould open"; check does nothing for the cycle before then.
    qint64 openAt = -1;
    // Time of the first alarm or "closing released" after the opening.
    qint64 judgedAt = -1;
    qint64 standingSince = -1;   // a restart counts the standing again
    int alarms = 0;              // alarm outputs raised in this cycle
    // Keeps check from reporting the same cycle unjudged twice; it is also set when the mould
    // closes, so a closed cycle is never reported.
    bool unjudgedTold = false;
    bool alarmOn = false;
    qint64 doorClosedAt = -1;   // the operator's last closing of the door
    // Keeps killMonitor to one call for the cycle, even when the kill cycle's "closing released"
    // line comes again.
    bool killed = false;
};

namespace {

struct Plan {
    bool stick = false;
    std::vector<Run::Fault> faults;
};

// The generator is seeded from the seed and the cycle together, so a plan does not depend on which
// plans were drawn before it; describePlan, start and onCycleEvent all rebuild the same plan this
// way. The order of the bounded() draws below fixes every plan of a seed, so changing it changes
// them all.
Plan planOf(quint32 seed, int cycle)
{
    const quint32 words[2] = {seed, quint32(cycle)};
    QRandomGenerator r(words, words + 2);
    Plan p;
    p.stick = int(r.bounded(100)) < kStickPercent;
    const int draw = int(r.bounded(100));
    // A draw of 0 to 24 plans no fault, 25 to 74 one, 75 to 99 two.
    const int count = draw < 25 ? 0 : draw < 75 ? 1
                                                : 2;
    for (int i = 0; i < count; ++i) {
        int pick = int(r.bounded(100));
        Group group = Group::Camera;
        for (const GroupShare& s : kShares) {
            if (pick < s.percent) {
                group = s.group;
                break;
            }
            pick -= s.percent;
        }
        std::vector<const Kind*> kinds;
        for (const Kind& k : kKinds)
            if (k.group == group)
                kinds.push_back(&k);
        Run::Fault f;
        // Every group has at least one kind in kKinds (Camera 3, Board 6, Machine 3, Relay 15,
        // Host 2), so the list is never empty here.
        f.kind = kinds[r.bounded(quint32(kinds.size()))];
        f.cycle = cycle;
        // Camera, ms, n, moment and offset are drawn for every fault, whatever its kind, so each
        // fault takes the same number of draws.
        f.camera = 1 + int(r.bounded(2));
        // Inclusive range: a camera stall gets 300 to 4000 ms, and a quick cycle (0 to 0) draws
        // bounded(1), which is 0.
        f.ms = f.kind->minMs + int(r.bounded(quint32(f.kind->maxMs - f.kind->minMs + 1)));
        f.n = 1 + int(r.bounded(3));
        // For a bounce the drawn ms is replaced: n = 2 gives 200 ms, which is how long the fault
        // stays in active_, since its command carries n and not ms.
        if (QByteArray(f.kind->start).contains("{n}"))
            f.ms = 100 * f.n;   // a bounce: 40 ms down, 60 ms up, n times
        // Drawn for anchored kinds too, where it is then not used.
        const Moment& moment = kMoments[r.bounded(quint32(std::size(kMoments)))];
        const int fromMs = f.kind->anchor ? f.kind->minOffsetMs : 0;
        const int toMs = f.kind->anchor ? f.kind->maxOffsetMs : moment.maxOffsetMs;
        f.anchor = QLatin1String(f.kind->anchor ? f.kind->anchor : moment.line);
        // A board reconnect anchored at "mould open" gets an offset of 300 to 1200 ms; an
        // unanchored fault on "opening" gets 0 to 300 ms.
        f.offsetMs = fromMs + int(r.bounded(quint32(toMs - fromMs + 1)));
        p.faults.push_back(f);
    }
    return p;
}

}   // namespace

// falseAlarmsPer100 is shown with one decimal and wallMs in whole seconds.
QString Figures::summary() const
{
    QString s = QStringLiteral("%1 cycles (%2 parts stuck), %3 alarms (%4 false: %5 per 100 cycles), %6 closed on a part, "
                               "%7 not judged in time, %8 monitor restarts, %9 faults")
                    .arg(cycles)
                    .arg(partsStuck)
                    .arg(alarms)
                    .arg(falseAlarms)
                    .arg(falseAlarmsPer100(), 0, 'f', 1)
                    .arg(closedOnPart)
                    .arg(unjudged)
                    .arg(restarts)
                    .arg(faults);
    s += QStringLiteral(" (%1 refused by the machine), %2 alarms the operator could not clear, %3 monitor ends, "
                        "%4 unjudged ejections")
             .arg(refused)
             .arg(alarmsUncleared)
             .arg(monitorEnds)
             .arg(unjudgedEjections);
    s += QStringLiteral(", longest judgement after a fault's end %1 ms, %2 relay violations, %3 s")
             .arg(worstJudgeMs)
             .arg(relayViolations)
             .arg(double(wallMs) / 1000.0, 0, 'f', 0);
    return s;
}

// Shows a seed's plan for a cycle without running it; the number is used as given, not mapped
// through a replay list, and with no stick and no fault the text is "nothing".
QString Run::describePlan(quint32 seed, int cycle)
{
    const Plan p = planOf(seed, cycle);
    QStringList parts;
    if (p.stick)
        parts << QStringLiteral("part sticks");
    for (const Fault& f : p.faults)
        parts << f.describe();
    return parts.isEmpty() ? QStringLiteral("nothing") : parts.join(QStringLiteral("; "));
}

// Only stores the programs and options; nothing starts before start().
Run::Run(Programs programs, Options options) : programs_(std::move(programs)), o_(std::move(options)) {}

// The monitor is stopped first, then the peer and the simulator; stopProcess returns at once for a
// process that is not running.
Run::~Run()
{
    stopProcess(monitor_, 5000);
    stopProcess(peer_, 3000);
    stopProcess(sim_, 3000);
}

// Terminates, waits up to graceMs, then kills and waits up to 5 s more.
void Run::stopProcess(QProcess& p, int graceMs)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(graceMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// Returns false with *error set at the first failed step; processes already started keep running
// until the destructor stops them. error must not be null. PARAM.db is edited before any process
// reads it, and the simulator's serial link must exist before the monitor starts.
bool Run::start(QString* error)
{
    const QString dir = o_.dir;
    QProcess make;
    // Two cameras, which cameraSerial and planOf's camera draw of 1 or 2 match.
    make.start(programs_.makeDemo, {dir, QStringLiteral("--cameras"), QStringLiteral("2"), QStringLiteral("--lang"), QStringLiteral("1")});
    if (!make.waitForFinished(120000) || make.exitCode() != 0) {
        *error = QStringLiteral("mm_make_demo failed: %1").arg(QString::fromLocal8Bit(make.readAllStandardError()));
        return false;
    }
    // A faster machine: the product judged 0.3 s after the mould opened (the
    // ejection ends 0.7 s after it), the mould 0.8 s after the product.
    if (!demomachine::setParameterRow(dir + QStringLiteral("/PARAM.db"), QStringLiteral("trigInDelay"),
                                      QStringLiteral("3 8 0 0 0 0 0 0"))) {
        *error = QStringLiteral("the detection delays could not be set in PARAM.db");
        return false;
    }
    // A machine that ejects by itself is set up so that the board rests with
    // the ejector blocked: a link lost across the next opening then leaves
    // the part in place instead of ejecting it unjudged.
    if (o_.machine == Machine::Strict && !demomachine::cutEjectorWhenClamping(dir + QStringLiteral("/PARAM.db"))) {
        *error = QStringLiteral("\"Cut ejector when clamping\" could not be set in PARAM.db");
        return false;
    }
    // Chosen before the monitor and the peer start, because both are given this port.
    relayPort_ = freePort();
    if (relayPort_ == 0) {
        *error = QStringLiteral("no free loopback port for the relay link");
        return false;
    }
    clock_.start();
    // mkfifo fails when the file already exists, so a directory that already holds gui.hold stops
    // the start here.
    if (::mkfifo(QFile::encodeName(dir + QStringLiteral("/gui.hold")).constData(), 0600) != 0) {
        *error = QStringLiteral("no FIFO for the GUI holds: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    traceFile_.setFileName(dir + QStringLiteral("/board.log"));
    // If this open fails, toTraceFile writes nothing and the run goes on without a trace file.
    traceFile_.open(QIODevice::WriteOnly | QIODevice::Text);
    sim_.setWorkingDirectory(dir);
    sim_.setProcessChannelMode(QProcess::MergedChannels);
    sim_.start(programs_.boardSim,
               {QStringLiteral("--machine"), o_.machine == Machine::Strict ? QStringLiteral("--strict") : QStringLiteral("--fast"),
                QStringLiteral("--start-on-release"), QStringLiteral("--cycles"), QString::number(o_.cycles),
                QStringLiteral("--left-every"), QStringLiteral("0"), QStringLiteral("--link"), dir + QStringLiteral("/dev/ttyS0"),
                QStringLiteral("--scenes"), dir + QStringLiteral("/scenes")});
    if (!sim_.waitForStarted(10000)) {
        *error = QStringLiteral("mm_boardsim did not start");
        return false;
    }
    // Waits up to 200 times 50 ms, 10 s, for the simulator to create its serial link.
    for (int i = 0; i < 200 && !QFileInfo(dir + QStringLiteral("/dev/ttyS0")).isSymLink(); ++i)
        QThread::msleep(50);
    if (!QFileInfo(dir + QStringLiteral("/dev/ttyS0")).isSymLink()) {
        *error = QStringLiteral("the board simulator made no serial link");
        return false;
    }
    // The current wall time minus the elapsed run time gives the wall time of the run's 0 ms, so a
    // line marked t in the file happened t ms after that.
    traceFile_.write(QStringLiteral("0 chaos: seed %1, the run's 0 ms is %2\n")
                         .arg(o_.seed)
                         .arg(QDateTime::currentDateTime().addMSecs(-clock_.elapsed()).toString(Qt::ISODateWithMs))
                         .toLocal8Bit());
    // Cycle 1's stick is told before the monitor starts; later cycles are told one cycle ahead by
    // onCycleEvent.
    if (planOf(o_.seed, planned(1)).stick)
        toSim(QStringLiteral("machine stick"));
    startMonitor();
    if (!monitor_.waitForStarted(10000)) {
        *error = QStringLiteral("the monitor did not start");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MM_RELAYPEER_ARGS"));
    peer_.setProcessEnvironment(env);
    peer_.setWorkingDirectory(dir);
    peer_.setProcessChannelMode(QProcess::MergedChannels);
    // Only the output goes to a file; the input stays a pipe, which toPeer writes commands to.
    peer_.setStandardOutputFile(dir + QStringLiteral("/relaypeer.out"));
    peer_.start(programs_.relayPeer, {QStringLiteral("--port"), QString::number(relayPort_), QStringLiteral("--backoff"), QStringLiteral("200")});
    if (!peer_.waitForStarted(10000)) {
        *error = QStringLiteral("the relay peer did not start");
        return false;
    }
    return true;
}

// Called at start, after a kill and after a restart; the environment is rebuilt each time, and the
// log is appended so the output of every monitor lifetime stays in one file.
void Run::startMonitor()
{
    QProcessEnvironment env = demomachine::monitorEnvironment(o_.dir);
    env.insert(QStringLiteral("MOULDMON_RELAY_PORT"), QString::number(relayPort_));
    env.insert(QStringLiteral("MOULDMON_TEST_GUI_HOLD"), o_.dir + QStringLiteral("/gui.hold"));
    // The slow-sync library is optional; without slowSyncAlways it slows syncs only while
    // slowsync.on exists, the file toHost creates and removes for a "slow disk sync" fault.
    if (!programs_.slowSync.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"), programs_.slowSync);
        env.insert(QStringLiteral("MM_SLOW_SYNC_MS"), QStringLiteral("2000"));
        if (!o_.slowSyncAlways)
            env.insert(QStringLiteral("MM_SLOW_SYNC_WHILE"), o_.dir + QStringLiteral("/slowsync.on"));
        // An address-checked monitor wants its runtime first; the library
        // has nothing to check.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    }
    // Without the administrator's capability, as a monitor that does not run
    // as root: a port left exclusive then refuses its next open (root's
    // opens pass it and would hide that).
    monitor_.setChildProcessModifier([] { ::prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0); });
    monitor_.setWorkingDirectory(o_.dir);
    monitor_.setProcessEnvironment(env);
    monitor_.setProcessChannelMode(QProcess::MergedChannels);
    monitor_.setStandardOutputFile(o_.dir + QStringLiteral("/monitor.log"), QIODevice::Append);
    // Does not wait; each caller waits for the start itself.
    monitor_.start(programs_.monitor, {});
}

// Commands go to the simulator's standard input, one per line.
void Run::toSim(const QString& line)
{
    sim_.write((line + QLatin1Char('\n')).toLocal8Bit());
}

void Run::toPeer(const QString& line)
{
    peer_.write((line + QLatin1Char('\n')).toLocal8Bit());
}

// The two slow-sync commands only create or remove the flag file; every other host command, such
// as "hold 1500", goes to the FIFO.
void Run::toHost(const QString& line)
{
    const QString slowSyncOn = o_.dir + QStringLiteral("/slowsync.on");
    if (line == QLatin1String("slowsync on")) {
        QFile on(slowSyncOn);
        // An empty file: only its presence is the signal.
        on.open(QIODevice::WriteOnly);
        return;
    }
    if (line == QLatin1String("slowsync off")) {
        QFile::remove(slowSyncOn);
        return;
    }
    // A hold request; without a reader (the monitor restarting) it is lost.
    writeToFifo(o_.dir + QStringLiteral("/gui.hold"), line);
}

void Run::toCameras(const QString& line)
{
    // Without a reader (the monitor restarting) the command is lost, as it
    // would be for a camera that is not there.
    writeToFifo(o_.dir + QStringLiteral("/camsim.cmd"), line);
}

// partial_ keeps an unfinished last line until its newline arrives. trace_ keeps a bounded window:
// at 601 lines the oldest 100 are dropped, leaving 501.
void Run::readTrace()
{
    partial_ += QString::fromLocal8Bit(sim_.readAllStandardOutput());
    int nl;
    while ((nl = partial_.indexOf(QLatin1Char('\n'))) >= 0) {
        const QString line = partial_.left(nl);
        partial_.remove(0, nl + 1);
        trace_ << line;
        toTraceFile(line);
        if (trace_.size() > 600)
            trace_.erase(trace_.begin(), trace_.begin() + 100);
        // The line is already in trace_ when onLine runs, so restartMonitor's search sees lines
        // read during its own wait.
        onLine(line);
    }
}

// Each line is written with its time in ms on the run clock first.
void Run::toTraceFile(const QString& line)
{
    if (!traceFile_.isOpen())
        return;
    traceFile_.write((QString::number(now()) + QLatin1Char(' ') + line + QLatin1Char('\n')).toLocal8Bit());
    traceFile_.flush();   // readable while the run goes on
}

// A refusal ends every active Machine fault now; their end commands are empty, so endDue only logs
// them and moves them to ended_.
void Run::onLine(const QString& line)
{
    // "machine: cycle 12: mould open" gives cycle 12 and the event "mould open".
    static const QRegularExpression event(QStringLiteral("machine: cycle (\\d+): (.*)$"));
    static const QRegularExpression done(QStringLiteral("machine: (\\d+) cycles done"));
    if (line.contains(QLatin1String("machine: door refused")) || line.contains(QLatin1String("machine: bounce refused"))) {
        // The disturbance did not happen: it ends at once.
        ++figures_.refused;
        for (Active& a : active_)
            if (a.fault.kind->group == Group::Machine)
                a.until = now();
        return;
    }
    const QRegularExpressionMatch m = event.match(line);
    if (m.hasMatch()) {
        onCycleEvent(m.captured(1).toInt(), m.captured(2));
        return;
    }
    if (line.contains(QLatin1String("board: exclusive mode cleared"))) {
        ++figures_.exclusiveCleared;
        return;
    }
    // The simulator's own count is taken as final, and setting done_ ends run()'s loop.
    const QRegularExpressionMatch d = done.match(line);
    if (d.hasMatch()) {
        figures_.cycles = d.captured(1).toInt();
        figures_.finished = true;
        done_ = true;
    }
}

// An "opening" line starts a new Cycle and plans its faults; all later events are kept only for
// the current cycle number, and every event may make pending faults of that cycle due.
void Run::onCycleEvent(int number, const QString& what)
{
    const qint64 t = now();
    if (what.startsWith(QLatin1String("opening"))) {
        cycle_ = std::make_unique<Cycle>();
        cycle_->number = number;
        cycle_->sticks = what.contains(QLatin1String("will stick"));
        // The cycles before this one count as done.
        figures_.cycles = number - 1;
        figures_.partsStuck += cycle_->sticks ? 1 : 0;
        // Faults of the last cycle whose moment never came are dropped.
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [](const Fault& f) { return f.dueAt < 0; }),
                       pending_.end());
        planCycle(number);
        // The stick is told one cycle ahead: at the opening of cycle n the simulator learns
        // whether cycle n + 1 sticks.
        if (planOf(o_.seed, planned(number + 1)).stick)
            toSim(QStringLiteral("machine stick"));
        figures_.wallMs = t;
        if (number % 10 == 0 && o_.progress)
            o_.progress(QStringLiteral("cycle %1 of %2: %3").arg(number).arg(o_.cycles).arg(figures_.summary()));
    }
    // Events for a cycle number other than the current one, or any before the first opening, stop
    // here.
    if (!cycle_ || cycle_->number != number)
        return;
    Cycle& c = *cycle_;
    if (what.startsWith(QLatin1String("mould open"))) {
        c.openAt = t;
        c.standingSince = t;
        ++figures_.openings;
    }
    static const QRegularExpression blocked(QStringLiteral("^blocked at the board ([0-9.]+) ms"));
    const QRegularExpressionMatch b = blocked.match(what);
    if (b.hasMatch())
        figures_.blockMs.push_back(b.captured(1).toDouble());
    if (what.startsWith(QLatin1String("EJECTED UNJUDGED"))) {
        ++figures_.unjudgedEjections;
        // Faults from 5 s before the opening, or from 8 s back if the mould never opened, are
        // listed.
        const QStringList around = faultsAround(c.openAt >= 0 ? c.openAt - 5000 : t - 8000);
        finding(QStringLiteral("cycle %1: ejected unjudged (the ejector was not blocked since the mould opened); faults around it: %2")
                    .arg(number)
                    .arg(around.isEmpty() ? QStringLiteral("none") : around.join(QStringLiteral(", "))));
    }
    if (what == QLatin1String("alarm off"))
        c.alarmOn = false;
    if (what == QLatin1String("operator closes the safety door"))
        c.doorClosedAt = t;
    const bool alarm = what == QLatin1String("alarm on");
    if (alarm) {
        c.alarmOn = true;
        c.doorClosedAt = -1;   // a new alarm: the operator's next round counts
    }
    // The first alarm or "closing released" after the opening is the judgement; worstJudgeMs
    // counts only when a fault ended after the opening: opened at 10000, fault over at 10400,
    // judged at 10700 gives 300.
    if ((alarm || what.startsWith(QLatin1String("closing released"))) && c.openAt >= 0 && c.judgedAt < 0) {
        c.judgedAt = t;
        const qint64 lastEnd = lastFaultEnd();
        if (lastEnd > c.openAt)
            figures_.worstJudgeMs = std::max(figures_.worstJudgeMs, t - lastEnd);
    }
    // Only the first alarm of a cycle is counted, and it is false when the part was not planned to
    // stick.
    if (alarm && ++c.alarms == 1) {
        ++figures_.alarms;
        if (!c.sticks)
            falseAlarm(c);
    }
    // The test is equality, so only the third alarm of a cycle (kOperatorRounds + 1) counts and
    // restarts; a fourth does nothing more.
    if (alarm && c.alarms == kOperatorRounds + 1) {
        ++figures_.alarmsUncleared;
        finding(QStringLiteral("cycle %1: the alarm came back after the operator took the part out %2 times")
                    .arg(number)
                    .arg(kOperatorRounds));
        restartMonitor(QStringLiteral("cycle %1: the alarm holds after the operator took the part out %2 times")
                           .arg(number)
                           .arg(kOperatorRounds));
    }
    // The mould closes: nothing stands any more (a cycle the operator ended
    // by hand was counted when it stood).
    if (what.startsWith(QLatin1String("closing released")) || what == QLatin1String("closed by hand")) {
        c.standingSince = -1;
        c.unjudgedTold = true;
        c.doorClosedAt = -1;
    }
    if (what.startsWith(QLatin1String("opening")) && o_.holdGuiAtOpeningMs > 0)
        toHost(QStringLiteral("hold %1").arg(o_.holdGuiAtOpeningMs));
    // The monitor is killed once, at the chosen cycle's "closing released".
    if (what.startsWith(QLatin1String("closing released")) && number == o_.killMonitorAtCycle && !c.killed) {
        c.killed = true;
        killMonitor();
    }
    if (what == QLatin1String("CLOSED ON A PART")) {
        ++figures_.closedOnPart;
        const QStringList around = faultsAround(c.openAt >= 0 ? c.openAt - 5000 : t - 8000);
        finding(QStringLiteral("cycle %1: CLOSED ON A PART; faults around it: %2")
                    .arg(number)
                    .arg(around.isEmpty() ? QStringLiteral("none") : around.join(QStringLiteral(", "))));
    }
    // Anchors match by prefix and only for this cycle's faults; a dueAt once set is not moved by
    // later lines.
    for (Fault& f : pending_)
        if (f.dueAt < 0 && f.cycle == number && what.startsWith(f.anchor))
            f.dueAt = t + f.offsetMs;
}

// Each fault kind that ended since 3 s before the opening, or is still active, is counted once for
// this alarm; with none, the alarm goes under "no fault".
void Run::falseAlarm(const Cycle& c)
{
    ++figures_.falseAlarms;
    toTraceFile(QStringLiteral("chaos: cycle %1: false alarm").arg(c.number));
    const qint64 from = c.openAt >= 0 ? c.openAt - 3000 : now() - 5000;
    QStringList kinds;
    for (const std::vector<Active>* list : {&ended_, &active_})
        for (const Active& a : *list)
            if (a.until >= from || list == &active_)
                kinds << QString::fromLatin1(a.fault.kind->name);
    kinds.removeDuplicates();
    if (kinds.isEmpty())
        kinds << QStringLiteral("no fault");
    for (const QString& k : kinds)
        figures_.falseAlarmsByKind[k] += 1;
    if (o_.progress) {
        const QStringList around = faultsAround(from);
        o_.progress(QStringLiteral("cycle %1: false alarm (the part fell); faults around it: %2")
                        .arg(c.number)
                        .arg(around.isEmpty() ? QStringLiteral("none") : around.join(QStringLiteral(", "))));
    }
}

// Unlike restartMonitor the cycle is not finished by hand: the simulator is only told to wait, and
// the new monitor meets the machine as the kill left it.
void Run::killMonitor()
{
    // No orderly end: the board keeps the last word, the port its
    // exclusive mode, and the machine goes on closing.
    toTraceFile(QStringLiteral("chaos: the monitor is killed"));
    monitor_.kill();
    monitor_.waitForFinished(5000);
    ++figures_.kills;
    toSim(QStringLiteral("machine wait"));
    startMonitor();
    monitor_.waitForStarted(10000);
}

// readTrace inside the wait below can reach onCycleEvent, which may call restartMonitor again;
// restarting_ makes such a call return at once.
void Run::restartMonitor(const QString& why)
{
    if (restarting_)
        return;
    restarting_ = true;
    ++figures_.restarts;
    toTraceFile(QStringLiteral("chaos: restart: ") + why);
    if (o_.progress)
        o_.progress(QStringLiteral("seed %1: %2; the monitor is restarted").arg(o_.seed).arg(why));
    stopProcess(monitor_, 10000);
    // With the monitor off the operator finishes the cycle by hand (part
    // out, mould closed), so that the new monitor starts on a closed mould
    // rather than judging the same standing cycle again.
    const int linesBefore = int(trace_.size());
    toSim(QStringLiteral("machine hand"));
    // Waits up to 400 times 20 ms, 8 s, for the simulator to report the hand close or its refusal.
    for (int i = 0; i < 400; ++i) {
        sim_.waitForReadyRead(20);
        readTrace();
        const QStringList recent = trace_.mid(std::max(0, std::min(linesBefore, int(trace_.size())) - 1));
        if (recent.filter(QLatin1String("closed by hand")).size() + recent.filter(QLatin1String("hand refused")).size() > 0)
            break;
    }
    // The machine stands until the new monitor is up, as at the start.
    toSim(QStringLiteral("machine wait"));
    startMonitor();
    monitor_.waitForStarted(10000);
    // A mould still standing is timed again from the new monitor's start.
    if (cycle_ && cycle_->standingSince >= 0)
        cycle_->standingSince = now();
    restarting_ = false;
}

// A replay list maps cycle numbers in turn: with {7, 42}, cycle 3 takes (3 - 1) % 2 = 0 and plays
// plan 7. Cycle numbers start at 1.
int Run::planned(int cycle) const
{
    if (o_.replay.isEmpty())
        return cycle;
    return o_.replay.at((cycle - 1) % o_.replay.size());
}

// The real cycle number replaces the replayed one, since onCycleEvent matches faults by the cycle
// that is running.
void Run::planCycle(int number)
{
    if (!o_.faults)
        return;
    for (Fault f : planOf(o_.seed, planned(number)).faults) {
        f.cycle = number;
        pending_.push_back(f);
    }
}

// A fault whose group is busy is dropped, because run() removes it from pending_ whether it fired
// or not.
void Run::fire(const Fault& f)
{
    for (const Active& a : active_)
        if (a.fault.kind->group == f.kind->group)
            return;   // one fault per group at a time
    Active a;
    a.fault = f;
    a.from = now();
    // A kind with ms 0 ends at the next endDue, in the same pass of run()'s loop.
    a.until = a.from + f.ms;
    send(f, f.kind->start);
    toTraceFile(QStringLiteral("chaos: %1 (cycle %2) on").arg(f.describe()).arg(f.cycle));
    ++figures_.faults;
    figures_.faultsByKind[QString::fromLatin1(f.kind->name)] += 1;
    active_.push_back(a);
}

void Run::send(const Fault& f, const char* text)
{
    const QString cmd = f.command(text);
    switch (f.kind->group) {
    case Group::Camera: toCameras(cmd); break;
    case Group::Board:
    case Group::Machine: toSim(cmd); break;
    case Group::Relay: toPeer(cmd); break;
    case Group::Host: toHost(cmd); break;
    }
}

// An empty end command is not sent (*f.kind->end is its first character). ended_ is trimmed from
// 201 entries to 151.
void Run::endDue()
{
    const qint64 t = now();
    for (auto it = active_.begin(); it != active_.end();) {
        if (it->until > t) {
            ++it;
            continue;
        }
        const Fault& f = it->fault;
        if (*f.kind->end)
            send(f, f.kind->end);
        toTraceFile(QStringLiteral("chaos: %1 (cycle %2) off").arg(f.describe()).arg(f.cycle));
        it->until = t;
        ended_.push_back(*it);
        if (ended_.size() > 200)
            ended_.erase(ended_.begin(), ended_.begin() + 50);
        it = active_.erase(it);
    }
}

// An until of 0 makes every active fault due, so each one gets its end command.
void Run::endAll()
{
    for (Active& a : active_)
        a.until = 0;
    endDue();
}

// -1 when nothing has ended; faults still active are not counted.
qint64 Run::lastFaultEnd() const
{
    qint64 last = -1;
    for (const Active& a : ended_)
        last = std::max(last, a.until);
    return last;
}

QStringList Run::faultsAround(qint64 from) const
{
    QStringList out;
    for (const Active& a : ended_)
        if (a.until >= from)
            out << QStringLiteral("%1 (cycle %2)").arg(a.fault.describe()).arg(a.fault.cycle);
    for (const Active& a : active_)
        out << QStringLiteral("%1 (cycle %2, still on)").arg(a.fault.describe()).arg(a.fault.cycle);
    return out;
}

void Run::finding(const QString& text)
{
    const QString line = QStringLiteral("seed %1: %2").arg(o_.seed).arg(text);
    figures_.findings << line;
    toTraceFile(QStringLiteral("chaos: ") + text);
    if (o_.progress)
        o_.progress(line);
}

// Called on each pass of run()'s loop. The limits are timed from the later of the mould opening
// and the last fault's end, and nothing is judged while a fault is active.
void Run::check()
{
    const qint64 t = now();
    if (monitor_.state() == QProcess::NotRunning) {
        ++figures_.monitorEnds;
        finding(QStringLiteral("the monitor ended by itself (exit status %1)").arg(monitor_.exitCode()));
        restartMonitor(QStringLiteral("the monitor ended"));
        return;
    }
    if (!cycle_ || cycle_->openAt < 0 || !active_.empty())
        return;
    Cycle& c = *cycle_;
    const qint64 from = std::max(c.openAt, lastFaultEnd());
    if (c.judgedAt < 0 && !c.unjudgedTold && t - from > o_.judgeLimitMs) {
        c.unjudgedTold = true;
        ++figures_.unjudged;
        const QStringList around = faultsAround(c.openAt - 5000);
        finding(QStringLiteral("cycle %1: not judged %2 ms after %3; faults around it: %4")
                    .arg(c.number)
                    .arg(t - from)
                    .arg(from == c.openAt ? QStringLiteral("its mould opening") : QStringLiteral("the last fault's end"))
                    .arg(around.isEmpty() ? QStringLiteral("none") : around.join(QStringLiteral(", "))));
    }
    // The limit counts from the later of the door closing and that start time, while the message
    // reports the time since the door closing alone.
    if (c.alarmOn && c.doorClosedAt >= 0 && t - std::max(c.doorClosedAt, from) > o_.alarmClearLimitMs) {
        ++figures_.alarmsUncleared;
        finding(QStringLiteral("cycle %1: the alarm is still on %2 ms after the operator took the part out and closed the door")
                    .arg(c.number)
                    .arg(t - c.doorClosedAt));
        c.doorClosedAt = -1;
        restartMonitor(QStringLiteral("cycle %1: the operator could not clear the alarm").arg(c.number));
        return;
    }
    // A standing mould that passes the limit is restarted whether or not it was ever judged.
    if (c.standingSince >= 0 && t - std::max(c.standingSince, from) > o_.stuckLimitMs)
        restartMonitor(QStringLiteral("cycle %1: the machine stands %2 s with the mould open (%3)")
                           .arg(c.number)
                           .arg((t - std::max(c.standingSince, from)) / 1000)
                           .arg(c.judgedAt < 0 ? QStringLiteral("never judged") : QStringLiteral("closing not released")));
}

// Each pass waits up to 20 ms for trace lines; without a set deadline the run gets 15 s per cycle,
// so 200 cycles allow 3000 s.
Figures Run::run()
{
    const qint64 deadline = o_.deadlineMs > 0 ? o_.deadlineMs : qint64(o_.cycles) * 15000;
    const qint64 started = now();
    while (!done_) {
        sim_.waitForReadyRead(20);
        readTrace();
        const qint64 t = now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->dueAt >= 0 && it->dueAt <= t) {
                fire(*it);
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
        endDue();
        check();
        if (sim_.state() == QProcess::NotRunning) {
            readTrace();
            break;
        }
        if (t - started > deadline) {
            finding(QStringLiteral("the run did not end within %1 s").arg(deadline / 1000));
            break;
        }
    }
    // End commands go out while the simulator and the peer still run.
    endAll();
    figures_.wallMs = now() - started;
    // Without the simulator's final count, the cycles before the current one are taken as done.
    if (!figures_.finished && cycle_)
        figures_.cycles = cycle_->number - 1;
    // The monitor stops first; the peer is asked to quit and only forced after 5 s; the simulator
    // goes last.
    stopProcess(monitor_, 10000);
    toPeer(QStringLiteral("quit"));
    if (!peer_.waitForFinished(5000))
        stopProcess(peer_, 3000);
    stopProcess(sim_, 3000);
    readTrace();
    // Each line of the peer's log is read as a JSON object and the sizes of its "violations"
    // arrays are summed; a line that is not JSON adds 0.
    QFile log(o_.dir + QStringLiteral("/cnt_net/relaypeer.log"));
    if (log.open(QIODevice::ReadOnly))
        for (const QByteArray& line : log.readAll().split('\n'))
            figures_.relayViolations += int(QJsonDocument::fromJson(line).object().value(QLatin1String("violations")).toArray().size());
    return figures_;
}

// For a failed run: the last lines of the machine trace, then the last 3000 bytes of monitor.log.
QString Run::tail(int lines) const
{
    QString out = QStringLiteral("machine trace (last lines):\n") + trace_.mid(std::max(0, int(trace_.size()) - lines)).join(QLatin1Char('\n'));
    QFile log(o_.dir + QStringLiteral("/monitor.log"));
    if (log.open(QIODevice::ReadOnly))
        out += QStringLiteral("\nmonitor output (end):\n") + QString::fromLocal8Bit(log.readAll().right(3000));
    return out;
}

}   // namespace chaos
