// Whenever the machine is not watched, the outputs must be in their blocking
// state at once, set and published.  One table: each case is a situation in
// which nobody watches, run with the outputs concerned plain, inverted, and
// with the reserve output mirroring one of them.  The APPLIED bits are
// checked, both in the port's word and in the word the board thread sends.
//
// The cycle runs on the rig (virtual time, real ControlPort, scripted
// cameras); the loop starts at t = 0, so passes run at 5, 8, 11, ... ms.
#include "fakecycle.h"
#include "fakeruncontrol.h"
#include "cyclecounters.h"
#include "globalsguard.h"
#include "messages.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int kClamp = 1 << OutNotAllowClose;
constexpr int kEjector = 1 << OutNotAllowThimble;
constexpr int kAlarm = 1 << OutAlarm;

enum Situation {
    StartUp,
    CameraLost,
    NoInput,
    ProductNg,
    MouldNg,
    Stopped,
    LinkLost,
};

// Option bits of a row.
constexpr int kWhileStopped = 1;          // the situation arises with detection stopped
constexpr int kForbidsClamp = 2;          // stopForbidsClamp
constexpr int kForbidsEjector = 4;        // stopForbidsEjector
constexpr int kMoldCutsClamp = 8;         // moldAlarmCutsClamp: closing is blocked by a mould NG only
constexpr int kProductCutsEjector = 16;   // productAlarmCutsEjector: the ejector by a product NG only
constexpr int kPreCut = 32;               // closing blocked 0.5 s before the mould detection
constexpr int kQuiet = 64;                // the link is quiet (100 ms), not yet lost

int bit(int word, int i) { return (word >> i) & 1; }

// The word the board must get for a set of logical levels.
int appliedWord(int logical, int invertMask, int mirrorRole)
{
    int word = (logical ^ invertMask) & ((1 << kOutputBits) - 1);
    if (mirrorRole >= 1 && mirrorRole <= 3)
        word = (word & ~(1 << OutReserve)) | (bit(word, mirrorRole - 1) << OutReserve);
    return word;
}

class SafeRig : public CycleRig {
public:
    SafeRig(int invertMask, int mirrorRole) : CycleRig(1), invert(invertMask), role(mirrorRole)
    {
        standardMachine(para);
        for (int o = 0; o < kOutputs; ++o)
            para.outputInvert[o] = bit(invertMask, o);
        para.reserveOutputRole = mirrorRole;
        useSmallGreyFrames();
        cycleLog.date = QDate(2026, 1, 1);
    }

    // What the main window does: every output off, mould closing blocked
    // before anything else runs, then the loop.
    void startLikeTheWindow()
    {
        io->IOResetAllOut();
        io->IOSetOut(OutNotAllowClose, 1);
        io->IOFlashOut();
        start();
    }
    void at(qint64 t) { scheduler.advanceTo(t); }
    // One OK cycle from input 0 at t: both detections pass, every output is
    // released by t + 3.1 s.
    void okCycle(qint64 t)
    {
        at(t);
        setInput(InMouldOpenEnd, 1);
        at(t + 100);
        setInput(InMouldOpenEnd, 0);
        at(t + 3100);
    }
    void releaseByHand()
    {
        io->IOResetAllOut();
        io->IOFlashOut();
    }
    int want(int logical) const { return appliedWord(logical, invert, role); }
    int published() const
    {
        QMutexLocker lock(pMutexIO);
        return gDataOut;
    }
    // Logical levels of outputs 0..2 as they stand.
    int interlocks() const { return (io->outWord ^ invert) & (kClamp | kEjector | kAlarm); }
    // The operator's commands on this rig (boxes answered Yes, no password).
    RunControl& commands()
    {
        if (!commands_) {
            para.passwordEnabled = 0;
            para.stopDetectPassword = 0;
            runHost.defaultAnswer = 1;
            RunControl::Ports ports;
            ports.slotHost = &slotHost;
            ports.state = &state;
            ports.cycleHost = &host;
            ports.host = &runHost;
            ports.cycle = controller.get();
            ports.io = io.get();
            ports.relay = &relay;
            ports.accessLevel = &accessLevel;
            commands_ = std::make_unique<RunControl>(ports);
            host.onCheckArea = [this](bool ask) { commands_->CheckArea(ask); };
        }
        return *commands_;
    }
    int runs(int d) const { return int(cams[0]->events.filter(QStringLiteral("Run %1").arg(d)).size()); }
    // Runs the passes up to until in 1 ms steps and checks that no word
    // published from now on releases closing before the mould was judged
    // again, nor the ejector before the product was.
    void releasedOnlyAfterJudging(qint64 until, bool ejectorHeld)
    {
        const int mouldBefore = runs(1);
        const int productBefore = runs(0);
        for (qint64 t = scheduler.now() + 1; t <= until; ++t) {
            const size_t seen = flushes.size();
            at(t);
            for (size_t i = seen; i < flushes.size(); ++i) {
                const int logical = flushes[i].word ^ invert;
                if (!(logical & kClamp) && runs(1) == mouldBefore)
                    QFAIL(qPrintable(QStringLiteral("closing released at %1 ms, unjudged").arg(t)));
                if (ejectorHeld && !(logical & kEjector) && runs(0) == productBefore)
                    QFAIL(qPrintable(QStringLiteral("ejector released at %1 ms, unjudged").arg(t)));
            }
        }
    }
    // Time of the last published word that blocks mould closing.
    qint64 lastClampFlush() const
    {
        for (auto f = flushes.rbegin(); f != flushes.rend(); ++f)
            if (((f->word ^ invert) & kClamp) != 0)
                return f->t;
        return -1;
    }

