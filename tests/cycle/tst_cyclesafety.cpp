// The cycle never releases the machine on a picture that was not taken for
// the judgement, on a start it has not judged, or on account of a judgement
// a stop ended.  The rig: virtual time, the real ControlPort, two scripted
// cameras that stream (every judgement finds a frame of its own) until a
// case freezes one; the loop starts at t = 0, so passes run at 5, 8, 11, ...
#include "cyclecounters.h"
#include "fakecycle.h"
#include "globalsguard.h"
#include "messages.h"

#include <QtTest>

#include <climits>

namespace {

constexpr int kClamp = 1 << OutNotAllowClose;
constexpr int kEjector = 1 << OutNotAllowThimble;
constexpr int kAlarm = 1 << OutAlarm;

// Product 1.0 s after the mould opens, mould 2.0 s after that (mould only:
// 2.0 s after the opening).  The delays' last ticks judge at these times
// when the mould opens at 10 (seen by the pass at 11).
constexpr qint64 kProductJudged = 1011;
qint64 mouldJudged(bool product) { return product ? 3011 : 2011; }

class SafetyRig : public CycleRig {
public:
    explicit SafetyRig(bool product) : CycleRig(2)
    {
        standardMachine(para);
        para.detectEnabled[0] = product ? 1 : 0;
        para.productDetectEnabled = product ? 1 : 0;
        useSmallGreyFrames();
        cycleLog.date = QDate(2026, 1, 1);
        gPicNumNG = gPicNumOK = 0;
        gFromTrain = 0;
        gisReTrain = gisReShape = false;
        std::fill(std::begin(gAllNum), std::end(gAllNum), 0);
        std::fill(std::begin(gFailNum), std::end(gFailNum), 0);
    }

    void at(qint64 t) { scheduler.advanceTo(t); }
    int logical() const { return outputs() ^ inversion(); }
    // No word published at or after from released mould closing.
    bool clampHeldSince(qint64 from) const
    {
        for (const Flush& f : flushes)
            if (f.t >= from && ((f.word ^ inversion()) & kClamp) == 0)
                return false;
        return true;
    }
    int runs(int camera, int d) const
    {
        return int(cams[camera]->events.filter(QStringLiteral("Run %1").arg(d)).size());
    }
    QStringList stalls() const { return host.events.filter(QStringLiteral("camera stalled")); }
    // No word published in [from, to) released the ejector.
    bool ejectorHeldBetween(qint64 from, qint64 to) const
    {
        for (const Flush& f : flushes)
            if (f.t >= from && f.t < to && ((f.word ^ inversion()) & kEjector) == 0)
                return false;
        return true;
    }
    void openMould(qint64 t)
    {
        at(t);
        setInput(InMouldOpenEnd, 1);
        at(t + 90);
        setInput(InMouldOpenEnd, 0);
    }
    // The mould detection is judged only its own delay after back, when the
    // product verdict that waited through a loss took effect; then the
    // machine is free.
    void mouldJudgedItsOwnDelayAfter(qint64 back)
    {
        const qint64 mouldDelayMs = 100 * para.detectDelay[1];
        at(back + mouldDelayMs - 100);
        QCOMPARE(runs(0, 1), 0);
        QVERIFY(clampHeldSince(11));
        at(back + 20 + mouldDelayMs + 100);
        for (int c = 0; c < 2; ++c)
            QCOMPARE(runs(c, 1), 1);
        QCOMPARE(logical(), 0);
        QVERIFY(state.pageMode != PageModeAlarm);
    }
    void script(int camera, int d, bool ok)
    {
        cams[camera]->script[d].push_back(ok ? ScriptedVerdict{} : ScriptedVerdict{false, {0}, 0});
    }
};

// A part in the mould as the cameras see it: it leaves the place where it
// was moulded once a word the board got released the ejector, and falls or
// sticks; the operator takes it out.  The product detection passes on the
// part where it was moulded only, the mould detection on an empty mould only.
struct MouldScene {
    bool sticks = false;
    bool takenOut = false;
    qint64 openedAt = 0;
    qint64 ejectMs = 200;   // the ejection's length

    void watch(SafetyRig& rig)
    {
        for (int c = 0; c < 2; ++c)
            rig.cams[c]->sees = [this, &rig](int d) {
                const bool ejected = !rig.ejectorHeldBetween(openedAt + 2, rig.scheduler.now() - ejectMs + 1);
                return d == 0 ? !ejected && !takenOut : takenOut || (ejected && !sticks);
            };
    }
};

// What keeps the monitor from watching the machine for a while.
enum Interruption { CameraLostByCallback,
                    LinkQuiet,
                    LinkLost };

const char* interruptionName(Interruption i)
{
    switch (i) {
    case CameraLostByCallback: return "camera unplugged";
    case LinkQuiet: return "board link quiet";
    case LinkLost: return "board link lost";
    }
    return "";
}

enum Judgement { FirstDetection,
                 ReCheck,
                 StartUpDetection,
                 AlarmReDetection };
enum Pending { PendingReCheck,
               PendingFrames,
               PendingForcedMould };

const char* judgementName(Judgement j)
{
    switch (j) {
    case FirstDetection: return "first detection";
    case ReCheck: return "re-check";
    case StartUpDetection: return "forced detection at the start";
    case AlarmReDetection: return "alarm re-detection";
    }
    return "";
}

}   // namespace

Q_DECLARE_METATYPE(Interruption)
Q_DECLARE_METATYPE(Judgement)
Q_DECLARE_METATYPE(Pending)

namespace {

// Rows of each interruption, watching back (back) while the mould delay
// (ending at 3011) runs and after it ran out.
void addInterruptionRows(std::initializer_list<Interruption> kinds, qint64 backWhileRunning, qint64 backAfter)
{
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<qint64>("back");
    for (Interruption i : kinds) {
        QTest::addRow("%s, back while the mould delay runs", interruptionName(i)) << i << backWhileRunning;
        QTest::addRow("%s, back after the mould delay ran out", interruptionName(i)) << i << backAfter;
    }
}

}   // namespace

