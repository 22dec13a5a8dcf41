#pragma once
// The detection cycle without a screen: the main-loop pass, the detection
// step, the verdict with its outputs and alarm, and the four run-control
// operations the cycle itself calls.  It works on the main window's state
// (SlotHost for what the views share, CycleState for the rest) and reaches
// cameras, pages and stores only through the ports of cycleports.h.  The main
// window forwards its slots of the same names here.  GUI thread only; while
// it waits, the passes of one detection may run on its detection pool, and
// the automatic re-check's passes run there while the loop goes on.  One
// class over several files, one per topic (cyclecontroller_p.h lists them).
#include "cycleports.h"
#include "cyclestate.h"
#include "frameperiod.h"

#include <array>
#include <memory>

class Clock;
class ControlPort;
class DetectionPool;
struct PassReport;
class RelayLink;
class SlotHost;

class CycleController {
public:
    // The record of an opening whose product was not judged: its part had
    // left before the pictures were taken, so no verdict held the ejector.
    static constexpr int kMsgProductNotSeen = 3560;

    // A judgement waits for frames of its own at least this long, and at
    // least kFrameWaitPeriods of the slowest camera's measured frame period
    // (a camera at 1 frame/s needs two seconds for two new frames), at most
    // kFrameWaitCapMs.
    static constexpr qint64 kFrameWaitMs = 1000;
    static constexpr qint64 kFrameWaitPeriods = 3;
    static constexpr qint64 kFrameWaitCapMs = 10000;
    // While the cameras are lost a pass only tries to restart them, this
    // often: a camera that is back is judged again within a few seconds.
    static constexpr int kLostPassMs = 1000;

    struct Ports {
        SlotHost* slotHost = nullptr;
        CycleState* state = nullptr;
        CycleHost* host = nullptr;
        ControlPort* io = nullptr;
        Clock* clock = nullptr;         // monotonic time and the wall time
        RelayLink* relay = nullptr;     // may be null: nothing is sent
        StatsSink* stats = nullptr;     // may be null until the store exists
        CycleLog* cycleLog = nullptr;   // may be null until the store exists
    };
    explicit CycleController(const Ports& ports);
    ~CycleController();

    // Camera slot k as the cycle sees it; null for a slot not built.
    void setCamera(int k, CycleCamera* camera);
    CycleCamera* camera(int k) const { return cameras_[k]; }
    // The workers that judge the cameras of one detection at once; null (the
    // start) judges one camera after the other.  The pool outlives the
    // controller.
    void setDetectionPool(DetectionPool* pool) { pool_ = pool; }

    // The automatic re-check judges its cameras on the pool while the passes
    // go on; the first pass after the last camera is done gives the verdict.
    // True while such a judgement is out.
    bool judgementOut() const { return reCheckOut_ != nullptr; }
    // Returns once the cameras being judged are done (their verdict is still
    // the next pass's): whatever may change frames, areas or models first
    // calls this (a touch, a key, a relay command: JudgementFence).
    void settleJudgements();

    // Makes every timer of the state, connected to the methods below.
    void createTimers(CycleTimerFactory& factory);
    // Arms the first pass (5 ms); the first cycle is measured from here.
    void startLoop();

    // How long a judgement waits for frames of its own now.
    qint64 frameWaitMs() const;

    // Main-loop pass and its companions.
    void Run();
    void TimerCheckInput(int p);
    void CheckInput(int p);
    void InCheck();
    void SlotTImerSafeDoor();

    // Detection step.
    void TimerUp(int d);
    void RunAlgorithm(int camera, int detect);
    void ReCheck();

    // Verdict and its timers.  CheckNG gives the verdict on the current
    // detection (the one judged last).
    void CheckNG();
    void TimerShow();
    void OutTimerOutNG();
    void OutTimerNotAllowClose();
    void OutTimerNotAllowThimble();
    void OutTimerSysFunc4Output();

    // Run control as the cycle calls it.  StartUp is every start (the
    // program's, by hand, the skip mode's, the end of re-sampling):
    // StartDetect without releasing anything until the board's inputs are
    // read, and with the mould open until it is judged.  StartDetect alone
    // releases at once (an alarm ended by a fresh OK).
    void StartUp();
    void StartDetect();
    void StopDetect();
    void SetStopDetect();
    void ResetRun();
    // The setter's parameters are not loaded: detection stops (or does not
    // start), closing and the ejector stay blocked, the screen says that the
    // machine is not guarded.  Only a start by hand (RunControl, after its
    // question) clears it; every other start leaves the machine blocked.
    void HoldUnguarded();

    // The cycle's half of the area page's "Re-detected".
    // True when judged at once, else the judgement follows on a later pass
    // and tells the host (reDetectJudged).
    bool ReDetectHeld();

    // Shape models and matchers of every enabled detection on every camera
    // built anew from the templates.
    void RebuildEnabledModels();

