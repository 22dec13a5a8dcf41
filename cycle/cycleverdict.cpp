// The detection step (countdown, evaluation on every camera, automatic
// re-check) and the verdict: interlock, alarm and area outputs, the held NG
// alarm, result pictures, statistics, counters and the relay reports.
#include "cyclecontroller.h"

#include "cameraslotstate.h"
#include "cameraglobals.h"
#include "cammersingleton.h"
#include "clock.h"
#include "controlport.h"
#include "cammerrecongnize.h"
#include "detectionpool.h"
#include "expect.h"
#include "cyclecounters.h"
#include "globals.h"
#include "graycolortable.h"
#include "judgedslots.h"
#include "messages.h"
#include "paramroi.h"
#include "relaylink.h"
#include "slothost.h"
#include "viewtexts.h"

#include <QDir>
#include <QImage>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

namespace {

const WizardPara& para() { return *gpWPara; }

bool multiMode() { return para().systemMode == SystemModeMultiDetect; }

// The views show live frames (not the area page's template or record
// pictures), so a judged frame is shown.
bool liveFramesShown() { return gSource == PictureSourceLive || gSource == PictureSourceNone; }

// Bytes of the aligned frame a recent-NG store keeps.
size_t keptLength(const CameraSlotState& s)
{
    return std::min({size_t(std::max(gColorLen, 0)), size_t(std::max(s.colorLen, 0)), s.alignedFrame.size()});
}

// Written in front of the alarm record when a manual snapshot raised it.
const QString kManualSnapshotPrefix = QStringLiteral("手动抓拍导致");

}   // namespace

// ---- helpers ---------------------------------------------------------------

int CycleController::pairIndex(int d) const { return pairedMode(para().systemMode) ? (d & 1) : d; }

bool CycleController::isLastDetection(int p) const { return multiMode() ? p == gDNum - 1 : p == 1; }

int CycleController::stepOutput(int step) const
{
    // The last step always drives the last entry of the table.
    if (step == gDNum - 1)
        return OutputNo[7] - 1;
    return OutputNo[std::clamp(step, 0, 7)] - 1;
}

void CycleController::setOut(int out, int on) { p_.io->IOSetOut(out, on); }

void CycleController::flush() { p_.io->IOFlashOut(); }

bool CycleController::relayLinked(bool needAlive) const
{
    return para().netEnabled && RelayReady(p_.relay, needAlive);
}

bool CycleController::ngHandledByPulses(int p) const
{
    const WizardPara& w = para();
    return w.okNgPulses || (p == 0 && (w.productNgPulseNoAlarm || w.productOkNgOutputs))
        || (p == 1 && w.moldNgPulseNoAlarm);
}

void CycleController::startPulse(CycleTimer* timer, int tenths)
{
    if (timer && tenths > 0)
        timer->start(tenths * 100);
}

int CycleController::ngAreaCount(int camera, int d) const
{
    const CameraSlotState& s = cameras_[camera]->slotState();
    if (!s.savedSet)
        return 0;
    const int areas = std::clamp(s.savedSet->roiCount[d], 0, kAreas);
    int n = 0;
    for (int i = 0; i < areas; ++i)
        n += s.roiOK[d][i] == 0;
    return n;
}

// Multi-detection mode: the next step may start on the still-active level of
// this step's input when the next step with a trigger uses the same input.
void CycleController::updateSharedTriggerInput(int step)
{
    CycleState& st = *p_.state;
    st.sharedTriggerInput = -1;
    MM_EXPECT(step >= 0 && step < kDetections, return );
    const int mine = para().detectTriggerInput[step];
    for (int k = step + 1; k < kDetections; ++k) {
        const int next = para().detectTriggerInput[k];
        if (next == -1)
            continue;
        if (next == mine)
            st.sharedTriggerInput = mine;
        break;
    }
}

// ---- detection step --------------------------------------------------------

void CycleController::TimerUp(int d)
{
    MM_EXPECT(d >= 0 && d < kDetections, return );
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    int& r = st.delayCountdownTenths[d];

    // Pre-cut: block closing preCut tenths before the mould detection runs,
    // tested on the value before this tick's decrement.
    if (isLastDetection(pairIndex(d)) && w.preCut >= 1 && w.preCut <= 99 && r <= w.preCut && !w.okNgPulses) {
        setOut(OutNotAllowClose, 1);
        flush();
    }

    // Every tick repaints the line, the last one too: a view that gets no
    // new frames (the area page's template) would keep showing 0.1.
    const QRect rect = StatusLineBand(gShowW, p_.slotHost->viewState().viewFracY);
    const auto repaintLine = [&] {
        for (int c = 0; c < numCamera; ++c)
            if (cameras_[c])
                cameras_[c]->repaintRect(rect);
    };
    if (r > 1) {
        --r;
        repaintLine();
        return;
    }

    r = 0;
    repaintLine();
    if (st.detectDelayTimers[d])
        st.detectDelayTimers[d]->stop();
    bool which[kCameraSlots] = {};
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        which[c] = cameras_[c] != nullptr;
    if (staleCameras(which, st.triggerFrames[d]) != 0) {
        // The passes judge it once every camera has a frame of its own.
        if (!(st.awaitingFrames & (1 << d))) {
            st.awaitingFrames |= 1 << d;
            // A wait that begins while the cameras are lost is one through a loss.
            if (gisLost)
                st.lostWhileAwaiting |= 1 << d;
            else
                st.lostWhileAwaiting &= ~(1 << d);
            st.awaitSinceMs[d] = p_.clock->monotonicMs();
        }
        return;
    }
    st.awaitingFrames &= ~(1 << d);
    judgeDetection(d);
}

void CycleController::judgeDetection(int d)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    bool which[kCameraSlots] = {};
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        which[c] = cameras_[c] != nullptr;
    bool allOk = true;
    int judged = d;
    if (ejectionUnseen(d)) {
        st.ejectionUnseen = false;
        if (judgeProductUnseen(d, which, &allOk))
            judged = d + 1;
    } else {
        if (pairIndex(d) == 0)
            st.ejectionUnseen = false;
        allOk = judgeCameras(d, which);
        CheckNG();
    }
    st.resultPhase = PhaseDetected;
    if (st.startUpHold == StartUpJudging) {
        if (st.startUpProductFirst && pairIndex(judged) == 0) {
            judgeMouldAfterProduct();
        } else {
            st.startUpHold = StartUpFree;
            st.startUpProductFirst = false;
        }
    }

    // The alarm record is written by the alarm entry itself (one per entry).
    if (st.pageMode != PageModeAlarm && allOk && isLastDetection(pairIndex(judged)) && st.reCheckActive == 0
        && w.templateAutoUpdate) {
        gisReShape = true;
        for (int c = 0; c < numCamera; ++c)
            if (cameras_[c])
                cameras_[c]->SaveReTrainImage(1);
    }
}

