// The verdict of a judged detection (CheckNG and its steps in their order):
// interlock, alarm and area outputs, the alarm's entry and release, result
// pictures, statistics, counters and the relay reports; the small helpers
// on outputs and detections every part of the cycle shares.
#include "cyclecontroller.h"
#include "cyclecontroller_p.h"

#include "cameraglobals.h"
#include "cameraslotstate.h"
#include "clock.h"
#include "controlport.h"
#include "cyclecounters.h"
#include "expect.h"
#include "globals.h"
#include "messages.h"
#include "paramroi.h"
#include "relaylink.h"
#include "slothost.h"

#include <QMutexLocker>

#include <algorithm>

using namespace cycleshared;

namespace {

// Written in front of the alarm record when a manual snapshot raised it.
const QString kManualSnapshotPrefix = QStringLiteral("手动抓拍导致");

}   // namespace

// In paired modes detections 0/2 map to pair 0 and 1/3 to pair 1 (d & 1). Otherwise the detection
// is its own index. The verdict code treats pair 0 as the product and pair 1 as the mould.
int CycleController::pairIndex(int d) const { return pairedMode(para().systemMode) ? (d & 1) : d; }

// Multi mode ends on its last configured detection. The other modes end on pair 1.
bool CycleController::isLastDetection(int p) const { return multiMode() ? p == gDNum - 1 : p == 1; }

int CycleController::stepOutput(int step) const
{
    // The last step always drives the last entry of the table.
    if (step == gDNum - 1)
        return OutputNo[7] - 1;
    // OutputNo entries are one-based, hence the - 1. Example with gDNum 3: step 2 is last and uses
    // OutputNo[7], step 1 uses OutputNo[1]. Steps past 7 are clamped to entry 7.
    return OutputNo[std::clamp(step, 0, 7)] - 1;
}

void CycleController::setOut(int out, int on) { p_.io->IOSetOut(out, on); }

void CycleController::flush() { p_.io->IOFlashOut(); }

bool CycleController::relayLinked(bool needAlive) const
{
    // A relay call needs networking enabled in the parameters as well as RelayReady. needAlive is
    // passed through to RelayReady.
    return para().netEnabled && RelayReady(p_.relay, needAlive);
}

bool CycleController::ngHandledByPulses(int p) const
{
    const WizardPara& w = para();
    // True when this pair's NG is answered by a pulse instead of a held alarm. Pulse mode covers
    // both pairs, and each pair has its own options.
    return w.okNgPulses || (p == 0 && (w.productNgPulseNoAlarm || w.productOkNgOutputs))
        || (p == 1 && w.moldNgPulseNoAlarm);
}

void CycleController::startPulse(CycleTimer* timer, int tenths)
{
    // Pulse lengths are in tenths of a second. For example, 5 starts a 500 ms timer. A zero or
    // negative length, or a timer that does not exist, starts nothing, so the output keeps the
    // state it was just given.
    if (timer && tenths > 0)
        timer->start(tenths * 100);
}

int CycleController::ngAreaCount(int camera, int d) const
{
    const CameraSlotState& s = cameras_[camera]->slotState();
    if (!s.savedSet)
        return 0;
    // Counts the areas with roiOK == 0 among the saved area count, clamped to 0..kAreas. A camera
    // with no saved set reports 0 areas.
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
    // Reset first, so an invalid step or a later step with a different input leaves no sharing.
    st.sharedTriggerInput = -1;
    MM_EXPECT(step >= 0 && step < kDetections, return );
    const int mine = para().detectTriggerInput[step];
    // Only the next step that has a trigger (not -1) decides. Example: inputs {2, -1, 2} at step 0
    // skip step 1 and share input 2. Inputs {2, 3, 2} stop at step 1 and share nothing.
    for (int k = step + 1; k < kDetections; ++k) {
        const int next = para().detectTriggerInput[k];
        if (next == -1)
            continue;
        if (next == mine)
            st.sharedTriggerInput = mine;
        break;
    }
}

