#include "cyclecontroller.h"

#include "cameraglobals.h"
#include "cameraslotstate.h"
#include "clock.h"
#include "controlport.h"
#include "expect.h"
#include "iothread.h"
#include "messages.h"
#include "projectmessages.h"
#include "slothost.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Detections of the cycle, bounded by the arrays that hold them.
int detections() { return std::clamp(gDNum, 0, kDetections); }

// Passes after which the cameras' white balance is set once.
constexpr int kWhiteBalancePass = 50;

// Mean grey of a frame, on every 4th row and column: enough for the value
// the view shows, and cheap on a 3 ms pass.  Colour frames are B, G, R, A
// per pixel; a frame shorter than the geometry is read as far as it goes.
int meanGrey(const std::vector<uchar>& frame, int width, int height, bool colour)
{
    const size_t bytesPerPixel = colour ? 4 : 1;
    if (width <= 0 || height <= 0)
        return 0;
    const size_t rowBytes = size_t(width) * bytesPerPixel;
    const int rows = int(std::min<size_t>(size_t(height), frame.size() / rowBytes));
    qint64 sum = 0;
    qint64 count = 0;
    const int columns = (width + 3) / 4;
    for (int y = 0; y < rows; y += 4) {
        const uchar* row = frame.data() + size_t(y) * rowBytes;
        if (colour) {
            for (int x = 0; x < width; x += 4) {
                const uchar* px = row + size_t(x) * 4;
                sum += (114 * px[0] + 587 * px[1] + 299 * px[2] + 500) / 1000;
            }
        } else {
            // Grey: the first byte of every 4, two at a time from 8 bytes
            // (every taken frame passes here, fresh from another core: the
            // next sampled row is fetched while this one is summed).
            static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the low byte comes first");
            if (y + 4 < rows)
                for (size_t b = 0; b < rowBytes; b += 64)
                    __builtin_prefetch(row + 4 * rowBytes + b);
            const int words = width / 4;
            quint64 lanes = 0;   // two 32-bit sums; at most 1024 x 255 each in a row of 8192
            int i = 0;
            for (; i + 2 <= words; i += 2) {
                quint64 v;
                std::memcpy(&v, row + size_t(i) * 4, 8);
                lanes += v & 0x000000FF000000FFull;
            }
            qint64 rowSum = qint64(lanes & 0xFFFFFFFFu) + qint64(lanes >> 32);
            for (; i < columns; ++i)
                rowSum += row[size_t(i) * 4];
            sum += rowSum;
        }
        count += columns;
    }
    return count ? int(sum / count) : 0;
}

}

void CycleController::setCamera(int k, CycleCamera* camera)
{
    if (k >= 0 && k < kCameraSlots)
        cameras_[k] = camera;
}

void CycleController::createTimers(CycleTimerFactory& factory)
{
    CycleState& s = *p_.state;
    s.runTimer = factory.create([this] { Run(); }, true, true);
    for (int p = 0; p < kEdgeInputs; ++p)
        s.inputDebounceTimers[p] = factory.create([this, p] { TimerCheckInput(p); });
    for (int d = 0; d < kDetections; ++d) {
        s.detectDelayTimers[d] = factory.create([this, d] { TimerUp(d); });
        s.detectDelayTimers[d]->setInterval(100);
    }
    s.noInputTimer = factory.create([this] { InCheck(); });
    s.safeDoorTimer = factory.create([this] { SlotTImerSafeDoor(); });
    s.safeDoorTimer->setInterval(2000);
    s.resultShowTimer = factory.create([this] { TimerShow(); });
    s.resultShowTimer->setInterval(2000);
    s.ngPulseTimer = factory.create([this] { OutTimerOutNG(); });
    s.clampPulseTimer = factory.create([this] { OutTimerNotAllowClose(); });
    s.ejectorPulseTimer = factory.create([this] { OutTimerNotAllowThimble(); });
    s.delayedOutputTimer = factory.create([this] { OutTimerSysFunc4Output(); });
}

void CycleController::startLoop()
{
    // The first cycle is measured from the start of the loop.
    CycleState& s = *p_.state;
    s.cycleTime = 0;
    s.cycleStartTenths = p_.clock->monotonicMs() / 100;
    s.cycleStartTime = p_.clock->now();
    s.runTimer->start(5);
}

// ---------------------------------------------------------------------------
// Small helpers.

void CycleController::record(const QString& text)
{
    p_.slotHost->insertRecord(text);
}

int CycleController::level(int p) const
{
    return p_.io->IOState(0, p);
}

int CycleController::camerasInUse() const
{
    return std::clamp(numCamera, 0, kCameraSlots);
}

bool CycleController::productHoldsEjector() const { return ProductHoldsEjector(*gpWPara); }

bool CycleController::holdApplies() const
{
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    const bool mouldJudged = w.detectEnabled[1] || (pairedMode(mode) && w.detectEnabled[3]);
    return mode != SystemModeMultiDetect && !w.okNgPulses && !w.moldNgPulseNoAlarm && mouldJudged;
}

// ---------------------------------------------------------------------------
// The pass.