    const int invert;
    const int role;
    FakeRunControlHost runHost;
    int accessLevel = 0;

private:
    std::unique_ptr<RunControl> commands_;
};

// Both the port's word and the published word are the blocking state.
#define EXPECT_APPLIED(rig, logical)                                                   \
    do {                                                                               \
        const int wanted = (rig).want(logical);                                        \
        QCOMPARE(QString::number((rig).io->outWord, 16), QString::number(wanted, 16)); \
        QCOMPARE(QString::number((rig).published(), 16), QString::number(wanted, 16)); \
    } while (0)

}   // namespace

// The interlock options, each alone.
enum InterlockOption {
    NoOption,
    MoldAlarmCutsClamp,
    ProductAlarmCutsEjector,
    PreCut,
    CutEjectorOnClamp,
    CutClampAfterMoldOk,
    CutEjectorAfterProductOk,
    ProductNoEjectorControl,
};

// What interrupts watching before the machine is released again.
enum Resumption {
    ProgramStart,
    StartByHand,
    StartByHandEjectorBack,   // the ejector came back since the mould opened
    SkipMode,
    ReSamplingEnd,
    CameraRestart,
    LinkQuietResumed,
    LinkLostResumed,
};

enum MouldAtResumption {
    MouldClosed,
    MouldOpenEmpty,
    MouldOpenPart,      // before its ejection: the product passes, the mould fails
    MouldOpenEjected,   // the part left unseen: the product fails on the empty mould, the mould passes
    MouldOpenBadPart,   // a bad part before its ejection: both fail
};

Q_DECLARE_METATYPE(Situation)
Q_DECLARE_METATYPE(InterlockOption)
Q_DECLARE_METATYPE(Resumption)
Q_DECLARE_METATYPE(MouldAtResumption)

class TestFailSafe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }
    void cleanup()
    {
        gisLost = 0;
        gisLostCom = 0;
        gisComQuiet = 0;
        gFromTrain = 0;
    }
    void unwatchedMachineIsBlocked_data();
    void unwatchedMachineIsBlocked();
    void ngAfterAnOkCycleHolds_data();
    void ngAfterAnOkCycleHolds();
    void resumptionIsJudgedBeforeRelease_data();
    void resumptionIsJudgedBeforeRelease();
    void restartWithTheMouldClosedKeepsTheClampPulseBlock();