bool CycleController::ejectionUnseen(int d) const
{
    const CycleState& st = *p_.state;
    const bool startsProductFirst = st.startUpHold == StartUpJudging && st.startUpProductFirst;
    return (startsProductFirst || st.ejectionUnseen) && !multiMode() && pairIndex(d) == 0 && d + 1 < kDetections
        && !ngHandledByPulses(0) && p_.slotHost->runState == RunStateDetecting && st.pageMode != PageModeAlarm
        && st.reCheckActive == 0 && !st.manualTriggered && !st.safetyDoorFired
        && para().detectEnabled[mappedDetection(d + 1)];
}

// The product of an opening whose ejection the monitor did not see (a start,
// or watching resumed, with the mould open).  The part may have left before:
// then the product detection fails on the empty mould.  Where it fails and
// the mould detection passes on the same pictures, the mould is empty: no
// product alarm, the ejector has nothing to push, and that mould verdict is
// the cycle's (it alone releases closing).  Otherwise the product verdict
// stands as ever; a part in the mould keeps the mould detection failing, so
// closing is never released on it.  True when the mould verdict was given.
bool CycleController::judgeProductUnseen(int d, const bool which[kCameraSlots], bool* allOk)
{
    CycleState& st = *p_.state;
    const int mould = mappedDetection(d + 1);
    int product[kCameraSlots];
    uchar productOk[kCameraSlots] = {};
    bool ng = false;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
        product[c] = which[c] ? beginRun(c, d) : -1;
        if (product[c] < 0)
            continue;
        judge(c, product[c], passOrder(), nullptr);
        productOk[c] = cameras_[c]->slotState().isOK;
        ng = ng || !productOk[c];
    }
    bool mouldEmpty = ng;
    if (ng) {
        // The mould on the same pictures; the relay hears of it only as the
        // cycle's verdict.
        const PassOrder quiet{0, passOrder().shownBytes};
        for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
            if (product[c] < 0)
                continue;
            judge(c, mould, quiet, nullptr);
            mouldEmpty = mouldEmpty && cameras_[c]->slotState().isOK;
        }
    }
    if (!mouldEmpty) {
        *allOk = true;
        for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
            if (product[c] < 0)
                continue;
            CameraSlotState& s = cameras_[c]->slotState();
            if (ng) {
                // The product's own positioning and flag again.
                cameras_[c]->ShapeMatch(product[c]);
                s.isOK = productOk[c];
            }
            finishRun(c, product[c]);
            *allOk = *allOk && s.isOK;
        }
        CheckNG();
        return false;
    }

    // The part already left: its detection leaves nothing behind.
    if (para().netEnabled)
        g_listParamROI.clear();
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
        if (product[c] < 0)
            continue;
        CameraSlotState& s = cameras_[c]->slotState();
        std::fill(std::begin(s.roiOK[product[c]]), std::end(s.roiOK[product[c]]), uchar(1));
        st.failImageState[c][product[c]] = FailImgIdle;
    }
    const WizardPara& w = para();
    if (!w.productNoEjectorControl) {
        setOut(OutNotAllowThimble, 0);
        flush();
        if (w.cutEjectorAfterProductOk)
            startPulse(st.ejectorPulseTimer.get(), w.ejectorPulse);
    }
    // The mould detection this cycle still had ahead is given now.
    const int mouldSlot = d + 1;
    if (st.detectDelayTimers[mouldSlot] && st.detectDelayTimers[mouldSlot]->isActive())
        st.detectDelayTimers[mouldSlot]->stop();
    st.delayCountdownTenths[mouldSlot] = 0;
    st.awaitingFrames &= ~(1 << mouldSlot);
    st.lostWhileAwaiting &= ~(1 << mouldSlot);
    st.reCheckLeft[pairIndex(mould)] = 0;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
        if (product[c] < 0)
            continue;
        cameras_[c]->slotState().skipMould[mould] = 0;
        st.failImageState[c][mould] = FailImgArmed;
        beginRun(c, mouldSlot);
        finishRun(c, mould);
    }
    *allOk = true;
    CheckNG();
    return true;
}

void CycleController::markFrames(quint64 at[kCameraSlots]) const
{
    for (int c = 0; c < kCameraSlots; ++c)
        at[c] = c < numCamera && cameras_[c] ? cameras_[c]->framesDelivered() : 0;
}

int CycleController::staleCameras(const bool which[kCameraSlots], const quint64 at[kCameraSlots]) const
{
    // Triggered capture keeps its own rule: a cycle starts only once every
    // camera delivered its triggered frame.
    if (para().externalTrigger)
        return 0;
    // The first frame delivered after the trigger may have been exposed
    // before it; the one after that was not.
    int stale = 0;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        if (which[c] && cameras_[c] && cameras_[c]->frameSequence() < at[c] + 2)
            stale |= 1 << c;
    return stale;
}

void CycleController::judgeWaiting()
{
    CycleState& st = *p_.state;
    const qint64 now = p_.clock->monotonicMs();
    bool which[kCameraSlots] = {};
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        which[c] = cameras_[c] != nullptr;
    for (int d = 0; d < kDetections && st.awaitingFrames != 0; ++d) {
        if (!(st.awaitingFrames & (1 << d)))
            continue;
        const int stale = staleCameras(which, st.triggerFrames[d]);
        if (stale == 0) {
            st.awaitingFrames &= ~(1 << d);
            const bool throughLoss = st.lostWhileAwaiting & (1 << d);
            st.lostWhileAwaiting &= ~(1 << d);
            judgeDetection(d);
            if (throughLoss)
                followUpAfterLoss(d);
        } else if (now - st.awaitSinceMs[d] >= frameWaitMs()) {
            st.awaitSinceMs[d] = now;
            st.lostWhileAwaiting |= 1 << d;
            framesLost(stale, pairIndex(d));
        }
    }
    if (st.reDetectAwaiting) {
        const int d = MM_CLAMPED(st.currentDetect, 0, kDetections - 1);
        bool held[kCameraSlots] = {};
        for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
            held[c] = cameras_[c] && !cameras_[c]->slotState().skipMould[d];
        const int stale = staleCameras(held, st.reDetectFrames);
        if (stale == 0) {
            st.reDetectAwaiting = false;
            const bool throughLoss = st.reDetectLost;
            st.reDetectLost = false;
            judgeHeld();
            if (throughLoss)
                followUpAfterLoss(pairIndex(d));
            p_.host->reDetectJudged();
        } else if (now - st.reDetectSinceMs >= frameWaitMs()) {
            st.reDetectSinceMs = now;
            st.reDetectLost = true;
            framesLost(stale, pairIndex(d));
        }
    }
}

