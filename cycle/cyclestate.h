#pragma once
// The detection cycle's state under the main window's member names.  Plain
// data: the main window inherits it, tests make one on their own.  What the
// camera views and the camera code also read (runState, cameraLostSignal,
// viewCamera, ...) stays in CameraHost/ViewState and is not repeated here.
// GUI thread only.
#include "cycletimer.h"
#include "failimagestore.h"
#include "globals.h"
#include "screenstates.h"
#include "wizardpara.h"

#include <QDateTime>

#include <memory>

// Two-colour and turntable machines judge two pairs of detections (left and
// right slots) in turn.
inline bool pairedMode(int systemMode) { return systemMode == SystemModeTwoColor || systemMode == SystemModeTurntable; }

// The product verdict is what releases the ejector in a cycle: as the cycle
// start blocks it (the pulse and output options leave the ejector to the
// start, the verdict does not hold it).
inline bool ProductHoldsEjector(const WizardPara& w)
{
    const bool judged = w.detectEnabled[0] || (pairedMode(w.systemMode) && w.detectEnabled[2]);
    return judged && w.productDetectEnabled && !w.productNoEjectorControl && !w.okNgPulses
        && !w.productNgPulseNoAlarm && !w.productAlarmCutsEjector && !w.productOkNgOutputs
        && w.systemMode != SystemModeMultiDetect;
}

enum StartUpHold {
    StartUpFree = 0,     // no hold (the normal run)
    StartUpWaitInputs,   // closing blocked until the board's inputs are read
    StartUpJudging,      // the mould was open: blocked until its verdict
};

struct CycleState {
    int pageMode = PageModeNone;
    int resultPhase = PhaseShown;
    int currentDetect = 0;    // detection of the current or last evaluation
    int shownDetect = 0;      // detection whose verdict is on screen
    int leftPairActive = 0;   // modes 1, 2: non-zero = detections 0/1
    int forcedDetect = -1;    // slot fired at the next dispatch, -1 none
    int safetyDoorFired = 0;
    bool saveRawImages = false;
    bool noInputAlarmShown = false;

    bool areaOutputFlags[4] = {};
    int reCheckLeft[kDetections] = {};
    int reCheckActive = 0;

    // Remaining delay per detection slot, in whole tenths of a second
    // (shown as tenths / 10 seconds).
    int delayCountdownTenths[kDetections] = {};
    float delayCountdown(int k) const { return delayCountdownTenths[k] / 10.0f; }

    int frameCount[kCameraSlots] = {};
    int lastFrameCount[kCameraSlots] = {};
    int manualTrigDetect = 0;   // gDNum = none pending (set at start-up)
    int pendingCameraMask[kDetections] = {};
    bool cycleFirstRun[kCameraSlots] = {};
    bool roiNgCountPending[kCameraSlots] = {};
    int detectionArmed[kDetections] = {};
    int failImageState[kCameraSlots][kDetections] = {};

    // Cycle time: the length of the last cycle in tenths, measured on the
    // monotonic clock; the start in monotonic tenths.
    int cycleTime = 0;
    qint64 cycleStartTenths = 0;
    QDateTime cycleStartTime;
    qint64 ngAlarmStartMs = 0;   // UTC ms since the epoch

    int statsTriggerSource = 0;
    int simulatedTrigger = -1;
    int sharedTriggerInput = -1;
    int multiStepIndex = 0;
    bool manualTriggered = false;
    bool inputConfirmed[9] = {};   // inputs 0..8
    bool cameraOkShown[kCameraSlots] = {};
    bool userReCheck = false;
    bool lastVerdictNg = false;
    int skipCount = 0;
    bool skipActive = false;
    bool manualTriggerNg = false;
    int captureModeCopy = 0;
    int delayedOutputPending = 0;
    int delayedOutputIndex = -1;

    // What were static locals of the pass and the detection step.
    int cTrigImage = 0;          // bit c: camera c delivered a triggered frame
    int lastDelay = 0;           // last delay started, tenths
    int tR = 0;                  // passes since start or the last camera loss, up to 50
    int rawPictureCounter = 0;   // 0..199
    // Re-check passes wait for frames captured after the judgement.
    qint64 reCheckJudgedMs = 0;   // monotonic time of the judgement

    // A judgement judges only frames whose capture began after its trigger:
    // per camera, the frames it had delivered at the trigger.  One that finds
    // a camera without such a frame waits (at most a second, then that
    // camera is lost and the judgement waits on until it is back).
    quint64 triggerFrames[kDetections][kCameraSlots] = {};   // slot d's trigger
    int awaitingFrames = 0;                                  // bit d: slot d's judgement waits
    qint64 awaitSinceMs[kDetections] = {};
    int lostWhileAwaiting = 0;                  // bit d: its wait lost a camera
    quint64 reCheckFrames[kCameraSlots] = {};   // at the judgement a re-check checks
    bool reDetectAwaiting = false;              // the alarm's re-detection waits
    quint64 reDetectFrames[kCameraSlots] = {};
    qint64 reDetectSinceMs = 0;
    bool reCheckLost = false;      // the pending re-check's wait lost a camera
    bool reDetectLost = false;     // the re-detection's wait lost a camera
    bool forcedOwnDelay = false;   // the forced detection follows a judgement made after a loss

    // Every start: nothing is released before the board's inputs are read;
    // with the mould open, not before the mould is judged (the product
    // first when the ejector was not seen back since the mould opened).
    int startUpHold = 0;                // StartUpHold*
    bool startUpJudgement = false;      // the judgement is the start's, not a machine cycle
    bool startUpProductFirst = false;   // the start judges the product, then the mould
    bool ejectorBackSeen = false;       // an ejector-back edge since the last mould opening was seen
    // The mould was open when watching resumed: the coming cycle's part may
    // have been ejected unseen (its product is judged with the mould).
    bool ejectionUnseen = false;
    // The product alarm held was given where nobody saw the ejection (a
    // start's or a resumption's opening): its part may have left before,
    // so the alarm's re-detection also asks the mould (empty: released).
    bool productUnseenAlarm = false;
    // The setter's parameters are not loaded (PARAM.db set aside, or a
    // restored group waits for the restart): nothing starts detection by
    // itself and every interlock stays blocked, until a start by hand.
    bool paramsUnguarded = false;

    // The cycle's timers (made by CycleController::createTimers).
    std::unique_ptr<CycleTimer> runTimer;
    std::unique_ptr<CycleTimer> inputDebounceTimers[9];
    std::unique_ptr<CycleTimer> detectDelayTimers[kDetections];
    std::unique_ptr<CycleTimer> noInputTimer;
    std::unique_ptr<CycleTimer> safeDoorTimer;
    std::unique_ptr<CycleTimer> resultShowTimer;
    std::unique_ptr<CycleTimer> ngPulseTimer;
    std::unique_ptr<CycleTimer> clampPulseTimer;
    std::unique_ptr<CycleTimer> ejectorPulseTimer;
    std::unique_ptr<CycleTimer> delayedOutputTimer;
};

// Globals the cycle owns.
extern bool gisReTrain;   // rebuild every enabled detection at the end of the display
extern bool gisReShape;   // rebuild detection 1 only
extern int gFromTrain;    // the area page is open after re-sampling; the verdict waits
extern int gPicNumNG;     // NG pictures kept (0 = none rendered)
extern int gPicNumOK;
extern bool gisUseStatistics;
