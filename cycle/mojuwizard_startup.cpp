// The window's start-up steps, in the order the constructor runs them, and
// the checks it makes on the way (databases, clock).
#include "mojuwizard.h"

#include "settingspage.h"

#include "cameraglobals.h"
#include "cameraprobe.h"
#include "choosebox.h"
#include "colorbutton.h"
#include "clock.h"
#include "clockfloor.h"
#include "commandrunner.h"
#include "controlport.h"
#include "cyclecontroller.h"
#include "databaseopener.h"
#include "editdatetime.h"
#include "globals.h"
#include "iothread.h"
#include "logmanager.h"
#include "mapplication.h"
#include "lostlinkboxes.h"
#include "messages.h"
#include "mindvisionsdk.h"
#include "modifytimewidget.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "operationrecord.h"
#include "othernetfactory.h"
#include "paneldevice.h"
#include "passwordbox.h"
#include "picturenumbering.h"
#include "projectmessages.h"
#include "recordsport.h"
#include "relaylink.h"
#include "sharedboxes.h"
#include "storenotice.h"
#include "updatescript.h"
#include "warnbox.h"
#include "wizardpara.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <glog/logging.h>

#include <utility>

void MoJuWizard::MakeIdleTimers()
{
    calibrationTimer = new QTimer(this);
    connect(calibrationTimer, &QTimer::timeout, this, &MoJuWizard::TSClibrate);
    logoutTimer = new QTimer(this);
    connect(logoutTimer, &QTimer::timeout, this, &MoJuWizard::TimerLogout);
    screenOffTimer = new QTimer(this);
    connect(screenOffTimer, &QTimer::timeout, this, &MoJuWizard::TimerLCD);
    // The input filters are the cycle's timers: the controller makes them
    // with all its others once the I/O layer exists (none runs before the
    // loop starts).
}

void MoJuWizard::MakeNoticeBoxes()
{
    SharedWarnBox();
    MakeLostLinkBoxes();
}

void MoJuWizard::OpenCycleLog()
{
    if (RecordsPort* records = recordsPort())
        records->openCycleLog();
    detectCycleTimer = new QTimer(this);
    connect(detectCycleTimer, &QTimer::timeout, this, &MoJuWizard::SlotDetectCycle);
    detectCycleTimer->start(60000);
}

QList<int> MoJuWizard::OpenStores()
{
    record_ = new OperationRecord([this] { return accessLevel; }, this);
    return OpenDatabases();
}

void MoJuWizard::LoadParameters(const QList<int>& shown)
{
    para_ = std::make_unique<WizardPara>();
    paraBak_ = std::make_unique<WizardPara>();
    gpWPara = para_.get();
    gpWParaBak = paraBak_.get();
    const ParamStoreResult loaded = gpWPara->LoadDatafromFile(dbParam, dbSerial, leftPairActive);
    gpWarnBox->Relabel();   // made before the language was known
    RelabelLostLinkBoxes();
    if (!loaded.ok) {
        LOG(ERROR) << "parameters: " << loaded.detail.toStdString();
        if (loaded.messageId >= 0 && !shown.contains(loaded.messageId)) {
            TellAtStartUp(Msg(loaded.messageId), loaded.messageId);
        }
    }
    gpWPara->saveProductOk = 1;
    gisUseStatistics = gpWPara->statisticsEnabled != 0;
    if (!LogManager::__instance)
        LogManager::__instance = new LogManager(nullptr);
    qDebug() << "application start";
}

void MoJuWizard::ApplyParameters()
{
    if (gpWPara->systemMode == SystemModeMultiDetect)
        currentDetect = gDNum - 1;
    else
        currentDetect = gpWPara->productDetectEnabled == 1 ? 0 : 1;
    multiStepIndex = gDNum - 1;   // no sequence runs yet

    gTempNum = gpWPara->templateCount;
    gPicNumNG = gpWPara->ngImageKeep;
    gPicNumOK = gpWPara->okImageKeep;
    gisCOM = gpWPara->serialPort;
    gisGrayHue = gpWPara->grayChannel;
    gisCut = 1 - gpWPara->noLensOptimize;
    gisColor = gpWPara->colorCamera;
    captureModeCopy = gpWPara->externalTrigger;
}

void MoJuWizard::SetImageGeometry()
{
    CheckCameraID();
    gImageLen = gImageW * gImageH;
    gColorLen = gisColor ? 4 * gImageLen : gImageLen;
    gShowAW = double(gShowW) / gImageW;
    gShowAH = double(gShowH) / gImageH;
    viewScaleX = float(gShowAW);
    viewScaleY = float(gShowAH);
    SyncImageGeometry();
}

void MoJuWizard::MakeSharedBoxes()
{
    gpWarnBox->setText(Msg(133), 133);
    gpWarnBox->show();
    SharedChooseBox();
    if (!gpNumPad)
        gpNumPad = new NumberInput(nullptr);
    if (!gpNumCharPad)
        gpNumCharPad = new NumCharInput(nullptr);
}

