// One detection judged on the detection pool: the passes of its cameras at
// once, the steps before and after them in camera order on the GUI thread,
// and the automatic re-check handed to the pool while the passes go on.
#include "cyclecontroller.h"
#include "cyclecontroller_p.h"

#include "cameraglobals.h"
#include "cameraslotstate.h"
#include "cammerrecongnize.h"
#include "clock.h"
#include "detectionpool.h"
#include "judgedslots.h"
#include "slothost.h"

#include <algorithm>
#include <cstring>

using namespace cycleshared;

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
                // The records and relay entries its pass kept go out now.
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
