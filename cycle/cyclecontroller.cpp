// The controller's wiring (cameras, timers, the loop) and the main-loop
// pass: the board link and the cameras watched, the frames taken, the held
// alarm and the re-check served, the pass's end; the pass's companions.
#include "cyclecontroller.h"
#include "cyclecontroller_p.h"

#include "cameraglobals.h"
#include "cameraslotstate.h"
#include "clock.h"
#include "controlport.h"
#include "expect.h"
#include "globals.h"
#include "iothread.h"
#include "messages.h"
#include "slothost.h"

#include <algorithm>
#include <cstring>

using namespace cycleshared;

namespace {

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

void CycleController::Run()
{
    // A pass never runs inside another; the outer one arms the next.
    if (inRun_)
        return;
    // The board thread blocks the next opening by itself with what this
    // pass would block; once the pass has acted on an opening its own word
    // holds the block.
    // A quiet link gets the blocking word from the board thread itself
    // while the cycle watches (as watchLink holds it, without waiting for
    // this thread).
    const bool watching = p_.slotHost->runState != RunStateStopped || p_.state->pageMode == PageModeAlarm;
    p_.io->setGuard(openingBlockMask(), blockingMask(), watching);
    openingUnhandled_ = false;
    runPass();
    // The mould can only open again after closing was released: such an
    // opening that this pass left (a delay of the cycle before still ran)
    // is a cycle of its own.  Its edge is read again until a pass takes it,
    // and meanwhile the board thread keeps its block, unless this cycle's
    // word holds it already.
    openingKept_ = openingUnhandled_ && !holdsOpeningBlock();
    if (openingKept_) {
        p_.io->prevInput[InMouldOpenEnd] = 0;
        return;
    }
    if (openingsTaken())
        p_.io->acknowledgeOpenings();
}

void CycleController::runPass()
{
    inRun_ = true;
    struct PassEnd {
        bool& flag;
        ~PassEnd() { flag = false; }
    } passEnd{inRun_};

    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;

    // What the board may have got since the previous pass.
    if ((p_.io->IOState(1, OutNotAllowClose) ^ (w.outputInvert[OutNotAllowClose] ? 1 : 0)) == 0)
        closingFreed_ = true;

    if (!watchLinkAndCameras())
        return;

    bool newFrame[kCameraSlots] = {};
    takeFrames(newFrame);
    judgeWaiting();

    int edge[kEdgeInputs] = {};
    const bool reopening = closingFreed_ || openingKept_;
    readEdges(edge);

    if (s.pageMode == PageModeAlarm) {
        reDetectOnAlarmReset(edge);
        s.noInputTimer->stop();
        endPass(newFrame);
        return;
    }

    if (s.reCheckActive) {
        continueReCheck();
        s.noInputTimer->stop();
        endPass(newFrame);
        return;
    }

    detectOnSafetyDoor(edge);

    if (p_.slotHost->runState == RunStateStopped) {
        followPairWhileStopped(edge);
        s.noInputTimer->stop();
        endPass(newFrame);
        return;
    }

    openingUnhandled_ = edge[InMouldOpenEnd] && reopening;
    const bool delayRunning = anyDelayRunning();
    if (delayRunning)
        s.simulatedTrigger = -1;
    else if (w.continuousTimedDetect && s.pageMode != PageModeAlarm)
        s.simulatedTrigger = 0;

    if (!manualSnapshot(delayRunning)) {
        endPass(newFrame);
        return;
    }

    takeTriggeredFramesAsInput();

    if (!delayRunning) {
        openingUnhandled_ = false;
        handleInputs(edge, newFrame);
    }
    endPass(newFrame);
}

// The board's edges of this pass, and what they tell of the ejection and the
// start's hold.
void CycleController::readEdges(int edge[])
{
    CycleState& s = *p_.state;
    // Asked before the inputs are read: a word the board thread stores
    // after this is not taken for the start's.
    const bool inputsRead = p_.io->inputsRead();
    for (int p = 0; p < kEdgeInputs; ++p)
        edge[p] = p_.io->IOInTrigger(p);
    if (edge[InMouldOpenEnd]) {
        s.ejectorBackSeen = false;
        closingFreed_ = false;
    } else if (edge[InEjectorBack])
        s.ejectorBackSeen = true;
    // The first edge after a resumption is the level of an opening nobody
    // saw; any later one is an opening seen.
    if (resumed_ || edge[InMouldOpenEnd])
        s.ejectionUnseen = resumed_ && edge[InMouldOpenEnd];
    resumed_ = false;
    startUpStep(edge, inputsRead);
}

// The alarm waits for the door (or the ejector's return in semi-automatic
// work) to re-detect the held detection: the skipped cameras are judged
// again, a turntable takes the pair its inputs show.
void CycleController::reDetectOnAlarmReset(const int edge[])
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const bool reset = edge[InSafetyDoor] || s.simulatedTrigger == 1
        || (s.currentDetect > 0 && w.semiAuto && (edge[InEjectorBack] || s.simulatedTrigger == 2));
    if (!reset)
        return;
    s.simulatedTrigger = -1;
    for (int c = 0; c < camerasInUse(); ++c)
        if (cameras_[c])
            for (int k = 0; k < detections(); ++k)
                cameras_[c]->slotState().skipMould[k] = 0;
    if (w.systemMode == SystemModeTurntable) {
        if (level(InMouldOpenEnd) && !level(InReserve))
            s.leftPairActive = 1;
        else if (level(InReserve) && !level(InMouldOpenEnd))
            s.leftPairActive = 0;
    }
    p_.host->clickReCheckButton();
}

