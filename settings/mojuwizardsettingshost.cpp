/*
 * Adapts the settings dialog's host interface onto one MoJuWizard window. Most members read or
 * write a window field, or forward to the camera view in a slot, the side bar, the area page or
 * the cycle controller, and do nothing when that target is absent. Copied areas are staged per
 * slot in pending_ by saveCopiedAreas and only reach the live views through commitCopiedAreas, or
 * are thrown away by dropCopiedAreas. The one-key exposure runner and its timer factory are built
 * on first use and kept for later runs.
 */
#include "mojuwizardsettingshost.h"

#include "cameraglobals.h"
#include "cameraprobe.h"
#include "cammerwidget.h"
#include "confirmplan.h"
#include "cyclecontroller.h"
#include "drawroiwidget.h"
#include "indexbutton.h"
#include "mojuwizard.h"
#include "recordsport.h"
#include "slotsets.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

MoJuWizardSettingsHost::MoJuWizardSettingsHost(MoJuWizard& window) : w_(window) {}

void MoJuWizardSettingsHost::startOneKeyExposure(int slot, std::function<void(const OneKeyExposureResult&)> done)
{
    // Built on the first call only. Its callback reads exposureDone_ when a result arrives, so a
    // later start's done replaces an earlier one and only the newest receiver hears a result.
    if (!exposure_) {
        timers_ = std::make_unique<QtCycleTimerFactory>(&w_);
        exposure_ = std::make_unique<OneKeyExposure>(*timers_, [this](const OneKeyExposureResult& r) {
            if (exposureDone_)
                exposureDone_(r);
        });
    }
    // Stored before start, so a result reported from inside start already reaches this call's
    // done.
    exposureDone_ = std::move(done);
    exposure_->start(slot, w_.cameraSlot(slot));
}

// Before any start there is no runner, so cancelling does nothing.
void MoJuWizardSettingsHost::cancelOneKeyExposure()
{
    if (exposure_)
        exposure_->cancel();
}
MoJuWizardSettingsHost::~MoJuWizardSettingsHost() = default;

int MoJuWizardSettingsHost::accessLevel() const { return w_.accessLevel; }
void MoJuWizardSettingsHost::setAccessLevel(int level) { w_.accessLevel = level; }
bool MoJuWizardSettingsHost::CheckRoot() { return w_.CheckRoot(); }
bool MoJuWizardSettingsHost::saveRawImages() const { return w_.saveRawImages; }
void MoJuWizardSettingsHost::setSaveRawImages(bool on) { w_.saveRawImages = on; }
int MoJuWizardSettingsHost::captureModeCopy() const { return w_.captureModeCopy; }
void MoJuWizardSettingsHost::setCaptureModeCopy(int mode) { w_.captureModeCopy = mode; }
int MoJuWizardSettingsHost::leftPairActive() const { return w_.leftPairActive; }
void MoJuWizardSettingsHost::setLeftPairActive(int on) { w_.leftPairActive = on; }
int MoJuWizardSettingsHost::cameraCount() const { return numCamera; }

void MoJuWizardSettingsHost::applyCameraSetting(int slot, CameraSetting setting)
{
    CammerWidget* v = w_.cameraSlot(slot);
    // An empty camera slot is ignored, as in the other per-slot forwards below.
    if (!v)
        return;
    ApplyCameraSetting(*v, setting);
}

void MoJuWizardSettingsHost::restoreCameraDefaults(int slot)
{
    if (CammerWidget* v = w_.cameraSlot(slot))
        v->RestoreDefaultSettings();
}

void MoJuWizardSettingsHost::changeCameraTrigger(int slot)
{
    if (CammerWidget* v = w_.cameraSlot(slot))
        v->CameraChangeTrig(false);
}

void MoJuWizardSettingsHost::applyCaptureSpeed() { CameraSetSpeed(); }