void CycleController::Run()
{
    // A pass never runs inside another; the outer one arms the next.
    if (inRun_)
        return;
    inRun_ = true;
    struct PassEnd {
        bool& flag;
        ~PassEnd() { flag = false; }
    } passEnd{inRun_};

    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;

    if (!watchLinkAndCameras())
        return;

    bool newFrame[kCameraSlots] = {};
    takeFrames(newFrame);
    judgeWaiting();

    // Asked before the inputs are read: a word the board thread stores
    // after this is not taken for the start's.
    const bool inputsRead = p_.io->inputsRead();
    int edge[kEdgeInputs] = {};
    for (int p = 0; p < kEdgeInputs; ++p)
        edge[p] = p_.io->IOInTrigger(p);
    if (edge[InMouldOpenEnd])
        s.ejectorBackSeen = false;
    else if (edge[InEjectorBack])
        s.ejectorBackSeen = true;
    // The first edge after a resumption is the level of an opening nobody
    // saw; any later one is an opening seen.
    if (resumed_ || edge[InMouldOpenEnd])
        s.ejectionUnseen = resumed_ && edge[InMouldOpenEnd];
    resumed_ = false;
    startUpStep(edge, inputsRead);

    const int mode = w.systemMode;
    if (s.pageMode == PageModeAlarm) {
        // The alarm waits for the door (or the ejector's return in
        // semi-automatic work) to re-detect the held detection.
        const bool reset = edge[InSafetyDoor] || s.simulatedTrigger == 1
            || (s.currentDetect > 0 && w.semiAuto
                && (edge[InEjectorBack] || s.simulatedTrigger == 2));
        if (reset) {
            s.simulatedTrigger = -1;
            for (int c = 0; c < camerasInUse(); ++c)
                if (cameras_[c])
                    for (int k = 0; k < detections(); ++k)
                        cameras_[c]->slotState().skipMould[k] = 0;
            if (mode == SystemModeTurntable) {
                if (level(InMouldOpenEnd) && !level(InReserve))
                    s.leftPairActive = 1;
                else if (level(InReserve) && !level(InMouldOpenEnd))
                    s.leftPairActive = 0;
            }
            p_.host->clickReCheckButton();
        }
        s.noInputTimer->stop();
        endPass(newFrame);
        return;
    }

    if (s.reCheckActive) {
        const int p = pairedMode(mode) ? (s.currentDetect & 1) : s.currentDetect;
        if (reCheckOut_) {
            collectReCheck();
        } else if (p >= 0 && p < kDetections && s.reCheckLeft[p] > 0) {
            // The re-check judges frames captured after the judgement it checks.
            bool all[kCameraSlots] = {};
            for (int c = 0; c < camerasInUse(); ++c)
                all[c] = cameras_[c] != nullptr;
            const int stale = staleCameras(all, s.reCheckFrames);
            if (stale == 0) {
                --s.reCheckLeft[p];
                ReCheck();
                if (!reCheckOut_ && s.reCheckLost) {
                    s.reCheckLost = false;
                    followUpAfterLoss(p);
                }
            } else if (p_.clock->monotonicMs() - s.reCheckJudgedMs >= frameWaitMs()) {
                framesLost(stale, p);
                s.reCheckJudgedMs = p_.clock->monotonicMs();
                s.reCheckLost = true;
            }
        }
        s.noInputTimer->stop();
        endPass(newFrame);
        return;
    }

    // A forced detection that follows a judgement made only after a loss is
    // not the door's: it waits its own delay (dispatch).
    if (w.safetyDoorTrigger && p_.slotHost->runState != RunStateStopped
        && (edge[InSafetyDoor] || (s.simulatedTrigger == 1 && !s.forcedOwnDelay))) {
        s.simulatedTrigger = -1;
        if (!s.safeDoorTimer->isActive()) {
            s.safeDoorTimer->start(2000);
            for (int c = 0; c < camerasInUse(); ++c) {
                if (cameras_[c]) {
                    cameras_[c]->slotState().skipMould[1] = 0;
                    if (pairedMode(mode))
                        cameras_[c]->slotState().skipMould[3] = 0;
                }
                s.failImageState[c][1] = FailImgArmed;
                if (pairedMode(mode))
                    s.failImageState[c][3] = FailImgArmed;
            }
            if (mode == SystemModeTurntable)
                s.leftPairActive = level(InMouldOpenEnd) != 0;
            s.safetyDoorFired = 1;
            // A forced mould detection left over from a product alarm would
            // later shorten the next mould delay; the door has run it now.
            s.forcedDetect = -1;
            s.forcedOwnDelay = false;
            const int d = mode == SystemModeMultiDetect ? detections() - 1 : 1;
            if (d >= 0 && d < kDetections)
                markFrames(s.triggerFrames[d]);
            TimerUp(d);
        }
    }

    if (p_.slotHost->runState == RunStateStopped) {
        if (mode == SystemModeTwoColor) {
            if (edge[InEjectorBack] && w.moldSelect != 1)
                s.leftPairActive = 1;
            if (edge[InReserve] && w.moldSelect != 0)
                s.leftPairActive = 0;
        }
        s.noInputTimer->stop();
        endPass(newFrame);
        return;
    }

    bool delayRunning = false;
    for (int k = 0; k < detections(); ++k)
        if (s.detectDelayTimers[k]->isActive())
            delayRunning = true;
    if (delayRunning)
        s.simulatedTrigger = -1;
    else if (w.continuousTimedDetect && s.pageMode != PageModeAlarm)
        s.simulatedTrigger = 0;

    if (!manualSnapshot(delayRunning)) {
        endPass(newFrame);
        return;
    }

    if (w.externalTrigger && camerasInUse() > 0) {
        const int all = (1 << camerasInUse()) - 1;
        if ((s.cTrigImage & all) == all) {
            // Every camera delivered its triggered frame: that is input 0.
            s.cTrigImage = 0;
            s.simulatedTrigger = 0;
        }
    }

    if (!delayRunning)
        handleInputs(edge, newFrame);
    endPass(newFrame);
}