    // The multi-detection step count became steps (the settings' Confirm):
    // the cycle forgets what it held of the old count, so no step waits for
    // a camera or a picture of a layout that is gone.  For d below steps,
    // clearPending[d] drops the pending-camera mask; on the cameras below
    // cameras the skip, fail-image and armed entries of those steps and the
    // first-run and NG-count flags are cleared.  currentDetect becomes the
    // given step (the last one, so the next input starts at the first).
    void ResetStepCount(int steps, int currentDetect, const std::array<bool, kDetections>& clearPending,
                        int cameras);

private:
    Ports p_;
    CycleCamera* cameras_[kCameraSlots] = {};
    DetectionPool* pool_ = nullptr;
    // One detection's judgement on several cameras (cyclepool.cpp).
    struct Judgement;
    std::unique_ptr<Judgement> reCheckOut_;   // the re-check out on the pool
    FramePeriod framePeriods_[kCameraSlots];

    // Helpers of the pass (cyclecontroller.cpp, its inputs cycleinputs.cpp)
    // and the run control (cyclestartstop.cpp).

    // One pass, split along its steps; each returning bool returns false
    // when the pass goes straight to its end.
    bool watchLinkAndCameras();
    void takeFrames(bool newFrame[kCameraSlots]);
    void readEdges(int edge[]);
    // The pass itself (Run adds the board thread's guard around it).
    void runPass();
    // What the board thread blocks by itself at a mould opening, and while
    // nobody watches (LogicalOutput bits).
    int openingBlockMask() const;
    int blockingMask() const;
    // The openings of this pass's inputs are acted on (no filter still
    // waits to accept the mould-open input).
    bool openingsTaken() const;
    // The cycle's own word holds every bit the board thread blocks at an
    // opening.
    bool holdsOpeningBlock() const;
    void reDetectOnAlarmReset(const int edge[]);
    void continueReCheck();
    void detectOnSafetyDoor(const int edge[]);
    void followPairWhileStopped(const int edge[]);
    bool anyDelayRunning() const;
    void takeTriggeredFramesAsInput();
    bool manualSnapshot(bool delayRunning);
    bool handleInputs(const int edge[], bool newFrame[kCameraSlots]);
    bool acceptInput(int p, const int edge[]);
    bool startsCycle(int p) const;
    void startCycle(int p);
    void measureCycleTime();
    bool mouldGate(int p);
    enum class MultiStep { Dispatch,
                           NextInput,
                           EndPass };
    MultiStep multiStep(int p);
    bool dispatch(int p, bool newFrame[kCameraSlots]);
    void endPass(const bool newFrame[kCameraSlots]);
    void startUpStep(int edge[], bool inputsRead);
    void judgeAtStart();
    void judgeMouldAfterProduct();
    // Whether a start holds the machine until it judged (the mould verdict
    // is what releases closing).
    bool holdApplies() const;
    // While the board link is quiet or lost: the interlocks stay blocked.
    void watchLink(bool running);
    // Watching resumes after a loss: a high mould-open input is a cycle,
    // unless it is the opening whose cycle is still being judged.
    void resumeWatching();
    // The opening seen last is still open, closing stayed blocked since and
    // its mould is not yet judged: the mould cannot have closed meanwhile.
    bool sameOpening() const;
    // A standard or auto-parts cycle running: detecting, no alarm, re-check or
    // start-up hold.
    bool plainCycleRuns() const;
    void continueCycle();
    // The ejector goes free as on a product OK (its cut pulse included).
    void releaseEjector();
    // While the link is quiet the mould is not judged: the product's OK did
    // not reach the machine, the part may not have left.
    bool judgementWaitsForLink(int d) const;
    bool inRun_ = false;
    bool unwatched_ = false;     // the link's quiet blocks the interlocks
    bool closingFreed_ = true;   // a published word released closing since the last opening seen
    int waitingForLink_ = 0;     // bit d: slot d's judgement came due while the link was quiet
    bool camerasWereLost_ = false;
    bool resumed_ = false;   // watching resumed: the next inputs read tell whether the mould was open
    // An opening after closing was released that no pass has acted on yet
    // (a delay of the cycle before still ran): its edge is read again.
    bool openingKept_ = false;
    bool openingUnhandled_ = false;   // this pass read such an opening and left it

    // Judgements on frames of their own (cycleframewaits.cpp): the frames each
    // camera delivered up to a trigger; the cameras of which whose frame in
    // hand may have begun its capture before the trigger marked in at; the
    // judgements that wait for frames, judged or timed out on each pass; a
    // time-out loses the cameras without a frame; the waits restart after a
    // loss.
    void markFrames(quint64 at[kCameraSlots]) const;
    int staleCameras(const bool which[kCameraSlots], const quint64 at[kCameraSlots]) const;
    void judgeWaiting();
    void framesLost(int stale, int p);
    void restartFrameWaits();
    void markWaitsLost();
    void rearmLaterDetections(int d);
    void followUpAfterLoss(int d);
    void endJudgementWaits();
    void judgeDetection(int d);
    void judgeHeld(int d);   // d: the held detection
    void record(const QString& text);
    int level(int p) const;
    int camerasInUse() const;
    // The product detection is what releases the ejector in a cycle.
    bool productHoldsEjector() const;
    // setOut, flush and stepOutput are shared with the verdict (below).

