// The buttons that act on the panel as a whole: program update, factory
// reset, touch calibration, language, clock, shut down, exit, the parameter
// password and the simple display of the camera page.
//
// Every ending closes the databases first (FLushAll) and goes through the
// one reboot helper (or "init 0"); when the panel does not go down (the dry
// run off the panel, a failed command) the databases are opened again and
// the program runs on.  An archive reaches the program directory only as a
// checked copy (updatepackage.h), and nothing is stopped or recorded before
// that copy is in place.
#include "maintenancesection.h"

#include "advancedpage.h"
#include "commonpage.h"
#include "settingspage.h"

#include "choosebox.h"
#include "choosecalinumwidget.h"
#include "clock.h"
#include "colorbutton.h"
#include "combobox.h"
#include "commandrunner.h"
#include "edit.h"
#include "editbox.h"
#include "editdatetime.h"
#include "kitlayout.h"
#include "languageswitch.h"
#include "mapplication.h"
#include "messages.h"
#include "modalhook.h"
#include "modifytimewidget.h"
#include "numberinput.h"
#include "progressbox.h"
#include "projectmessages.h"
#include "settingshost.h"
#include "updatepackage.h"
#include "usbmount.h"
#include "warnbox.h"
#include "wizardpara.h"
#include "wizardparastore.h"
#include "savefilecommit.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <glog/logging.h>

#include <tuple>

namespace {

const char* const kFactoryArchive = "paraGroup/default/20clearsh.tar.gz";
const char* const kClockFloorFile = "realytime.txt";
constexpr int kSyncWaitMs = 60000;   // writing back a large archive takes its time

}   // namespace

MaintenanceSection::MaintenanceSection(SettingsPage& dialog, SettingsHost& host, CommonPage& commonPage,
                                       AdvancedPage& advancedPage)
    : QObject(dialog.pageWidget()), common(&commonPage), advanced(&advancedPage), dialog_(dialog), host_(&host)
{
}

void MaintenanceSection::Wire()
{
    // A kit box is a child widget placed in its parent's coordinates, so it
    // belongs to the window (at the screen's corner), as the shared boxes do.
    QWidget* owner = dialog_.pageWidget()->parentWidget();
    timeDialog = new ModifyTimeWidget(owner);
    calibrationDialog = new ChooseCaliNumWidget(owner);
    if (!owner) {
        ModifyTimeWidget* time = timeDialog;
        ChooseCaliNumWidget* calibration = calibrationDialog;
        connect(this, &QObject::destroyed, [time, calibration] {
            delete time;
            delete calibration;
        });
    }

    const std::tuple<OptionsPage*, int, void (MaintenanceSection::*)()> buttons[] = {
        {advanced, 325, &MaintenanceSection::SlotUpdateApp},
        {advanced, 551, &MaintenanceSection::SlotRestoreFactorySet},
        {advanced, 458, &MaintenanceSection::SlotCalibration},
        {advanced, 401, &MaintenanceSection::SlotModifyTime},
        {common, 209, &MaintenanceSection::SlotShutDown},
        {advanced, 210, &MaintenanceSection::SlotExit},
        {advanced, 171, &MaintenanceSection::ChangePwd},
    };
    for (const auto& [page, id, slot] : buttons) {
        ColorButton* b = page->ActionButton(id);
        if (!b)
            continue;
        connect(b, &QPushButton::clicked, this, slot);
    }
    if (common->languageCombo)
        connect(common->languageCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &MaintenanceSection::SlotChangeLan);
    // The login compares the whole typed text with the stored one, so the
    // fields take no more than is stored.
    for (Edit* e : advanced->passwordEdits)
        if (e)
            e->setMaxLength(kPasswordMaxChars);
}

// ------------------------------------------------------------------ endings

void MaintenanceSection::GoDown(bool powerOff)
{
    const bool down = powerOff ? RequestPowerOff() : RequestReboot();
    if (!down) {
        LOG(WARNING) << (powerOff ? "power-off" : "reboot") << " did not take the panel down; running on";
        host_->reopenAll();
    }
}