void MoJuWizard::MakePages()
{
    // The pages and dialogs; those whose factory is not installed (tests of
    // the window alone) stay null.
    MakeStatusStrip();
    MakeSideBar();
    MakeAreaPage();
    if (const SettingsPageFactory& makeSettings = settingsPageFactory())
        settingsPage = makeSettings(*this);
    if (const OtherNetDialogFactory& makeOtherNet = otherNetDialogFactory())
        otherNetDialog = makeOtherNet(this);
    OpenUserStore();

    MakeZoomButtons();
    MakePasswordBox();
    ChangeCammer();
}

void MoJuWizard::MakeDrawHintTimer()
{
    drawHintTimer = new QTimer(this);
    drawHintTimer->setInterval(3000);
    connect(drawHintTimer, &QTimer::timeout, this, &MoJuWizard::SlotDrawHint);
}

void MoJuWizard::OpenRecordFolders()
{
    recordDir = QStringLiteral("./RECORD");
    statisticsDir = QStringLiteral("./ResStatistics");
    QDir().mkpath(recordDir);
    QDir().mkpath(statisticsDir);
    // time.txt, and the roll-over of RECORD.db when its day is past.
    record_->LoadRecordDate();
}

void MoJuWizard::LoadClockFloor()
{
    // A damaged floor is no floor: the clock check asks for the time.
    const ClockFloorRead floor = ReadClockFloor(QString::fromLatin1(kClockFloorFile));
    clockFloorMs = floor.ms;
    clockFloorDamaged_ = floor.damaged;
    if (floor.damaged)
        LOG(ERROR) << kClockFloorFile << " is damaged; the clock is checked as if no time were stored";
}

void MoJuWizard::RenumberFailPictures()
{
    // The writer takes the serial only for a flagged picture, and none
    // is flagged before the loop's first pass.
    QStringList folders;
    for (int c = 0; c < numCamera && c < kCameraSlots; ++c)
        for (int d = 0; d < kDetections; ++d)
            folders << failImageDirs[c][d][0] << failImageDirs[c][d][1];
    failImageSerial = RenumberPictures(folders, failImageSerial);
}

void MoJuWizard::OpenStatisticsPage()
{
    if (RecordsPort* records = recordsPort(); records && gisUseStatistics)
        statisticsPage = records->openStatistics(statisticsDir);
}

void MoJuWizard::StartDetection()
{
    // Detection runs from the start; nothing is released before it is
    // judged.  Not on a PARAM.db set aside: the setter's work is lost, and
    // the machine stays blocked until a group is restored or a start by hand.
    if (paramSetAside_) {
        controller_->HoldUnguarded();
    } else {
        controller_->StartUp();
        if (gpWPara->cutClampAfterMoldOk && gpWPara->clampPulse > 0) {
            io_->IOSetOut(OutNotAllowClose, 1);
            io_->IOFlashOut();
        }
    }
    manualTrigDetect = gDNum;   // none pending
}

void MoJuWizard::FinishStartUp()
{
    installEventFilter(this);
    gpWarnBox->hide();
    io_->flushObserver = nullptr;
    record_->StartDateCheck();
    dateCheckTimer = record_->dateCheckTimer;
    InsertRecord(Msg(150).arg(numCamera));
}

void MoJuWizard::StartTicks()
{
    fpsTimer = new QTimer(this);
    connect(fpsTimer, &QTimer::timeout, this, &MoJuWizard::SlotFPS);
    fpsTimer->start(1000);
    if (gCameraID == CameraKindMindVision) {
        char version[64] = {};
        simsdk::mv::CameraSdkGetVersionString(version, int(sizeof version));
        InsertRecord(QString::fromLatin1(version));
    }
}

void MoJuWizard::StartMainLoop()
{
    // The first loop pass in 5 ms; the first cycle is measured from here.
    if (controller_ && runTimer)
        controller_->startLoop();
    gisRunWTD = true;
    CountRead();
    CameraSetSpeed();
    if (gpWPara->netEnabled && RelayReady(true))
        gpNet->CNT_SendMemoryInfo();
    if (gpWPara->screenOffSeconds > 0)
        screenOffTimer->start(gpWPara->screenOffSeconds * 1000);
}

void MoJuWizard::AdoptSharedBoxes()
{
    // The shared boxes belong to this window; each showing makes them a
    // window of their own again on top (KitBox::setVisible).
    gpWarnBox->setParent(this);
    gpChooseBox->setParent(this);
    gpNumPad->setParent(this);
    gpNumCharPad->setParent(this);
    gpPasswordBox->setParent(this);
    if (RecordsPort* records = recordsPort())
        records->makeExport();
}

