#pragma once
// The buttons that act on the panel as a whole: program update, factory
// reset, touch calibration, language, clock, shut down, exit and the
// parameter password, on the common and advanced pages.  Owned by the
// dialog; it reaches the window through SettingsHost and commits the
// pending edits through the dialog's Confirm (SettingsPage::acceptPage).
// GUI thread only.
#include <QObject>
#include <QString>

#include <memory>

class AdvancedPage;
class ChooseCaliNumWidget;
class CommonPage;
class ModifyTimeWidget;
class MountHold;
class PackageCopy;
class ProgressBox;
class SettingsHost;
class SettingsPage;

class MaintenanceSection : public QObject {
    Q_OBJECT
public:
    // dialog: the settings dialog, also the parent of the file chooser and
    // of the copy's progress box.
    MaintenanceSection(SettingsPage& dialog, SettingsHost& host, CommonPage& commonPage,
                       AdvancedPage& advancedPage);

    // Makes the set-clock and calibration dialogs and connects the pages'
    // buttons (end of the dialog's construction).
    void Wire();

    // The set-clock and calibration dialogs (built hidden, children of the
    // window).
    ModifyTimeWidget* timeDialog = nullptr;
    ChooseCaliNumWidget* calibrationDialog = nullptr;
    // The checked copy of an update or factory archive in progress, if any.
    PackageCopy* packageCopy = nullptr;
    ProgressBox* packageProgress = nullptr;
    // Longest parameter password; the login compares the whole typed text.
    static constexpr int kPasswordMaxChars = 32;

public slots:
    void SlotUpdateApp();
    void SlotRestoreFactorySet();
    void SlotCalibration();
    void SlotChangeLan(int index);
    void SlotModifyTime();
    // Also the camera renumbering dialog's last step.
    void SlotShutDown();
    void SlotExit();
    void ChangePwd();

private:
    // The update file chosen below mountPoint; empty when none was.
    QString ChooseUpdateFile(const QString& mountPoint);
    // The checked copy of source onto targetName ("newupdate.tar.gz" ...)
    // in the program directory on the worker, under a progress box with
    // message captionId; then (on success) StopWTD, the record, FLushAll,
    // "sync", reboot.  A failure shows the refusal and changes nothing
    // else.  hold (may be null) keeps the USB disk mounted to the end.
    void InstallPackage(const QString& source, const QString& targetName, int captionId,
                        const QString& recordText, std::shared_ptr<MountHold> hold);
    // Reboots (powerOff: "init 0"), the databases already closed; opens
    // them again when the panel did not go down.
    void GoDown(bool powerOff);
    // The live record into PARAM.db (it also stores gLan); false when it
    // was not saved.
    bool SaveLiveParameters();
    // The dialog's Confirm; what it ended with does not matter here.
    void confirm();

    CommonPage* common;
    AdvancedPage* advanced;
    SettingsPage& dialog_;
    SettingsHost* host_;
};