// Steps 1 to 4: the board link, the camera callbacks, the white balance and
// the lost cameras.  False when the cameras are lost (the pass ends early).
bool CycleController::watchLinkAndCameras()
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    CycleHost* host = p_.host;
    const bool lost = gisLostCom.load() != 0;

    // The camera code restarts or checks the cameras below: a re-check being
    // judged on them is dropped (and made again after the loss).
    if (reCheckOut_ && (gisLost || (p_.slotHost->cameraLostSignal.load() && w.cameraCheck)))
        dropReCheck();

    if (w.ioLostAlarm) {
        const bool shown = host->lostLinkBoxVisible();
        if (lost && (!shown || host->lostLinkBoxText() != Msg(589))) {
            // A new loss, also one while the box still says the link is back.
            host->showLostLinkBox(Msg(589));
            record(QStringLiteral("IO通讯异常"));
        } else if (!lost && shown && host->lostLinkBoxText() != Msg(590)) {
            host->setLostLinkBoxText(Msg(590));
        }
    }
    watchLink(p_.slotHost->runState != RunStateStopped);

    if (p_.slotHost->cameraLostSignal.load() && w.cameraCheck)
        for (int c = 0; c < camerasInUse(); ++c)
            host->CameraCheck(c);

    // Counted up to the white balance and no further: a count that ran on
    // would overflow after weeks of running.
    if (s.tR < kWhiteBalancePass && ++s.tR == kWhiteBalancePass)
        for (int c = 0; c < camerasInUse(); ++c)
            if (cameras_[c])
                cameras_[c]->SetWB();

    if (gisLost) {
        camerasWereLost_ = true;
        s.tR = 0;
        // Whatever waits for frames now is judged through this loss, also
        // where the loss came by the SDK's callback and no wait ran out:
        // what follows it in its cycle starts from its verdict.
        markWaitsLost();
        for (FramePeriod& period : framePeriods_)
            period.interrupt();
        setOut(OutNotAllowClose, 1);
        // The passes read no input while the cameras are lost: a mould that
        // opens now is seen only after the restart, so the ejector must not
        // push out a part no product verdict has seen (the late start judges
        // it where it was moulded).
        if (productHoldsEjector() && p_.slotHost->runState != RunStateStopped)
            setOut(OutNotAllowThimble, 1);
        flush();
        restartFrameWaits();
        host->CameraRestart();
        s.noInputTimer->stop();
        // Back: the passes go on at once, so the waiting judgements see the
        // first new frames.
        s.runTimer->start(gisLost ? kLostPassMs : 3);
        return false;
    }
    if (camerasWereLost_) {
        camerasWereLost_ = false;
        resumeWatching();
    }
    return true;
}

// Without fresh inputs (the link quiet for 100 ms, or lost) the machine is
// unwatched: closing, and the ejector the product holds, are blocked from
// the pass that sees it, and no verdict releases them until the board
// answers again.  A stopped machine keeps what its stop set.
void CycleController::watchLink(bool running)
{
    const bool quiet = gisComQuiet.load() != 0 || gisLostCom.load() != 0;
    // A held alarm counts as running: its re-detection must not release.
    running = running || p_.state->pageMode == PageModeAlarm;
    if (quiet && running && !unwatched_) {
        unwatched_ = true;
        p_.io->holdOn(1 << OutNotAllowClose | (productHoldsEjector() ? 1 << OutNotAllowThimble : 0));
        flush();
    } else if (!quiet && unwatched_) {
        unwatched_ = false;
        p_.io->holdOn(0);
        // Stopped meanwhile: the blocks stay until a start (through its
        // hold) releases them; a stop may itself keep them (the clock check,
        // parameters not loaded).
        if (!running)
            return;
        // The verdicts of the quiet released nothing: a mould open now is
        // judged before anything is.
        resumeWatching();
    }
}

void CycleController::resumeWatching()
{
    CycleState& s = *p_.state;
    // Nothing of the loss was seen: whether the ejector came back either.
    s.ejectorBackSeen = false;
    // The level before the loss says nothing of what happened since: a
    // mould open now starts a cycle whether or not its edge was seen.
    p_.io->prevInput[InMouldOpenEnd] = 0;
    resumed_ = true;
}