class TestCycleSafety : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }
    void cleanup()
    {
        gisLost = 0;
        gisLostCom = 0;
        gisComQuiet = 0;
    }

    void frozenCameraBlocksTheJudgement_data();
    void frozenCameraBlocksTheJudgement();
    void detectionAfterALossWaitsItsOwnDelay_data();
    void detectionAfterALossWaitsItsOwnDelay();
    void mouldAfterAReDetectionThroughALossWaitsItsOwnDelay_data();
    void mouldAfterAReDetectionThroughALossWaitsItsOwnDelay();
    void frameWithinTheWaitIsJudged_data();
    void frameWithinTheWaitIsJudged();
    void mouldOpenedDuringALossIsJudgedBeforeTheEjection_data();
    void mouldOpenedDuringALossIsJudgedBeforeTheEjection();
    void stopEndsWhatIsPending_data();
    void stopEndsWhatIsPending();
    void startUpReleasesOnlyAfterTheMouldVerdict_data();
    void startUpReleasesOnlyAfterTheMouldVerdict();
    void passCounterStopsAtTheWhiteBalance();
    void lossByTheCallbackRearmsWhatFollows_data();
    void lossByTheCallbackRearmsWhatFollows();
    void frameWaitFollowsTheFramePeriod_data();
    void frameWaitFollowsTheFramePeriod();
    void interruptionAfterTheProductVerdictKeepsTheCycle_data();
    void interruptionAfterTheProductVerdictKeepsTheCycle();
    void linkQuietAcrossTheProductVerdictJudgesTheMouldAfterTheEjection_data();
    void linkQuietAcrossTheProductVerdictJudgesTheMouldAfterTheEjection();
    void productJudgedLateStartsTheMouldFromItsVerdict_data();
    void productJudgedLateStartsTheMouldFromItsVerdict();
    void productNotJudgedOnPicturesAfterTheEjection_data();
    void productNotJudgedOnPicturesAfterTheEjection();
    void startAfterTheEjectionClearedByThePartOut_data();
    void startAfterTheEjectionClearedByThePartOut();
    void closingFreeSinceTheOpeningJudgesItAfresh_data();
    void closingFreeSinceTheOpeningJudgesItAfresh();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestCycleSafety::frozenCameraBlocksTheJudgement_data()
{
    QTest::addColumn<Judgement>("judgement");
    QTest::addColumn<bool>("product");
    QTest::addColumn<int>("frozen");
    for (Judgement j : {FirstDetection, ReCheck, StartUpDetection, AlarmReDetection})
        for (bool product : {false, true})
            for (int frozen : {0, 1})
                QTest::addRow("%s, %s, camera %d frozen", judgementName(j), product ? "both detections" : "mould only",
                              frozen + 1)
                    << j << product << frozen;
}

// A camera that keeps an old frame is lost for the judgement after the
// wait: closing (and the ejector for the product detection) stays blocked,
// the loss names that camera and nothing is judged on the old frame.  Once
// the camera delivers again the judgement is made on its new frames.
void TestCycleSafety::frozenCameraBlocksTheJudgement()
{
    QFETCH(Judgement, judgement);
    QFETCH(bool, product);
    QFETCH(int, frozen);
    SafetyRig rig(product);
    FakeCycleCamera& cam = *rig.cams[frozen];
    const int mouldRunsBefore = judgement == ReCheck || judgement == AlarmReDetection ? 1 : 0;
    qint64 trigger = 0;       // when the judgement was asked for
    qint64 blockedFrom = 0;   // closing blocked since

    switch (judgement) {
    case FirstDetection:
        rig.start();
        rig.at(5);
        cam.freeze(true);
        rig.openMould(10);
        trigger = product ? kProductJudged : mouldJudged(false);
        blockedFrom = 11;
        break;
    case ReCheck:
        rig.para.moldRecheckCount = 1;
        rig.script(0, 1, false);
        rig.start();
        rig.openMould(10);
        // Its last frames come just before the judgement.
        rig.at(mouldJudged(product) - 7);
        cam.freeze(true);
        cam.frameWaiting = true;
        rig.at(mouldJudged(product) - 4);
        cam.frameWaiting = true;
        rig.at(mouldJudged(product));
        QCOMPARE(rig.state.reCheckActive, 1);
        trigger = mouldJudged(product);
        blockedFrom = 11;
        break;
    case StartUpDetection:
        rig.setInput(InMouldOpenEnd, 1);
        cam.freeze(true);
        rig.controller->StartUp();
        rig.start();
        trigger = 5;
        blockedFrom = 0;
        break;
    case AlarmReDetection:
        rig.script(0, 1, false);
        rig.start();
        rig.openMould(10);
        rig.at(mouldJudged(product) + 100);
        QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
        cam.freeze(true);
        trigger = mouldJudged(product) + 500;
        rig.at(trigger);
        rig.setInput(InSafetyDoor, 1);   // the door presses "Re-detected"
        rig.at(trigger + 4);
        QCOMPARE(rig.host.reCheckClicks, 1);
        blockedFrom = 11;
        break;
    }

    // Within the wait nothing is lost and nothing judged.
    rig.at(trigger + CycleController::kFrameWaitMs - 5);
    QVERIFY(rig.stalls().isEmpty());
    const qint64 lostBy = (judgement == FirstDetection ? mouldJudged(product) : trigger) + CycleController::kFrameWaitMs + 10;
    rig.at(lostBy);
    QVERIFY(!rig.stalls().isEmpty());
    QCOMPARE(rig.stalls().first(), QStringLiteral("camera stalled %1").arg(frozen));
    QVERIFY(!rig.stalls().contains(QStringLiteral("camera stalled %1").arg(1 - frozen)));
    QVERIFY(rig.clampHeldSince(blockedFrom));
    QVERIFY(rig.logical() & kClamp);
    // The product's judgement (lost too when the camera froze before it)
    // and the start keep the ejector blocked.
    if (product && (judgement == FirstDetection || judgement == StartUpDetection))
        QVERIFY(rig.logical() & kEjector);
    for (int c = 0; c < 2; ++c)
        QCOMPARE(rig.runs(c, 1), mouldRunsBefore);
    // A start with the mould open judges the product first, as a cycle does.
    const bool productFirst = product && (judgement == FirstDetection || judgement == StartUpDetection);
    if (productFirst)
        QCOMPARE(rig.runs(frozen, 0), 0);
    QCOMPARE(rig.state.pageMode == PageModeAlarm, judgement == AlarmReDetection);

    // Still blocked while the camera stays frozen ...
    rig.at(lostBy + 2000);
    QVERIFY(rig.clampHeldSince(blockedFrom));
    QCOMPARE(rig.runs(frozen, 1), mouldRunsBefore);
    QCOMPARE(rig.host.events.count(QStringLiteral("re-detect judged")), 0);

    // ... and judged on its first new frame: the mould passes.  The area
    // page hears of a re-detection's late judgement (its step to the next
    // NG camera), once.
    cam.freeze(false);
    rig.at(lostBy + 2010);
    // The product judged only after a loss: the mould its own delay later.
    if (productFirst)
        rig.at(lostBy + 2010 + 100 * rig.para.detectDelay[1] + 20);
    QCOMPARE(rig.runs(frozen, 1), mouldRunsBefore + 1);
    QCOMPARE(rig.host.events.count(QStringLiteral("re-detect judged")), judgement == AlarmReDetection ? 1 : 0);
    QCOMPARE(rig.logical() & kClamp, 0);
    QVERIFY(rig.state.pageMode != PageModeAlarm);
    QCOMPARE(rig.logical() & (kEjector | kAlarm), 0);
}