// The cameras of stale had no frame of their own within the wait: the
// judgement's interlocks stay blocked and the cameras are lost.  The
// judgement waits on; after the restart it judges their new frames.
void CycleController::framesLost(int stale, int p)
{
    const WizardPara& w = para();
    if (p_.slotHost->runState != RunStateStopped) {
        if (multiMode())
            setOut(stepOutput(p), 1);
        setOut(OutNotAllowClose, 1);
        if (p == 0 && !w.productNoEjectorControl)
            setOut(OutNotAllowThimble, 1);
        flush();
    }
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        if (stale & (1 << c))
            p_.host->CameraStalled(c);
}

// Slot d was judged only after a loss: the later detections of its cycle,
// still counting down or waiting, would judge frames taken before d's
// verdict took effect (a product not yet ejected), so each starts again from
// here with its own delay and a trigger of its own.
void CycleController::rearmLaterDetections(int d)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    if (multiMode() || p_.slotHost->runState == RunStateStopped)
        return;
    for (int k = d + 1; k < kDetections; ++k) {
        const bool waiting = st.awaitingFrames & (1 << k);
        const bool counting = st.detectDelayTimers[k] && st.detectDelayTimers[k]->isActive();
        if (!waiting && !counting)
            continue;
        st.awaitingFrames &= ~(1 << k);
        st.lostWhileAwaiting &= ~(1 << k);
        markFrames(st.triggerFrames[k]);
        st.delayCountdownTenths[k] = w.detectDelay[k];
        if (w.detectDelay[k] > 0 && st.detectDelayTimers[k]) {
            st.detectDelayTimers[k]->start(100);
            st.resultPhase = PhaseCountdown;
        } else {
            TimerUp(k);   // waits for frames of its own
        }
    }
}

// Slot d was judged only after a loss (its first judgement, a re-check or
// the alarm's re-detection): what follows in its cycle starts from this
// verdict.  The mould detection forced by a released product alarm waits its
// own delay too, also where the door would run it at once: the door closed
// before the wait, the ejector moves only now.
void CycleController::followUpAfterLoss(int d)
{
    CycleState& st = *p_.state;
    rearmLaterDetections(d);
    if (st.forcedDetect != -1)
        st.forcedOwnDelay = true;
}

void CycleController::restartFrameWaits()
{
    CycleState& st = *p_.state;
    const qint64 now = p_.clock->monotonicMs();
    std::fill(std::begin(st.awaitSinceMs), std::end(st.awaitSinceMs), now);
    st.reDetectSinceMs = now;
    if (st.reCheckActive)
        st.reCheckJudgedMs = now;
}

void CycleController::markWaitsLost()
{
    CycleState& st = *p_.state;
    st.lostWhileAwaiting |= st.awaitingFrames;
    if (st.reDetectAwaiting)
        st.reDetectLost = true;
    if (st.reCheckActive)
        st.reCheckLost = true;
}

void CycleController::endJudgementWaits()
{
    CycleState& st = *p_.state;
    // Ended unjudged: its verdict would change the outputs afterwards.
    st.reCheckActive = 0;
    dropReCheck();
    st.awaitingFrames = 0;
    st.lostWhileAwaiting = 0;
    st.reDetectAwaiting = false;
    st.reCheckActive = 0;
    st.reCheckLost = st.reDetectLost = st.forcedOwnDelay = false;
    if (st.forcedDetect != -1) {
        st.forcedDetect = -1;
        st.simulatedTrigger = -1;
    }
}

void CycleController::saveRawPicture(int camera, int d)
{
    CycleState& st = *p_.state;
    CameraSlotState& s = cameras_[camera]->slotState();
    const int counter = st.rawPictureCounter;
    st.rawPictureCounter = (st.rawPictureCounter + 1) % 200;
    const size_t need = size_t(gImageW) * size_t(gImageH) * (gisColor ? 4 : 1);
    if (gImageW <= 0 || gImageH <= 0 || s.procFrame.size() < need)
        return;
    QImage image;
    if (gisColor) {
        image = QImage(s.procFrame.data(), gImageW, gImageH, gImageW * 4, QImage::Format_RGB32);
    } else {
        image = QImage(s.procFrame.data(), gImageW, gImageH, gImageW, QImage::Format_Indexed8);
        image.setColorTable(GrayColorTable());
    }
    const QString dir = QStringLiteral("./originalimage/cammer%1%2").arg(camera + 1).arg(d + 1);
    QDir().mkpath(dir);
    // A picture that cannot be written is skipped: the cycle goes on.
    image.save(QStringLiteral("%1/template%2.bmp").arg(dir).arg(counter), "BMP");
}

void CycleController::RunAlgorithm(int camera, int detect)
{
    const int d = beginRun(camera, detect);
    if (d < 0)
        return;
    judge(camera, d, passOrder(), nullptr);
    finishRun(camera, d);
}

// One detection's judgement on several cameras: what each camera's pass is
// told, the slots to judge on the pool (in camera order) and their reports.
struct CycleController::Judgement {
    int d[kCameraSlots] = {};   // the mapped detection of each camera, -1 none
    bool which[kCameraSlots] = {};
    int offThread[kCameraSlots] = {};
    int n = 0;
    int offMask = 0;   // bit c: camera c is judged on the pool
    PassOrder order;
    PassReport reports[kCameraSlots];
    // Off the GUI thread: an NG camera's frame for the recent-NG ring, copied
    // by the worker where the verdict will keep one (a fresh buffer's pages
    // cost tens of milliseconds on eight cameras).
    bool keepNg[kCameraSlots] = {};
    std::vector<uchar> keptNg[kCameraSlots];
};

CycleController::CycleController(const Ports& ports) : p_(ports) {}

CycleController::~CycleController()
{
    // The pool outlives the controller, but its jobs use the cameras.
    if (!reCheckOut_ || !pool_)
        return;
    pool_->wait();
    for (int k = 0; k < reCheckOut_->n; ++k)
        MarkSlotJudged(cameras_[reCheckOut_->offThread[k]]->slotState().camIndex, false);
}

bool CycleController::judgeCameras(int detect, const bool which[kCameraSlots])
{
    // Each camera's OK flag is taken right after its own step.
    bool allOk = true;
    const auto taken = [&](int c) {
        if (cameras_[c])
            allOk = allOk && cameras_[c]->slotState().isOK;
    };
    // Re-sampling judges nothing and may end the run state midway: it keeps
    // to one camera after the other.
    if (!pool_ || p_.slotHost->runState == RunStateTraining) {
        for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
            if (which[c]) {
                RunAlgorithm(c, detect);
                taken(c);
            }
        }
        return allOk;
    }
    // Another judgement of the same cameras: a re-check still out is made
    // again afterwards.
    if (reCheckOut_)
        dropReCheck();
    Judgement j;
    beginJudgement(detect, which, j);
    pool_->run(j.n, [&](int k) {
        const int c = j.offThread[k];
        judge(c, j.d[c], j.order, &j.reports[c]);
    });
    return finishJudgement(j);
}