// Step 5: takes over the newest frame of every camera.
void CycleController::takeFrames(bool newFrame[kCameraSlots])
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    for (int c = 0; c < camerasInUse(); ++c) {
        // A camera being judged on the pool keeps its frame until its verdict.
        newFrame[c] = cameras_[c] && !judging(c) && cameras_[c]->takeNewFrame();
        if (!newFrame[c])
            continue;
        CameraSlotState& slot = cameras_[c]->slotState();
        slot.brightness = meanGrey(slot.procFrame, gImageW, gImageH, gisColor != 0);
        if (w.externalTrigger && s.pageMode != PageModeAlarm)
            s.cTrigImage |= 1 << c;
        ++s.frameCount[c];
        framePeriods_[c].frame(p_.clock->monotonicMs());
    }
}

qint64 CycleController::frameWaitMs() const
{
    qint64 slowest = 0;
    for (int c = 0; c < camerasInUse(); ++c)
        if (cameras_[c])
            slowest = std::max(slowest, framePeriods_[c].periodMs());
    return std::clamp(kFrameWaitPeriods * slowest, kFrameWaitMs, kFrameWaitCapMs);
}

// A start: closing stays blocked until the board's inputs are read.  A
// closed mould gets the outputs every start left; an open one (a part may be
// in it) is judged as it is, which alone releases, and starts no cycle.
void CycleController::startUpStep(int edge[], bool inputsRead)
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    // Inputs of the board as it is now, and detection running (re-sampling
    // and its area page end first).
    if (s.startUpHold != StartUpWaitInputs || !inputsRead || unwatched_ || gisComQuiet.load() != 0
        || p_.slotHost->runState != RunStateDetecting || gFromTrain)
        return;
    if (!level(InMouldOpenEnd)) {
        s.startUpHold = StartUpFree;
        // The clamp pulse after a mould OK is the only release of closing.
        setOut(OutNotAllowClose, w.cutClampAfterMoldOk && w.clampPulse > 0 ? 1 : 0);
        setOut(OutNotAllowThimble, w.cutEjectorOnClamp || w.cutEjectorAfterProductOk ? 1 : 0);
        flush();
        return;
    }
    edge[InMouldOpenEnd] = 0;
    judgeAtStart();
}

// The mould is open at a start: judged on fresh pictures before anything is
// released.  While the ejector was not seen back since the mould opened, the
// part may still be on the ejector side: the product is judged first (its OK
// releases the ejector), the mould its own delay after that verdict.
void CycleController::judgeAtStart()
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    s.startUpHold = StartUpJudging;
    s.startUpJudgement = true;
    s.startUpProductFirst = productHoldsEjector() && !s.ejectorBackSeen
        && (mode == SystemModeStandard || mode == SystemModeAutoParts);
    if (mode == SystemModeTurntable)
        s.leftPairActive = 1;
    const int d = s.startUpProductFirst ? 0 : 1;
    for (int c = 0; c < camerasInUse(); ++c) {
        for (int k : {d, d + 2}) {
            if (k == d + 2 && !pairedMode(mode))
                continue;
            if (cameras_[c])
                cameras_[c]->slotState().skipMould[k] = 0;
            s.failImageState[c][k] = FailImgArmed;
        }
    }
    if (s.startUpProductFirst) {
        // As a cycle start has them: a product alarm's release forces the
        // mould detection.
        const int all = (1 << camerasInUse()) - 1;
        s.pendingCameraMask[0] = s.pendingCameraMask[1] = all;
    }
    s.reCheckLeft[d] = 0;
    s.delayCountdownTenths[d] = 0;
    markFrames(s.triggerFrames[d]);
    TimerUp(d);
}

// The start's product verdict is in: the mould follows with its own delay
// (the ejector moves only now).
void CycleController::judgeMouldAfterProduct()
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    s.startUpProductFirst = false;
    if (s.pageMode == PageModeAlarm || p_.slotHost->runState != RunStateDetecting) {
        s.startUpHold = StartUpFree;
        return;
    }
    s.startUpJudgement = true;
    for (int c = 0; c < camerasInUse(); ++c) {
        if (cameras_[c])
            cameras_[c]->slotState().skipMould[1] = 0;
        s.failImageState[c][1] = FailImgArmed;
    }
    s.reCheckLeft[1] = 0;
    markFrames(s.triggerFrames[1]);
    s.delayCountdownTenths[1] = w.detectDelay[1];
    if (w.detectDelay[1] > 0) {
        s.detectDelayTimers[1]->start(100);
        s.resultPhase = PhaseCountdown;
    } else {
        TimerUp(1);
    }
}