private:
    void startUp(SafeRig& rig);
    void cameraLost(SafeRig& rig, int options);
    void noInput(SafeRig& rig);
    void ngAlarm(SafeRig& rig, int detection, int options);
    void stopped(SafeRig& rig, int options);
    void linkLost(SafeRig& rig, int options);
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestFailSafe::unwatchedMachineIsBlocked_data()
{
    QTest::addColumn<Situation>("situation");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("invertMask");
    QTest::addColumn<int>("mirrorRole");

    struct Case {
        const char* name;
        Situation situation;
        int options;
    };
    const Case cases[] = {
        {"start-up", StartUp, 0},
        {"camera lost", CameraLost, 0},
        {"camera lost while stopped", CameraLost, kWhileStopped},
        {"no input", NoInput, 0},
        {"product NG alarm", ProductNg, 0},
        {"product NG alarm, product alarm cuts ejector", ProductNg, kProductCutsEjector},
        {"mould NG alarm", MouldNg, 0},
        {"mould NG alarm, mould alarm cuts clamp", MouldNg, kMoldCutsClamp},
        {"mould NG alarm, pre-cut", MouldNg, kPreCut},
        {"stopped", Stopped, 0},
        {"stopped, clamp forbidden", Stopped, kForbidsClamp},
        {"stopped, ejector forbidden", Stopped, kForbidsEjector},
        {"stopped, both forbidden", Stopped, kForbidsClamp | kForbidsEjector},
        {"link lost", LinkLost, 0},
        {"link lost while stopped", LinkLost, kWhileStopped},
        {"link quiet", LinkLost, kQuiet},
        {"link quiet while stopped", LinkLost, kQuiet | kWhileStopped},
    };
    struct Variant {
        const char* name;
        int invertMask;
        int mirrorRole;
    };
    const Variant variants[] = {
        {"plain", 0, 0},
        {"interlocks and alarm inverted", kClamp | kEjector | kAlarm, 0},
        {"all inverted, reserve mirrors clamp", 0x1FF, 1},
        {"ejector inverted, reserve mirrors ejector", kEjector, 2},
        {"alarm inverted, reserve mirrors alarm", kAlarm, 3},
    };
    for (const Case& c : cases)
        for (const Variant& v : variants)
            QTest::addRow("%s; %s", c.name, v.name) << c.situation << c.options << v.invertMask << v.mirrorRole;
}

void TestFailSafe::unwatchedMachineIsBlocked()
{
    QFETCH(Situation, situation);
    QFETCH(int, options);
    QFETCH(int, invertMask);
    QFETCH(int, mirrorRole);
    SafeRig rig(invertMask, mirrorRole);
    switch (situation) {
    case StartUp: startUp(rig); break;
    case CameraLost: cameraLost(rig, options); break;
    case NoInput: noInput(rig); break;
    case ProductNg: ngAlarm(rig, 0, options); break;
    case MouldNg: ngAlarm(rig, 1, options); break;
    case Stopped: stopped(rig, options); break;
    case LinkLost: linkLost(rig, options); break;
    }
    gisLost = 0;
    gisLostCom = 0;
}

// The port publishes every output off as it is built, the main window then
// blocks mould closing at once; the end of the process publishes nothing, so
// the board keeps blocking until the next start.
void TestFailSafe::startUp(SafeRig& rig)
{
    {
        QMutexLocker lock(pMutexIO);
        gDataOut = 0x1FF & ~rig.want(0);   // whatever the board kept from before
    }
    QList<int> seen;
    {
        ControlPort port(nullptr);
        QCOMPARE(QString::number(rig.published(), 16), QString::number(rig.want(0), 16));
        QCOMPARE(port.outWord, rig.want(0));
        port.flushObserver = [&seen](int word) { seen << word; };
        port.IOSetOut(OutNotAllowClose, 1);
        port.IOFlashOut();
        QCOMPARE(port.outWord, rig.want(kClamp));
        QCOMPARE(QString::number(rig.published(), 16), QString::number(rig.want(kClamp), 16));
    }
    QCOMPARE(seen, QList<int>{rig.want(kClamp)});
    QCOMPARE(QString::number(rig.published(), 16), QString::number(rig.want(kClamp), 16));

    // The rig's start does the same through the cycle's own port.
    rig.startLikeTheWindow();
    EXPECT_APPLIED(rig, kClamp);
}