void TestCycleSafety::detectionAfterALossWaitsItsOwnDelay_data()
{
    QTest::addColumn<int>("frozen");
    QTest::addColumn<qint64>("back");   // the camera delivers again
    for (int frozen : {0, 1}) {
        QTest::addRow("camera %d back while the mould delay runs", frozen + 1) << frozen << qint64(2500);
        QTest::addRow("camera %d back after the mould delay ran out", frozen + 1) << frozen << qint64(3500);
        QTest::addRow("camera %d back long after", frozen + 1) << frozen << qint64(9000);
    }
}

// The product detection waits through a loss: the mould detection of the
// same cycle is not judged with it on frames taken before the ejection, but
// its own delay after the product verdict, on frames of its own.
void TestCycleSafety::detectionAfterALossWaitsItsOwnDelay()
{
    QFETCH(int, frozen);
    QFETCH(qint64, back);
    SafetyRig rig(true);
    rig.start();
    rig.openMould(10);
    rig.at(kProductJudged - 10);
    rig.cams[frozen]->freeze(true);
    rig.at(kProductJudged + CycleController::kFrameWaitMs + 10);
    QCOMPARE(rig.stalls().value(0), QStringLiteral("camera stalled %1").arg(frozen));
    QCOMPARE(rig.runs(0, 0), 0);

    rig.at(back);
    rig.cams[frozen]->freeze(false);
    rig.at(back + 20);
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(rig.runs(c, 0), 1);
        QCOMPARE(rig.runs(c, 1), 0);
    }
    QCOMPARE(rig.logical() & kEjector, 0);
    QVERIFY(rig.logical() & kClamp);

    rig.mouldJudgedItsOwnDelayAfter(back);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(gAllNum[0], 1);
}

void TestCycleSafety::mouldAfterAReDetectionThroughALossWaitsItsOwnDelay_data()
{
    QTest::addColumn<int>("frozen");
    QTest::addColumn<bool>("door");   // the safety door starts the mould detection
    for (bool door : {false, true})
        for (int frozen : {0, 1})
            QTest::addRow("camera %d frozen, %s", frozen + 1, door ? "door trigger" : "no door trigger") << frozen << door;
}

// A product alarm's re-detection waits through a loss and passes: the
// ejector moves only now, so the mould detection that follows judges its
// own delay later on frames of its own, also where the door (which closed
// before the wait) would otherwise run it at once.
void TestCycleSafety::mouldAfterAReDetectionThroughALossWaitsItsOwnDelay()
{
    QFETCH(int, frozen);
    QFETCH(bool, door);
    SafetyRig rig(true);
    rig.para.safetyDoorTrigger = door ? 1 : 0;
    rig.script(0, 0, false);
    rig.start();
    rig.openMould(10);
    rig.at(kProductJudged + 100);
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    rig.cams[frozen]->freeze(true);
    const qint64 pressed = kProductJudged + 500;
    rig.at(pressed);
    rig.setInput(InSafetyDoor, 1);   // the door presses "Re-detected"
    rig.at(pressed + 4);
    QCOMPARE(rig.host.reCheckClicks, 1);
    rig.at(pressed + CycleController::kFrameWaitMs + 10);
    QCOMPARE(rig.stalls().value(0), QStringLiteral("camera stalled %1").arg(frozen));
    QCOMPARE(rig.runs(0, 0), 1);

    const qint64 back = pressed + 3000;
    rig.at(back);
    rig.cams[frozen]->freeze(false);
    rig.at(back + 20);
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(rig.runs(c, 0), 2);
        QCOMPARE(rig.runs(c, 1), 0);
    }
    QVERIFY(rig.state.pageMode != PageModeAlarm);
    QCOMPARE(rig.logical() & kEjector, 0);
    QVERIFY(rig.logical() & kClamp);

    rig.mouldJudgedItsOwnDelayAfter(back);
    QVERIFY(!QTest::currentTestFailed());
}

void TestCycleSafety::frameWithinTheWaitIsJudged_data()
{
    // When camera 2's frames come, in ms after the mould's judgement time
    // (the mould opened at 11); the first frame after a moment may have been
    // exposed before it, the second was not.
    QTest::addColumn<QList<int>>("frames");
    QTest::addColumn<bool>("judged");
    QTest::newRow("two at once") << QList<int>{1, 10} << true;
    QTest::newRow("two within the wait") << QList<int>{400, 990} << true;
    QTest::newRow("one during the delay, one after") << QList<int>{-1500, 30} << true;
    QTest::newRow("both during the delay") << QList<int>{-1500, -900} << true;
    QTest::newRow("only one new frame") << QList<int>{300} << false;
    QTest::newRow("the second after the wait") << QList<int>{300, 1100} << false;
}

// A frozen camera that delivers frames captured after the trigger within
// the wait is judged normally: no loss, the verdict as in any cycle.  A
// single new frame may have been exposed before the trigger: the judgement
// waits on and loses the camera.
void TestCycleSafety::frameWithinTheWaitIsJudged()
{
    QFETCH(QList<int>, frames);
    QFETCH(bool, judged);
    SafetyRig rig(false);
    const qint64 judgedAt = mouldJudged(false);
    rig.start();
    rig.at(5);
    rig.cams[1]->freeze(true);
    rig.openMould(10);
    for (int t : frames) {
        if (judgedAt + t > CycleController::kFrameWaitMs + judgedAt)
            break;
        rig.at(judgedAt + t);
        if (t > 0)
            QCOMPARE(rig.runs(0, 1), 0);
        rig.cams[1]->frameWaiting = true;
    }
    if (judged) {
        rig.at(std::max<qint64>(judgedAt, judgedAt + frames.last()) + 4);
        QCOMPARE(rig.runs(0, 1), 1);
        QCOMPARE(rig.runs(1, 1), 1);
        QCOMPARE(rig.logical(), 0);
        QCOMPARE(gAllNum[0], 1);
        QCOMPARE(rig.host.countWrites, 1);
    } else {
        rig.at(judgedAt + CycleController::kFrameWaitMs + 10);
        QCOMPARE(rig.runs(1, 1), 0);
        QCOMPARE(rig.stalls().value(0), QStringLiteral("camera stalled 1"));
        QVERIFY(rig.clampHeldSince(11));
        QCOMPARE(gAllNum[0], 0);
    }
    QVERIFY(rig.records().isEmpty());
    QCOMPARE(rig.stalls().isEmpty(), judged);
}