// Step 12.  False when the snapshot raised the alarm (the pass ends).
bool CycleController::manualSnapshot(bool delayRunning)
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    const int j = s.manualTrigDetect;
    if (j == detections())
        return true;
    s.manualTrigDetect = detections();
    if (j < 0 || j >= kDetections)
        return true;
    s.multiStepIndex = j;
    s.statsTriggerSource = ~j;

    bool take;
    if (pairedMode(mode))
        take = w.detectEnabled[j] || (j + 2 < kDetections && w.detectEnabled[j + 2]);
    else if (mode == SystemModeMultiDetect)
        take = !delayRunning;
    else
        take = w.detectEnabled[j];
    if (!take)
        return true;

    measureCycleTime();
    s.manualTriggered = true;
    if (j == 0)
        std::fill(std::begin(s.areaOutputFlags), std::end(s.areaOutputFlags), false);
    s.reCheckLeft[0] = s.reCheckLeft[1] = 0;
    if (mode == SystemModeTurntable)
        s.leftPairActive = level(InMouldOpenEnd) != 0;
    for (int c = 0; c < camerasInUse(); ++c)
        s.failImageState[c][j] = FailImgArmed;
    markFrames(s.triggerFrames[j]);
    TimerUp(j);

    if (s.pageMode != PageModeAlarm)
        return true;
    // The snapshot's NG holds the alarm: keep the machine blocked.
    if (mode == SystemModeMultiDetect)
        setOut(stepOutput(s.currentDetect), 1);
    else if (!w.okNgPulses && !w.moldNgPulseNoAlarm)
        setOut(OutNotAllowClose, 1);
    else if (!w.okNgPulses && !w.productNoEjectorControl && !w.productNgPulseNoAlarm && !w.productOkNgOutputs)
        setOut(OutNotAllowThimble, 1);
    flush();
    return false;
}

// Step 13: every input in order.  False when the pass ends before the last.
bool CycleController::handleInputs(const int edge[], bool newFrame[kCameraSlots])
{
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    for (int p = 0; p < kEdgeInputs; ++p) {
        if (!acceptInput(p, edge))
            continue;
        if (startsCycle(p))
            startCycle(p);
        if (mode == SystemModeMultiDetect) {
            const MultiStep next = multiStep(p);
            if (next == MultiStep::EndPass)
                return false;
            if (next == MultiStep::NextInput)
                continue;
        } else if (!mouldGate(p)) {
            continue;
        }
        if (!dispatch(p, newFrame))
            return false;
    }
    return true;
}

// Step 13.1 and the first half of 13.2: the input filter.
bool CycleController::acceptInput(int p, const int edge[])
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    bool accepted = false;
    if (edge[p]) {
        s.inputDebounceTimers[p]->stop();
        if (w.debounceTime == 0)
            accepted = true;
        else
            s.inputDebounceTimers[p]->start(w.debounceTime * 100);
    }
    if (!accepted)
        accepted = s.inputConfirmed[p] || s.sharedTriggerInput == p || s.simulatedTrigger == p;
    if (!accepted)
        return false;
    s.inputConfirmed[p] = false;
    s.simulatedTrigger = -1;
    s.statsTriggerSource = p + 1;
    return true;
}

bool CycleController::startsCycle(int p) const
{
    const CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    switch (w.systemMode) {
    case SystemModeStandard:
        return p == InMouldOpenEnd || (p == InEjectorBack && w.separateDetectSignal == 1);
    case SystemModeTwoColor:
    case SystemModeAutoParts:
        return p == InMouldOpenEnd;
    case SystemModeTurntable:
        return (p == InMouldOpenEnd && w.moldSelect != 1) || (p == InReserve && w.moldSelect != 0);
    case SystemModeMultiDetect:
        if (!w.multiDetectInOrder)
            return true;
        return p == InMouldOpenEnd && s.sharedTriggerInput == -1 && detections() > 0
            && s.pendingCameraMask[detections() - 1] == 0;
    default:
        return false;
    }
}

// The cycle-time measurement of a cycle start (and of a manual snapshot):
// the length comes from the monotonic clock, so setting the clock neither
// stretches nor shortens a cycle; the start's date and time move on by it.
void CycleController::measureCycleTime()
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const qint64 now = p_.clock->monotonicMs() / 100;
    const qint64 length = std::clamp<qint64>(now - s.cycleStartTenths, 0, INT_MAX);
    s.cycleTime = int(length);
    s.cycleStartTenths = now;
    if (!s.cycleStartTime.isValid())
        s.cycleStartTime = p_.clock->now().addMSecs(-length * 100);
    if (w.cycleTimeLog && p_.cycleLog) {
        p_.cycleLog->insertDate(s.cycleStartTime.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                s.cycleTime / 10.0);
        s.cycleStartTime = s.cycleStartTime.addMSecs(length * 100);
        if (s.cycleStartTime.date() != p_.cycleLog->logDate())
            p_.cycleLog->checkDate();
    } else {
        s.cycleStartTime = s.cycleStartTime.addMSecs(length * 100);
    }
}