// A lost camera blocks mould closing (and, running, the ejector) on the pass
// that sees it and again on every lost pass, kLostPassMs apart, until the
// cameras are back.
void TestFailSafe::cameraLost(SafeRig& rig, int options)
{
    rig.startLikeTheWindow();
    rig.okCycle(10);
    EXPECT_APPLIED(rig, 0);
    if (options & kWhileStopped) {
        rig.controller->StopDetect();
        EXPECT_APPLIED(rig, 0);
    }

    // Running, the ejector waits too: the lost passes read no input, so a
    // mould opening now is judged only after the restart.
    const int lost = options & kWhileStopped ? kClamp : kClamp | kEjector;
    gisLost = 1;
    rig.at(3200);
    EXPECT_APPLIED(rig, lost);
    const qint64 lostPass = rig.lastClampFlush();
    QVERIFY(lostPass > 3110 && lostPass <= 3200);
    QCOMPARE(rig.host.events.count(QStringLiteral("camera restart")), 1);

    // Released by hand, it is blocked again by the next lost pass.
    const int poll = CycleController::kLostPassMs;
    for (int n = 1; n <= 2; ++n) {
        rig.releaseByHand();
        rig.at(lostPass + n * poll - 1);
        EXPECT_APPLIED(rig, 0);
        rig.at(lostPass + n * poll);
        EXPECT_APPLIED(rig, lost);
        QCOMPARE(rig.host.events.count(QStringLiteral("camera restart")), 1 + n);
    }

    // Restarted: the pass no longer blocks.
    gisLost = 0;
    rig.releaseByHand();
    rig.at(lostPass + 3 * poll + 500);
    EXPECT_APPLIED(rig, 0);
}

// No cycle start for inputTimeout seconds after the last one blocks mould
// closing, even though the last cycle had released everything.
void TestFailSafe::noInput(SafeRig& rig)
{
    rig.para.inputTimeout = 5;
    rig.startLikeTheWindow();
    rig.at(10);
    rig.setInput(InMouldOpenEnd, 1);
    rig.at(11);
    QVERIFY(rig.state.noInputTimer->isActive());
    rig.setInput(InMouldOpenEnd, 0);
    rig.at(5010);
    EXPECT_APPLIED(rig, 0);
    rig.at(5011);
    EXPECT_APPLIED(rig, kClamp);
    QVERIFY(rig.host.noInputBox);
    rig.at(9000);
    EXPECT_APPLIED(rig, kClamp);
}

// An NG alarm holds the NG detection's interlock and the alarm output; the
// stop it makes touches no output; the door opening silences the alarm and
// nothing else; the door closing re-detects, and an NG again keeps the
// interlocks.  The interlock options change when an interlock is set, never
// that the NG holds it.
void TestFailSafe::ngAlarm(SafeRig& rig, int detection, int options)
{
    rig.para.moldAlarmCutsClamp = (options & kMoldCutsClamp) ? 1 : 0;
    rig.para.productAlarmCutsEjector = (options & kProductCutsEjector) ? 1 : 0;
    rig.para.preCut = (options & kPreCut) ? 5 : 0;
    ScriptedVerdict ng;
    ng.ok = false;
    ng.ngAreas = {0};
    rig.cams[0]->script[detection].push_back(ng);
    rig.cams[0]->script[detection].push_back(ng);   // the re-detection after the door
    rig.setInput(InSafetyDoor, 1);
    rig.startLikeTheWindow();
    rig.at(10);
    rig.setInput(InMouldOpenEnd, 1);
    rig.at(100);
    rig.setInput(InMouldOpenEnd, 0);

    // Product NG: both interlocks stay (closing was blocked at the cycle
    // start); mould NG: the product OK had released the ejector.
    const int held = detection == 0 ? kClamp | kEjector : kClamp;
    rig.at(detection == 0 ? 1100 : 3100);
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    QCOMPARE(rig.slotHost.runState, int(RunStateStopped));
    EXPECT_APPLIED(rig, held | kAlarm);

    // The stop touches no output and publishes nothing.
    const size_t before = rig.flushes.size();
    rig.controller->SetStopDetect();
    QCOMPARE(rig.flushes.size(), before);
    EXPECT_APPLIED(rig, held | kAlarm);

    // Nothing the passes do while the alarm waits releases anything.
    rig.at(6000);
    EXPECT_APPLIED(rig, held | kAlarm);

    // The door opens: only the alarm goes quiet.
    rig.setInput(InSafetyDoor, 0);
    rig.at(6010);
    EXPECT_APPLIED(rig, held);
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));

    // The door closes: the held detection runs again and fails again.
    rig.setInput(InSafetyDoor, 1);
    rig.at(6100);
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    QCOMPARE(rig.interlocks() & held, held);
    QCOMPARE(bit(rig.published(), OutNotAllowClose), bit(rig.want(kClamp), OutNotAllowClose));
}

