#pragma once
// The network page: the interfaces' addresses, the host name, the switch of
// the relay link with its interface and live-video settings, the
// connection test, the other-network dialog, and the network files a
// Confirm hands to the system.  Edits go into the edit copies (gpWParaBak
// and the link's netCardEdit); only Confirm writes files, and /etc is
// reached only through Confirm's two copies.
#include "optionspage.h"

#include <vector>

class ConnectionTest;
class Edit;
class EditIP;

class NetworkPage : public OptionsPage {
    Q_OBJECT
public:
    NetworkPage(SettingsPageContext& context, QWidget* parent);

    void build() override;
    void load(const WizardPara& edit) override;
    void read(WizardPara& edit) override;
    // The system's interfaces read again.
    void opened() override;
    // Connects the page's controls (end of the dialog's construction).
    void Wire();

    // What the network files of a Confirm came to: the change bits (1 the
    // interfaces' addresses, 2 the link switch, 4 the host name, 8 the
    // link's interface or video settings) and which files were written.
    struct NetSaveResult {
        unsigned bits = 0;
        bool netplanWritten = false;
        bool hostFilesWritten = false;   // ls_hostname and ls_hosts, both
        QStringList failed;              // files that could not be written
    };
    // Confirm's network step, before the commit: the bits from the edit
    // copies against the live ones, and the files they call for written
    // into "./cnt_net".  With the link off the edited host name goes back
    // to the running one (its files are written all the same).
    NetSaveResult SaveNetParam();
    // Confirm's step after the commit: the MAC register brought up to date;
    // false when it could not be written.
    bool UpdateMacRegisterFile();
    // The system's interfaces and host name read again (the page opened).
    void RefreshSystemNetCard();

    // Result line of the connection test (kept after the dialog hid), MAC of
    // the interface shown, the link box ticked, the operator pressed the
    // box "Connecting with this network card".
    QString pingStatus;
    QString cardMac;
    bool netBoxOn = false;
    bool cardBoxPressed = false;
    // Interfaces on USB adapters ("./cnt_net/u2rj45name.txt"), marked green.
    QStringList adapterCardNames;
    // The connection test in progress, if any.
    ConnectionTest* pingProcess = nullptr;

    CheckBox* netBox = nullptr;   // 358 "Connecting large data system"
    ComboBox* cardCombo = nullptr;
    EditIP* ipEdit = nullptr;
    EditIP* maskEdit = nullptr;
    EditIP* gatewayEdit = nullptr;
    Edit* hostNameEdit = nullptr;
    CheckBox* cardBox = nullptr;         // 410 "Connecting with this network card"
    ColorButton* pingButton = nullptr;   // 411 "Test connection"
    ComboBox* videoTypeCombo = nullptr;
    ComboBox* fpsCombo = nullptr;
    ColorButton* otherNetButton = nullptr;   // 424
    ComboBox* serialCombo = nullptr;

public slots:
    void InitCntNetWidget();
    void SlotCmbCard(int index);
    void SlotClickCmbCard();
    void SlotIpTimelyModify(const QString& text);
    void SlotMaskTimelyModify(const QString& text);
    void SlotWayTimelyModify(const QString& text);
    void SlotCBoxIsUseCntNet(int state);
    void SlotCntClick();
    void SlotCntName(int state);
    void SlotCheckPing();
    void SlotNetOthers();

private:
    // The left column (link switch, interface, addresses, serial port) and
    // the right one (what the link uses).
    void BuildCardColumn(class QVBoxLayout* left, int columnWidth);
    void BuildLinkColumn(class QVBoxLayout* right, int columnWidth);
    // A row of the page; link: shown while the link is switched on.
    void AddRow(class QBoxLayout* column, QWidget* row, bool link);
    QWidget* RowWidget(class QHBoxLayout** h);
    void LinkCombo();
    // The host-name field and the link's switches into the edit copies
    // (Confirm's reading step).
    void ReadNetworkPage();
    // One entry (0 address, 1 netmask, 2 gateway) of the interface shown.
    void StoreAddress(int entry, const QString& text);
    void ShowPingResult(bool gatewayFound, bool lan, bool internet);
    // The link's widgets follow the box at once, on the network page.
    void ShowLinkWidgets(bool on);
    std::vector<QWidget*> linkWidgets_;
    bool loadingCard_ = false;     // the fields show another interface
    bool netPageLoaded_ = false;   // InitCntNetWidget ran: the page holds the edit copy
};