void CycleController::beginJudgement(int detect, const bool which[kCameraSlots], Judgement& j)
{
    // What comes before the pass, in camera order (the shared picture
    // counter, the pending bits) ...
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
        j.which[c] = which[c];
        j.d[c] = which[c] ? beginRun(c, detect) : -1;
        if (j.d[c] >= 0 && cameras_[c]->judgesOffThread()) {
            j.offThread[j.n++] = c;
            j.offMask |= 1 << c;
        }
    }
    // ... the passes at once, each on its own slot, the shared record and
    // relay list left alone ...
    j.order = passOrder();
}

bool CycleController::finishJudgement(Judgement& j)
{
    // ... and everything the passes lead to in camera order again, as one
    // camera after the other would have done it.
    bool allOk = true;
    int k = 0;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
        if (!j.which[c])
            continue;
        if (j.d[c] >= 0) {
            if (k < j.n && j.offThread[k] == c) {
                cameras_[c]->HandOn(j.reports[c]);
                ++k;
            } else {
                judge(c, j.d[c], passOrder(), nullptr);
            }
            finishRun(c, j.d[c], &j.keptNg[c]);
        }
        if (cameras_[c])
            allOk = allOk && cameras_[c]->slotState().isOK;
    }
    return allOk;
}

bool CycleController::judging(int camera) const
{
    return reCheckOut_ && (reCheckOut_->offMask & (1 << camera));
}

bool CycleController::postReCheck(int d, const bool which[kCameraSlots])
{
    if (!pool_ || pool_->workers() == 0 || p_.slotHost->runState == RunStateTraining)
        return false;
    bool offThread = false;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        offThread = offThread || (which[c] && cameras_[c] && cameras_[c]->judgesOffThread());
    if (!offThread)
        return false;
    const CycleState& st = *p_.state;
    auto j = std::make_unique<Judgement>();
    beginJudgement(d, which, *j);
    // The judged frame is shown from here: the view and the pointer read the
    // shown frame while the pool works.
    for (int k = 0; k < j->n; ++k) {
        const int c = j->offThread[k];
        CameraSlotState& s = cameras_[c]->slotState();
        const size_t n = std::min(s.procFrame.size(), j->order.shownBytes);
        if (s.shownFrame.size() < n)
            s.shownFrame.resize(n);
        if (n > 0)
            std::memcpy(s.shownFrame.data(), s.procFrame.data(), n);
        MarkSlotJudged(s.camIndex, true);
        j->keepNg[c] = st.failImageState[c][j->d[c]] == FailImgArmed && st.reCheckLeft[pairIndex(j->d[c])] == 0
            && keptLength(s) == size_t(std::max(s.colorLen, 0));
    }
    PassOrder order = j->order;
    order.shownBytes = 0;
    Judgement* out = j.get();
    reCheckOut_ = std::move(j);
    pool_->post(out->n, [this, out, order](int k) {
        const int c = out->offThread[k];
        judge(c, out->d[c], order, &out->reports[c]);
        const CameraSlotState& s = cameras_[c]->slotState();
        // No more than the judged frame holds (an empty one copies nothing);
        // a short copy is not kept (finishRun takes a whole frame only).
        if (out->keepNg[c] && !s.isOK) {
            const auto n = std::ptrdiff_t(std::min(size_t(std::max(s.colorLen, 0)), s.alignedFrame.size()));
            out->keptNg[c].assign(s.alignedFrame.begin(), s.alignedFrame.begin() + n);
        }
    });
    return true;
}

bool CycleController::collectReCheck()
{
    CycleState& st = *p_.state;
    if (!reCheckOut_ || !pool_->idle())
        return false;
    std::unique_ptr<Judgement> j = std::move(reCheckOut_);
    giveBack(*j);
    finishJudgement(*j);
    // An alarm this raises writes its one record at the entry.
    CheckNG();
    if (st.reCheckLost) {
        st.reCheckLost = false;
        followUpAfterLoss(pairIndex(st.currentDetect));
    }
    return true;
}

void CycleController::dropReCheck()
{
    CycleState& st = *p_.state;
    if (!reCheckOut_)
        return;
    pool_->wait();
    std::unique_ptr<Judgement> j = std::move(reCheckOut_);
    giveBack(*j);
    if (!st.reCheckActive)
        return;
    // Not judged: the re-check is made again, on frames captured from here.
    const int p = pairIndex(st.currentDetect);
    if (p >= 0 && p < kDetections)
        ++st.reCheckLeft[p];
    markFrames(st.reCheckFrames);
    st.reCheckJudgedMs = p_.clock->monotonicMs();
}

void CycleController::giveBack(const Judgement& j)
{
    for (int k = 0; k < j.n; ++k) {
        CycleCamera* cam = cameras_[j.offThread[k]];
        MarkSlotJudged(cam->slotState().camIndex, false);
        cam->repaintView();
    }
}

void CycleController::settleJudgements()
{
    if (reCheckOut_ && pool_)
        pool_->wait();
}

int CycleController::mappedDetection(int slot) const
{
    // Two-colour and turntable machines judge the left or the right pair.
    if (!pairedMode(para().systemMode))
        return slot;
    const int d = slot >= 2 ? slot - 2 : slot;
    return p_.state->leftPairActive == 0 ? d + 2 : d;
}

int CycleController::beginRun(int camera, int detect)
{
    if (camera < 0 || camera >= kCameraSlots || !cameras_[camera] || detect < 0 || detect >= kDetections)
        return -1;
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    CycleCamera* cam = cameras_[camera];
    CameraSlotState& s = cam->slotState();

    const int d = mappedDetection(detect);
    st.currentDetect = d;
    st.pendingCameraMask[pairIndex(d)] &= ~(1 << camera);

    if (st.saveRawImages)
        saveRawPicture(camera, d);

    if (p_.slotHost->runState == RunStateTraining) {
        if (s.reSamplePending[d]) {
            if (w.detectEnabled[d])
                cam->SaveReTrainImage(d);
            s.reSamplePending[d] = 0;
            s.isOK = 1;
            bool pending = false;
            for (int c = 0; c < numCamera && !pending; ++c) {
                if (!cameras_[c])
                    continue;
                for (int k = 0; k < gDNum && k < kDetections; ++k)
                    if (w.detectEnabled[k] && cameras_[c]->slotState().reSamplePending[k])
                        pending = true;
            }
            if (!pending) {
                // Every template is taken: detection restarts with closing
                // blocked while the operator adjusts the areas, and through
                // the start's hold (the mould is judged on the new
                // templates before anything is released).
                StartUp();
                if (!w.okNgPulses) {
                    setOut(OutNotAllowClose, 1);
                    flush();
                }
                p_.slotHost->runState = RunStateTraining;
                p_.host->CheckArea(false);
                return -1;
            }
        }
        if (liveFramesShown())
            cam->repaintView();
        return -1;
    }
    return d;
}