// Stopping detection releases everything but what the options keep blocked;
// while stopped nothing changes, whatever the inputs do.
void TestFailSafe::stopped(SafeRig& rig, int options)
{
    rig.para.stopForbidsClamp = (options & kForbidsClamp) ? 1 : 0;
    rig.para.stopForbidsEjector = (options & kForbidsEjector) ? 1 : 0;
    rig.startLikeTheWindow();
    rig.at(10);
    rig.setInput(InMouldOpenEnd, 1);
    rig.at(11);
    for (int o = 0; o < kOutputBits; ++o)
        rig.io->IOSetOut(o, 1);
    rig.io->IOFlashOut();
    rig.controller->StopDetect();
    const int kept = ((options & kForbidsClamp) ? kClamp : 0) | ((options & kForbidsEjector) ? kEjector : 0);
    EXPECT_APPLIED(rig, kept);
    QCOMPARE(rig.slotHost.runState, int(RunStateStopped));
    rig.setInput(InMouldOpenEnd, 0);
    rig.at(500);
    rig.setInput(InMouldOpenEnd, 1);
    rig.at(5000);
    EXPECT_APPLIED(rig, kept);
}

// A lost or quiet board link blocks mould closing and the ejector the
// product holds, so the first word the board gets when it answers again
// blocks them; a cycle the stale inputs start meanwhile releases nothing.
// With detection stopped the outputs stay as the stop left them.
void TestFailSafe::linkLost(SafeRig& rig, int options)
{
    rig.startLikeTheWindow();
    rig.okCycle(10);
    EXPECT_APPLIED(rig, 0);
    if (options & kWhileStopped)
        rig.controller->StopDetect();
    if (options & kQuiet)
        gisComQuiet = 1;
    else
        gisLostCom = 1;
    rig.at(3200);
    const int held = (options & kWhileStopped) ? 0 : kClamp | kEjector;
    EXPECT_APPLIED(rig, held);
    rig.okCycle(3300);
    EXPECT_APPLIED(rig, held);
    rig.at(8000);
    EXPECT_APPLIED(rig, held);
}

void TestFailSafe::ngAfterAnOkCycleHolds_data()
{
    QTest::addColumn<int>("detection");
    QTest::addColumn<InterlockOption>("option");
    const struct {
        const char* name;
        InterlockOption option;
    } options[] = {
        {"no option", NoOption},
        {"mould alarm cuts clamp", MoldAlarmCutsClamp},
        {"product alarm cuts ejector", ProductAlarmCutsEjector},
        {"pre-cut", PreCut},
        {"cut ejector on clamp", CutEjectorOnClamp},
        {"cut clamp after mould OK", CutClampAfterMoldOk},
        {"cut ejector after product OK", CutEjectorAfterProductOk},
        {"product without ejector control", ProductNoEjectorControl},
    };
    for (int d : {0, 1})
        for (const auto& o : options)
            QTest::addRow("%s NG after an OK cycle, %s", d == 0 ? "product" : "mould", o.name) << d << o.option;
}