void TestCycleSafety::mouldOpenedDuringALossIsJudgedBeforeTheEjection_data()
{
    QTest::addColumn<bool>("product");
    QTest::addColumn<bool>("ejectorControl");
    QTest::newRow("both detections") << true << true;
    QTest::newRow("product detection without ejector control") << true << false;
    QTest::newRow("mould detection only") << false << true;
}

// The passes read no input while the cameras are lost: a mould that opens
// then starts its cycle only after the restart.  The ejector waits for that
// cycle's product verdict, on frames of the part where it was moulded; before,
// the lost passes blocked closing only, the machine ejected at once and the
// late product detection judged a mould the part had already left.
void TestCycleSafety::mouldOpenedDuringALossIsJudgedBeforeTheEjection()
{
    QFETCH(bool, product);
    QFETCH(bool, ejectorControl);
    SafetyRig rig(product);
    rig.para.productNoEjectorControl = ejectorControl ? 0 : 1;
    const bool held = product && ejectorControl;
    rig.start();
    rig.at(50);
    gisLost = 1;   // the pass at 53 sees it; lost passes follow 3 s apart
    rig.at(60);
    QCOMPARE(rig.logical(), kClamp | (held ? kEjector : 0));
    rig.at(500);
    rig.setInput(InMouldOpenEnd, 1);   // and it stays open
    rig.at(2900);
    gisLost = 0;   // the restart succeeded; the next pass reads the inputs
    const qint64 back = 3053;
    rig.at(back + 1);
    QVERIFY(rig.clampHeldSince(53));
    QCOMPARE(rig.runs(0, 0), 0);
    QCOMPARE(rig.runs(0, 1), 0);

    const qint64 productJudged = back + 100 * rig.para.detectDelay[0] + 10;
    if (product) {
        rig.at(productJudged);
        QCOMPARE(rig.runs(0, 0), 1);
        QCOMPARE(rig.runs(1, 0), 1);
        QCOMPARE(rig.ejectorHeldBetween(53, productJudged - 20), held);
        QCOMPARE(rig.logical() & kEjector, 0);
    }
    const qint64 mouldJudgedAt = back + 100 * (rig.para.detectDelay[0] * (product ? 1 : 0) + rig.para.detectDelay[1]) + 10;
    rig.at(mouldJudgedAt - 30);
    QVERIFY(rig.logical() & kClamp);
    rig.at(mouldJudgedAt);
    QCOMPARE(rig.runs(0, 1), 1);
    QCOMPARE(rig.logical(), 0);
    QVERIFY(rig.state.pageMode != PageModeAlarm);
}

void TestCycleSafety::stopEndsWhatIsPending_data()
{
    QTest::addColumn<Pending>("pending");
    QTest::addColumn<int>("forbidClamp");
    QTest::addColumn<int>("forbidEjector");
    const struct {
        const char* name;
        Pending pending;
    } kinds[] = {
        {"re-check pending", PendingReCheck},
        {"judgement waiting for frames", PendingFrames},
        {"forced mould detection pending", PendingForcedMould},
    };
    for (const auto& k : kinds) {
        QTest::addRow("%s, stop forbids clamp", k.name) << k.pending << 1 << 0;
        QTest::addRow("%s, stop forbids ejector", k.name) << k.pending << 0 << 1;
        QTest::addRow("%s, stop releases all", k.name) << k.pending << 0 << 0;
    }
}

// After a stop nothing changes an output on account of what was pending:
// no re-check, no waiting judgement, no forced detection runs, no alarm is
// raised, and a later start does not run them either.
void TestCycleSafety::stopEndsWhatIsPending()
{
    QFETCH(Pending, pending);
    QFETCH(int, forbidClamp);
    QFETCH(int, forbidEjector);
    SafetyRig rig(true);
    rig.para.stopForbidsClamp = forbidClamp;
    rig.para.stopForbidsEjector = forbidEjector;
    rig.para.moldRecheckCount = 2;
    rig.start();
    rig.openMould(10);
    qint64 stopAt = 0;
    switch (pending) {
    case PendingReCheck:
        rig.script(0, 1, false);
        for (int t : {7, 4}) {
            rig.at(mouldJudged(true) - t);
            for (int c = 0; c < 2; ++c) {
                rig.cams[c]->freeze(true);
                rig.cams[c]->frameWaiting = true;
            }
        }
        rig.at(mouldJudged(true));
        QCOMPARE(rig.state.reCheckActive, 1);
        stopAt = mouldJudged(true) + 300;
        break;
    case PendingFrames:
        rig.at(mouldJudged(true) - 50);
        rig.cams[0]->freeze(true);
        stopAt = mouldJudged(true) + 300;
        rig.at(stopAt - 1);
        QVERIFY(rig.state.awaitingFrames != 0);
        break;
    case PendingForcedMould:
        // A product NG's alarm ended by the door: the mould detection is
        // forced on the next pass.
        rig.para.safetyDoorTrigger = 0;
        rig.script(0, 0, false);
        rig.at(kProductJudged + 100);
        QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
        rig.setInput(InSafetyDoor, 1);
        while (rig.state.pageMode == PageModeAlarm)
            rig.at(rig.scheduler.now() + 1);
        QCOMPARE(rig.state.forcedDetect, 1);
        stopAt = rig.scheduler.now();
        break;
    }
    const int mouldRuns = rig.runs(0, 1);
    rig.script(0, 1, true);
    rig.script(0, 1, true);
    rig.controller->StopDetect();
    const Trace atStop = rig.changes();
    const QStringList records = rig.records();
    QCOMPARE(rig.logical() & (kClamp | kEjector), (forbidClamp ? kClamp : 0) | (forbidEjector ? kEjector : 0));

    // Frames come again; nothing pending may act on them.
    for (int c = 0; c < 2; ++c)
        rig.cams[c]->freeze(false);
    rig.setInput(InSafetyDoor, 0);
    rig.at(stopAt + 6000);
    QCOMPARE(rig.changes(), atStop);
    QCOMPARE(rig.runs(0, 1), mouldRuns);
    QCOMPARE(rig.records(), records);
    QVERIFY(rig.state.pageMode != PageModeAlarm);
    QCOMPARE(rig.slotHost.runState, int(RunStateStopped));

    // A new start begins afresh: nothing left over runs.
    rig.controller->StartDetect();
    rig.at(stopAt + 10000);
    QCOMPARE(rig.runs(0, 1), mouldRuns);
    QCOMPARE(rig.logical() & (kClamp | kEjector | kAlarm), 0);
}