CycleController::PassOrder CycleController::passOrder() const
{
    PassOrder order;
    order.statsTriggerSource = p_.state->statsTriggerSource;
    // The judged frame is shown only where the views show live frames: the
    // area page's template or record pictures stay while detection runs.
    order.shownBytes = liveFramesShown() ? size_t(std::max(gColorLen, 0)) : 0;
    return order;
}

void CycleController::judge(int camera, int d, const PassOrder& order, PassReport* report)
{
    CycleCamera* cam = cameras_[camera];
    CameraSlotState& s = cam->slotState();
    cam->ShapeMatch(d);
    // A pass told to show nothing leaves the shown frame alone (the GUI
    // thread may read it meanwhile).
    const size_t n = std::min(s.procFrame.size(), order.shownBytes);
    if (n > 0) {
        if (s.shownFrame.size() < n)
            s.shownFrame.resize(n);
        std::memcpy(s.shownFrame.data(), s.procFrame.data(), n);
    }
    if (report)
        cam->RunKept(d, order.statsTriggerSource, *report);
    else
        cam->Run(d, order.statsTriggerSource);
}

void CycleController::finishRun(int camera, int d, std::vector<uchar>* keptNg)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    CycleCamera* cam = cameras_[camera];
    CameraSlotState& s = cam->slotState();
    const int p = pairIndex(d);

    if (!s.isOK) {
        if (!w.okNgPulses) {
            if (multiMode()) {
                if (!(d == 0 && (w.productNgPulseNoAlarm || w.productOkNgOutputs)))
                    setOut(OutAlarm, 1);
            } else if (p == 0) {
                if (!w.productNoEjectorControl && !w.productNgPulseNoAlarm && !w.productOkNgOutputs) {
                    setOut(OutNotAllowThimble, 1);
                    if (w.preCut == 0 && !w.moldAlarmCutsClamp && !w.separateDetectSignal)
                        setOut(OutNotAllowClose, 1);
                }
                if (!w.productNgPulseNoAlarm && !w.productOkNgOutputs && st.reCheckLeft[0] == 0)
                    setOut(OutAlarm, 1);
            } else if (p == 1) {
                if (!w.moldNgPulseNoAlarm) {
                    if (!(w.preCut != 0 && st.reCheckLeft[1] != 0))
                        setOut(OutNotAllowClose, 1);
                    // During re-checks the alarm output stays off.
                    if (st.reCheckLeft[1] == 0)
                        setOut(OutAlarm, 1);
                }
            }
        }

        const int areas = s.savedSet ? std::clamp(s.savedSet->roiCount[d], 0, kAreas) : 0;
        if (st.roiNgCountPending[camera] && st.reCheckLeft[p] == 0) {
            st.roiNgCountPending[camera] = false;
            for (int i = 0; i < areas; ++i)
                if (s.roiOK[d][i] == 0)
                    ++s.savedSet->roiNgCount[d][i];
        }
        if (p == 0 && (w.productNgPulseNoAlarm || w.productOkNgOutputs)) {
            for (int i = 0; i < areas; ++i) {
                const int group = s.savedSet->roiOutput[i];
                if (s.roiOK[d][i] == 0 && group >= 0 && group < 4)
                    st.areaOutputFlags[group] = true;
            }
        }
        if (st.failImageState[camera][d] == FailImgArmed && st.reCheckLeft[p] == 0) {
            const int slot = s.recentNGCount[d] % CameraSlotState::kRecentNGFrames;
            if (keptNg && !keptNg->empty() && keptNg->size() == size_t(std::max(s.colorLen, 0))) {
                s.recentNG[d][slot].swap(*keptNg);
            } else {
                uchar* frame = s.RecentNGBuffer(d, slot);
                const size_t len = keptLength(s);
                if (frame && len > 0)
                    std::memcpy(frame, s.alignedFrame.data(), len);
            }
            ++s.recentNGCount[d];
        }
    }

    st.cycleFirstRun[camera] = false;
    flush();
    if (liveFramesShown())
        cam->repaintView();
}

void CycleController::ReCheck()
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    const int d = st.currentDetect;
    const int p = pairIndex(d);
    st.pendingCameraMask[p] = 0;

    if (isLastDetection(p)) {
        if ((w.preCut == 0 || st.reCheckLeft[p] == 0) && !w.productNgPulseNoAlarm && !w.productOkNgOutputs)
            setOut(OutNotAllowClose, 1);
    } else if (p == 0) {
        if (!w.productNoEjectorControl && !w.productNgPulseNoAlarm && !w.productOkNgOutputs)
            setOut(OutNotAllowThimble, 1);
    }
    flush();

    if (d >= 0 && d < kDetections && w.detectEnabled[d]) {
        bool which[kCameraSlots] = {};
        for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
            if (cameras_[c])
                st.pendingCameraMask[p] |= 1 << c;
            which[c] = true;
        }
        // On the pool the passes that follow give the verdict
        // (collectReCheck): the GUI thread judges no camera of it.
        if (postReCheck(d, which))
            return;
        judgeCameras(d, which);
    }
    // An alarm this raises writes its one record at the entry.
    CheckNG();
}

// ---- verdict ---------------------------------------------------------------

void CycleController::enterAlarm()
{
    CycleState& st = *p_.state;
    WizardPara& w = *gpWPara;

    if (w.ngSwitchToContinuous == 1 && st.captureModeCopy == 1 && w.externalTrigger == 1) {
        // The operator handles the alarm on live pictures.
        w.externalTrigger = 0;
        for (int c = 0; c < numCamera; ++c)
            if (cameras_[c])
                cameras_[c]->CameraChangeTrig(false);
    }
    if (st.safetyDoorFired && !multiMode()) {
        setOut(OutNotAllowClose, 1);
        flush();
    }
    if (p_.host->screenIsOff()) {
        p_.host->LCDOnOff(1);
        if (w.screenOffSeconds > 0)
            p_.host->restartScreenOffTimer();
    }
    SetStopDetect();
    st.pageMode = PageModeAlarm;
    p_.slotHost->viewState().viewCamera = numCamera;
    p_.slotHost->ChangeCammer();
    p_.host->hideHelpPage();
    p_.host->hideSettingsPage();
    p_.host->hideSideBar();
    p_.host->areaPageReset(false);
    p_.host->bringAlarmToFront();
    st.reCheckActive = 0;
    LEDOnOff(6, 0);
    LEDOnOff(7, 1);

    QString text;
    for (int c = 0; c < numCamera; ++c)
        if (cameras_[c] && !cameras_[c]->slotState().isOK)
            text += Msg(151).arg(c + 1);
    text.chop(1);
    text += Msg(152);
    if (st.manualTriggerNg) {
        text.prepend(kManualSnapshotPrefix);
        st.manualTriggerNg = false;
    }
    p_.slotHost->insertRecord(text);
    st.ngAlarmStartMs = p_.clock->now().toMSecsSinceEpoch();
}

