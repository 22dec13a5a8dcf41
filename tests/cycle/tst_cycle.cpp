// Whole machine cycles through the main loop: inputs change over virtual
// time, the loop runs its passes every 3 ms, the delays count down on their
// timers, scripted cameras judge, and the published output words are
// compared as logical words (one entry per change) with their times.
//
// The loop starts at t = 0, so passes run at 5, 8, 11, ... ms; an input set
// before the start is seen as an edge by the first pass.
#include "cyclecounters.h"
#include "detectionpool.h"
#include "fakecycle.h"
#include "globalsguard.h"
#include "judgedslots.h"
#include "judgementfence.h"
#include "messages.h"
#include "threadinbox.h"

#include <QSocketNotifier>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

struct Level {
    qint64 t;
    int input;
    int level;
};
using Script = QList<Level>;

constexpr int kClamp = 1 << OutNotAllowClose;
constexpr int kEjector = 1 << OutNotAllowThimble;
constexpr int kAlarm = 1 << OutAlarm;

class MachineRig : public CycleRig {
public:
    explicit MachineRig(int cameras = 1) : CycleRig(cameras)
    {
        WizardPara& w = para;
        standardMachine(w);
        w.debounceTime = 5;
        w.screenOffSeconds = 0;
        useSmallGreyFrames();
        gPicNumNG = gPicNumOK = 10;
        gisUseStatistics = true;
        gFromTrain = 0;
        gisReTrain = gisReShape = false;
        std::memset(gisSaveFail, 0, sizeof gisSaveFail);
        std::fill(std::begin(gAllNum), std::end(gAllNum), 0);
        std::fill(std::begin(gFailNum), std::end(gFailNum), 0);
    }

    void play(const Script& script, qint64 end)
    {
        for (const Level& l : script) {
            if (l.t > 0)
                scheduler.advanceTo(l.t);
            setInput(l.input, l.level);
            if (l.t == 0 && scheduler.now() == 0 && !started_) {
                start();
                started_ = true;
            }
        }
        if (!started_) {
            start();
            started_ = true;
        }
        scheduler.advanceTo(end);
    }

private:
    bool started_ = false;
};

// A camera judged on the detection pool.  From its heldFrom-th pass of the
// mould detection on, a pass waits on the worker until the gate opens; the
// gate stays open once opened.
class PooledCamera : public FakeCycleCamera {
public:
    using FakeCycleCamera::FakeCycleCamera;
    int heldFrom = 2;

    bool judgesOffThread() const override { return true; }
    void RunKept(int d, int statsTriggerSource, PassReport& report) override
    {
        (void)report;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (d == 1 && ++mouldPasses_ >= heldFrom)
                opened_.wait(lock, [this] { return open_; });
        }
        Run(d, statsTriggerSource);
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    int mouldPasses_ = 0;
    bool open_ = false;
};

}   // namespace

Q_DECLARE_METATYPE(Script)

class TestCycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }
    void standardCycle_data();
    void standardCycle();
    void mouldNgReCheckedThenReleasedByTheDoor();
    void productNgReleasedByTheDoorRunsTheMould();
    void reCheckJudgedOnThePool_data();
    void reCheckJudgedOnThePool();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestCycle::standardCycle_data()
{
    QTest::addColumn<int>("debounce");
    QTest::addColumn<int>("preCut");
    QTest::addColumn<bool>("cutEjectorOnClamp");
    QTest::addColumn<bool>("semiAuto");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<int>("d0");
    QTest::addColumn<int>("d1");
    QTest::addColumn<Script>("inputs");
    QTest::addColumn<Trace>("expected");

    // Reference: D = 5, d0 = 10, d1 = 20, input 0 rises at t = 0.  The first
    // pass (5) starts the filter, which runs out at 505; the pass at 506
    // starts the cycle.  The product is judged 1.0 s later, the mould 3.0 s
    // later (its delay counts on from the product's).
    const Script edge0{{0, InMouldOpenEnd, 1}};
    QTest::newRow("reference") << 5 << 0 << false << false << false << 10 << 20 << edge0
                               << Trace{{5, 0}, {506, kClamp | kEjector}, {1506, kClamp}, {3506, 0}};
    QTest::newRow("debounce 0") << 0 << 0 << false << false << false << 10 << 20 << edge0
                                << Trace{{5, kClamp | kEjector}, {1005, kClamp}, {3005, 0}};
    // With a pre-cut the start leaves the clamp free; it is blocked 0.5 s
    // before the mould is judged (tick 26 of 30).
    QTest::newRow("pre-cut 5") << 5 << 5 << false << false << false << 10 << 20 << edge0
                               << Trace{{5, 0}, {506, kEjector}, {1506, 0}, {3106, kClamp}, {3506, 0}};
    QTest::newRow("cut ejector on clamp") << 5 << 0 << true << false << false << 10 << 20 << edge0
                                          << Trace{{5, 0}, {506, kClamp | kEjector}, {1506, kClamp}, {3506, 0}, {3506, kEjector}};
    // Semi-automatic: the mould waits for input 2 and counts its own delay
    // from there (edge seen at 2003, accepted at 2504).
    QTest::newRow("semi-auto")
        << 5 << 0 << false << true << false << 10 << 20 << Script{{0, InMouldOpenEnd, 1}, {2000, InEjectorBack, 1}}
        << Trace{{5, 0}, {506, kClamp | kEjector}, {1506, kClamp}, {4504, 0}};
    // Separate signals: input 0 blocks only the ejector, input 2 starts the
    // mould's part and blocks only the clamp.
    QTest::newRow("separate detect signal")
        << 0 << 0 << false << false << true << 10 << 20
        << Script{{0, InMouldOpenEnd, 1}, {2000, InEjectorBack, 1}}
        << Trace{{5, kEjector}, {1005, 0}, {2003, kClamp}, {5003, 0}};
    QTest::newRow("zero delays") << 5 << 0 << false << false << false << 0 << 0 << edge0
                                 << Trace{{5, 0}, {506, kClamp | kEjector}, {506, kClamp}, {506, 0}};
}

void TestCycle::standardCycle()
{
    QFETCH(int, debounce);
    QFETCH(int, preCut);
    QFETCH(bool, cutEjectorOnClamp);
    QFETCH(bool, semiAuto);
    QFETCH(bool, separate);
    QFETCH(int, d0);
    QFETCH(int, d1);
    QFETCH(Script, inputs);
    QFETCH(Trace, expected);
    MachineRig rig;
    rig.para.debounceTime = debounce;
    rig.para.preCut = preCut;
    rig.para.cutEjectorOnClamp = cutEjectorOnClamp;
    rig.para.semiAuto = semiAuto;
    rig.para.separateDetectSignal = separate;
    if (semiAuto || separate)
        rig.para.detectTriggerInput[1] = InEjectorBack;
    rig.para.detectDelay[0] = d0;
    rig.para.detectDelay[1] = d1;
    rig.play(inputs, 8000);

    QCOMPARE(rig.changes(), expected);
    QCOMPARE(gAllNum[0], 1);
    QCOMPARE(gFailNum[0], 0);
    QCOMPARE(rig.host.countWrites, 1);
    QCOMPARE(rig.cams[0]->events.filter(QStringLiteral("Run ")), (QStringList{"Run 0", "Run 1"}));
    QCOMPARE(rig.cams[0]->events.filter(QStringLiteral("ShapeMatch ")), (QStringList{"ShapeMatch 0", "ShapeMatch 1"}));
    QCOMPARE(rig.records(), QStringList{});
    // Both verdicts were shown and the display has moved on to the product.
    QCOMPARE(rig.state.pageMode, int(PageModeNone));
    QCOMPARE(rig.state.currentDetect, 0);
    QCOMPARE(rig.state.resultPhase, int(PhaseShown));
}

