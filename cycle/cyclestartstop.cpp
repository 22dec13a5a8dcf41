// Run control as the cycle calls it: the start with its hold (the open
// mould judged before anything is released), start, stop, the unguarded
// hold and the resets.
#include "cyclecontroller.h"
#include "cyclecontroller_p.h"

#include "cameraslotstate.h"
#include "controlport.h"
#include "iothread.h"
#include "messages.h"
#include "projectmessages.h"
#include "slothost.h"

#include <algorithm>

using namespace cycleshared;

bool CycleController::holdApplies() const
{
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    const bool mouldJudged = w.detectEnabled[1] || (pairedMode(mode) && w.detectEnabled[3]);
    return mode != SystemModeMultiDetect && !w.okNgPulses && !w.moldNgPulseNoAlarm && mouldJudged;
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
    s.productUnseenAlarm = false;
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