void MoJuWizardSettingsHost::showCameraAlone(int slot)
{
    w_.viewCamera = slot;
    w_.ChangeCammer();
}

void MoJuWizardSettingsHost::coverZoomColumn(bool covered) { w_.CoverZoomColumn(covered); }

void MoJuWizardSettingsHost::repaintViews()
{
    // Bounded by both the configured camera count and the slot array, so a count above
    // kCameraSlots cannot step past the slots.
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        if (CammerWidget* v = w_.cameraSlot(c))
            v->update();
}

void MoJuWizardSettingsHost::createShape(int slot, int detection)
{
    if (CammerWidget* v = w_.cameraSlot(slot); v && v->recong)
        v->recong->CreateShape(detection);
}

void MoJuWizardSettingsHost::varTrain(int slot, int detection)
{
    if (CammerWidget* v = w_.cameraSlot(slot); v && v->recong)
        v->recong->VarTrain(detection);
}

bool MoJuWizardSettingsHost::saveCopiedAreas(int slot, int systemMode, QSqlDatabase db, QString* error)
{
    // With no view or no saved store there is nothing to copy; this counts as success and stages
    // nothing.
    CammerWidget* v = w_.cameraSlot(slot);
    if (!v || !v->savedSetStore)
        return true;
    // Each slot has one staging entry, and a new copy replaces any earlier one for that slot.
    PendingAreas& p = pending_[size_t(slot)];
    p.set = std::make_unique<CammerSingleton>(*v->savedSetStore);
    p.masks = v->liveMask;   // headers: CopyPara only re-points them
    ::CopyPara(*p.set, p.masks, systemMode);
    // The relay hears of the set only after the commit.
    if (p.set->SaveDatatoFile(db, false))
        return true;
    // On a failed write the error is reported if asked for and the staged copy is dropped, so
    // commitCopiedAreas skips this slot.
    if (error)
        *error = p.set->lastError();
    p.set.reset();
    return false;
}

void MoJuWizardSettingsHost::commitCopiedAreas()
{
    // Moves every staged set and its masks into the live view, then clears the stage. A slot whose
    // view has gone is cleared without being applied.
    for (int c = 0; c < kCameraSlots; ++c) {
        PendingAreas& p = pending_[size_t(c)];
        if (!p.set)
            continue;
        if (CammerWidget* v = w_.cameraSlot(c); v && v->savedSetStore) {
            *v->savedSetStore = *p.set;
            v->liveMask = p.masks;
        }
        p.set.reset();
    }
}

void MoJuWizardSettingsHost::dropCopiedAreas()
{
    // Only the staged sets are cleared; the masks left behind are never read, since commit looks
    // at set alone.
    for (PendingAreas& p : pending_)
        p.set.reset();
}

QSqlDatabase MoJuWizardSettingsHost::paramDatabase() { return w_.dbParam; }

void MoJuWizardSettingsHost::changeDetectNum(int count)
{
    if (w_.areaPage)
        w_.areaPage->ChangeDetectNum(count);
}

void MoJuWizardSettingsHost::resetCycleForDetectCount(const confirmplan::StepCountChange& change)
{
    // Passes the planned step count, current detection, pending-mask choice and cameras to the
    // cycle controller, if the window has one.
    if (CycleController* cycle = w_.cycle())
        cycle->ResetStepCount(change.steps, change.currentDetect, change.clearPendingMask, change.cameras);
}

void MoJuWizardSettingsHost::sideBarShowHide(int mode)
{
    if (w_.sideBar)
        w_.sideBar->ShowHide(mode);
}

void MoJuWizardSettingsHost::sideBarResetManualTrig()
{
    if (w_.sideBar)
        w_.sideBar->ResetComboChooseManualTrig();
}

void MoJuWizardSettingsHost::sideBarResetCaptureMode()
{
    if (w_.sideBar)
        w_.sideBar->ReSetCaptureMode();
}