// The second cycle of a run starts from the outputs the first one's OK left
// (closing released): an NG there must block the NG detection's interlock
// itself, whatever option decides when the interlocks are set.
void TestFailSafe::ngAfterAnOkCycleHolds()
{
    QFETCH(int, detection);
    QFETCH(InterlockOption, option);
    SafeRig rig(0, 0);
    WizardPara& w = rig.para;
    switch (option) {
    case NoOption: break;
    case MoldAlarmCutsClamp: w.moldAlarmCutsClamp = 1; break;
    case ProductAlarmCutsEjector: w.productAlarmCutsEjector = 1; break;
    case PreCut: w.preCut = 5; break;
    case CutEjectorOnClamp: w.cutEjectorOnClamp = 1; break;
    case CutClampAfterMoldOk:
        w.cutClampAfterMoldOk = 1;
        w.clampPulse = 5;
        break;
    case CutEjectorAfterProductOk:
        w.cutEjectorAfterProductOk = 1;
        w.ejectorPulse = 5;
        break;
    case ProductNoEjectorControl: w.productNoEjectorControl = 1; break;
    }
    ScriptedVerdict ng;
    ng.ok = false;
    ng.ngAreas = {0};
    rig.cams[0]->script[detection] = {ScriptedVerdict{}, ng, ng};
    rig.setInput(InSafetyDoor, 1);
    rig.startLikeTheWindow();
    rig.okCycle(10);
    QVERIFY(rig.state.pageMode != PageModeAlarm);
    if (option == NoOption)
        QCOMPARE(rig.interlocks(), 0);

    // The NG detection's own interlock; the product's ejector only where
    // the product detection controls it.
    const int held = detection == 1 ? kClamp : (option == ProductNoEjectorControl ? 0 : kEjector);
    rig.at(3200);
    rig.setInput(InMouldOpenEnd, 1);
    rig.at(3300);
    rig.setInput(InMouldOpenEnd, 0);
    rig.at(detection == 0 ? 4300 : 6300);
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    QCOMPARE(rig.interlocks() & (held | kAlarm), held | kAlarm);
    rig.at(9000);
    QCOMPARE(rig.interlocks() & (held | kAlarm), held | kAlarm);
    // The door opens: only the alarm goes quiet; it closes: the detection
    // runs again, fails again and holds again.
    rig.setInput(InSafetyDoor, 0);
    rig.at(9010);
    QCOMPARE(rig.interlocks() & (held | kAlarm), held);
    rig.setInput(InSafetyDoor, 1);
    rig.at(9100);
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    QCOMPARE(rig.interlocks() & held, held);
    QCOMPARE(bit(rig.published() ^ rig.invert, OutNotAllowClose), bit(rig.interlocks(), OutNotAllowClose));
}

void TestFailSafe::resumptionIsJudgedBeforeRelease_data()
{
    QTest::addColumn<Resumption>("resumption");
    QTest::addColumn<MouldAtResumption>("mould");
    const struct {
        const char* name;
        Resumption resumption;
        bool canBeClosed;   // a start: with the mould closed it releases
    } kinds[] = {
        {"program start", ProgramStart, true},
        {"start by hand", StartByHand, true},
        {"start by hand, the ejector back since the opening", StartByHandEjectorBack, false},
        {"skip mode", SkipMode, true},
        {"end of re-sampling", ReSamplingEnd, false},
        {"camera restart", CameraRestart, false},
        {"board link quiet", LinkQuietResumed, false},
        {"board link lost", LinkLostResumed, false},
    };
    for (const auto& k : kinds) {
        if (k.canBeClosed)
            QTest::addRow("%s, mould closed", k.name) << k.resumption << MouldClosed;
        QTest::addRow("%s, mould open, empty", k.name) << k.resumption << MouldOpenEmpty;
        QTest::addRow("%s, mould open, a part in it", k.name) << k.resumption << MouldOpenPart;
        QTest::addRow("%s, mould open, the part already ejected", k.name) << k.resumption << MouldOpenEjected;
        QTest::addRow("%s, mould open, a bad part in it", k.name) << k.resumption << MouldOpenBadPart;
    }
}

