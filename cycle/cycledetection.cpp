// The detection step: the countdown, the judgement of one detection on its
// cameras (each camera's pass with the steps before and after it), the
// product judged with the mould where its ejection was not seen, and the
// automatic re-check.
#include "cyclecontroller.h"
#include "cyclecontroller_p.h"

#include "cameraglobals.h"
#include "cameraslotstate.h"
#include "cammerrecongnize.h"
#include "clock.h"
#include "controlport.h"
#include "expect.h"
#include "globals.h"
#include "graycolortable.h"
#include "messages.h"
#include "paramroi.h"
#include "slothost.h"
#include "viewtexts.h"

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cstring>

using namespace cycleshared;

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
    if (judgementWaitsForLink(d)) {
        // Judged once the board answers again (resumeWatching).
        st.awaitingFrames |= 1 << d;
        waitingForLink_ |= 1 << d;
        st.awaitSinceMs[d] = p_.clock->monotonicMs();
        return;
    }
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
    if (productLeftBeforeFrames(d, which)) {
        st.ejectionUnseen = false;
        allOk = false;
        productNotSeen(d);
    } else if (ejectionUnseen(d)) {
        st.ejectionUnseen = false;
        if (judgeProductUnseen(d, which, &allOk, false))
            judged = d + 1;
    } else {
        if (pairIndex(d) == 0)
            st.ejectionUnseen = false;
        allOk = judgeCameras(d, which);
        giveVerdict(judgedDetection(d, which));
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
// the mould detection passes on the same pictures, there is no product
// alarm: the product was not seen, the ejector goes free and the mould is
// judged after its own delay.  Only at the door (the operator took the part
// out) is that mould verdict the cycle's at once.  Otherwise the product
// verdict stands as ever; a part in the mould keeps the mould detection
// failing, so closing is never released on it.  True when the mould verdict
// was given.
bool CycleController::judgeProductUnseen(int d, const bool which[kCameraSlots], bool* allOk, bool atDoor)
{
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
    if (!ng || !mouldPassesOn(product, mould)) {
        *allOk = keepProductVerdict(product, productOk, ng);
        giveVerdict(judgedDetection(d, which));
        p_.state->productUnseenAlarm = p_.state->pageMode == PageModeAlarm;
        return false;
    }
    if (!atDoor) {
        // Pictures of an opening nobody watched may come before the
        // ejection: a part the mould's areas do not see would be closed on
        // if the ejector and closing went free together.  The product is
        // not seen; the mould is judged after its own delay, on pictures
        // taken after the ejector was let go.
        *allOk = false;
        productNotSeen(d);
        return false;
    }
    giveMouldVerdictOnEmpty(d, product, mould);
    *allOk = true;
    giveVerdict(mould);
    return true;
}

// The mould judged on the product's pictures (the relay hears of it only as
// the cycle's verdict): true when it passes on every camera.
bool CycleController::mouldPassesOn(const int product[kCameraSlots], int mould)
{
    const PassOrder quiet{0, passOrder().shownBytes};
    bool ok = true;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
        if (product[c] < 0)
            continue;
        judge(c, mould, quiet, nullptr);
        ok = ok && cameras_[c]->slotState().isOK;
    }
    return ok;
}

// The product verdict stands; where the mould was judged on its pictures
// (rejudged), the product's own positioning and flag again.  True when
// every camera is OK.
bool CycleController::keepProductVerdict(const int product[kCameraSlots], const uchar productOk[kCameraSlots],
                                         bool rejudged)
{
    bool allOk = true;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
        if (product[c] < 0)
            continue;
        CameraSlotState& s = cameras_[c]->slotState();
        if (rejudged) {
            cameras_[c]->ShapeMatch(product[c]);
            s.isOK = productOk[c];
        }
        finishRun(c, product[c]);
        allOk = allOk && s.isOK;
    }
    return allOk;
}