void TestCycleSafety::startUpReleasesOnlyAfterTheMouldVerdict_data()
{
    QTest::addColumn<bool>("product");
    QTest::addColumn<bool>("mouldOpen");
    QTest::addColumn<bool>("mouldOk");
    for (bool product : {false, true}) {
        const char* p = product ? "both detections" : "mould only";
        QTest::addRow("%s, mould open, empty", p) << product << true << true;
        QTest::addRow("%s, mould open, a part in it", p) << product << true << false;
        QTest::addRow("%s, mould closed", p) << product << false << true;
    }
}

// A start with the mould open judges the mould on a frame of its own before
// anything is released (with the product detection on, the product first):
// an OK releases closing, an NG holds the alarm.  The open mould starts no
// cycle and the judgement is no machine cycle.  With the mould closed the
// start releases at once, as every start did.
void TestCycleSafety::startUpReleasesOnlyAfterTheMouldVerdict()
{
    QFETCH(bool, product);
    QFETCH(bool, mouldOpen);
    QFETCH(bool, mouldOk);
    SafetyRig rig(product);
    rig.setInput(InMouldOpenEnd, mouldOpen);
    if (!mouldOk)
        rig.script(1, 1, false);
    for (int c = 0; c < 2; ++c)
        rig.cams[c]->freeze(true);   // the frames in hand are from before the start
    rig.controller->StartUp();
    rig.start();
    const int blocked = kClamp | (product ? kEjector : 0);
    QCOMPARE(rig.logical() & (kClamp | kEjector), blocked);

    if (!mouldOpen) {
        rig.at(6);
        QCOMPARE(rig.logical(), 0);
        rig.at(3000);
        QCOMPARE(rig.runs(0, 1), 0);
        return;
    }

    // The cameras deliver at 200 and 300 (the first may have been exposed
    // before the start): until then nothing is judged or released.
    rig.at(200);
    for (int c = 0; c < 2; ++c)
        rig.cams[c]->frameWaiting = true;
    rig.at(299);
    QVERIFY(rig.clampHeldSince(0));
    QCOMPARE(rig.logical() & (kClamp | kEjector), blocked);
    QCOMPARE(rig.runs(0, 1), 0);
    for (int c = 0; c < 2; ++c)
        rig.cams[c]->frameWaiting = true;
    rig.at(310);
    if (product) {
        // The ejector was not seen back: the part may still be on its side.
        // The product first (its OK frees the ejector), the mould its own
        // delay after that, on frames of its own.
        for (int c = 0; c < 2; ++c) {
            QCOMPARE(rig.runs(c, 0), 1);
            QCOMPARE(rig.runs(c, 1), 0);
        }
        QCOMPARE(rig.logical() & (kClamp | kEjector), kClamp);
        rig.at(310 + 100 * rig.para.detectDelay[1] + 50);
        QCOMPARE(rig.runs(0, 1), 0);
        for (int t : {0, 100}) {
            rig.at(2500 + t);
            for (int c = 0; c < 2; ++c)
                rig.cams[c]->frameWaiting = true;
        }
        rig.at(2610);
        QVERIFY(rig.clampHeldSince(0) != mouldOk);
    }
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(rig.runs(c, 1), 1);
        QCOMPARE(rig.runs(c, 0), product ? 1 : 0);   // no cycle started
    }
    QVERIFY(rig.stalls().isEmpty());
    if (mouldOk) {
        QCOMPARE(rig.logical() & kClamp, 0);
        QCOMPARE(rig.logical() & kEjector, 0);
        QVERIFY(rig.records().isEmpty());
    } else {
        QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
        QCOMPARE(rig.logical() & (kClamp | kAlarm), kClamp | kAlarm);
        QCOMPARE(rig.records().size(), 1);
    }
    QCOMPARE(gAllNum[0], 0);
    QCOMPARE(rig.state.pendingCameraMask[0], 0);
}

// The pass counter runs up to the white balance and stops there, however
// long the program runs.
void TestCycleSafety::passCounterStopsAtTheWhiteBalance()
{
    SafetyRig rig(false);
    rig.start();
    rig.at(5 + 49 * 3);
    QCOMPARE(rig.cams[0]->count(QStringLiteral("SetWB")), 1);
    rig.at(5000);
    QCOMPARE(rig.state.tR, 50);
    QCOMPARE(rig.cams[0]->count(QStringLiteral("SetWB")), 1);
    // A counter left high (by a long run) neither overflows nor balances again.
    rig.state.tR = INT_MAX;
    rig.at(5100);
    QVERIFY(rig.state.tR >= 0 && rig.state.tR <= INT_MAX);
    QCOMPARE(rig.cams[0]->count(QStringLiteral("SetWB")), 1);
}

void TestCycleSafety::lossByTheCallbackRearmsWhatFollows_data()
{
    QTest::addColumn<int>("unplugged");
    QTest::addColumn<qint64>("pulled");   // the camera delivers nothing from here
    QTest::addColumn<qint64>("lostAt");   // the SDK's callback raised the loss
    QTest::addColumn<qint64>("back");     // the camera is plugged in again
    for (int unplugged : {0, 1}) {
        QTest::addRow("camera %d, lost during the product delay, back before the mould delay ran out", unplugged + 1)
            << unplugged << qint64(700) << qint64(700) << qint64(2500);
        QTest::addRow("camera %d, lost during the product delay, back after the mould delay", unplugged + 1)
            << unplugged << qint64(700) << qint64(700) << qint64(5200);
        QTest::addRow("camera %d, lost while the product waits for frames", unplugged + 1)
            << unplugged << qint64(kProductJudged - 10) << qint64(kProductJudged + 300) << qint64(6400);
    }
}