void CycleController::endAlarm(int p)
{
    CycleState& st = *p_.state;
    WizardPara& w = *gpWPara;

    if (w.ngSwitchToContinuous == 1 && st.captureModeCopy == 1 && w.externalTrigger == 0) {
        w.externalTrigger = 1;
        for (int c = 0; c < numCamera; ++c)
            if (cameras_[c])
                cameras_[c]->CameraChangeTrig(false);
    }
    p_.host->areaPageRestart();
    if (st.noInputTimer && w.inputTimeout > 0)
        st.noInputTimer->start(w.inputTimeout * 1000);

    const auto resume = [&] {
        st.pageMode = PageModeNone;
        ResetRun();
        p_.slotHost->runState = RunStateDetecting;
    };
    if (multiMode()) {
        setOut(OutAlarm, 0);
        resume();
    } else if (p == 0) {
        setOut(OutAlarm, 0);
        setOut(OutNotAllowThimble, 0);
        resume();
        if (!pairedMode(w.systemMode) && !w.semiAuto) {
            // The mould detection follows with its own delay, without an edge.
            st.simulatedTrigger = 1;
            st.forcedDetect = 1;
        }
    } else {
        StartDetect();
    }
    flush();

    if (relayLinked(false)) {
        p_.relay->CNT_AddNgTimes(int(p_.clock->now().toMSecsSinceEpoch() - st.ngAlarmStartMs));
        if (relayLinked(true) && w.ngVideoEnabled && w.videoShareMode)
            p_.relay->CNT_SendSaveNgVideo(1, 0);
        p_.relay->CNT_SendCancle();
    }
}

void CycleController::verdictPictures(int d, int p)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    const bool pulses = ngHandledByPulses(p);
    const QDateTime verdictAt = p_.clock->now();
    const auto addStatistics = [&](int c, bool ok) {
        if (gisUseStatistics && p_.stats)
            p_.stats->Add(verdictAt, ok, c, d);
    };

    for (int c = 0; c < numCamera; ++c) {
        if (!cameras_[c])
            continue;
        CycleCamera* cam = cameras_[c];
        const bool ok = cam->slotState().isOK;
        int& state = st.failImageState[c][d];
        switch (state) {
        case FailImgArmed:
            if (!ok) {
                if (gPicNumNG > 0 && st.reCheckLeft[p] == 0) {
                    state = pulses ? FailImgQueueNg : FailImgNgHeld;
                    cam->SaveFailImage(d, 0);
                    addStatistics(c, ok);
                } else if (gPicNumNG <= 0) {
                    state = FailImgIdle;
                }
            } else if (gPicNumOK > 0 && (p > 0 || w.saveProductOk)) {
                state = FailImgOkReady;
                cam->SaveFailImage(d, 1);
                addStatistics(c, ok);
            } else {
                state = FailImgIdle;
            }
            break;
        case FailImgClearedSkip:
        case FailImgClearedAddTemp:
        case FailImgClearedSwitch:
            cam->UpdateFailImage(d, 0);
            break;
        case FailImgClearedRecheck:
            if (!ok) {
                state = FailImgNgHeld;
            } else {
                cam->UpdateFailImage(d, 0);
                cam->SaveFailImage(d, 1);
                cam->UpdateFailImage(d, 1);
            }
            break;
        default:
            break;
        }
    }
}

void CycleController::queuePictures()
{
    CycleState& st = *p_.state;
    for (int c = 0; c < numCamera; ++c) {
        for (int k = 0; k < gDNum && k < kDetections; ++k) {
            int& state = st.failImageState[c][k];
            const bool ok = state == FailImgOkReady || state == FailImgQueueBoth;
            const bool ng = state == FailImgQueueNg || state == FailImgQueueBoth;
            if (!ok && !ng)
                continue;
            // Each flag in its own hold: the writer may take the first at once.
            if (ng) {
                QMutexLocker lock(pMutexSaveFail);
                gisSaveFail[c][k][0] = true;
            }
            if (ok) {
                QMutexLocker lock(pMutexSaveFail);
                gisSaveFail[c][k][1] = true;
            }
            state = FailImgIdle;
        }
    }
}

void CycleController::CheckNG()
{
    if (gFromTrain)
        return;
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    const int d = MM_CLAMPED(st.currentDetect, 0, kDetections - 1);
    const int p = pairIndex(d);
    const int step = MM_CLAMPED(st.multiStepIndex, 0, kDetections - 1);

    const bool ng = cameraVerdicts();
    sendAreaResults(ng, p);
    verdictOutputs(ng, d, p, step);
    alarmDecision(ng, p);
    showVerdict(ng, d, p);
    reblockEjectorAfterMouldOk(ng, p);
    verdictPulses(ng, p, step);
    verdictPictures(d, p);
    // A held NG picture waits for the release.
    if (!ng || w.okNgPulses || w.productNgPulseNoAlarm || w.moldNgPulseNoAlarm || w.productOkNgOutputs)
        queuePictures();
    const bool last = isLastDetection(p);
    countCycle(last);
    writeCounterFile(ng, last);
    if (w.netEnabled)
        g_listParamROI.clear();
}

// Every NG camera blinks; true when any camera is NG.
bool CycleController::cameraVerdicts()
{
    CycleState& st = *p_.state;
    bool ng = false;
    for (int c = 0; c < numCamera; ++c) {
        if (!cameras_[c] || cameras_[c]->slotState().isOK)
            continue;
        cameras_[c]->startAlarmBlink();
        st.cameraOkShown[c] = false;
        ng = true;
    }
    st.lastVerdictNg = ng;
    if (ng && st.manualTriggered)
        st.manualTriggerNg = true;
    st.userReCheck = false;
    return ng;
}

// The per-area results of a final judgement go to the relay once.
void CycleController::sendAreaResults(bool ng, int p)
{
    CycleState& st = *p_.state;
    if (st.reCheckLeft[p] == 0 && st.statsTriggerSource != 0) {
        if (relayLinked(true))
            p_.relay->CNT_SendStatistics_Once(g_listParamROI, ng, st.statsTriggerSource);
        st.statsTriggerSource = 0;
        g_listParamROI.clear();
    }
}