void TestCycle::mouldNgReCheckedThenReleasedByTheDoor()
{
    MachineRig rig(2);
    rig.para.moldRecheckCount = 2;
    // The second camera fails the mould three times (the judgement and both
    // re-checks), then passes once the door has been opened and closed.
    for (int n = 0; n < 3; ++n)
        rig.cams[1]->script[1].push_back(ScriptedVerdict{false, {0}, 0});
    rig.cams[1]->script[1].push_back(ScriptedVerdict{true, {}, 0});
    rig.play({{0, InMouldOpenEnd, 1}}, 3500);
    QCOMPARE(rig.changes().last().second, kClamp);
    // From here on the cameras deliver only the frames the test gives, two
    // at a time (the first after a judgement may have been exposed before it).
    const auto deliver = [&rig] {
        for (int n = 0; n < 2; ++n) {
            for (int c = 0; c < 2; ++c) {
                rig.cams[c]->freeze(true);
                rig.cams[c]->frameWaiting = true;
            }
            rig.scheduler.advanceBy(3);
        }
    };
    deliver();

    // The mould judgement at 3506 leaves re-checks: clamp blocked, no alarm.
    rig.scheduler.advanceTo(3510);
    QCOMPARE(rig.state.reCheckActive, 1);
    QCOMPARE(rig.changes().last().second, kClamp);
    QVERIFY(rig.records().isEmpty());

    // Each re-check waits for frames captured after the judgement before it.
    rig.scheduler.advanceTo(4400);
    QCOMPARE(rig.cams[1]->events.filter(QStringLiteral("Run 1")).size(), 1);
    deliver();
    rig.scheduler.advanceTo(4410);
    QCOMPARE(rig.cams[1]->events.filter(QStringLiteral("Run 1")).size(), 2);
    rig.scheduler.advanceTo(5000);
    deliver();
    rig.scheduler.advanceTo(7000);
    QCOMPARE(rig.cams[1]->events.filter(QStringLiteral("Run 1")).size(), 3);
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    QCOMPARE(rig.slotHost.runState, int(RunStateStopped));
    const Trace alarm = rig.changes();
    QCOMPARE(alarm.last().second, kClamp | kAlarm);
    QVERIFY2(alarm.last().first >= 5000 && alarm.last().first < 5010, qPrintable(QString::number(alarm.last().first)));
    QCOMPARE(rig.records(), QStringList{Msg(151).arg(2).chopped(1) + Msg(152)});
    QCOMPARE(gAllNum[1], 0);   // counted at the release
    QVERIFY(rig.host.events.filter(QStringLiteral("camera stalled")).isEmpty());

    // The door input's rise presses "Re-detected"; the mould is judged on
    // the next frames and passes now.
    rig.setInput(InSafetyDoor, 1);
    rig.scheduler.advanceTo(7004);
    QCOMPARE(rig.host.reCheckClicks, 1);
    QCOMPARE(rig.cams[1]->events.filter(QStringLiteral("Run 1")).size(), 3);
    deliver();
    rig.scheduler.advanceTo(7014);
    QCOMPARE(rig.cams[1]->events.filter(QStringLiteral("Run 1")).size(), 4);
    QCOMPARE(rig.state.pageMode, int(PageModeOKShown));
    QCOMPARE(rig.slotHost.runState, int(RunStateDetecting));
    QCOMPARE(rig.changes().last().second, 0);
    QCOMPARE(rig.records().size(), 1);
    QCOMPARE(gAllNum[0], 1);
    QCOMPARE(gFailNum[0], 0);
    QCOMPARE(gAllNum[1], 1);
    QCOMPARE(gFailNum[1], 1);
    QCOMPARE(rig.host.countWrites, 1);
    // The held NG picture was stamped and queued with the passing one.
    QVERIFY(gisSaveFail[1][1][0]);
    QVERIFY(gisSaveFail[1][1][1]);
    QVERIFY(rig.host.events.contains(QStringLiteral("area page restart")));
}

void TestCycle::productNgReleasedByTheDoorRunsTheMould()
{
    MachineRig rig;
    rig.cams[0]->script[0].push_back(ScriptedVerdict{false, {0}, 0});
    rig.cams[0]->script[0].push_back(ScriptedVerdict{true, {}, 0});
    rig.play({{0, InMouldOpenEnd, 1}}, 2000);
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    QCOMPARE(rig.changes().last(), (QPair<qint64, int>{1506, kClamp | kEjector | kAlarm}));
    // The mould countdown was cancelled by the alarm.
    rig.scheduler.advanceTo(4000);
    QCOMPARE(rig.cams[0]->events.filter(QStringLiteral("Run 1")).size(), 0);

    rig.setInput(InSafetyDoor, 1);
    rig.scheduler.advanceTo(4004);
    // Product passes: ejector and alarm released, the mould detection is
    // forced with its own delay (2.0 s), without an input edge.
    QCOMPARE(rig.state.pageMode, int(PageModeOKShown));
    QCOMPARE(rig.changes().last().second, kClamp);
    rig.scheduler.advanceTo(5900);
    QCOMPARE(rig.cams[0]->events.filter(QStringLiteral("Run 1")).size(), 0);
    rig.scheduler.advanceTo(6200);
    QCOMPARE(rig.cams[0]->events.filter(QStringLiteral("Run 1")).size(), 1);
    QCOMPARE(rig.changes().last().second, 0);
    QCOMPARE(gAllNum[0], 1);
    QCOMPARE(gFailNum[0], 1);
    QCOMPARE(rig.records().size(), 1);
}