    // Helpers of the detection step (cycledetection.cpp, cyclepool.cpp) and
    // the verdict (cycleverdict.cpp, cycletimers.cpp).
    int pairIndex(int d) const;          // d & 1 in modes 1 and 2, else d
    bool isLastDetection(int p) const;   // 1 in modes 0..3, gDNum - 1 in mode 4
    int stepOutput(int step) const;      // mode 4: 0-based output of a step
    void setOut(int out, int on);
    void flush();
    bool relayLinked(bool needAlive) const;
    bool ngHandledByPulses(int p) const;   // the options turn an NG of p into pulses
    void startPulse(CycleTimer* timer, int tenths);
    int ngAreaCount(int camera, int d) const;
    void updateSharedTriggerInput(int step);
    // The verdict on detection detect (brought into range), what CheckNG
    // is for the current one; its steps in their order (step: the
    // multi-detection step).
    void giveVerdict(int detect);
    bool cameraVerdicts();
    void sendAreaResults(bool ng, int p);
    void verdictOutputs(bool ng, int d, int p, int step);
    void alarmDecision(bool ng, int p);
    void showVerdict(bool ng, int d, int p);
    void reblockEjectorAfterMouldOk(bool ng, int p);
    void verdictPulses(bool ng, int p, int step);
    void countCycle(bool last);
    void writeCounterFile(bool ng, bool last);
    void enterAlarm();
    void endAlarm(int p);
    void verdictPictures(int d, int p);
    void queuePictures();
    void rebuildModels(int d);
    void saveRawPicture(int camera, int d);
    // RunAlgorithm for the cameras marked in which, in camera order as seen
    // from outside; with a pool the passes run at once.  True when every
    // judged camera's OK flag was set right after its own step.
    bool judgeCameras(int detect, const bool which[kCameraSlots]);
    // The detection such a judgement evaluated (beginRun made it the
    // current one): slot detect as mapped now; where it judged no camera,
    // the current detection stays.
    int judgedDetection(int detect, const bool which[kCameraSlots]) const;
    // judgeCameras with a pool in its three parts: the steps before the
    // passes in camera order, the passes at once, and the steps after them
    // in camera order again (true when every camera was OK).
    void beginJudgement(int detect, const bool which[kCameraSlots], Judgement& j);
    bool finishJudgement(Judgement& j);
    // The re-check's judgement handed to the pool; false when it has no
    // camera to judge there (it is judged at once then).
    bool postReCheck(int d, const bool which[kCameraSlots]);
    // The re-check out is done: its verdict is given; false while a camera
    // is still being judged.
    bool collectReCheck();
    // The re-check out is dropped unjudged once its cameras are done (a stop,
    // a start, a loss, new models): it releases nothing, and a re-check
    // still running is made again on frames captured after this.
    void dropReCheck();
    bool judging(int camera) const;      // camera c is out on the pool
    void giveBack(const Judgement& j);   // its slots may be read and painted again
    // What every pass of one step is told, read on the GUI thread before
    // the passes start: a pass on a worker thread reads nothing else of the
    // cycle or the window.
    struct PassOrder {
        int statsTriggerSource = 0;   // the cycle's statistics switch
        size_t shownBytes = 0;        // of the judged frame, into the view; 0 when the view shows other pictures
    };
    PassOrder passOrder() const;
    // RunAlgorithm's three parts: the steps before the pass (returns the
    // detection to judge, or -1 when nothing is judged), the positioning and
    // the pass (report: kept, for a worker thread), the steps after it.
    int beginRun(int camera, int detect);
    int mappedDetection(int slot) const;   // the detection a slot judges now
    // The product of an opening whose ejection was not seen: judged with the
    // mould on the same pictures where it fails (judgeProductUnseen).
    bool ejectionUnseen(int d) const;
    // atDoor: the held alarm's re-detection after the door (the operator
    // took the part out); else an opening nobody watched.
    bool judgeProductUnseen(int d, const bool which[kCameraSlots], bool* allOk, bool atDoor);
    // The product's pictures (of the cameras in which) were taken after the
    // ejector moved in this opening (the board thread's input times against
    // the frames' capture times): they show where the part was, not the part.
    bool productLeftBeforeFrames(int d, const bool which[kCameraSlots]) const;
    // Such a product is not judged: the ejector is let go, the mould judged
    // its own delay from here, the opening recorded as not seen.
    void productNotSeen(int d);
    // The held alarm is a product alarm of an opening whose ejection nobody
    // saw: its re-detection judges as that opening was judged (judgeHeld).
    bool heldProductUnseen(int d) const;
    void reDetectProductUnseen(int d, const bool which[kCameraSlots]);
    bool mouldPassesOn(const int product[kCameraSlots], int mould);
    bool keepProductVerdict(const int product[kCameraSlots], const uchar productOk[kCameraSlots], bool rejudged);
    void giveMouldVerdictOnEmpty(int d, const int product[kCameraSlots], int mould);
    void judge(int camera, int d, const PassOrder& order, PassReport* report);
    // keptNg: the NG frame for the recent-NG ring, copied on the worker
    // (taken over without a copy), or null.
    void finishRun(int camera, int d, std::vector<uchar>* keptNg = nullptr);
};
