#include "mojuwizard.h"

#include "cavitynamesource.h"
#include "settingspage.h"

#include "backgroundlane.h"
#include "cameragrid.h"
#include "cameraprobe.h"
#include "cammerwidget.h"
#include "choosebox.h"
#include "clock.h"
#include "controlport.h"
#include "copy2movedisk.h"
#include "cyclecontroller.h"
#include "cycletimer.h"
#include "detectionpool.h"
#include "judgementfence.h"
#include "iothread.h"
#include "commandrunner.h"
#include "cameraglobals.h"
#include "cameravaluemap.h"
#include "cyclecounters.h"
#include "databaseopener.h"
#include "edit.h"
#include "globals.h"
#include "graycolortable.h"
#include "logmanager.h"
#include "lostlinkboxes.h"
#include "mapplication.h"
#include "messages.h"
#include "mindvisionsdk.h"
#include "modifytimewidget.h"
#include "editdatetime.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "operationrecord.h"
#include "paneldevice.h"
#include "passwordbox.h"
#include "picturenumbering.h"
#include "recordsport.h"
#include "othernetfactory.h"
#include "relaylink.h"
#include "savefialimagethread.h"
#include "projectmessages.h"
#include "storenotice.h"
#include "updatescript.h"
#include "clockfloor.h"
#include "colorbutton.h"
#include "warnbox.h"
#include "wizardpara.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QScreen>
#include <QTimer>
#include <glog/logging.h>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

const char* const kClockFloorFile = "realytime.txt";

namespace {
// The keypads' view of the main window.
class MainKeypadHost : public KeypadHost {
public:
    explicit MainKeypadHost(MoJuWizard* w) : w_(w) {}
    Edit* keypadTarget() const override { return w_->keypadTarget; }
    void setKeypadTarget(Edit* field) override { w_->keypadTarget = field; }
    bool passwordBoxVisible() const override { return w_->passwordBoxVisible(); }
    void repaintMainWindow() override { w_->update(); }
    bool screenOff() const override { return w_->screenOff != 0; }
    void switchScreenOn() override { LCDOnOff(1); }
    int screenOffSeconds() const override { return gpWPara ? gpWPara->screenOffSeconds : 0; }
    void restartScreenOffTimer(int ms) override
    {
        if (w_->screenOffTimer && ms > 0)
            w_->screenOffTimer->start(ms);
    }
private:
    MoJuWizard* w_;
};

// The application object's view of the main window.
class MainTouchHost : public TouchHost {
public:
    explicit MainTouchHost(MoJuWizard* w) : w_(w) {}
    QTimer* logoutTimer() override { return w_->logoutTimer; }
    QTimer* screenOffTimer() override { return w_->screenOffTimer; }
    QTimer* calibrationTimer() override { return w_->calibrationTimer; }
    int calibrationArmed() const override { return w_->calibrationArmed; }
    void setCalibrationArmed(int armed) override { w_->calibrationArmed = armed; }
    int screenOff() const override { return w_->screenOff; }
    void LCDOnOff(int on) override { ::LCDOnOff(on); }
    void FLushAll() override { w_->FLushAll(); }
    void ReopenAll() override { w_->operationRecord()->ReopenAll(); }
private:
    MoJuWizard* w_;
};
}

void LCDOnOff(int on)
{
    PanelBacklight(on);
    if (gpWin)
        gpWin->screenOff = on ? 0 : 1;
}

MoJuWizard::MoJuWizard(QWidget* parent) : QWidget(parent)
{
    // The start-up steps in their fixed order (mojuwizard_startup.cpp); each
    // relies on those before it.
    SetUpWindow();
    RunUpdateScript();
    for (bool& shown : cameraOkShown)
        shown = true;
    MakeIdleTimers();
    MakeNoticeBoxes();
    const QList<int> shown = OpenStores();
    LoadParameters(shown);
    ApplyParameters();
    // The board's blocking word before anything that may wait: the notices
    // of the stores just read, the cycle-time log, the camera probe.
    StartIO();
    OpenCycleLog();
    ShowStartUpNotices();
    SetImageGeometry();
    MakeSharedBoxes();

    MakeCycle();
    MakeRunControl();
    grayColorTable = &GrayColorTable();
    MakeCameraViews();
    AskCameraCount();
    viewCamera = numCamera == 1 ? 0 : numCamera;
    MakePages();

    MakePictureFolders();
    MakeDrawHintTimer();
    // No picture memory yet: a slot gets its picture at its first render.
    ClearFailImages();
    StartPictureWriter();
    noInputBox = MakeOwnBox();
    cameraNoticeBox = MakeOwnBox();
    OpenRecordFolders();
    LoadClockFloor();
    RenumberFailPictures();
    OpenStatisticsPage();

    StartDetection();
    FinishStartUp();
    StartTicks();
    StartMainLoop();
    AdoptSharedBoxes();
    CheckClock();
}

