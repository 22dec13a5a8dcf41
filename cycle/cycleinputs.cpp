// The pass's inputs (steps 12 and 13): the manual snapshot, the input
// filter, the cycle start with its time measurement, the mould gate, the
// multi-detection steps and the dispatch of the detections' delays.
#include "cyclecontroller.h"
#include "cyclecontroller_p.h"

#include "cameraslotstate.h"
#include "clock.h"
#include "controlport.h"
#include "expect.h"
#include "messages.h"
#include "slothost.h"

#include <algorithm>
#include <climits>

using namespace cycleshared;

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

// What startCycle blocks at a mould opening, from the parameters and the
// state a pass starts with.  Nothing where the opening starts no block
// (pulses, multi-detection rows, a skipped cycle, a stopped cycle).  A held
// alarm blocks as a running cycle does: the next opening can only follow
// its release, and this thread may be held right after that.
int CycleController::openingBlockMask() const
{
    const CycleState& s = *p_.state;
    const WizardPara& w = *gpWPara;
    const int mode = w.systemMode;
    const bool stopped = p_.slotHost->runState == RunStateStopped && s.pageMode != PageModeAlarm;
    if (w.okNgPulses || mode == SystemModeMultiDetect || s.skipActive || stopped
        || (mode == SystemModeTurntable && w.moldSelect == 1))
        return 0;
    // Separate signals: the opening blocks the ejector, the ejector's return closing.
    const bool separate = mode == SystemModeStandard && w.separateDetectSignal == 1;
    int mask = 0;
    if (w.preCut == 0 && !w.moldAlarmCutsClamp && !separate && !w.moldNgPulseNoAlarm)
        mask |= 1 << OutNotAllowClose;
    bool productArmed = false;
    for (int k = 0; k < detections(); k += 2)
        productArmed = productArmed || w.detectEnabled[k];
    productArmed = productArmed && camerasInUse() > 0;
    if (productArmed && !w.productNgPulseNoAlarm && !w.productAlarmCutsEjector && !w.productOkNgOutputs
        && !w.productNoEjectorControl)
        mask |= 1 << OutNotAllowThimble;
    return mask;
}

int CycleController::blockingMask() const
{
    // As the end and a lost link block: closing, and the ejector the product
    // holds (or every interlock when the setter's parameters are not loaded).
    const bool ejector = productHoldsEjector() || p_.state->paramsUnguarded;
    return 1 << OutNotAllowClose | (ejector ? 1 << OutNotAllowThimble : 0);
}

bool CycleController::holdsOpeningBlock() const
{
    const WizardPara& w = *gpWPara;
    const int mask = openingBlockMask();
    for (const int out : {OutNotAllowClose, OutNotAllowThimble})
        if ((mask >> out & 1) && (p_.io->IOState(1, out) ^ (w.outputInvert[out] ? 1 : 0)) == 0)
            return false;
    return true;
}

bool CycleController::openingsTaken() const
{
    const CycleState& s = *p_.state;
    const CycleTimer* filter = s.inputDebounceTimers[InMouldOpenEnd].get();
    return !s.inputConfirmed[InMouldOpenEnd] && !(filter && filter->isActive());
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