// A camera unplugged across the product judgement, the loss raised by the
// SDK's callback (the passes end before any wait runs out): whatever waited
// is judged through the loss, so the mould detection is judged its own delay
// after the product verdict, on a mould the product has left, not with it in
// one pass.  The camera is judged again within a restart pass of its return.
void TestCycleSafety::lossByTheCallbackRearmsWhatFollows()
{
    QFETCH(int, unplugged);
    QFETCH(qint64, pulled);
    QFETCH(qint64, lostAt);
    QFETCH(qint64, back);
    SafetyRig rig(true);
    bool plugged = true;
    rig.host.onRestart = [&] {
        if (plugged) {
            gisLost = 0;
            rig.cams[unplugged]->freeze(false);
        }
    };
    rig.start();
    rig.openMould(10);
    rig.at(pulled);
    plugged = false;
    rig.cams[unplugged]->freeze(true);
    rig.at(lostAt);
    QVERIFY(rig.stalls().isEmpty());
    gisLost = 1;
    rig.at(back - 1);
    QVERIFY(rig.clampHeldSince(11));
    QVERIFY(rig.logical() & kEjector);
    for (int c = 0; c < 2; ++c)
        QCOMPARE(rig.runs(c, 1), 0);

    plugged = true;
    rig.at(back);
    qint64 judgedAt = back;
    while (rig.runs(0, 0) == 0 && judgedAt < back + 5000)
        rig.at(++judgedAt);
    QVERIFY2(judgedAt - back <= CycleController::kLostPassMs + 10,
             qPrintable(QStringLiteral("judged %1 ms after the return").arg(judgedAt - back)));
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(rig.runs(c, 0), 1);
        QCOMPARE(rig.runs(c, 1), 0);
    }
    QCOMPARE(rig.logical() & kEjector, 0);
    QVERIFY(rig.logical() & kClamp);
    rig.mouldJudgedItsOwnDelayAfter(judgedAt);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(rig.logical() & kAlarm, 0);
}

void TestCycleSafety::frameWaitFollowsTheFramePeriod_data()
{
    QTest::addColumn<int>("periodMs");   // camera 2 delivers a frame this often
    QTest::addColumn<bool>("stops");     // and none from the trigger on
    QTest::newRow("1 frame/s, delivering") << 1000 << false;
    QTest::newRow("1 frame/s, stopped at the trigger") << 1000 << true;
    QTest::newRow("2 frames/s, stopped at the trigger") << 500 << true;
    QTest::newRow("5 frames/s, stopped at the trigger") << 200 << true;
}

// The wait for frames of its own is three of the camera's measured frame
// periods, never under a second: a healthy slow camera is judged, not lost;
// one that stops delivering is lost when that wait ran out.
void TestCycleSafety::frameWaitFollowsTheFramePeriod()
{
    QFETCH(int, periodMs);
    QFETCH(bool, stops);
    SafetyRig rig(false);
    rig.start();
    rig.at(5);
    FakeCycleCamera& cam = *rig.cams[1];
    cam.freeze(true);
    // A first cycle while the camera's period is measured ...
    const qint64 opened = 5010;
    const qint64 wait = std::max<qint64>(CycleController::kFrameWaitMs, 3 * periodMs);
    const qint64 end = opened + wait + 1500;
    rig.openMould(10);
    qint64 t = 150;
    for (; t < opened; t += periodMs) {
        rig.at(t);
        cam.frameWaiting = true;
    }
    QCOMPARE(rig.runs(1, 1), 1);
    // ... then one whose mould detection comes at once and waits for the
    // camera's next two frames.
    rig.para.detectDelay[1] = 1;
    rig.openMould(opened);
    rig.at(opened + 120);
    QVERIFY(rig.state.awaitingFrames & (1 << 1));
    const qint64 waitFrom = rig.state.awaitSinceMs[1];
    for (; t < (stops ? opened : end); t += periodMs) {
        rig.at(t);
        cam.frameWaiting = true;
    }
    if (!stops) {
        rig.at(end);
        QVERIFY(rig.stalls().isEmpty());
        QCOMPARE(rig.runs(1, 1), 2);
        QCOMPARE(rig.logical(), 0);
        return;
    }
    // Measured between passes 3 ms apart.
    const qint64 measured = rig.controller->frameWaitMs();
    QVERIFY2(qAbs(measured - wait) <= 6, qPrintable(QString::number(measured)));
    rig.at(waitFrom + measured - 5);
    QVERIFY(rig.stalls().isEmpty());
    rig.at(waitFrom + measured + 5);
    QCOMPARE(rig.stalls().value(0), QStringLiteral("camera stalled 1"));
    QCOMPARE(rig.runs(1, 1), 1);
    QVERIFY(rig.clampHeldSince(opened));
}

void TestCycleSafety::interruptionAfterTheProductVerdictKeepsTheCycle_data()
{
    addInterruptionRows({CameraLostByCallback, LinkQuiet, LinkLost}, 2500, 4500);
}

// The product was judged OK and ejected, the part stuck; then watching
// stops for a while with the mould open.  Closing stayed blocked since the
// opening, so the mould cannot have closed: the same cycle goes on.  Its
// mould detection holds the stuck part's alarm, which the operator clears
// at the door by taking the part out.  Judging the open mould as a new
// cycle judged the product a second time on the part that had left its
// place: a product alarm that no door clears (the product detection fails
// on the empty mould too).
void TestCycleSafety::interruptionAfterTheProductVerdictKeepsTheCycle()
{
    QFETCH(Interruption, interruption);
    QFETCH(qint64, back);
    SafetyRig rig(true);
    MouldScene scene;
    scene.sticks = true;
    scene.openedAt = 10;
    scene.watch(rig);
    bool plugged = true;
    rig.host.onRestart = [&] {
        if (plugged)
            gisLost = 0;
    };
    const auto interrupt = [&](bool on) {
        switch (interruption) {
        case CameraLostByCallback:
            plugged = !on;
            if (on) {
                rig.cams[1]->freeze(true);
                gisLost = 1;
            }
            break;
        case LinkQuiet: gisComQuiet = on ? 1 : 0; break;
        case LinkLost: gisLostCom = on ? 1 : 0; break;
        }
    };
    rig.start();
    rig.at(10);
    rig.setInput(InMouldOpenEnd, 1);   // and it stays open
    rig.at(kProductJudged + 10);
    QCOMPARE(rig.runs(0, 0), 1);
    QCOMPARE(rig.logical() & kEjector, 0);

    rig.at(1300);
    interrupt(true);
    rig.at(back - 1);
    QVERIFY(rig.clampHeldSince(11));
    interrupt(false);
    if (interruption == CameraLostByCallback) {
        // The restart pass finds it back; its first frames come only after
        // a product delay.
        qint64 t = back;
        while (gisLost && t < back + 2 * CycleController::kLostPassMs)
            rig.at(++t);
        for (qint64 ms : {100, 200}) {
            rig.at(t + 100 * rig.para.detectDelay[0] + ms);
            rig.cams[1]->frameWaiting = true;
        }
        rig.at(t + 100 * rig.para.detectDelay[0] + 210);
        rig.cams[1]->freeze(false);
    }
    rig.at(back + CycleController::kLostPassMs + 100 * rig.para.detectDelay[1] + 400);
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(rig.runs(c, 0), 1);
        QCOMPARE(rig.runs(c, 1), 1);
    }
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    QCOMPARE(rig.state.currentDetect, 1);
    QVERIFY(rig.clampHeldSince(11));

    // The operator opens the door, takes the part out and closes it: the
    // re-detection passes and closing is released.
    const qint64 door = rig.scheduler.now() + 100;
    rig.at(door);
    rig.setInput(InSafetyDoor, 0);
    scene.takenOut = true;
    rig.at(door + 500);
    rig.setInput(InSafetyDoor, 1);
    rig.at(door + 1000);
    QVERIFY(rig.state.pageMode != PageModeAlarm);
    QCOMPARE(rig.logical() & (kClamp | kAlarm), 0);
    QCOMPARE(rig.runs(0, 0), 1);
}