// Step 13.3.
void CycleController::startCycle(int p)
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    const int dn = detections();

    if (s.skipActive) {
        ++s.skipCount;
        if (s.skipCount >= w.skipDetectCount) {
            p_.host->setSkipButtonText(Msg(573));
            s.skipActive = false;
        }
        record(Msg(577).arg(s.skipCount));
        p_.host->repaintWindow();
        return;
    }

    measureCycleTime();

    if (s.noInputAlarmShown) {
        s.noInputAlarmShown = false;
        p_.host->hideNoInputBox();
    } else if (w.inputTimeout > 0) {
        s.noInputTimer->start(w.inputTimeout * 1000);
    }

    for (int k = 0; k < dn; ++k)
        s.pendingCameraMask[k] = 0;
    gisSafeDoorOpen = false;
    std::fill(std::begin(s.areaOutputFlags), std::end(s.areaOutputFlags), false);
    s.reCheckLeft[0] = 0;
    s.reCheckLeft[1] = (!w.okNgPulses && !w.moldNgPulseNoAlarm) ? w.moldRecheckCount : 0;
    if (mode == SystemModeMultiDetect)
        std::fill(std::begin(s.reCheckLeft), std::end(s.reCheckLeft), 0);

    for (int c = 0; c < camerasInUse(); ++c) {
        for (int k = 0; k < dn; ++k) {
            if (!w.detectEnabled[k])
                continue;
            s.pendingCameraMask[mode == SystemModeMultiDetect ? k : (k & 1)] |= 1 << c;
            if (cameras_[c])
                cameras_[c]->slotState().skipMould[k] = 0;
            s.failImageState[c][k] = FailImgArmed;
            s.detectionArmed[k] = 1;
        }
    }
    for (int c = 0; c < camerasInUse(); ++c) {
        s.cycleFirstRun[c] = true;
        s.roiNgCountPending[c] = true;
        s.cameraOkShown[c] = true;
    }

    if (!w.okNgPulses && mode != SystemModeMultiDetect) {
        bool blockClamp = true;
        bool blockEjector = true;
        if (mode == SystemModeStandard && w.separateDetectSignal == 1) {
            blockEjector = p == InMouldOpenEnd;
            blockClamp = p == InEjectorBack;
        }
        if (w.preCut == 0 && !w.moldAlarmCutsClamp && blockClamp && !w.moldNgPulseNoAlarm)
            setOut(OutNotAllowClose, 1);
        if (s.pendingCameraMask[0] != 0) {
            if (w.productNgPulseNoAlarm || w.productAlarmCutsEjector || w.productOkNgOutputs) {
                for (int out : {OutNotAllowThimble, OutArea1, OutArea2, OutArea3, OutArea4})
                    setOut(out, 0);
            } else if (!w.productNoEjectorControl && blockEjector) {
                setOut(OutNotAllowThimble, 1);
            }
        }
        flush();
    }

    if (mode == SystemModeTurntable)
        s.leftPairActive = p == InMouldOpenEnd ? 1 : 0;
}

// Step 13.4 (modes 0 to 3): detections are dispatched only while the mould
// detection of the cycle is still to run; some inputs re-arm it.
bool CycleController::mouldGate(int p)
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    if (s.pendingCameraMask[1] == 0)
        return false;

    bool rearm = false;
    if (mode == SystemModeTwoColor) {
        if (p == InEjectorBack && w.moldSelect != 1) {
            s.leftPairActive = 1;
            rearm = true;
        } else if (p == InReserve && w.moldSelect != 0) {
            s.leftPairActive = 0;
            rearm = true;
        }
    } else if (mode == SystemModeStandard || mode == SystemModeAutoParts) {
        rearm = p == InEjectorBack && w.semiAuto;
    } else if (mode == SystemModeTurntable) {
        rearm = p == InEjectorBack;
    }
    if (!rearm)
        return true;

    const bool enabled = w.detectEnabled[1] || (pairedMode(mode) && w.detectEnabled[3]);
    s.pendingCameraMask[1] = enabled ? (1 << camerasInUse()) - 1 : 0;
    for (int c = 0; c < camerasInUse(); ++c)
        if (cameras_[c])
            for (int k = 0; k < detections(); ++k)
                cameras_[c]->slotState().skipMould[k] = 0;
    if (!w.okNgPulses) {
        if (w.preCut == 0 && !w.moldAlarmCutsClamp && !w.moldNgPulseNoAlarm)
            setOut(OutNotAllowClose, 1);
        flush();
    }
    return s.pendingCameraMask[1] != 0;
}

// Step 13.6 (multi-detection mode): which step input p may start, and the
// cut group of that step.
CycleController::MultiStep CycleController::multiStep(int p)
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const int dn = detections();
    if (dn == 0)
        return MultiStep::NextInput;
    auto trig = [&](int t) { return w.detectTriggerInput[t]; };
    auto row = [&](int t) { return w.multiDetectRowActive[t]; };
    int m = MM_CLAMPED(s.multiStepIndex, 0, kDetections - 1);

    if (s.sharedTriggerInput == -1) {
        if (!w.multiDetectInOrder) {
            int found = -1;
            for (int t = 0; t < kDetections && found < 0; ++t)
                if (trig(t) == p)
                    found = t;
            if (found < 0)
                return MultiStep::EndPass;
            m = found;
        } else {
            // Within a sequence only the trigger of its next step is heard.
            int next = m + 1;
            while (next < kDetections && trig(next) == -1)
                ++next;
            if (next < dn && trig(next) != p)
                return MultiStep::EndPass;
        }
    }

    if (s.pendingCameraMask[dn - 1] == 0)
        return MultiStep::NextInput;

    int n = m;
    if (w.multiDetectInOrder) {
        n = 0;
        for (int t = m + 1; t < dn; ++t)
            if (row(t) != -1) {
                n = t;
                break;
            }
    }

    const bool applyCut = !w.multiDetectInOrder || row(n) != row(m) || (p == InMouldOpenEnd && m == dn - 1);
    if (applyCut && row(n) >= 0 && row(n) < 8) {
        const int cm = w.multiRowCutMode[row(n)];
        const bool all = cm == CutModeAll || cm == CutModeAllDelay;
        const bool self = cm == CutModeSelf || cm == CutModeSelfDelay;
        for (int t = n; t < dn && (all || self); ++t) {
            if (t == 0 && !w.productDetectEnabled)
                continue;
            if ((all && row(t) != -1) || (self && row(t) == row(n)))
                setOut(stepOutput(t), 1);
        }
    }
    s.multiStepIndex = n;
    return MultiStep::Dispatch;
}