// What happens while the automatic re-check's cameras are judged on the pool.
enum class WhileOut { Nothing,
                      SocketActivity,
                      Stop,
                      CameraLoss,
                      NewModels,
                      ProgramEnd };
Q_DECLARE_METATYPE(WhileOut)

void TestCycle::reCheckJudgedOnThePool_data()
{
    QTest::addColumn<bool>("reCheckOk");
    QTest::addColumn<WhileOut>("event");
    QTest::newRow("NG: the alarm at the verdict") << false << WhileOut::Nothing;
    QTest::newRow("OK: closing released at the verdict") << true << WhileOut::Nothing;
    QTest::newRow("a relay command waits for it") << true << WhileOut::SocketActivity;
    QTest::newRow("a stop drops it") << true << WhileOut::Stop;
    QTest::newRow("a camera loss: judged again after it") << true << WhileOut::CameraLoss;
    QTest::newRow("a camera loss, NG again") << false << WhileOut::CameraLoss;
    QTest::newRow("new models: judged again") << true << WhileOut::NewModels;
    QTest::newRow("the program ends") << true << WhileOut::ProgramEnd;
}

// The re-check hands its cameras to the pool and the passes go on (the GUI
// thread judges none of them); the first pass after the last camera is done
// gives the verdict, and only a verdict on a judgement that ran to its end
// releases anything.  A stop, a loss, new models or the program's end while
// the cameras are out drop their judgement: nothing is released on it.
// Whatever the pool's speed, the outcome is the same: the passes wait for
// the gate, not for a time.
void TestCycle::reCheckJudgedOnThePool()
{
    QFETCH(bool, reCheckOk);
    QFETCH(WhileOut, event);
    DetectionPool pool(1);
    MachineRig rig(2);
    rig.controller->setDetectionPool(&pool);
    PooledCamera* cams[2];
    for (int c = 0; c < 2; ++c) {
        auto cam = std::make_unique<PooledCamera>(c, &rig.state, &rig.para);
        cams[c] = cam.get();
        rig.cams[c] = std::move(cam);
        rig.controller->setCamera(c, cams[c]);
    }
    rig.para.moldRecheckCount = 1;
    rig.para.stopForbidsClamp = 1;   // a stop keeps closing blocked: what it released would show
    // The mould fails on camera 2 at the judgement, then as the row says,
    // every re-check (one made again after a drop too).
    rig.cams[1]->script[1].push_back(ScriptedVerdict{false, {0}, 0});
    for (int n = 0; n < 3; ++n)
        rig.cams[1]->script[1].push_back(reCheckOk ? ScriptedVerdict{} : ScriptedVerdict{false, {0}, 0});
    const auto mouldRuns = [&] { return int(rig.cams[1]->events.filter(QStringLiteral("Run 1")).size()); };

    rig.play({{0, InMouldOpenEnd, 1}, {2000, InMouldOpenEnd, 0}}, 3000);
    qint64 t = 3000;
    while (!rig.controller->judgementOut() && t < 4000)
        rig.scheduler.advanceTo(++t);
    QVERIFY(rig.controller->judgementOut());
    QCOMPARE(mouldRuns(), 1);
    QVERIFY(SlotJudged(0) && SlotJudged(1));
    // The passes go on while the pool holds the cameras: nothing released,
    // no alarm, and the cameras' frames wait for the verdict.
    for (int c = 0; c < 2; ++c)
        rig.cams[c]->frameWaiting = true;
    rig.scheduler.advanceBy(300);
    QVERIFY(rig.controller->judgementOut());
    QCOMPARE(rig.changes().last().second, kClamp);
    QCOMPARE(rig.state.pageMode, int(PageModeNone));
    QVERIFY(rig.records().isEmpty());
    QVERIFY(rig.cams[0]->frameWaiting && rig.cams[1]->frameWaiting);
    const qint64 outAt = rig.scheduler.now();

    // The gate opens from another thread while the GUI thread may be
    // waiting for the pool (a drop waits for the cameras being judged).
    std::thread opener([&cams] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cams[0]->open();
        cams[1]->open();
    });
    bool fenced = true;
    switch (event) {
    case WhileOut::Nothing:
        break;
    case WhileOut::SocketActivity: {
        // The fence lets a queued call another thread posted pass unread
        // (under the race checker a read would be unordered with its
        // making); socket activity waits until the pool is done.
        JudgementFence fence(rig.controller.get(), nullptr);
        QCoreApplication::instance()->installEventFilter(&fence);
        ThreadInbox inbox;
        bool ran = false;
        std::thread poster([&inbox, &ran] { inbox.post([&ran] { ran = true; }); });
        // Delivered by the event loop while the poster still runs: nothing
        // the checker sees orders the call's making before the fence.
        const QDeadlineTimer deadline(10000);
        while (!ran && !deadline.hasExpired())
            QCoreApplication::processEvents();
        poster.join();
        QSocketNotifier notifier(QSocketNotifier::Read);
        QEvent activity(QEvent::SockAct);
        QCoreApplication::sendEvent(&notifier, &activity);
        fenced = ran && pool.idle();
        QCoreApplication::instance()->removeEventFilter(&fence);
        break;
    }
    case WhileOut::Stop:
        rig.controller->StopDetect();
        break;
    case WhileOut::CameraLoss:
        gisLost = 1;
        rig.host.onRestart = [] { gisLost = 0; };
        break;
    case WhileOut::NewModels:
        rig.controller->RebuildEnabledModels();
        break;
    case WhileOut::ProgramEnd:
        rig.controller.reset();
        break;
    }
    opener.join();
    QVERIFY(fenced);
    if (event == WhileOut::ProgramEnd) {
        QCOMPARE(rig.changes().last(), (QPair<qint64, int>{rig.changes().last().first, kClamp}));
        QVERIFY(rig.changes().last().first < outAt);
        QVERIFY(rig.records().isEmpty());
        QVERIFY(!SlotJudged(0) && !SlotJudged(1));
        return;
    }
    // The passes collect the verdict once the pool is done (real time: the
    // pool's thread runs as it may).
    for (int n = 0; n < 10000 && (rig.controller->judgementOut() || rig.state.reCheckActive); ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.scheduler.advanceBy(3);
    }
    QVERIFY(!rig.controller->judgementOut());
    QCOMPARE(rig.state.reCheckActive, 0);
    rig.scheduler.advanceBy(3000);
    QVERIFY(!SlotJudged(0) && !SlotJudged(1));

    const Trace after = rig.changes();
    const bool judgedAgain = event == WhileOut::CameraLoss || event == WhileOut::NewModels;
    if (event == WhileOut::Stop) {
        // The stop's own word, and nothing on the dropped judgement's account.
        QCOMPARE(after.last().second, kClamp);
        QVERIFY(after.last().first < outAt + 10);
        QCOMPARE(rig.state.pageMode, int(PageModeNone));
        QCOMPARE(rig.state.reCheckActive, 0);
        QVERIFY(rig.records().isEmpty());
        QCOMPARE(mouldRuns(), 2);
        return;
    }
    // Closing stayed blocked until the verdict of a judgement that ran to
    // its end (made again after a drop).
    QCOMPARE(mouldRuns(), judgedAgain ? 3 : 2);
    for (qsizetype k = 0; k + 1 < after.size(); ++k)
        QVERIFY2(after[k].first < t || (after[k].second & kClamp),
                 qPrintable(QStringLiteral("word %1 at %2").arg(after[k].second).arg(after[k].first)));
    if (reCheckOk) {
        QVERIFY(after.last().first > outAt);
        QCOMPARE(after.last().second & (kClamp | kAlarm), 0);
        QVERIFY(rig.records().isEmpty());
        QCOMPARE(rig.state.pageMode, int(PageModeNone));
    } else {
        // (A loss also blocked the ejector the product holds.)
        QCOMPARE(after.last().second & (kClamp | kAlarm), kClamp | kAlarm);
        QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
        QCOMPARE(rig.records(), QStringList{Msg(151).arg(2).chopped(1) + Msg(152)});
    }
}

QTEST_GUILESS_MAIN(TestCycle)
#include "tst_cycle.moc"
