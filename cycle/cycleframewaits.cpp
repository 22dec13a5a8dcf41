// Judgements on frames of their own: the frames each camera delivered up to
// a trigger, the judgements that wait for fresh frames (judged or timed out
// on each pass), and what a loss of the cameras does to the waits.
#include "cyclecontroller.h"
#include "cyclecontroller_p.h"

#include "cameraglobals.h"
#include "cameraslotstate.h"
#include "clock.h"
#include "controlport.h"
#include "expect.h"
#include "slothost.h"

#include <algorithm>

using namespace cycleshared;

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

qint64 CycleController::frameWaitMs() const
{
    qint64 slowest = 0;
    for (int c = 0; c < camerasInUse(); ++c)
        if (cameras_[c])
            slowest = std::max(slowest, framePeriods_[c].periodMs());
    return std::clamp(kFrameWaitPeriods * slowest, kFrameWaitMs, kFrameWaitCapMs);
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
        if (judgementWaitsForLink(d))
            waitingForLink_ |= 1 << d;
        if (waitingForLink_ & (1 << d))
            continue;
        const int stale = staleCameras(which, st.triggerFrames[d]);
        if (stale == 0) {
            st.awaitingFrames &= ~(1 << d);
            const bool throughLoss = st.lostWhileAwaiting & (1 << d);
            st.lostWhileAwaiting &= ~(1 << d);
            judgeDetection(d);
            // Judged late: what follows in its cycle would judge a part its
            // verdict only now lets go of.
            if (throughLoss)
                followUpAfterLoss(d);
            else
                rearmLaterDetections(d);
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
            judgeHeld(d);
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
    waitingForLink_ = 0;
    st.reDetectAwaiting = false;
    st.reCheckActive = 0;
    st.reCheckLost = st.reDetectLost = st.forcedOwnDelay = false;
    if (st.forcedDetect != -1) {
        st.forcedDetect = -1;
        st.simulatedTrigger = -1;
    }
}