// Whatever interrupted watching, a mould open when it resumes is judged on
// pictures taken after the resumption before closing is released, and the
// product before the ejector is (first, while the ejector was not seen back
// since the mould opened).  A part in the mould holds the alarm with
// closing blocked; a start with the mould closed releases as a start does.
// A part that left unseen fails the product detection on the empty mould:
// the mould detection passing on the same pictures tells it, and no product
// alarm is raised.
void TestFailSafe::resumptionIsJudgedBeforeRelease()
{
    QFETCH(Resumption, resumption);
    QFETCH(MouldAtResumption, mould);
    SafeRig rig(0, 0);
    rig.para.skipDetectEnabled = 1;
    rig.para.skipDetectCount = 2;
    const bool open = mould != MouldClosed;
    const auto scriptThePart = [&] {
        if (mould == MouldOpenEjected || mould == MouldOpenBadPart)
            rig.cams[0]->script[0] = {ScriptedVerdict{false, {0}, 0}};
        if (mould == MouldOpenPart || mould == MouldOpenBadPart)
            rig.cams[0]->script[1] = {ScriptedVerdict{false, {0}, 0}};
    };

    qint64 end = 0;   // the interruption's end
    if (resumption == ProgramStart) {
        rig.setInput(InMouldOpenEnd, open);
        scriptThePart();
        rig.io->IOResetAllOut();
        rig.io->IOSetOut(OutNotAllowClose, 1);
        rig.io->IOFlashOut();
        rig.controller->StartUp();
        rig.start();
    } else {
        rig.startLikeTheWindow();
        rig.okCycle(10);
        QCOMPARE(rig.interlocks(), 0);
        switch (resumption) {
        case StartByHand:
        case StartByHandEjectorBack:
            rig.at(3200);
            rig.commands().SlotStartStop();
            QCOMPARE(rig.slotHost.runState, int(RunStateStopped));
            rig.at(3300);
            rig.setInput(InMouldOpenEnd, open);
            if (resumption == StartByHandEjectorBack) {
                rig.at(3500);
                rig.setInput(InEjectorBack, 1);
                rig.at(3600);
                rig.setInput(InEjectorBack, 0);
            }
            end = 4000;
            rig.at(end);
            scriptThePart();
            rig.commands().SlotStartStop();
            break;
        case SkipMode:
            // Pressed while the cycle of an opening waits for its delays.
            rig.at(3300);
            rig.setInput(InMouldOpenEnd, open);
            end = 4000;
            rig.at(end);
            scriptThePart();
            rig.commands().SlotStartSkipDetect();
            QVERIFY(rig.state.skipActive);
            break;
        case ReSamplingEnd:
            rig.at(3200);
            rig.commands().SlotReTrain();
            QCOMPARE(rig.slotHost.runState, int(RunStateTraining));
            rig.at(3300);
            rig.setInput(InMouldOpenEnd, 1);   // the new templates are taken
            rig.at(6500);
            QVERIFY(rig.host.events.contains(QStringLiteral("check area 0")));
            QCOMPARE(gFromTrain, 1);   // the area page is open
            end = 7000;
            rig.at(end);
            scriptThePart();
            gFromTrain = 0;   // the page closes
            rig.state.pageMode = PageModeNone;
            rig.commands().BackTrain();
            break;
        case CameraRestart:
        case LinkQuietResumed:
        case LinkLostResumed:
            // The mould opens and is judged; then watching stops while it
            // stays open (it may close and open again unseen).
            rig.at(3300);
            rig.setInput(InMouldOpenEnd, 1);
            rig.at(6500);
            QCOMPARE(rig.interlocks(), 0);
            if (resumption == CameraRestart)
                gisLost = 1;
            else if (resumption == LinkQuietResumed)
                gisComQuiet = 1;
            else
                gisLostCom = 1;
            rig.at(6600);
            QCOMPARE(rig.interlocks() & kClamp, kClamp);
            end = 9000;
            rig.at(end);
            scriptThePart();
            gisLost = 0;
            gisComQuiet = 0;
            gisLostCom = 0;
            break;
        default:
            break;
        }
    }

    const int eventsAtEnd = int(rig.cams[0]->events.size());
    const size_t flushesAtEnd = rig.flushes.size();
    if (mould == MouldClosed) {
        rig.at(end + 50);
        QCOMPARE(rig.interlocks(), 0);
        rig.at(end + 6000);
        QCOMPARE(rig.runs(1), int(rig.cams[0]->events.mid(0, eventsAtEnd).filter(QStringLiteral("Run 1")).size()));
        return;
    }
    rig.releasedOnlyAfterJudging(end + 7000, true);
    if (QTest::currentTestFailed())
        return;
    const QStringList after = rig.cams[0]->events.mid(eventsAtEnd).filter(QRegularExpression(QStringLiteral("^Run ")));
    // The product first, unless the ejector was seen back since the opening.
    const bool productFirst = resumption != StartByHandEjectorBack;
    // (A bad part's product alarm holds everything before the mould's turn.)
    if (mould != MouldOpenBadPart || !productFirst)
        QVERIFY2(after.contains(QStringLiteral("Run 1")), "the open mould was never judged");
    QCOMPARE(after.first(), productFirst ? QStringLiteral("Run 0") : QStringLiteral("Run 1"));
    if (mould == MouldOpenPart) {
        QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
        QCOMPARE(rig.interlocks() & (kClamp | kAlarm), kClamp | kAlarm);
    } else if (mould == MouldOpenBadPart) {
        // The first detection judged holds the alarm, the ejector too where
        // it was the product's.
        QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
        QCOMPARE(rig.state.currentDetect, productFirst ? 0 : 1);
        const int held = kClamp | kAlarm | (productFirst ? kEjector : 0);
        QCOMPARE(rig.interlocks() & held, held);
    } else {
        QVERIFY(rig.state.pageMode != PageModeAlarm);
        QCOMPARE(rig.interlocks() & kClamp, 0);
        for (size_t i = flushesAtEnd; i < rig.flushes.size(); ++i)
            QVERIFY2(!((rig.flushes[i].word ^ rig.invert) & kAlarm),
                     qPrintable(QStringLiteral("alarm output at %1 ms").arg(rig.flushes[i].t)));
        if (mould == MouldOpenEjected) {
            // The product was not seen: the ejector goes free, and the
            // mould is judged again after its own delay on new pictures
            // before closing goes free (on the product's pictures the
            // ejection had not happened yet).  A start that judged the
            // mould alone leaves the ejector to the next product.
            if (productFirst)
                QCOMPARE(rig.interlocks() & kEjector, 0);
            QCOMPARE(rig.runs(1) - int(rig.cams[0]->events.mid(0, eventsAtEnd).filter(QStringLiteral("Run 1")).size()),
                     productFirst ? 2 : 1);
        }
    }
}

