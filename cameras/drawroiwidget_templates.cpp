/*
 * Runs the page's three template commands: delete the shown template, add one, and delete all.
 * Each command holds a CommandScope and stops early on a missing camera, a pending restart, a
 * password refusal or the operator's "no". After the dialogs it fetches the shown camera again,
 * then hands the work to TemplateLibrary or DeleteAllTemplates together with the callbacks from
 * templateReports(). An outcome's warning is shown. A live add retrains and re-checks at once,
 * while other sources mark the camera for a later retrain.
 */
#include "drawroiwidget.h"

// The template library commands: the file and buffer work is the library's
// (templatelibrary.h); the page asks, checks access and the alarm, and
// retrains.

#include "cameraglobals.h"
#include "cammerwidget.h"
#include "choosebox.h"
#include "projectmessages.h"
#include "templatelibrary.h"
#include "warnbox.h"
#include "wizardpara.h"

#include <QDebug>

// The callbacks capture this, so they are valid only while the widget lives. A camera index
// outside 0..kCameraSlots-1 is dropped instead of being marked for a later retrain.
TemplateReports DrawROIWidget::templateReports()
{
    TemplateReports reports;
    reports.netEnabled = host_->liveParameters().netEnabled != 0;
    reports.insertRecord = [this](const QString& text) { host_->insertRecord(text); };
    reports.retrainLater = [this](int camIndex) {
        if (camIndex >= 0 && camIndex < kCameraSlots)
            retrainPending[camIndex] = true;
    };
    return reports;
}

// Every command calls this before it asks or changes anything, so a pending restart stops the
// command with one warning.
bool DrawROIWidget::templatesAwaitRestart()
{
    // The folders hold a restored group that the next start loads.
    if (!host_->paramAwaitsRestart())
        return false;
    qWarning() << "template library: a restored parameter group waits for the restart";
    WarnMessage(kMsgGroupAwaitsRestart);
    return true;
}

void DrawROIWidget::GetTempTIme(int c, int d, int n)
{
    // Delegates to the static library function unchanged.
    TemplateLibrary::GetTempTIme(c, d, n);
}

void DrawROIWidget::SlotTempDeleteCur()
{
    CommandScope scope(this);
    CammerWidget* cam = shownCamera();
    if (!cam)
        return;
    // A camera with tempShown 0 gets a warning before any confirmation is asked.
    if (cam->tempShown == 0) {
        WarnMessage(68);
        return;
    }
    // The restart check comes first, so the operator is never asked to confirm a command that
    // cannot run.
    if (templatesAwaitRestart() || !AskYes(69))
        return;
    // The confirmation box may have let the view change, so the camera pointer from before it is
    // not reused.
    cam = shownCamera();
    if (!cam)
        return;
    const TemplateReports reports = templateReports();
    const TemplateOutcome outcome = TemplateLibrary(*cam, reports).deleteShown(host_->viewState().editDetect);
    if (outcome.warning != TemplateOutcome::kNoWarning)
        WarnMessage(outcome.warning);
    cam->update();
}

void DrawROIWidget::SlotAddTemp()
{
    CommandScope scope(this);
    const WizardPara& para = host_->liveParameters();
    const ViewState& view = host_->viewState();
    // In the live alarm, a template may only be added on a failing camera; a missing camera gives
    // the same warning. When the safety door clears the alarm, the door must have been opened
    // first.
    if (host_->cyclePageMode() == PageModeAlarm && gSource == PictureSourceLive) {
        const CammerWidget* cam = shownCamera();
        if (!cam || cam->isOK) {
            WarnMessage(107);
            return;
        }
        if (para.safetyDoorClearsAlarm && !host_->safetyDoorOpened()) {
            WarnMessage(195);
            return;
        }
    }
    if (gTempNum < 2) {
        WarnMessage(258);
        return;
    }
    if (templatesAwaitRestart())
        return;
    // The command's own password applies when addTemplatePassword is set and the general password
    // is off; otherwise CheckPassword decides, and 0 stops the command.
    if (para.addTemplatePassword && !para.passwordEnabled) {
        if (!host_->commandPasswordAccepted(AreaPageCommandAddTemplate))
            return;
    } else if (host_->CheckPassword() == 0) {
        return;
    }

    const int pageMode = host_->cyclePageMode();
    // The detection is fixed before the confirmation: the cycle's current one for a live alarm,
    // otherwise the one being edited.
    const int d = pageMode == PageModeAlarm && gSource == PictureSourceLive ? host_->cycleCurrentDetect()
                                                                            : view.editDetect;
    if (!AskYes(108))
        return;
    // The boxes may have waited while the alarm or the view moved on.
    CammerWidget* cam = shownCamera();
    if (!cam)
        return;
    const bool live = gSource == PictureSourceLive;
    // The alarm page accepts live or recent-NG pictures, the area page only recent-NG ones. The
    // bounds check on d protects the library's per-detection arrays.
    const bool sourceFits = pageMode == PageModeAlarm ? live || gSource == PictureSourceRecentNG
                                                      : pageMode == PageModeArea && gSource == PictureSourceRecentNG;
    if (!sourceFits || d < 0 || d >= kDetections)
        return;

    const int shownNg = cam->recentShown;
    const int ngDetect = view.editDetect;
    static const std::vector<uchar> kNone;
    // kNone is static, so the reference stays valid; an out-of-range recent-NG index yields this
    // empty picture.
    const std::vector<uchar>& picture =
        live ? cam->alignedFrame
             : (ngDetect >= 0 && ngDetect < kDetections && shownNg >= 0 && shownNg < CameraSlotState::kRecentNGFrames
                    ? cam->recentNG[ngDetect][shownNg]
                    : kNone);
    const TemplateReports reports = templateReports();
    const TemplateOutcome outcome = TemplateLibrary(*cam, reports).add(d, picture);
    if (outcome.warning != TemplateOutcome::kNoWarning) {
        WarnMessage(outcome.warning);
        return;
    }
    // An empty recent-NG slot adds nothing: no black template, no retrain.
    if (!outcome.changed)
        return;

    // A live add retrains the current detection and sets skipMould for it. It also moves a held NG
    // picture to the cleared-by-add state, so the stamp logic can treat it accordingly, and then
    // re-checks.
    if (live) {
        const int current = host_->cycleCurrentDetect();
        cam->VarTrain(current);
        if (current >= 0 && current < kDetections) {
            cam->skipMould[current] = 1;
            int& state = host_->cycleFailImageState(cam->camIndex, current);
            if (state == FailImgNgHeld)
                state = FailImgClearedAddTemp;
        }
        SlotReCheck();
    } else {
        retrainPending[cam->camIndex] = true;
    }
    cam->update();
}

void DrawROIWidget::SlotTempDeleteAll()
{
    CommandScope scope(this);
    if (templatesAwaitRestart())
        return;
    std::vector<CameraSlotState*> cameraSlots;
    // Cameras 0..numCamera-1 that camera() returns as null are skipped, not passed to
    // DeleteAllTemplates.
    for (int c = 0; c < numCamera; ++c)
        if (CammerWidget* cam = camera(c))
            cameraSlots.push_back(cam);
    const TemplateReports reports = templateReports();
    const TemplateOutcome outcome = DeleteAllTemplates(cameraSlots, gDNum, reports);
    if (outcome.warning != TemplateOutcome::kNoWarning)
        WarnMessage(outcome.warning);
}