QList<int> MoJuWizard::OpenDatabases()
{
    QList<int> shown;
    struct Db {
        const QString connection;
        const QString file;
        const QString defaultCopy;
        QString ownTable;   // a file without it is empty or another program's
        bool emptyIsOurs;   // a file without tables gets them from its load
        QSqlDatabase* db;
    } dbs[] = {
        {OperationRecord::kParamConnection, "PARAM.db", "./paraGroup/default/PARAM.db", "sysparam", false, &dbParam},
        {OperationRecord::kSerialConnection, "SN.db", "./paraGroup/default/SN.db", "sysparam", true, &dbSerial},
    };
    // The language is read from PARAM.db below: until then every notice is
    // in English, its Confirm button too.
    gpWarnBox->okButton->setText(Msg(121, LanEnglish));
    for (Db& d : dbs) {
        DatabaseOpenOptions options;
        options.ownTable = d.ownTable;
        options.ownColumns = QStringList{QStringLiteral("name"), QStringLiteral("value")};
        options.emptyIsOurs = d.emptyIsOurs;
        // Without a default copy a file set aside gives way to a new one,
        // which SQLite makes when it opens; the loads add the tables.
        options.makeEmpty = [](const QString&) { return true; };
        const DatabaseOpenResult r = DatabaseOpener::Open(d.connection, d.file, d.defaultCopy, options);
        *d.db = QSqlDatabase::database(d.connection, false);
        // A database made on a first start needs no notice; its tables are
        // made by their loads.
        if (!r.needsNotice())
            continue;
        if (d.db == &dbParam)
            paramSetAside_ = true;
        // A restored database: the user's data are kept beside it.  A busy
        // one: left as it is, the program runs on what it can read.  One
        // that cannot be opened at all: the program stays up without it (no
        // reboot loop).  Each says so.
        LOG(ERROR) << d.file.toStdString() << ": " << r.error.toStdString()
                   << (r.restored ? " (default copy restored)" : "");
        QString text = Msg(160, LanEnglish);
        if (!r.movedAsideTo.isEmpty())
            text += QStringLiteral("\n%1 → %2").arg(d.file, QFileInfo(r.movedAsideTo).fileName());
        TellAtStartUp(text, 160);
        shown << 160;
    }
    // The operation record tells what happened to it; later write trouble
    // is told through the same box, once per episode.
    record_->tell = TellStoreTrouble;
    const OperationRecord::OpenNotice notice = record_->OpenRecordFile();
    dbRecord = QSqlDatabase::database(OperationRecord::kRecordConnection, false);
    if (notice.messageId >= 0) {
        TellAtStartUp(Msg(notice.messageId, LanEnglish) + QLatin1Char('\n') + notice.detail, notice.messageId);
        shown << notice.messageId;
    }
    return shown;
}

void MoJuWizard::TellAtStartUp(const QString& text, int messageId)
{
    // A notice made before the language was read stays in English, its
    // Confirm button too.
    startUpNotices_.push_back({text, messageId, gpWarnBox->okButton->text()});
}

void MoJuWizard::ShowStartUpNotices()
{
    const QString confirm = gpWarnBox->okButton->text();
    for (const StartUpNotice& n : std::exchange(startUpNotices_, {})) {
        gpWarnBox->okButton->setText(n.confirm);
        gpWarnBox->setText(n.text, n.messageId);
        gpWarnBox->exec();
    }
    gpWarnBox->okButton->setText(confirm);
}

void MoJuWizard::CheckClock()
{
    const qint64 now = appClock().now().toMSecsSinceEpoch();
    if (clockFloorMs != 0 && now >= clockFloorMs)
        return;
    WarnBox box(this);
    const QString warning = QStringLiteral("系统时间出错，导致停止检测，\n请重新设置时间！");
    // Why the time is asked for comes before the date dialog, in the same box.
    if (clockFloorDamaged_)
        box.setText(Msg(kMsgClockFloorDamaged) + QLatin1Char('\n') + QString::fromLatin1(kClockFloorFile)
                        + QLatin1Char('\n') + warning,
                    kMsgClockFloorDamaged);
    else
        box.setText(warning);
    InsertRecord(QStringLiteral("系统时间出错，导致停止检测"));
    // A clock earlier than the floor stops detection with mould closing
    // blocked until the time is set.
    StopDetect();
    io_->IOSetOut(OutNotAllowClose, 1);
    io_->IOFlashOut();
    update();
    InsertRecord(Msg(141));
    LEDOnOff(4, 0);
    box.exec();
    ModifyTimeWidget dialog(this);
    dialog.dateTimeEdit->ShowDateTime();
    if (dialog.exec() == 1) {
        // The floor is stored only when the clock really was set.
        if (!dialog.dateTimeEdit->setSysDateTime()) {
            InsertRecord(QStringLiteral("系统时间错误，未修改时间"));
            return;
        }
        if (clockFloorMs == 0) {
            clockFloorMs = appClock().now().toMSecsSinceEpoch();
            QFile f(QString::fromLatin1(kClockFloorFile));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(QByteArray::number(clockFloorMs));
        }
        InsertRecord(Msg(401));
        StopWTD();
        FLushAll();
        appClock().sleepMs(1000);
        if (!RequestReboot())
            record_->ReopenAll();
    } else {
        InsertRecord(QStringLiteral("系统时间错误，未修改时间"));
    }
}

WarnBox* MoJuWizard::MakeOwnBox()
{
    auto* box = new WarnBox(this);
    box->Relabel();
    box->setModal(false);
    return box;
}

void MoJuWizard::RunUpdateScript()
{
    updatescript::Run(commandRunner(), appClock());
}