// A start with the mould closed keeps closing blocked where only the clamp
// pulse after a mould OK releases it: the first cycle is judged with closing
// blocked, and its OK releases it for the pulse.
void TestFailSafe::restartWithTheMouldClosedKeepsTheClampPulseBlock()
{
    for (bool byHand : {false, true}) {
        SafeRig rig(0, 0);
        rig.para.cutClampAfterMoldOk = 1;
        rig.para.clampPulse = 5;
        rig.para.moldAlarmCutsClamp = 1;   // the cycle start does not block closing
        rig.io->IOResetAllOut();
        rig.io->IOSetOut(OutNotAllowClose, 1);
        rig.io->IOFlashOut();
        if (byHand) {
            rig.controller->StopDetect();
            rig.start();
            rig.at(100);
            rig.commands().SlotStartStop();
            QCOMPARE(rig.slotHost.runState, int(RunStateDetecting));
        } else {
            rig.controller->StartUp();
            rig.start();
        }
        rig.at(500);
        QCOMPARE(rig.interlocks() & kClamp, kClamp);
        rig.setInput(InMouldOpenEnd, 1);
        rig.at(600);
        rig.setInput(InMouldOpenEnd, 0);
        rig.at(500 + 2990);
        QCOMPARE(rig.interlocks() & kClamp, kClamp);
        QVERIFY(rig.runs(1) == 0);
        rig.at(500 + 3050);
        QCOMPARE(rig.runs(1), 1);
        QCOMPARE(rig.interlocks() & kClamp, 0);
        rig.at(500 + 3050 + 600);
        QCOMPARE(rig.interlocks() & kClamp, kClamp);
    }
}

QTEST_GUILESS_MAIN(TestFailSafe)
#include "tst_failsafe.moc"