// The interlock and alarm outputs of the verdict, and the relay's NG reports.
void CycleController::verdictOutputs(bool ng, int d, int p, int step)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    const int row = w.multiDetectRowActive[step];
    const int cutMode = row >= 0 && row < 8 ? w.multiRowCutMode[row] : CutModeAll;
    if (!ng) {
        if (w.okNgPulses) {
            setOut(OutNotAllowClose, w.okClampNgEjector ? 1 : 0);
            setOut(OutNotAllowThimble, w.okClampNgEjector ? 0 : 1);
            setOut(OutAlarm, 0);
            flush();
            startPulse(st.clampPulseTimer.get(), w.clampPulse);
        } else {
            if (multiMode()) {
                const int out = stepOutput(step);
                setOut(out, 0);
                if ((cutMode == CutModeSelfDelay || cutMode == CutModeAllDelay) && w.clampPulse) {
                    st.delayedOutputPending = 1;
                    st.delayedOutputIndex = out;
                    startPulse(st.delayedOutputTimer.get(), w.clampPulse);
                }
                if (!st.manualTriggered)
                    updateSharedTriggerInput(step);
            } else if (st.startUpHold == StartUpWaitInputs) {
                // A start still waiting for its hold (re-sampling, its area
                // page): these verdicts judged no fresh opening.
            } else if (p == 0) {
                if (!w.productNoEjectorControl && !w.productNgPulseNoAlarm && !w.productOkNgOutputs)
                    setOut(OutNotAllowThimble, 0);
            } else if (p == 1) {
                if (!gisReTrain && !w.moldNgPulseNoAlarm)
                    setOut(OutNotAllowClose, 0);
            }
            st.reCheckActive = 0;
            flush();
        }
    } else {
        if (st.reCheckLeft[p] == 0) {
            st.detectionArmed[d] = 0;
            if (relayLinked(false)) {
                if (relayLinked(true) && w.ngVideoEnabled && w.videoShareMode)
                    p_.relay->CNT_SendSaveNgVideo(1, 1);
                if (relayLinked(true) && w.smsAlarmEnabled) {
                    int n = 0;
                    for (int c = 0; c < numCamera; ++c)
                        if (cameras_[c] && !cameras_[c]->slotState().isOK)
                            n += ngAreaCount(c, d);
                    p_.relay->CNT_SendTelInfo(p, n);
                }
                if (relayLinked(true)) {
                    for (int c = 0; c < numCamera; ++c) {
                        if (!cameras_[c] || cameras_[c]->slotState().isOK)
                            continue;
                        const CameraSlotState& s = cameras_[c]->slotState();
                        const int areas = s.savedSet ? std::clamp(s.savedSet->roiCount[d], 0, kAreas) : 0;
                        for (int i = 0; i < areas; ++i)
                            if (s.roiOK[d][i] == 0)
                                p_.relay->ChkandAddStaticticsItem(c, d, i);
                    }
                    p_.relay->CNT_SendStatistics(QStringLiteral("null"));
                }
            }
        }
        if (w.okNgPulses) {
            setOut(OutNotAllowClose, w.okClampNgEjector ? 0 : 1);
            setOut(OutNotAllowThimble, w.okClampNgEjector ? 1 : 0);
            setOut(OutAlarm, 1);
            flush();
            startPulse(st.clampPulseTimer.get(), w.clampPulse);
        } else if (multiMode() && cutMode == CutModeNGSelf) {
            setOut(stepOutput(step), 1);
        }
    }
}

// An NG starts the re-checks or enters the alarm; an OK ends a held alarm.
// Pulse mode never holds an alarm.
void CycleController::alarmDecision(bool ng, int p)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    const bool rulesApply = !w.okNgPulses
        && (multiMode() || (p == 0 && !w.productNgPulseNoAlarm && !w.productOkNgOutputs)
            || (p == 1 && !w.moldNgPulseNoAlarm));
    if (rulesApply) {
        if (ng && st.pageMode != PageModeAlarm) {
            if (st.reCheckLeft[p] > 0) {
                if (!multiMode())
                    st.reCheckActive = 1;
                st.ngAlarmStartMs = p_.clock->now().toMSecsSinceEpoch();
                // The next re-check waits for frames captured after this judgement.
                st.reCheckJudgedMs = p_.clock->monotonicMs();
                markFrames(st.reCheckFrames);
            } else {
                enterAlarm();
            }
        } else if (!ng && st.pageMode == PageModeAlarm) {
            endAlarm(p);
        }
    }

    // A snapshot's NG that neither raised the alarm nor left re-checks is
    // done with: a later alarm must not be recorded as the snapshot's.
    if (st.pageMode != PageModeAlarm && st.reCheckActive == 0)
        st.manualTriggerNg = false;
}

// The verdict is shown for 2 s unless an NG raised or keeps the alarm.
void CycleController::showVerdict(bool ng, int d, int p)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    if ((!ng || ngHandledByPulses(p)) && st.pageMode != PageModeAlarm && st.pageMode != PageModeArea
        && !p_.slotHost->settingsPageVisible()) {
        st.pageMode = PageModeOKShown;
        if (st.resultShowTimer)
            st.resultShowTimer->start(2000);
        st.shownDetect = d;
        p_.host->repaintWindow();
        const bool ngLamp = w.okNgPulses && ng;
        LEDOnOff(6, ngLamp ? 0 : 1);
        LEDOnOff(7, ngLamp ? 1 : 0);
    }
}

// After a mould OK the next product must be judged before ejecting.
void CycleController::reblockEjectorAfterMouldOk(bool ng, int p)
{
    const WizardPara& w = para();
    if (!ng && p == 1 && w.detectEnabled[0] && w.cutEjectorOnClamp && !w.productNoEjectorControl
        && !w.productNgPulseNoAlarm && !w.productOkNgOutputs) {
        setOut(OutNotAllowThimble, 1);
        flush();
    }
}

// The pulse timers of the verdict and the area outputs of the product
// options.
void CycleController::verdictPulses(bool ng, int p, int step)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    if (p != 0 || (!w.productNgPulseNoAlarm && !w.productOkNgOutputs)) {
        if (!ng) {
            if (p == 1 && w.cutClampAfterMoldOk)
                startPulse(st.clampPulseTimer.get(), w.clampPulse);
            if (p == 0 && w.cutEjectorAfterProductOk)
                startPulse(st.ejectorPulseTimer.get(), w.ejectorPulse);
        } else if (p == 1 && w.moldNgPulseNoAlarm) {
            setOut(OutNotAllowClose, 1);
            flush();
            startPulse(st.clampPulseTimer.get(), w.clampPulse);
        }
        return;
    }
    if (w.productOkNgOutputs) {
        setOut(OutArea1, st.areaOutputFlags[0] ? 1 : 0);
        setOut(OutArea2, st.areaOutputFlags[0] ? 0 : 1);
        setOut(OutArea3, st.areaOutputFlags[1] ? 1 : 0);
        setOut(OutArea4, st.areaOutputFlags[1] ? 0 : 1);
        flush();
        startPulse(st.ngPulseTimer.get(), w.ejectorPulse);
    }
    if (!ng) {
        if (w.cutEjectorAfterProductOk)
            startPulse(st.ejectorPulseTimer.get(), w.ejectorPulse);
        return;
    }
    if (w.productNgPulseNoAlarm)
        for (int g = 0; g < 4; ++g)
            if (st.areaOutputFlags[g])
                setOut(OutArea1 + g, 1);
    if (!w.productNoEjectorControl)
        setOut(OutNotAllowThimble, 1);
    flush();
    startPulse(st.ngPulseTimer.get(), w.ejectorPulse);
    if (multiMode()) {
        if (st.manualTriggered)
            st.manualTriggered = false;
        else
            updateSharedTriggerInput(step);
    }
}