void MoJuWizardSettingsHost::insertRecord(const QString& text) { w_.InsertRecord(text); }
void MoJuWizardSettingsHost::countWrite() { w_.CountWrite(); }

void MoJuWizardSettingsHost::showDetectCycle()
{
    if (RecordsPort* records = recordsPort())
        records->showCycleTimePage();
}

SettingsPage* MakeSettingsDialog(MoJuWizard& window)
{
    // The dialog gets a new host bound to this window. The window's own dialogs for the settings
    // subsystem are then made against the finished dialog.
    auto* dialog = new WizardParaWidget(new MoJuWizardSettingsHost(window), true, &window);
    // The window's own pages and dialogs of the settings subsystem (built
    // hidden, children of the window).
    MakeIoNameDialog(window, *dialog);
    MakeWindowDialogs(window, *dialog);
    return dialog;
}

// The record page reads today's records through the window's own connection.
QSqlDatabase MoJuWizardSettingsHost::recordDatabase() { return w_.dbRecord; }
QString MoJuWizardSettingsHost::recordDirectory() const { return w_.recordDir; }

// ------------------------------------------------------------ network page
// (kept together at the end of the file)
#include "netcard.h"
#include "othernetdialog.h"

std::function<NetCard()>& MoJuWizardSettingsHost::systemNetCardReader()
{
    // One reader shared by every host, empty until some code assigns it.
    static std::function<NetCard()> reader;
    return reader;
}

bool MoJuWizardSettingsHost::readSystemNetCard(NetCard& card)
{
    const std::function<NetCard()>& reader = systemNetCardReader();
    // Without a reader the card is left as it was and false is returned. Otherwise only cardInfo
    // and hostName are overwritten.
    if (!reader)
        return false;
    const NetCard now = reader();
    card.cardInfo = now.cardInfo;
    card.hostName = now.hostName;
    return true;
}

OtherNetDialog* MoJuWizardSettingsHost::otherNetDialog()
{
    // Null when the window's network dialog is missing or of another type.
    return dynamic_cast<OtherNetDialog*>(w_.otherNetDialog);
}

// <MULTIDETECT>
QWidget* MoJuWizardSettingsHost::ioNameDialog() { return w_.ioNameDialog; }
// </MULTIDETECT>

// <GROUPS>
#include "iostatuswidget.h"
#include "operationrecord.h"

void MoJuWizardSettingsHost::setParamGroupList(const QStringList& groups)
{
    if (w_.statusStrip)
        w_.statusStrip->setParamGroups(groups);
}

void MoJuWizardSettingsHost::flushBeforeGroupReboot() { w_.FLushAll(); }
// After the group reboot fails to take the panel down, the databases are opened again and the flag
// is set. paramAwaitsRestart reports that flag, and while it is set, saving the live parameters is
// refused.
void MoJuWizardSettingsHost::reopenAfterGroupReboot()
{
    w_.operationRecord()->ReopenAll();
    w_.groupRestoredUnloaded = true;
    // The replaced group's areas are not the mould's now in the machine.
    w_.HoldUnguarded();
}
bool MoJuWizardSettingsHost::paramAwaitsRestart() const { return w_.groupRestoredUnloaded; }
// </GROUPS>

// <MAINTENANCE>
#include "operationrecord.h"

void MoJuWizardSettingsHost::flushAll()
{
    w_.FLushAll();
}
void MoJuWizardSettingsHost::reopenAll()
{
    if (OperationRecord* record = w_.operationRecord())
        record->ReopenAll();
}
// Zero means no floor is set yet. The clock page then records the newly set time as the floor.
qint64 MoJuWizardSettingsHost::clockFloorMs() const { return w_.clockFloorMs; }
void MoJuWizardSettingsHost::setClockFloorMs(qint64 ms) { w_.clockFloorMs = ms; }
// </MAINTENANCE>

// <DIALOGS>
// </DIALOGS>