void TestCycleSafety::linkQuietAcrossTheProductVerdictJudgesTheMouldAfterTheEjection_data()
{
    addInterruptionRows({LinkQuiet, LinkLost}, 2000, 4000);
}

// The board does not answer across the product's judgement: the product's
// OK cannot reach the machine (the ejector stays blocked), so the part is
// still where it was moulded when the mould delay runs out.  The mould is
// judged only its own delay after the board answers again and the ejector
// is released, on a mould the part has left: no alarm.  Before, it was
// judged with the part in it and gave a false alarm.
void TestCycleSafety::linkQuietAcrossTheProductVerdictJudgesTheMouldAfterTheEjection()
{
    QFETCH(Interruption, interruption);
    QFETCH(qint64, back);
    SafetyRig rig(true);
    MouldScene scene;
    scene.openedAt = 10;
    scene.watch(rig);
    std::atomic<int>& link = interruption == LinkQuiet ? gisComQuiet : gisLostCom;
    rig.start();
    rig.at(10);
    rig.setInput(InMouldOpenEnd, 1);
    rig.at(500);
    link = 1;
    rig.at(back - 1);
    QVERIFY(rig.ejectorHeldBetween(11, back));
    QVERIFY(rig.clampHeldSince(11));
    link = 0;
    rig.at(back + 10);
    QCOMPARE(rig.logical() & kEjector, 0);
    QVERIFY(rig.logical() & kClamp);
    rig.mouldJudgedItsOwnDelayAfter(back);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(rig.runs(0, 0), 1);
    QCOMPARE(rig.logical() & kAlarm, 0);
}

void TestCycleSafety::productJudgedLateStartsTheMouldFromItsVerdict_data()
{
    QTest::addColumn<int>("frozen");
    for (int frozen : {0, 1})
        QTest::addRow("camera %d", frozen + 1) << frozen;
}

// A camera delivers nothing across the product's and the mould's due times
// and is back within the product's frame wait: both wait for frames.  The
// product is judged on the first new frames and the mould its own delay
// after that verdict, not in the same pass on a part not yet ejected.
void TestCycleSafety::productJudgedLateStartsTheMouldFromItsVerdict()
{
    QFETCH(int, frozen);
    SafetyRig rig(true);
    rig.para.detectDelay[1] = 5;   // the mould 0.5 s after the product: due at 1511
    MouldScene scene;
    scene.openedAt = 10;
    scene.watch(rig);
    rig.start();
    rig.at(10);
    rig.setInput(InMouldOpenEnd, 1);
    rig.at(900);
    rig.cams[frozen]->freeze(true);
    rig.at(1600);
    QCOMPARE(rig.state.awaitingFrames, 3);
    for (int t : {1700, 1800}) {
        rig.at(t);
        rig.cams[frozen]->frameWaiting = true;
    }
    rig.at(1810);
    rig.cams[frozen]->freeze(false);
    QVERIFY(rig.stalls().isEmpty());
    QCOMPARE(rig.runs(0, 0), 1);
    QCOMPARE(rig.runs(0, 1), 0);
    QCOMPARE(rig.logical() & kEjector, 0);
    rig.mouldJudgedItsOwnDelayAfter(1800);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(rig.logical() & kAlarm, 0);
}

void TestCycleSafety::productNotJudgedOnPicturesAfterTheEjection_data()
{
    // The mould opens at 10; the product is judged at 1011 on pictures
    // captured at 900.  The ejector (input 2, high when back) falls and may
    // come back, as the board thread stamped it; -1: it does not.
    QTest::addColumn<qint64>("fell");
    QTest::addColumn<qint64>("back");
    QTest::addColumn<qint64>("captured");   // 0: the camera does not know
    QTest::addColumn<bool>("judged");
    QTest::newRow("ejector out before the pictures") << qint64(500) << qint64(-1) << qint64(900) << false;
    QTest::newRow("ejector out and back before the pictures") << qint64(400) << qint64(700) << qint64(900) << false;
    QTest::newRow("ejector out and back, its fall unseen, pictures between")
        << qint64(400) << qint64(700) << qint64(300) << false;
    QTest::newRow("ejector out after the pictures") << qint64(950) << qint64(-1) << qint64(900) << true;
    QTest::newRow("capture time not known") << qint64(500) << qint64(-1) << qint64(0) << true;
    QTest::newRow("ejector still") << qint64(-1) << qint64(-1) << qint64(900) << true;
}