// CheckNG judges whatever detection currentDetect names. judgeHeld passes its own detection
// instead.
void CycleController::CheckNG() { giveVerdict(p_.state->currentDetect); }

void CycleController::giveVerdict(int detect)
{
    // While the area page is open after re-sampling, no verdict is given at all: outputs, pictures
    // and counters are left untouched.
    if (gFromTrain)
        return;
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    const int d = MM_CLAMPED(detect, 0, kDetections - 1);
    const int p = pairIndex(d);
    const int step = MM_CLAMPED(st.multiStepIndex, 0, kDetections - 1);

    // The steps run in this order. Outputs are set before the alarm decision, and the display may
    // then be overridden by an alarm entered in alarmDecision.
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
    // Counting comes before writeCounterFile, so the file holds this cycle.
    countCycle(last);
    writeCounterFile(ng, last);
    // The area list gathered for the relay is dropped after each verdict when networking is on.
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
    // lastVerdictNg and manualTriggerNg keep the outcome for the code that runs after the verdict.
    // The snapshot flag is cleared again in alarmDecision or enterAlarm.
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
    // Only a final judgement (no re-checks left for the pair) that has a recorded trigger source
    // sends. Resetting the source prevents a second send for the same cycle. The list is cleared
    // even when the relay is not linked.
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
    // A row outside 0..7 falls back to CutModeAll, so the delayed and NG-self cases below do not
    // apply.
    const int cutMode = row >= 0 && row < 8 ? w.multiRowCutMode[row] : CutModeAll;
    if (!ng) {
        // In pulse mode an OK opens one interlock and blocks the other, as okClampNgEjector
        // selects. The clamp pulse timer's end (OutTimerNotAllowClose) then releases both.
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
                // The step output is released now. In the delayed cut modes it is raised again
                // after clampPulse tenths by OutTimerSysFunc4Output, and only if clampPulse is
                // non-zero.
                if ((cutMode == CutModeSelfDelay || cutMode == CutModeAllDelay) && w.clampPulse) {
                    st.delayedOutputPending = 1;
                    st.delayedOutputIndex = out;
                    startPulse(st.delayedOutputTimer.get(), w.clampPulse);
                }
                // A manual trigger does not look ahead for a shared input; verdictPulses resets
                // the manual flag on an NG instead.
                if (!st.manualTriggered)
                    updateSharedTriggerInput(step);
            } else if (st.startUpHold == StartUpWaitInputs) {
                // A start still waiting for its hold (re-sampling, its area
                // page): these verdicts judged no fresh opening.
            } else if (p == 0) {
                // The product OK releases the ejector only when the ejector is driven by this
                // verdict and not by the product pulse or output options.
                if (!w.productNoEjectorControl && !w.productNgPulseNoAlarm && !w.productOkNgOutputs)
                    setOut(OutNotAllowThimble, 0);
            } else if (p == 1) {
                // A pending retrain keeps the clamp blocked after a mould OK.
                if (!gisReTrain && !w.moldNgPulseNoAlarm)
                    setOut(OutNotAllowClose, 0);
            }
            // Any OK outside multi and pulse mode ends a pending re-check.
            st.reCheckActive = 0;
            flush();
        }
    } else {
        // NG reports and disarming happen only on the final judgement. An NG that still has
        // re-checks left sends nothing.
        if (st.reCheckLeft[p] == 0) {
            st.detectionArmed[d] = 0;
            // The outer test needs only a linked relay. Each report then asks again with needAlive
            // true.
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
            // NG-self cut mode blocks this step's own output. Other cut modes leave it as it is.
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
    // The re-check and alarm rules apply only where no pulse option handles this pair's NG.
    const bool rulesApply = !w.okNgPulses
        && (multiMode() || (p == 0 && !w.productNgPulseNoAlarm && !w.productOkNgOutputs)
            || (p == 1 && !w.moldNgPulseNoAlarm));
    if (rulesApply) {
        if (ng && st.pageMode != PageModeAlarm) {
            // While re-checks are left, the alarm is not raised. The time and frame marks make the
            // next re-check wait for frames captured after this judgement.
            if (st.reCheckLeft[p] > 0) {
                if (!multiMode())
                    st.reCheckActive = 1;
                st.ngAlarmStartMs = p_.clock->now().toMSecsSinceEpoch();
                // The next re-check waits for frames captured after this judgement.
                st.reCheckJudgedMs = p_.clock->monotonicMs();
                markFrames(st.reCheckFrames);
            } else {
                // enterAlarm stops detection and takes over the screen.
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
        // The 2000 ms timer ends in TimerShow, which clears the OK page and may advance the
        // detection.
        if (st.resultShowTimer)
            st.resultShowTimer->start(2000);
        st.shownDetect = d;
        p_.host->repaintWindow();
        // In pulse mode an NG is shown with the opposite lamp pattern to an OK, since no alarm
        // page follows.
        const bool ngLamp = w.okNgPulses && ng;
        LEDOnOff(6, ngLamp ? 0 : 1);
        LEDOnOff(7, ngLamp ? 1 : 0);
    }
}

// After a mould OK the next product must be judged before ejecting.
void CycleController::reblockEjectorAfterMouldOk(bool ng, int p)
{
    const WizardPara& w = para();
    // verdictOutputs does not touch the ejector on a mould OK. Here it is blocked again, so the
    // product detection's OK (pair 0) must release it.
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
    // Every verdict except a product one under its pulse or output options takes this path.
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
    // Each pair of area outputs carries one flag in complementary form: areaOutputFlags[0] drives
    // area 1 high and area 2 low, or the reverse. The ngPulseTimer later drops all four.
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
    // Only the areas flagged for the NG are pulsed high.
    if (w.productNgPulseNoAlarm)
        for (int g = 0; g < 4; ++g)
            if (st.areaOutputFlags[g])
                setOut(OutArea1 + g, 1);
    // A product NG blocks the ejector until the ngPulseTimer's end releases it.
    if (!w.productNoEjectorControl)
        setOut(OutNotAllowThimble, 1);
    flush();
    startPulse(st.ngPulseTimer.get(), w.ejectorPulse);
    // In multi mode a manual trigger is consumed here without a look-ahead. Otherwise the shared
    // input is searched as after an OK.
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
    // A stopped machine and a pending re-check count nothing, and they keep their flags for the
    // later judgement.
    if (p_.slotHost->runState == RunStateStopped || st.reCheckActive != 0)
        return;
    // Only the last detection counts, and only once per cycle. Door, manual and start-up
    // judgements are excluded. gFailNum rises for every camera whose OK was not shown.
    if (last && !st.safetyDoorFired && !st.manualTriggered && !st.startUpJudgement) {
        for (int c = 0; c < numCamera; ++c) {
            if (!st.cameraOkShown[c])
                ++gFailNum[c];
            ++gAllNum[c];
        }
    }
    // The cycle's one-off flags are cleared whether or not the cycle was counted.
    st.safetyDoorFired = 0;
    st.manualTriggered = false;
    st.startUpJudgement = false;
}

// count.txt, written after the counters took this cycle so that a restart
// does not lose it.
void CycleController::writeCounterFile(bool ng, bool last)
{
    // A held NG is written at its release instead. Pulse mode writes NG cycles at once.
    if ((ng && !para().okNgPulses) || !last)
        return;
    p_.host->CountWrite();
    if (relayLinked(true))
        p_.relay->CNT_SendStatistics(QStringLiteral("null"));
}

void CycleController::enterAlarm()
{
    CycleState& st = *p_.state;
    WizardPara& w = *gpWPara;

    // With the option set, a triggered capture is switched to continuous while the alarm stands.
    // The switch writes the global parameters, and endAlarm switches them back.
    if (w.ngSwitchToContinuous == 1 && st.captureModeCopy == 1 && w.externalTrigger == 1) {
        // The operator handles the alarm on live pictures.
        w.externalTrigger = 0;
        for (int c = 0; c < numCamera; ++c)
            if (cameras_[c])
                cameras_[c]->CameraChangeTrig(false);
    }
    // A safety-door cycle's alarm also blocks the clamp outside multi mode.
    if (st.safetyDoorFired && !multiMode()) {
        setOut(OutNotAllowClose, 1);
        flush();
    }
    // A dark screen is lit and its off timer restarted, so the alarm is visible.
    if (p_.host->screenIsOff()) {
        p_.host->LCDOnOff(1);
        if (w.screenOffSeconds > 0)
            p_.host->restartScreenOffTimer();
    }
    SetStopDetect();
    st.pageMode = PageModeAlarm;
    st.productUnseenAlarm = false;   // the judgement that raised it says otherwise
    // The view is set to numCamera before ChangeCammer.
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

    // One Msg(151) entry per NG camera, numbered from 1. chop(1) drops the last character of the
    // last entry before Msg(152) is appended.
    QString text;
    for (int c = 0; c < numCamera; ++c)
        if (cameras_[c] && !cameras_[c]->slotState().isOK)
            text += Msg(151).arg(c + 1);
    text.chop(1);
    text += Msg(152);
    // The prefix marks a snapshot's alarm. Clearing the flag keeps it from reaching a later
    // record.
    if (st.manualTriggerNg) {
        text.prepend(kManualSnapshotPrefix);
        st.manualTriggerNg = false;
    }
    p_.slotHost->insertRecord(text);
    // endAlarm reports the alarm's length from this time.
    st.ngAlarmStartMs = p_.clock->now().toMSecsSinceEpoch();
}

void CycleController::endAlarm(int p)
{
    CycleState& st = *p_.state;
    WizardPara& w = *gpWPara;

    // This reverses enterAlarm's capture switch, and only when that switch is still in effect.
    if (w.ngSwitchToContinuous == 1 && st.captureModeCopy == 1 && w.externalTrigger == 0) {
        w.externalTrigger = 1;
        for (int c = 0; c < numCamera; ++c)
            if (cameras_[c])
                cameras_[c]->CameraChangeTrig(false);
    }
    p_.host->areaPageRestart();
    // inputTimeout is in seconds, and 0 leaves the no-input timer stopped.
    if (st.noInputTimer && w.inputTimeout > 0)
        st.noInputTimer->start(w.inputTimeout * 1000);

    // resume returns the cycle to detecting without StartDetect, which the mould release uses
    // instead.
    const auto resume = [&] {
        st.pageMode = PageModeNone;
        ResetRun();
        p_.slotHost->runState = RunStateDetecting;
    };
    if (multiMode()) {
        setOut(OutAlarm, 0);
        resume();
    } else if (p == 0) {
        // A released product alarm frees the ejector.
        setOut(OutAlarm, 0);
        setOut(OutNotAllowThimble, 0);
        resume();
        // In plain two-detection runs, the forced slot 1 makes the mould detection run next on a
        // simulated trigger.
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
        // The alarm's length in milliseconds on the wall clock, measured from enterAlarm, or from
        // the latest re-check start if that was set later.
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
    // The pulse flag decides whether an NG picture is queued now or held until the alarm's
    // release.
    const bool pulses = ngHandledByPulses(p);
    // One timestamp serves every camera of this verdict.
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
        // Each camera keeps its own picture state for each detection, and this switch moves it on.
        int& state = st.failImageState[c][d];
        switch (state) {
        // NG with re-checks left and picture saving on keeps the state Armed, so a later final
        // judgement saves it. With NG saving off the state goes idle.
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
                // OK pictures need OK saving on, and for the product also saveProductOk.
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
                // A re-detection that is still NG holds its picture again. An OK replaces it with
                // an OK picture.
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
            // Held NG pictures (FailImgNgHeld) are left in place, and only ready states are handed
            // to the writer.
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
            // The state goes idle once its flags are set.
            state = FailImgIdle;
        }
    }
}