// While re-checks run: the one out on the pool gives its verdict once done;
// else the next re-check judges frames captured after the judgement it
// checks, and a wait for them that runs out loses the cameras.
void CycleController::continueReCheck()
{
    CycleState& s = *p_.state;
    const int p = pairedMode(gpWPara->systemMode) ? (s.currentDetect & 1) : s.currentDetect;
    if (reCheckOut_) {
        collectReCheck();
        return;
    }
    if (p < 0 || p >= kDetections || s.reCheckLeft[p] <= 0)
        return;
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

// The safety door's edge (or a forced detection) runs the mould detection
// at once.  A forced detection that follows a judgement made only after a
// loss is not the door's: it waits its own delay (dispatch).
void CycleController::detectOnSafetyDoor(const int edge[])
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    if (!w.safetyDoorTrigger || p_.slotHost->runState == RunStateStopped
        || !(edge[InSafetyDoor] || (s.simulatedTrigger == 1 && !s.forcedOwnDelay)))
        return;
    s.simulatedTrigger = -1;
    if (s.safeDoorTimer->isActive())
        return;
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

// A stopped two-colour machine follows the pair its inputs select.
void CycleController::followPairWhileStopped(const int edge[])
{
    CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    if (w.systemMode != SystemModeTwoColor)
        return;
    if (edge[InEjectorBack] && w.moldSelect != 1)
        s.leftPairActive = 1;
    if (edge[InReserve] && w.moldSelect != 0)
        s.leftPairActive = 0;
}

bool CycleController::anyDelayRunning() const
{
    const CycleState& s = *p_.state;
    for (int k = 0; k < detections(); ++k)
        if (s.detectDelayTimers[k]->isActive())
            return true;
    return false;
}

// Triggered capture: once every camera delivered its triggered frame, that
// is input 0.
void CycleController::takeTriggeredFramesAsInput()
{
    CycleState& s = *p_.state;
    if (!gpWPara->externalTrigger || camerasInUse() <= 0)
        return;
    const int all = (1 << camerasInUse()) - 1;
    if ((s.cTrigImage & all) == all) {
        s.cTrigImage = 0;
        s.simulatedTrigger = 0;
    }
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
    if (sameOpening()) {
        continueCycle();
        return;
    }
    // Judged afresh if the mould is open: what came due in the quiet too.
    s.awaitingFrames &= ~waitingForLink_;
    s.lostWhileAwaiting &= ~waitingForLink_;
    waitingForLink_ = 0;
    // Nothing of the loss was seen: whether the ejector came back either.
    s.ejectorBackSeen = false;
    // The level before the loss says nothing of what happened since: a
    // mould open now starts a cycle whether or not its edge was seen.
    p_.io->prevInput[InMouldOpenEnd] = 0;
    resumed_ = true;
}

bool CycleController::sameOpening() const
{
    const CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    // A product that does not hold the ejector may have left unseen: that
    // cycle is judged afresh, its product with the mould.
    const bool ejectorHeld = productHoldsEjector() || !w.detectEnabled[0] || !w.productDetectEnabled;
    return plainCycleRuns() && ejectorHeld && !closingFreed_ && p_.io->prevInput[InMouldOpenEnd]
        && s.pendingCameraMask[1] != 0;
}

bool CycleController::plainCycleRuns() const
{
    const CycleState& s = *p_.state;
    const int mode = gpWPara->systemMode;
    return (mode == SystemModeStandard || mode == SystemModeAutoParts) && p_.slotHost->runState == RunStateDetecting
        && s.pageMode != PageModeAlarm && s.reCheckActive == 0 && s.startUpHold == StartUpFree;
}

// The cycle of the opening seen goes on.  Where its product was judged, the
// loss (or the quiet link) kept the ejector from moving on that OK: it is
// released again, and the mould detection starts over from here with its
// own delay, on a mould the part has left by then.  A product not judged
// yet is judged as it comes (through the loss where it waited).
void CycleController::releaseEjector()
{
    const WizardPara& w = *gpWPara;
    setOut(OutNotAllowThimble, 0);
    flush();
    if (w.cutEjectorAfterProductOk)
        startPulse(p_.state->ejectorPulseTimer.get(), w.ejectorPulse);
}

void CycleController::continueCycle()
{
    CycleState& s = *p_.state;
    const bool productJudged = s.pendingCameraMask[0] == 0;
    if (productJudged && productHoldsEjector())
        releaseEjector();
    if (productJudged)
        rearmLaterDetections(0);
    else
        s.lostWhileAwaiting |= s.awaitingFrames & 1;   // its verdict re-arms what follows
    waitingForLink_ = 0;
}

bool CycleController::judgementWaitsForLink(int d) const { return unwatched_ && d == 1 && plainCycleRuns(); }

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
