// The verdict's timers (the shown result, the interlock pulses), the models
// built anew after a verdict, and the cycle's half of "Re-detected": the
// held detection judged again.
#include "cyclecontroller.h"
#include "cyclecontroller_p.h"

#include "cameraglobals.h"
#include "cameraslotstate.h"
#include "clock.h"
#include "controlport.h"
#include "expect.h"
#include "slothost.h"

using namespace cycleshared;

// Takes down the 2 s result display that showVerdict started. On the alarm page it only marks the
// result as shown. Otherwise it sets both lamps, may move currentDetect on to the next detection,
// and clears the OK page. Only then does it run any model rebuild that was requested while the
// verdict was on screen.
void CycleController::TimerShow()
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    // The timer is stopped here as well, because TimerShow can be reached while the timer is still
    // running.
    if (st.resultShowTimer)
        st.resultShowTimer->stop();

    if (st.pageMode == PageModeAlarm) {
        st.resultPhase = PhaseShown;
    } else {
        LEDOnOff(6, 1);
        LEDOnOff(7, 1);
        // The cycle moves on only when no re-check is pending and no newer evaluation has replaced
        // the shown one. The gDNum > 0 test keeps the modulo from dividing by zero. Example with
        // gDNum 4: shownDetect 1 gives next 2. If product detection is disabled outside multi
        // mode, 2 is even and is skipped, so next becomes 3. From 3 the cycle wraps to 0, which is
        // also passed over, giving 1.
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

    // gisReTrain wins over gisReShape. If both are set, only gisReTrain is cleared here, and the
    // reshape waits for the next display to end.
    if (gisReTrain) {
        gisReTrain = false;
        RebuildEnabledModels();
    } else if (gisReShape) {
        gisReShape = false;
        rebuildModels(1);
    }
}

void CycleController::rebuildModels(int d)
{
    // The cameras out on the pool use the models.
    dropReCheck();
    // Empty camera slots are skipped. For each present camera, CreateShape runs before VarTrain
    // for the same detection d.
    for (int c = 0; c < numCamera; ++c) {
        if (!cameras_[c])
            continue;
        cameras_[c]->CreateShape(d);
        cameras_[c]->VarTrain(d);
    }
}

void CycleController::RebuildEnabledModels()
{
    // Both bounds are needed: gDNum can exceed the kDetections slots that detectEnabled holds.
    for (int k = 0; k < gDNum && k < kDetections; ++k)
        if (para().detectEnabled[k])
            rebuildModels(k);
}

// Runs at the end of the NG pulse that verdictPulses starts from ejectorPulse. It releases the
// ejector block, unless the product leaves the ejector alone, and drops all four area outputs
// together.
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
    // Pulse mode ends its OK or NG pulse by releasing clamp, ejector and alarm alike. The mould NG
    // pulse without alarm releases only the clamp. Any other pulse was a release after a mould OK,
    // so the clamp is blocked again. Example: clampPulse 30 keeps the clamp free for 3000 ms.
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
    // Outside pulse mode this ends the release that cutEjectorAfterProductOk granted after a
    // product OK, by blocking the ejector again.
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
    // Raises the multi-mode step output that verdictOutputs put aside for the delayed cut modes.
    // Clearing pending and index afterwards makes a second timeout a no-op.
    if (multiMode() && st.delayedOutputIndex != -1 && st.delayedOutputPending) {
        setOut(st.delayedOutputIndex, 1);
        flush();
        st.delayedOutputPending = 0;
        st.delayedOutputIndex = -1;
    }
}

bool CycleController::ReDetectHeld()
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    // currentDetect is clamped so the skipMould index and pairIndex stay inside the detection
    // arrays.
    const int d = MM_CLAMPED(st.currentDetect, 0, kDetections - 1);
    const int p = pairIndex(d);

    // The held detection's interlock stays blocked while it is judged again.
    if (multiMode()) {
        // In multi mode the step index chooses the output, not the detection.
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
    // The frame counts and the time are recorded before the check, so a wait that fails below can
    // later be judged against them.
    markFrames(st.reDetectFrames);
    st.reDetectSinceMs = p_.clock->monotonicMs();
    bool held[kCameraSlots] = {};
    // Only cameras that do not skip the mould for detection d have to deliver a fresh frame.
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        held[c] = cameras_[c] && !cameras_[c]->slotState().skipMould[d];
    // A non-zero result means some held camera still lacks a new frame. reDetectAwaiting stays
    // set, and false tells the caller that nothing was judged yet.
    if (staleCameras(held, st.reDetectFrames) != 0)
        return false;
    st.reDetectAwaiting = false;
    judgeHeld(d);
    return true;
}

void CycleController::judgeHeld(int d)
{
    CycleState& st = *p_.state;
    // ResetRun comes before the pictures are marked. Marking held NG pictures as
    // cleared-for-recheck lets verdictPictures either hold them again on another NG or replace
    // them with OK pictures.
    ResetRun();
    for (int c = 0; c < numCamera; ++c)
        if (st.failImageState[c][d] == FailImgNgHeld)
            st.failImageState[c][d] = FailImgClearedRecheck;
    bool which[kCameraSlots] = {};
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        which[c] = cameras_[c] && !cameras_[c]->slotState().skipMould[d];
    // When the held product's part may have left unseen, the judgement is handed to
    // reDetectProductUnseen, and no verdict is given from here.
    if (heldProductUnseen(d)) {
        st.userReCheck = true;
        reDetectProductUnseen(d, which);
        return;
    }
    // The same camera set that the wait used is judged, and the verdict goes to the detection that
    // judgedDetection picks from it.
    judgeCameras(d, which);
    st.userReCheck = true;
    giveVerdict(judgedDetection(d, which));
}