// The part already left: its detection leaves nothing behind, the ejector
// has nothing to push, and the mould detection this cycle still had ahead
// (slot d + 1, judging mould) is given now.
void CycleController::giveMouldVerdictOnEmpty(int d, const int product[kCameraSlots], int mould)
{
    CycleState& st = *p_.state;
    const WizardPara& w = para();
    if (w.netEnabled)
        g_listParamROI.clear();
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c) {
        if (product[c] < 0)
            continue;
        CameraSlotState& s = cameras_[c]->slotState();
        std::fill(std::begin(s.roiOK[product[c]]), std::end(s.roiOK[product[c]]), uchar(1));
        int& picture = st.failImageState[c][product[c]];
        if (picture == FailImgClearedRecheck) {
            // The held alarm's NG picture is kept, stamped as re-detected.
            cameras_[c]->UpdateFailImage(product[c], 0);
            picture = FailImgQueueNg;
        } else {
            picture = FailImgIdle;
        }
    }
    if (!w.productNoEjectorControl)
        releaseEjector();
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
}

bool CycleController::productLeftBeforeFrames(int d, const bool which[kCameraSlots]) const
{
    const CycleState& st = *p_.state;
    const WizardPara& w = para();
    // Input 2 is the ejector's only on a standard or auto-parts machine
    // without the separate detection signal.
    const bool ejectorInput = (w.systemMode == SystemModeStandard || w.systemMode == SystemModeAutoParts)
        && !w.separateDetectSignal;
    if (!ejectorInput || pairIndex(d) != 0 || d + 1 >= kDetections || p_.slotHost->runState != RunStateDetecting
        || st.pageMode == PageModeAlarm || st.reCheckActive != 0 || st.manualTriggered || !level(InMouldOpenEnd))
        return false;
    const qint64 opened = p_.io->inputChangedMs(InMouldOpenEnd);
    const qint64 ejector = p_.io->inputChangedMs(InEjectorBack);
    if (opened <= 0 || ejector <= opened)
        return false;
    // Back again: it left at some moment after the opening; the earliest
    // is taken, so a picture that may show the mould emptied is not judged.
    const qint64 left = level(InEjectorBack) ? opened : ejector;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        if (which[c] && cameras_[c] && cameras_[c]->frameCapturedMs() > left)
            return true;
    return false;
}

void CycleController::productNotSeen(int d)
{
    CycleState& st = *p_.state;
    const int product = mappedDetection(d);
    st.currentDetect = product;
    st.pendingCameraMask[pairIndex(d)] = 0;
    for (int c = 0; c < camerasInUse(); ++c)
        st.failImageState[c][product] = FailImgIdle;
    if (productHoldsEjector())
        releaseEjector();
    record(Msg(kMsgProductNotSeen));
    // A start arms its mould itself (judgeMouldAfterProduct).
    rearmLaterDetections(d);
}

bool CycleController::heldProductUnseen(int d) const
{
    const CycleState& st = *p_.state;
    return st.productUnseenAlarm && st.pageMode == PageModeAlarm && !multiMode() && pairIndex(d) == 0
        && d + 1 < kDetections && !ngHandledByPulses(0) && para().detectEnabled[mappedDetection(d + 1)];
}

// The product alarm of an opening whose ejection nobody saw, re-detected at
// the door: the operator takes out a part that may have left its place, and
// the product detection fails on the empty mould as on the stuck part.  So
// it is judged as that opening was: where the product fails and the mould
// passes on the same new pictures, the mould is empty and the mould verdict
// is given (it ends the alarm and releases closing; the ejector has nothing
// to push).  A part anywhere in the mould keeps the mould detection failing
// and the product alarm holding.  No template is touched.
void CycleController::reDetectProductUnseen(int d, const bool which[kCameraSlots])
{
    bool allOk = true;
    if (judgeProductUnseen(d, which, &allOk, true))
        record(Msg(kMsgProductNotSeen));
}

void CycleController::RunAlgorithm(int camera, int detect)
{
    const int d = beginRun(camera, detect);
    if (d < 0)
        return;
    judge(camera, d, passOrder(), nullptr);
    finishRun(camera, d);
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
    // On a worker the pass keeps its operation records and relay entries in
    // report (RunKept); the GUI thread hands them on in camera order
    // (HandOn, finishJudgement).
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

    int judged = d;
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
        judged = judgedDetection(d, which);
    }
    // An alarm this raises writes its one record at the entry.
    giveVerdict(judged);
}

int CycleController::judgedDetection(int d, const bool which[kCameraSlots]) const
{
    if (d >= 0 && d < kDetections)
        for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
            if (which[c] && cameras_[c])
                return mappedDetection(d);
    return p_.state->currentDetect;
}
