// The board link, the cycle controller's wiring, and the window as the
// cycle's host (SlotHost, CycleHost) with the slots it forwards to it.
#include "mojuwizard.h"

#include "cavitynamesource.h"
#include "settingspage.h"

#include "cameraglobals.h"
#include "cameraprobe.h"
#include "cammerwidget.h"
#include "clock.h"
#include "controlport.h"
#include "cyclecontroller.h"
#include "cycletimer.h"
#include "detectionpool.h"
#include "globals.h"
#include "iothread.h"
#include "judgementfence.h"
#include "recordsport.h"
#include "relaylink.h"
#include "warnbox.h"
#include "wizardpara.h"

#include <QApplication>
#include <QDialog>
#include <QMutexLocker>
#include <QTimer>

void MoJuWizard::StartIO()
{
    auto* link = new IOThread;
    // The link's own record when the board answers again (from its thread).
    link->recordSink = [this](const QString& text) { InsertRecord(text); };
    // The I/O layer publishes every output off and starts the link; mould
    // closing is blocked at once, before any camera opens.
    io_ = std::make_unique<ControlPort>(link);
    gpControlIO = io_.get();
    {
        QMutexLocker lock(pMutexIO);
        startupOutputWords << gDataOut;
    }
    io_->flushObserver = [this](int word) { startupOutputWords << word; };
    BlockUnwatched();
    // At the end of the event loop (a signal, Exit) the board thread stops
    // before the program's statics go; the board keeps the last word it was
    // sent, so that word blocks: nobody watches the machine any more.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            BlockUnwatched();
            if (QThread* link = io_->ioThread()) {
                link->requestInterruption();
                link->wait();
            }
        });
}

void MoJuWizard::BlockUnwatched()
{
    int mask = 1 << OutNotAllowClose;
    // The setter's parameters lost: nothing guards the ejector either.
    if (ProductHoldsEjector(*gpWPara) || paramSetAside_)
        mask |= 1 << OutNotAllowThimble;
    for (int out : {OutNotAllowClose, OutNotAllowThimble})
        if (mask >> out & 1)
            io_->IOSetOut(out, 1);
    io_->IOFlashOut();
    // Until the loop runs (a start-up notice may wait for a person), the
    // board thread blocks an opening and a crash by itself the same way.
    io_->setGuard(mask, mask);
}

void MoJuWizard::MakeCycle()
{
    CycleController::Ports ports;
    ports.slotHost = this;
    ports.state = this;
    ports.host = this;
    ports.io = io_.get();
    ports.clock = &appClock();
    ports.relay = gpNet;
    if (RecordsPort* records = recordsPort()) {
        ports.stats = records->statsSink();
        ports.cycleLog = records->cycleLog();
    }
    controller_ = std::make_unique<CycleController>(ports);
    for (int k = 0; k < kCameraSlots; ++k)
        controller_->setCamera(k, cameraViews[k]);
    // Sized to the CPUs the process may use (affinity, CPU quota).
    detectionPool_ = std::make_unique<DetectionPool>();
    controller_->setDetectionPool(detectionPool_.get());
    qApp->installEventFilter(new JudgementFence(controller_.get(), this));
    QtCycleTimerFactory timers(this);
    controller_->createTimers(timers);
}

// --------------------------------------------------------------- slot host

float MoJuWizard::cycleDelayCountdown(int k) const
{
    return k >= 0 && k < kDetections ? delayCountdown(k) : 0.0f;
}

bool MoJuWizard::cycleDelayTimerRunning(int k) const
{
    return k >= 0 && k < kDetections && detectDelayTimers[k] && detectDelayTimers[k]->isActive();
}

WizardPara& MoJuWizard::liveParameters() { return *gpWPara; }

QString MoJuWizard::cavityName(int camera, int k) const
{
    return cavityNames ? cavityNames->cavityName(camera, k) : QString();
}

// -------------------------------------------------------------- cycle host

// The boxes are children of the window (as on the panel, where no window
// manager stacks dialogs): shown means shown within it, on top of the views.

void MoJuWizard::showNoInputBox(const QString& text)
{
    noInputBox->setText(text);
    noInputBox->show();
    noInputBox->raise();
    noInputBox->update();
}