void MoJuWizard::SetUpWindow()
{
    // Of the FFmpeg registrations only these two remain; the UVC capture
    // path relies on them.
    avformat_network_init();
    avdevice_register_all();
    gpWin = this;
    gpCameraHost = this;
    setWindowFlags(windowFlags() | Qt::CustomizeWindowHint);
    keypadHost_ = std::make_unique<MainKeypadHost>(this);
    setKeypadHost(keypadHost_.get());
    touchHost_ = std::make_unique<MainTouchHost>(this);
    if (auto* app = qobject_cast<MApplication*>(QCoreApplication::instance()))
        app->setTouchHost(touchHost_.get());

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        gShowW = screen->geometry().width();
        gShowH = screen->geometry().height();
    }
    setFixedSize(gShowW, gShowH);   // the panel has no window manager
}

MoJuWizard::~MoJuWizard()
{
    // The dialog goes first: its hide puts the live camera values back and
    // reads the parameter records, which go before the window's children.
    delete settingsPage;
    settingsPage = nullptr;
    // The window lives as long as the program; this only matters to tests.
    // Nothing is published on the way out: the board keeps the last word
    // until the next start blocks mould closing.
    StopPictureWriter();
    runControl_.reset();
    delete findChild<JudgementFence*>(QString(), Qt::FindDirectChildrenOnly);
    controller_.reset();
    // The views stop their cameras while this window is still whole.
    for (CammerWidget*& view : cameraViews) {
        delete view;
        view = nullptr;
    }
    if (gpControlIO == io_.get())
        gpControlIO = nullptr;
    io_.reset();   // ends the board thread, whose recovery record reaches this window
    if (gpCameraHost == this)
        gpCameraHost = nullptr;
    setKeypadHost(nullptr);
    if (auto* app = qobject_cast<MApplication*>(QCoreApplication::instance()))
        if (app->touchHost() == touchHost_.get())
            app->setTouchHost(nullptr);
    if (gpWin == this)
        gpWin = nullptr;
    if (gpWPara == para_.get())
        gpWPara = nullptr;
    if (gpWParaBak == paraBak_.get())
        gpWParaBak = nullptr;
}

void MoJuWizard::InsertRecord(const QString& text) { record_->InsertRecord(text); }
void MoJuWizard::ClearRecord() { record_->ClearRecord(); }
void MoJuWizard::SlotCheckDate() { record_->SlotCheckDate(); }
void MoJuWizard::FLushAll()
{
    WaitBackgroundWork();
    if (RecordsPort* records = recordsPort())
        records->flushAll();
    record_->FLushAll();
}
void MoJuWizard::CountRead()
{
    const CountReadResult r = ::CountRead();
    if (!r.damaged)
        return;
    LOG(ERROR) << "count.txt is damaged; kept as " << r.keptAs.toStdString();
    if (r.keptAs.isEmpty())
        TellStoreTrouble(kMsgStoreDamagedKept, QStringLiteral("count.txt"));
    else
        TellStoreTrouble(kMsgCountsSetAside, QStringLiteral("count.txt → ") + r.keptAs);
}
// count.txt is synced to the disk: the write runs on the background lane, in
// order with the others, from the counters as they are now.
void MoJuWizard::CountWrite()
{
    const QByteArray text = CountText();
    PostBackgroundWork([text, trouble = countTrouble_] { CountWriteText(text, *trouble, TellStoreTrouble); });
}

void MoJuWizard::TSClibrate()
{
    calibrationTimer->stop();
    if (gCameraID != CameraKindNone)
        return;
    gpWarnBox->setText(Msg(370), 370);
    gpWarnBox->show();
    calibrationArmed = 1;
}

void MoJuWizard::TimerLogout()
{
    logoutTimer->stop();
    accessLevel = AccessLevelNone;
    if (RecordsPort* records = recordsPort())
        records->logOutUser();
}

void MoJuWizard::OpenUserStore()
{
    if (RecordsPort* records = recordsPort())
        records->openUserStore();
}

void MoJuWizard::TimerLCD()
{
    screenOffTimer->stop();
    LCDOnOff(0);
}

void MoJuWizard::mouseReleaseEvent(QMouseEvent* event)
{
    // Taking the focus from a text field closes its keypad.
    setFocus(Qt::OtherFocusReason);
    QWidget::mouseReleaseEvent(event);
}

bool MoJuWizard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::MouseButtonPress) {
        if (gpNumPad && gpNumPad->isVisible())
            gpNumPad->hide();
        if (gpNumCharPad && gpNumCharPad->isVisible())
            gpNumCharPad->hide();
    }
    return QWidget::eventFilter(watched, event);
}