// The cycle counters: an alarm cycle (detection stopped) is counted at its
// release, a cycle under re-check by its final judgement only.
void CycleController::countCycle(bool last)
{
    CycleState& st = *p_.state;
    if (p_.slotHost->runState == RunStateStopped || st.reCheckActive != 0)
        return;
    if (last && !st.safetyDoorFired && !st.manualTriggered && !st.startUpJudgement) {
        for (int c = 0; c < numCamera; ++c) {
            if (!st.cameraOkShown[c])
                ++gFailNum[c];
            ++gAllNum[c];
        }
    }
    st.safetyDoorFired = 0;
    st.manualTriggered = false;
    st.startUpJudgement = false;
}

// count.txt, written after the counters took this cycle so that a restart
// does not lose it.
void CycleController::writeCounterFile(bool ng, bool last)
{
    if ((ng && !para().okNgPulses) || !last)
        return;
    p_.host->CountWrite();
    if (relayLinked(true))
        p_.relay->CNT_SendStatistics(QStringLiteral("null"));
}

void CycleController::rebuildModels(int d)
{
    // The cameras out on the pool use the models.
    dropReCheck();
    for (int c = 0; c < numCamera; ++c) {
        if (!cameras_[c])
            continue;
        cameras_[c]->CreateShape(d);
        cameras_[c]->VarTrain(d);
    }
}

void CycleController::RebuildEnabledModels()
{
    for (int k = 0; k < gDNum && k < kDetections; ++k)
        if (para().detectEnabled[k])
            rebuildModels(k);
}

void CycleController::TimerShow()
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    if (st.resultShowTimer)
        st.resultShowTimer->stop();

    if (st.pageMode == PageModeAlarm) {
        st.resultPhase = PhaseShown;
    } else {
        LEDOnOff(6, 1);
        LEDOnOff(7, 1);
        if (st.reCheckActive == 0 && st.shownDetect == st.currentDetect && gDNum > 0) {
            int next = (st.shownDetect + 1) % gDNum;
            // Disabled product detections are passed over.
            if (!multiMode() && next % 2 == 0 && !w.productDetectEnabled)
                next = (next + 1) % gDNum;
            st.currentDetect = next;
        }
        st.resultPhase = PhaseShown;
        if (st.pageMode == PageModeOKShown) {
            st.pageMode = PageModeNone;
            p_.host->repaintWindow();
        }
    }

    if (gisReTrain) {
        gisReTrain = false;
        RebuildEnabledModels();
    } else if (gisReShape) {
        gisReShape = false;
        rebuildModels(1);
    }
}

// ---- pulse timers ----------------------------------------------------------

void CycleController::OutTimerOutNG()
{
    CycleState& st = *p_.state;
    if (st.ngPulseTimer)
        st.ngPulseTimer->stop();
    if (!para().productNoEjectorControl)
        setOut(OutNotAllowThimble, 0);
    for (int k = OutArea1; k <= OutArea4; ++k)
        setOut(k, 0);
    flush();
}

void CycleController::OutTimerNotAllowClose()
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    if (st.clampPulseTimer)
        st.clampPulseTimer->stop();
    // A stopped machine keeps the outputs its stop set.
    if (p_.slotHost->runState == RunStateStopped)
        return;
    if (w.okNgPulses) {
        setOut(OutNotAllowClose, 0);
        setOut(OutNotAllowThimble, 0);
        setOut(OutAlarm, 0);
    } else if (w.moldNgPulseNoAlarm) {
        setOut(OutNotAllowClose, 0);
    } else {
        setOut(OutNotAllowClose, 1);
    }
    flush();
}

void CycleController::OutTimerNotAllowThimble()
{
    CycleState& st = *p_.state;
    if (st.ejectorPulseTimer)
        st.ejectorPulseTimer->stop();
    if (p_.slotHost->runState == RunStateStopped)
        return;
    if (para().okNgPulses) {
        setOut(OutNotAllowClose, 0);
        setOut(OutNotAllowThimble, 0);
    } else {
        setOut(OutNotAllowThimble, 1);
    }
    flush();
}

void CycleController::OutTimerSysFunc4Output()
{
    CycleState& st = *p_.state;
    if (st.delayedOutputTimer)
        st.delayedOutputTimer->stop();
    if (multiMode() && st.delayedOutputIndex != -1 && st.delayedOutputPending) {
        setOut(st.delayedOutputIndex, 1);
        flush();
        st.delayedOutputPending = 0;
        st.delayedOutputIndex = -1;
    }
}

// ---- the cycle's half of "Re-detected" -------------------------------------

bool CycleController::ReDetectHeld()
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    const int d = MM_CLAMPED(st.currentDetect, 0, kDetections - 1);
    const int p = pairIndex(d);

    // The held detection's interlock stays blocked while it is judged again.
    if (multiMode()) {
        setOut(stepOutput(MM_CLAMPED(st.multiStepIndex, 0, kDetections - 1)), 1);
    } else if (isLastDetection(p)) {
        setOut(OutNotAllowClose, 1);
    } else if (p == 0 && !w.productNoEjectorControl) {
        setOut(OutNotAllowThimble, 1);
    }
    flush();

    // It judges frames captured after this request: at once when every
    // camera has one, else on the passes that follow.
    st.reDetectAwaiting = true;
    markFrames(st.reDetectFrames);
    st.reDetectSinceMs = p_.clock->monotonicMs();
    bool held[kCameraSlots] = {};
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        held[c] = cameras_[c] && !cameras_[c]->slotState().skipMould[d];
    if (staleCameras(held, st.reDetectFrames) != 0)
        return false;
    st.reDetectAwaiting = false;
    judgeHeld();
    return true;
}

void CycleController::judgeHeld()
{
    CycleState& st = *p_.state;
    const int d = MM_CLAMPED(st.currentDetect, 0, kDetections - 1);
    ResetRun();
    for (int c = 0; c < numCamera; ++c)
        if (st.failImageState[c][d] == FailImgNgHeld)
            st.failImageState[c][d] = FailImgClearedRecheck;
    bool which[kCameraSlots] = {};
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        which[c] = cameras_[c] && !cameras_[c]->slotState().skipMould[d];
    judgeCameras(d, which);
    st.userReCheck = true;
    CheckNG();
}