// Step 13.5: starts the delay of every slot whose trigger input is p.  False
// when the pass ends here.
bool CycleController::dispatch(int p, bool newFrame[kCameraSlots])
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    const int slotCount = pairedMode(mode) ? 2 : detections();

    for (int i = 0; i < slotCount; ++i) {
        const int det = pairedMode(mode) && !s.leftPairActive ? i + 2 : i;
        if (!w.detectEnabled[det] || s.detectDelayTimers[i]->isActive())
            continue;
        const int trig = w.detectTriggerInput[i];
        bool fires = false;
        switch (mode) {
        case SystemModeStandard:
        case SystemModeAutoParts:
            if (s.forcedDetect == i) {
                fires = true;
                s.lastDelay = 0;
                s.forcedDetect = -1;
                s.forcedOwnDelay = false;
            } else {
                fires = trig == p && s.pendingCameraMask[i] != 0;
            }
            break;
        case SystemModeTwoColor:
            fires = trig == p || (trig == 255 && (p == InEjectorBack || p == InReserve));
            break;
        case SystemModeTurntable:
            fires = trig == p || (trig == 255 && (p == InMouldOpenEnd || p == InReserve));
            break;
        case SystemModeMultiDetect:
            fires = trig == p && s.pendingCameraMask[i] != 0;
            break;
        default:
            break;
        }
        if (!fires)
            continue;
        if (mode == SystemModeMultiDetect)
            s.multiStepIndex = i;
        markFrames(s.triggerFrames[i]);

        // The mould delay of modes 0 and 3 counts on from the product delay.
        const bool ownDelay = i == 0 || pairedMode(mode) || mode == SystemModeMultiDetect || w.semiAuto;
        if (ownDelay || !w.productDetectEnabled)
            s.lastDelay = w.detectDelay[i];
        else
            s.lastDelay = w.detectDelay[i] + s.lastDelay;

        if (s.lastDelay != 0) {
            s.delayCountdownTenths[i] = s.lastDelay;
            s.detectDelayTimers[i]->start(100);
            s.resultPhase = PhaseCountdown;
        } else {
            // The detection judges this pass's frame and shows it itself.
            std::fill(newFrame, newFrame + kCameraSlots, false);
            s.delayCountdownTenths[i] = 0;
            TimerUp(i);
            if (p_.slotHost->runState == RunStateStopped || mode == SystemModeMultiDetect)
                return false;
        }
        if (mode == SystemModeMultiDetect)
            break;
    }
    s.sharedTriggerInput = -1;
    p_.host->repaintWindow();
    return true;
}

// Step 14: shows the new frames, publishes the outputs and arms the next pass.
void CycleController::endPass(const bool newFrame[kCameraSlots])
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    if (!w.externalTrigger && !w.refreshAfterDetect && (gSource == PictureSourceLive || gSource == PictureSourceNone)) {
        for (int c = 0; c < camerasInUse(); ++c) {
            // A camera handed to the pool in this pass shows its judged
            // frame already (postReCheck).
            if (!newFrame[c] || !cameras_[c] || judging(c))
                continue;
            cameras_[c]->showTakenFrame();
            cameras_[c]->repaintView();
        }
    }
    flush();
    p_.host->repaintStatusStrip();
    s.runTimer->start(3);
}

// ---------------------------------------------------------------------------
// Companions of the pass.

void CycleController::TimerCheckInput(int p)
{
    MM_EXPECT(p >= 0 && p < kEdgeInputs, return );
    p_.state->inputDebounceTimers[p]->stop();
    CheckInput(p);
}

void CycleController::CheckInput(int p)
{
    MM_EXPECT(p >= 0 && p < kEdgeInputs, return );
    p_.state->inputConfirmed[p] = level(p) != 0;
}

void CycleController::InCheck()
{
    CycleState& s = *p_.state;
    setOut(OutNotAllowClose, 1);
    flush();
    s.noInputTimer->stop();
    record(Msg(335));
    p_.host->showNoInputBox(Msg(335));
    s.noInputAlarmShown = true;
}

void CycleController::SlotTImerSafeDoor()
{
    p_.state->safeDoorTimer->stop();
}

// ---------------------------------------------------------------------------
// Run control.