void MoJuWizard::hideNoInputBox() { noInputBox->hide(); }

void MoJuWizard::hideHelpPage()
{
    if (helpPage)
        helpPage->hide();
}

void MoJuWizard::bringAlarmToFront()
{
    // The side dialogs go under the camera views (each comes back to the
    // front when opened again), the windows opened over this one (statistics,
    // cycle time, export) behind it.  Boxes are windows of their own: every
    // box still shown, above all one waiting for an answer, comes back on
    // top, so it stays answerable.
    for (QWidget* side : {cameraNumberDialog, ioNameDialog, cavityDialog, hardwareConfigViewer})
        if (side && side->isVisible() && side->parentWidget() == this)
            side->lower();
    if (!isVisible())
        return;
    RaiseBox(this);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && qobject_cast<QDialog*>(w))
            RaiseBox(w);
}

void MoJuWizard::hideSettingsPage()
{
    if (settingsPage)
        settingsPage->hidePage();
}
void MoJuWizard::repaintWindow() { update(); }
void MoJuWizard::CameraCheck(int camera) { ::CameraCheck(camera); }
void MoJuWizard::CameraStalled(int camera) { ::CameraStalled(camera); }
void MoJuWizard::CameraRestart() { ::CameraRestart(); }
void MoJuWizard::LCDOnOff(int on) { ::LCDOnOff(on); }

void MoJuWizard::restartScreenOffTimer()
{
    if (gpWPara && gpWPara->screenOffSeconds > 0)
        screenOffTimer->start(gpWPara->screenOffSeconds * 1000);
}

// ------------------------------------------------------- cycle forwarding

void MoJuWizard::Run() { controller_->Run(); }
void MoJuWizard::TimerCheckInput0() { controller_->TimerCheckInput(0); }
void MoJuWizard::TimerCheckInput1() { controller_->TimerCheckInput(1); }
void MoJuWizard::TimerCheckInput2() { controller_->TimerCheckInput(2); }
void MoJuWizard::TimerCheckInput3() { controller_->TimerCheckInput(3); }
void MoJuWizard::TimerCheckInput4() { controller_->TimerCheckInput(4); }
void MoJuWizard::TimerCheckInput5() { controller_->TimerCheckInput(5); }
void MoJuWizard::TimerCheckInput6() { controller_->TimerCheckInput(6); }
void MoJuWizard::TimerCheckInput7() { controller_->TimerCheckInput(7); }
void MoJuWizard::TimerCheckInput8() { controller_->TimerCheckInput(8); }
void MoJuWizard::InCheck() { controller_->InCheck(); }
void MoJuWizard::SlotTImerSafeDoor() { controller_->SlotTImerSafeDoor(); }
void MoJuWizard::TimerUp0() { controller_->TimerUp(0); }
void MoJuWizard::TimerUp1() { controller_->TimerUp(1); }
void MoJuWizard::TimerUp2() { controller_->TimerUp(2); }
void MoJuWizard::TimerUp3() { controller_->TimerUp(3); }
void MoJuWizard::TimerUp4() { controller_->TimerUp(4); }
void MoJuWizard::TimerUp5() { controller_->TimerUp(5); }
void MoJuWizard::TimerUp6() { controller_->TimerUp(6); }
void MoJuWizard::TimerUp7() { controller_->TimerUp(7); }
void MoJuWizard::CheckNG() { controller_->CheckNG(); }
void MoJuWizard::TimerShow() { controller_->TimerShow(); }
void MoJuWizard::OutTimerOutNG() { controller_->OutTimerOutNG(); }
void MoJuWizard::OutTimerNotAllowClose() { controller_->OutTimerNotAllowClose(); }
void MoJuWizard::OutTimerNotAllowThimble() { controller_->OutTimerNotAllowThimble(); }
void MoJuWizard::OutTimerSysFunc4Output() { controller_->OutTimerSysFunc4Output(); }
void MoJuWizard::StartDetect() { controller_->StartDetect(); }
void MoJuWizard::StopDetect() { controller_->StopDetect(); }
void MoJuWizard::SetStopDetect() { controller_->SetStopDetect(); }
void MoJuWizard::HoldUnguarded() { controller_->HoldUnguarded(); }
void MoJuWizard::ResetRun() { controller_->ResetRun(); }