bool MaintenanceSection::SaveLiveParameters()
{
    if (!gpWPara)
        return false;
    if (host_->paramAwaitsRestart()) {
        LOG(WARNING) << "parameters not saved: a restored parameter group waits for the restart";
        return false;
    }
    const ParamStoreResult r = gpWPara->SaveDatatoFile(host_->paramDatabase());
    if (!r.ok)
        LOG(ERROR) << "parameters not saved: " << r.detail.toStdString();
    return r.ok;
}

// ------------------------------------------------------- update and reset

QString MaintenanceSection::ChooseUpdateFile(const QString& mountPoint)
{
    const QString title = tr("选择投影数据文件目录");
    if (modal::hooked()) {
        const std::optional<QString> chosen = modal::answerText({QStringLiteral("QFileDialog"), -1, title});
        return chosen ? *chosen : QString();
    }
    QFileDialog dialog(dialog_.pageWidget(), title, QStringLiteral("../../ProjectData/"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setViewMode(QFileDialog::List);
    dialog.resize(gShowW - 50, gShowH - 100);
    dialog.setFont(MicroHei(gShowW > 800 ? 30 : 20));
    dialog.setNameFilter(QStringLiteral("*.[r,t]ar*"));
    dialog.setDirectory(mountPoint);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void MaintenanceSection::SlotUpdateApp()
{
    if (packageCopy && packageCopy->running())
        return;
    // The disk stays held from here to the end of the copy, so the USB
    // picture copy cannot unmount it in between.
    auto hold = std::make_shared<MountHold>();
    QString disk;
    while ((disk = FindAU(hold.get())).isEmpty())
        if (!AskYes(320))
            return;
    const QString path = ChooseUpdateFile(disk);
    if (path.size() <= 2)
        return;
    if (!AskYes(323))
        return;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = parts.isEmpty() ? QString() : parts.last();
    const PackageKind kind = PackageKindByName(name);
    if (kind == PackageKind::None) {
        LOG(ERROR) << "update refused: " << path.toStdString() << " is no update archive";
        WarnMessage(kMsgUpdateRefused);
        return;
    }
    InstallPackage(path, PackageTargetName(kind), 325, Msg(325) + QStringLiteral(": ") + name, hold);
}

void MaintenanceSection::SlotRestoreFactorySet()
{
    if (packageCopy && packageCopy->running())
        return;
    if (!AskYes(551, Msg(551) + QStringLiteral("?")))
        return;
    const QString source = QDir::current().absoluteFilePath(QString::fromLatin1(kFactoryArchive));
    if (!QFileInfo(source).isFile()) {
        LOG(ERROR) << "factory reset refused: " << source.toStdString() << " is missing";
        WarnMessage(kMsgNoFactoryArchive, Msg(kMsgNoFactoryArchive).arg(QString::fromLatin1(kFactoryArchive)));
        return;
    }
    InstallPackage(source, PackageTargetName(PackageKind::TarGz), 551, Msg(551), nullptr);
}

void MaintenanceSection::InstallPackage(const QString& source, const QString& targetName, int captionId,
                                        const QString& recordText, std::shared_ptr<MountHold> hold)
{
    if (!packageCopy)
        packageCopy = new PackageCopy(this);
    if (!packageProgress)
        packageProgress = new ProgressBox(dialog_.pageWidget());
    packageProgress->setText(Msg(captionId), captionId);
    packageProgress->setProgress(0, 100);
    packageProgress->show();
    packageCopy->onProgress = [this](int percent) {
        if (packageProgress)
            packageProgress->setProgress(percent, 100);
    };
    const QString target = QDir::current().absoluteFilePath(targetName);
    packageCopy->start(source, target, PackageKindByName(targetName),
                       [this, hold, recordText, target](const PackageCopyResult& r) {
                           if (hold)
                               hold->release();
                           packageProgress->hide();
                           if (!r.ok) {
                               WarnMessage(kMsgUpdateRefused);
                               return;
                           }
                           LOG(INFO) << "update archive " << target.toStdString() << " in place, " << r.bytes
                                     << " bytes";
                           StopWTD();
                           host_->insertRecord(recordText);
                           host_->flushAll();
                           commandRunner().run(QStringLiteral("sync"), {}, kSyncWaitMs);
                           GoDown(false);
                       });
}

// ------------------------------------------------------------- calibration

void MaintenanceSection::SlotCalibration()
{
    calibrationDialog->setText(Msg(459), 459);
    calibrationDialog->pointsCombo->setCurrentIndex(0);
    if (calibrationDialog->exec() != 1)
        return;
    const int entry = calibrationDialog->pointsCombo->currentIndex();
    const int points = entry == 1 ? 9 : entry == 2 ? 25
                                                   : 4;
    CalibrateAndReboot(
        points, [this] { host_->flushAll(); }, [this] { host_->reopenAll(); });
}

// ---------------------------------------------------------------- language

void MaintenanceSection::SlotChangeLan(int index)
{
    if (index == gLan || index < 0 || index > 2)
        return;
    // On No the combo keeps the choice until the dialog opens again.
    if (!AskYes(318))
        return;
    const int old = gLan;
    host_->insertRecord(Msg(319));   // still in the old language
    gLan = index;
    confirm();   // its question and record in the new language
    // The language lives in PARAM.db: a restart without it stored would
    // come back in the old one.
    if (!SaveLiveParameters()) {
        gLan = old;
        WarnMessage(host_->paramAwaitsRestart() ? kMsgGroupAwaitsRestart : kMsgSystemParamFileError);
        return;
    }
    StopWTD();
    host_->flushAll();
    GoDown(false);
    // Still here (a reboot that did not happen): the texts set once follow.
    AnnounceLanguageChange(old);
}

// ------------------------------------------------------------------- clock

void MaintenanceSection::SlotModifyTime()
{
    timeDialog->dateTimeEdit->ShowDateTime();
    if (timeDialog->exec() != 1)
        return;
    if (!AskYes(402))
        return;
    // A clock that was not set must not become the floor nor be restarted
    // into.
    if (!timeDialog->dateTimeEdit->setSysDateTime()) {
        LOG(ERROR) << "clock not set to "
                   << timeDialog->dateTimeEdit->dateTime.toString(Qt::ISODate).toStdString();
        WarnMessage(kMsgClockNotSet);
        return;
    }
    if (host_->clockFloorMs() == 0) {
        const qint64 floor = timeDialog->dateTimeEdit->dateTime.toMSecsSinceEpoch();
        host_->setClockFloorMs(floor);
        // Written whole or not at all: a cut-off number would be a floor in
        // the distant past or future at the next start.
        QSaveFile f(QString::fromLatin1(kClockFloorFile));
        if (!(f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(floor)) >= 0 && CommitSaveFile(f)))
            LOG(ERROR) << kClockFloorFile << " not written: " << f.errorString().toStdString();
    }
    confirm();
    SaveLiveParameters();
    host_->insertRecord(Msg(401));
    StopWTD();
    host_->flushAll();
    appClock().sleepMs(1000);
    GoDown(false);
}

// ------------------------------------------------------- shut down and exit

void MaintenanceSection::SlotShutDown()
{
    if (!AskYes(291))
        return;
    confirm();
    SaveLiveParameters();
    host_->insertRecord(Msg(292));
    StopWTD();
    host_->flushAll();
    GoDown(!AskYes(293));
}

void MaintenanceSection::SlotExit()
{
    if (!AskYes(294))
        return;
    host_->insertRecord(Msg(295));
    confirm();
    SaveLiveParameters();
    WarnMessage(296);
    // The statistics writer's last batch and the records are in the
    // databases only once they are closed.
    host_->flushAll();
    Exit(0);
}

// ---------------------------------------------------------------- password

void MaintenanceSection::ChangePwd()
{
    const QString typed = advanced->passwordEdits[0] ? advanced->passwordEdits[0]->text() : QString();
    const QString repeated = advanced->passwordEdits[1] ? advanced->passwordEdits[1]->text() : QString();
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (typed.isEmpty() || repeated.isEmpty()) {
        WarnMessage(278);
        return;
    }
    if (typed != repeated) {
        WarnMessage(280);
        return;
    }
    if (!gpWParaBak)
        return;
    // Stored as the access check reads it back (WizardPara::Text).
    WizardPara::SetText(gpWParaBak->password, typed.left(kPasswordMaxChars));
    WarnMessage(279);
    for (Edit* e : advanced->passwordEdits)
        if (e)
            e->clear();
}

void MaintenanceSection::confirm() { dialog_.acceptPage(); }
