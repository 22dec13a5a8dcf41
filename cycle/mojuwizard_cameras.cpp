// The eight camera views, the questions on the camera count, and the
// window as the camera code's host (CameraHost).
#include "mojuwizard.h"

#include "settingspage.h"

#include "cameraglobals.h"
#include "cameraprobe.h"
#include "cameravaluemap.h"
#include "cammerwidget.h"
#include "choosebox.h"
#include "controlport.h"
#include "cyclecontroller.h"
#include "globals.h"
#include "mapplication.h"
#include "messages.h"
#include "operationrecord.h"
#include "warnbox.h"
#include "wizardpara.h"

void MoJuWizard::MakeCameraViews()
{
    // Each view opens and starts its camera and counts itself in numCamera.
    numCamera = 0;
    for (int i = 0; i < kCameraSlots; ++i) {
        cameraViews[i] = new CammerWidget(this, i, this);
        controller_->setCamera(i, cameraViews[i]);
    }
}

void MoJuWizard::AskCameraCount()
{
    if (gCameraID == CameraKindNone || numCamera == 0) {
        // The slots below the count found run without a camera, fed by
        // stored pictures.
        gCameraID = CameraKindNone;
        numCamera = gFindCamera;
        gpChooseBox->setText(Msg(134), 134);
        if (gpChooseBox->exec() == 1)
            ::SaveSN(1);
        return;
    }
    const int stored = gpWPara->storedSerialCount;
    if (stored <= 0 || stored == gFindCamera)
        return;
    gpChooseBox->setText(Msg(360), 360);
    if (gpChooseBox->exec() != 1)
        return;
    ::SaveSN(1);
    FLushAll();
    // A reboot that does not happen leaves the program running: it needs
    // its databases back.
    if (!RequestReboot())
        record_->ReopenAll();
}

// ------------------------------------------------------------ camera host

CameraBackend* MoJuWizard::cameraBackend(int slot)
{
    return slot >= 0 && slot < kCameraSlots ? cameraViews[slot] : nullptr;
}

// The dialog's own flag (set by its show event, cleared by its hide event),
// so the camera setters never depend on the window being on screen.
bool MoJuWizard::settingsPageVisible() const { return settingsPage && settingsPage->pageShown(); }

CameraValues MoJuWizard::cameraValues(int slot, bool editCopy) const
{
    return RecordCameraValues(editCopy ? gpWParaBak : gpWPara, slot);
}

CameraSwitches MoJuWizard::cameraSwitches(bool editCopy) const
{
    return RecordCameraSwitches(editCopy ? gpWParaBak : gpWPara);
}

void MoJuWizard::storeEditCameraValues(int slot, const CameraValues& v) { StoreRecordCameraValues(gpWParaBak, slot, v); }

void MoJuWizard::setOutput(int out, int on)
{
    io_->IOSetOut(out, on);
}

void MoJuWizard::flashOutputs()
{
    io_->IOFlashOut();
}

void MoJuWizard::showWarnBox(const QString& text)
{
    cameraNoticeBox->setText(text);
    cameraNoticeBox->show();
    cameraNoticeBox->raise();
    cameraNoticeBox->update();
}

void MoJuWizard::hideWarnBox() { cameraNoticeBox->hide(); }

void MoJuWizard::requestRepaint() { update(); }

void MoJuWizard::clearCameraOk(int slot)
{
    if (slot >= 0 && slot < kCameraSlots && cameraViews[slot])
        cameraViews[slot]->isOK = 0;
}

void MoJuWizard::repaintView(int slot)
{
    if (slot >= 0 && slot < kCameraSlots && cameraViews[slot])
        cameraViews[slot]->update();
}