void CycleController::StartUp()
{
    CycleState& s = *p_.state;
    // Only where the mould verdict is what releases closing.
    s.startUpHold = holdApplies() ? StartUpWaitInputs : StartUpFree;
    s.startUpProductFirst = false;
    StartDetect();
}

void CycleController::StartDetect()
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    if (s.paramsUnguarded) {
        // Nothing starts by itself on parameters the setter did not make.
        setOut(OutNotAllowClose, 1);
        setOut(OutNotAllowThimble, 1);
        flush();
        return;
    }
    p_.io->IOResetAllOut();
    if (w.cutEjectorOnClamp)
        setOut(OutNotAllowThimble, 1);
    if (w.cutEjectorAfterProductOk)
        setOut(OutNotAllowThimble, 1);
    if (s.startUpHold != StartUpFree) {
        // The start releases nothing it has not judged (startUpStep).
        setOut(OutNotAllowClose, 1);
        if (w.productDetectEnabled && w.detectEnabled[0] && !w.productNoEjectorControl)
            setOut(OutNotAllowThimble, 1);
    }
    flush();
    s.pageMode = PageModeNone;
    endJudgementWaits();
    std::fill(std::begin(s.reCheckLeft), std::end(s.reCheckLeft), 0);
    ResetRun();
    p_.slotHost->runState = RunStateDetecting;
    p_.host->setStartStopButtonText(Msg(127));
}

void CycleController::StopDetect()
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    p_.io->IOResetAllOut();
    if (w.stopForbidsClamp == 1)
        setOut(OutNotAllowClose, 1);
    if (w.stopForbidsEjector)
        setOut(OutNotAllowThimble, 1);
    flush();
    if (w.systemMode == SystemModeMultiDetect) {
        std::fill(std::begin(s.pendingCameraMask), std::end(s.pendingCameraMask), 0);
        s.currentDetect = s.multiStepIndex = detections() - 1;
    }
    SetStopDetect();
    p_.host->setStartStopButtonText(Msg(136));
}

void CycleController::SetStopDetect()
{
    CycleState& s = *p_.state;
    const int mode = gpWPara->systemMode;
    // A stop ends the re-checks, forced detections and waiting judgements:
    // nothing changes an output on their account afterwards.
    endJudgementWaits();
    s.startUpHold = StartUpFree;
    s.startUpProductFirst = false;
    if (mode == SystemModeStandard || mode == SystemModeAutoParts)
        s.pendingCameraMask[s.currentDetect == 0 ? 0 : 1] = 0;
    else if (pairedMode(mode))
        s.pendingCameraMask[s.currentDetect & 1] = 0;
    for (int k = 0; k < detections(); ++k) {
        if (s.detectDelayTimers[k]->isActive()) {
            s.detectDelayTimers[k]->stop();
            s.delayCountdownTenths[k] = 0;
        }
    }
    p_.slotHost->runState = RunStateStopped;
}

void CycleController::HoldUnguarded()
{
    CycleState& s = *p_.state;
    const bool told = s.paramsUnguarded;
    s.paramsUnguarded = true;
    s.startUpHold = StartUpFree;
    if (p_.slotHost->runState != RunStateStopped)
        SetStopDetect();
    p_.slotHost->runState = RunStateStopped;
    setOut(OutNotAllowClose, 1);
    setOut(OutNotAllowThimble, 1);
    flush();
    p_.host->setStartStopButtonText(Msg(136));
    p_.host->showUnguardedNotice(true);
    if (!told)
        record(QString(Msg(kMsgParamsNotGuarded)).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void CycleController::ResetRun()
{
    CycleState& s = *p_.state;
    for (int c = 0; c < camerasInUse(); ++c) {
        if (!cameras_[c])
            continue;
        CameraSlotState& slot = cameras_[c]->slotState();
        slot.isOK = 1;
        for (int k = 0; k < detections(); ++k) {
            std::fill(std::begin(slot.roiOK[k]), std::end(slot.roiOK[k]), uchar(1));
            std::fill(std::begin(slot.roiValue[k]), std::end(slot.roiValue[k]), 0);
        }
    }
    for (int k = 0; k < detections(); ++k)
        s.delayCountdownTenths[k] = 0;
    std::fill(std::begin(s.areaOutputFlags), std::end(s.areaOutputFlags), false);
}

void CycleController::ResetStepCount(int steps, int currentDetect, const std::array<bool, kDetections>& clearPending,
                                     int cameras)
{
    CycleState& s = *p_.state;
    steps = std::clamp(steps, 0, kDetections);
    cameras = std::clamp(cameras, 0, kCameraSlots);
    for (int d = 0; d < steps; ++d) {
        if (clearPending[size_t(d)])
            s.pendingCameraMask[d] = 0;
        s.detectionArmed[d] = 0;
    }
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < steps; ++d) {
            if (cameras_[c])
                cameras_[c]->slotState().skipMould[d] = 0;
            s.failImageState[c][d] = 0;
        }
        s.cycleFirstRun[c] = false;
        s.roiNgCountPending[c] = false;
    }
    s.currentDetect = std::clamp(currentDetect, 0, kDetections - 1);
}