// The GUI thread came late (a setter at the keypad) and the machine ejected
// meanwhile: pictures taken after the ejector moved show the mould the part
// has left.  Judging them as the product gave an alarm no door could clear
// (the product detection fails on the empty mould).  Such a product is not
// judged: the ejector is let go, the record says the product was not seen,
// and the mould is judged its own delay later; a part left behind still
// holds closing.
void TestCycleSafety::productNotJudgedOnPicturesAfterTheEjection()
{
    QFETCH(qint64, fell);
    QFETCH(qint64, back);
    QFETCH(qint64, captured);
    QFETCH(bool, judged);
    SafetyRig rig(true);
    for (int c = 0; c < 2; ++c) {
        rig.cams[c]->capturedMs = captured;
        // The part as the pictures show it: in its place before the fall
        // (and where the camera cannot tell, as in any cycle).
        rig.cams[c]->sees = [&](int d) { return d != 0 || fell < 0 || captured < fell; };
    }
    rig.setInput(InEjectorBack, 1, 0);
    rig.start();
    rig.at(10);
    rig.setInput(InMouldOpenEnd, 1);
    if (fell >= 0) {
        rig.at(fell);
        rig.setInput(InEjectorBack, 0);
    }
    if (back >= 0) {
        rig.at(back);
        rig.setInput(InEjectorBack, 1);
    }
    rig.at(kProductJudged + 5);
    const QString notSeen = Msg(CycleController::kMsgProductNotSeen);
    for (int c = 0; c < 2; ++c)
        QCOMPARE(rig.runs(c, 0), judged ? 1 : 0);
    QCOMPARE(rig.records().contains(notSeen), !judged);
    QVERIFY(rig.state.pageMode != PageModeAlarm);
    QCOMPARE(rig.logical() & (kClamp | kEjector | kAlarm), kClamp);

    // The mould: at its time where the product was judged, else its own
    // delay after the product's due time.
    const qint64 mouldAt = judged ? mouldJudged(true) : kProductJudged + 100 * rig.para.detectDelay[1];
    rig.at(mouldAt - 30);
    QCOMPARE(rig.runs(0, 1), 0);
    QVERIFY(rig.clampHeldSince(11));
    rig.at(mouldAt + 30);
    for (int c = 0; c < 2; ++c)
        QCOMPARE(rig.runs(c, 1), 1);
    QCOMPARE(rig.logical(), 0);
    QVERIFY(rig.state.pageMode != PageModeAlarm);
    QCOMPARE(rig.records().count(notSeen), judged ? 0 : 1);
    QCOMPARE(gAllNum[0], 1);
}

void TestCycleSafety::startAfterTheEjectionClearedByThePartOut_data()
{
    QTest::addColumn<bool>("takenOut");   // the operator takes the part out before closing the door
    QTest::newRow("part taken out") << true;
    QTest::newRow("part left in the mould") << false;
}

// A start with the mould open after the ejection (the panel restarted after
// a power cut) with the part stuck: nobody knows whether it was ejected, the
// product is judged first and fails (the part is not where it was moulded),
// and so does the mould: the product alarm.  The operator takes the part
// out and closes the door: the re-detection fails on the product again (it
// judges an empty place) but the mould passes on the same pictures, so the
// mould is empty and its verdict ends the alarm and releases closing,
// recorded as the product not seen.  No template is touched.  A part still
// in the mould keeps the mould failing: nothing is released.
void TestCycleSafety::startAfterTheEjectionClearedByThePartOut()
{
    QFETCH(bool, takenOut);
    SafetyRig rig(true);
    bool out = false;
    for (int c = 0; c < 2; ++c)
        rig.cams[c]->sees = [&](int d) { return d == 0 ? false : out; };
    rig.setInput(InEjectorBack, 1, 0);
    rig.setInput(InSafetyDoor, 1, 0);
    rig.setInput(InMouldOpenEnd, 1, 0);
    rig.controller->StartUp();
    rig.start();
    rig.at(100);
    // (The closed door's first reading re-detects once at once: the same.)
    for (int c = 0; c < 2; ++c) {
        QVERIFY(rig.runs(c, 0) >= 1);
        QCOMPARE(rig.runs(c, 1), rig.runs(c, 0));   // on the product's pictures
    }
    QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
    QCOMPARE(rig.logical(), kClamp | kEjector | kAlarm);
    QCOMPARE(rig.records().size(), 1);

    // Twice, as an operator would: door open, part out, door closed.
    const int clicks = rig.host.reCheckClicks;
    for (int round = 0; round < 2; ++round) {
        const qint64 t = 1000 + 2000 * round;
        rig.at(t);
        rig.setInput(InSafetyDoor, 0);
        rig.at(t + 500);
        out = takenOut;
        rig.setInput(InSafetyDoor, 1);
        rig.at(t + 1000);
        QCOMPARE(rig.host.reCheckClicks, clicks + (takenOut ? 1 : round + 1));
    }
    const QString notSeen = Msg(CycleController::kMsgProductNotSeen);
    if (takenOut) {
        QVERIFY(rig.state.pageMode != PageModeAlarm);
        QCOMPARE(rig.logical() & (kClamp | kEjector | kAlarm), 0);
        QCOMPARE(rig.records().count(notSeen), 1);
    } else {
        QCOMPARE(rig.state.pageMode, int(PageModeAlarm));
        QVERIFY(rig.clampHeldSince(0));
        QCOMPARE(rig.logical() & (kClamp | kAlarm), kClamp | kAlarm);
        QVERIFY(!rig.records().contains(notSeen));
    }
    for (int c = 0; c < 2; ++c)
        QCOMPARE(rig.cams[c]->count(QStringLiteral("SaveReTrainImage")), 0);
    QVERIFY(!gisReShape && !gisReTrain);
}

void TestCycleSafety::closingFreeSinceTheOpeningJudgesItAfresh_data()
{
    QTest::addColumn<Interruption>("interruption");
    QTest::newRow("board link quiet") << LinkQuiet;
    QTest::newRow("board link lost") << LinkLost;
}

// With a pre-cut closing is free from the opening until shortly before the
// mould detection: during an interruption the machine may have closed and
// opened again.  A mould found open when watching resumes is an opening of
// its own then, judged afresh (its product included), not the old cycle
// going on.
void TestCycleSafety::closingFreeSinceTheOpeningJudgesItAfresh()
{
    QFETCH(Interruption, interruption);
    SafetyRig rig(true);
    rig.para.preCut = 5;
    std::atomic<int>& link = interruption == LinkQuiet ? gisComQuiet : gisLostCom;
    rig.start();
    rig.at(10);
    rig.setInput(InMouldOpenEnd, 1);   // and it is open again when watching resumes
    rig.at(kProductJudged + 10);
    QCOMPARE(rig.runs(0, 0), 1);
    QCOMPARE(rig.logical() & (kClamp | kEjector), 0);
    rig.at(1300);
    link = 1;
    const qint64 back = 4000;   // after the mould detection came due
    rig.at(back - 1);
    link = 0;
    rig.at(back + 100 * rig.para.detectDelay[0] + 20);
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(rig.runs(c, 0), 2);
        QCOMPARE(rig.runs(c, 1), 0);
    }
    rig.at(back + 100 * (rig.para.detectDelay[0] + rig.para.detectDelay[1]) + 20);
    for (int c = 0; c < 2; ++c)
        QCOMPARE(rig.runs(c, 1), 1);
    QCOMPARE(rig.logical(), 0);
    QVERIFY(rig.state.pageMode != PageModeAlarm);
}

QTEST_GUILESS_MAIN(TestCycleSafety)
#include "tst_cyclesafety.moc"
