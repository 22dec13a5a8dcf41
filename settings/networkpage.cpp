/*
 * Builds and runs the network page of the settings dialog. The left column holds the link switch,
 * the interface with its MAC, its three addresses and the serial port; the right column holds the
 * link settings, which show only while the link is on. The page edits two shared objects: the
 * edited parameter copy gpWParaBak and gpNet's netCardEdit. gpWPara and gpNet's netCard hold the
 * running values. load fills the widgets, opened reloads the system's interfaces, read copies the
 * widgets back, and at Confirm SaveNetParam compares edited with running values, writes the files
 * through netfiles and reports each changed group as a bit. Wire and load use the widgets that
 * build creates, so build must run first.
 */
#include "networkpage.h"

#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "edit.h"
#include "editip.h"
#include "kitlayout.h"
#include "messages.h"
#include "networkfiles.h"
#include "othernetdialog.h"
#include "paths.h"
#include "pingtest.h"
#include "relaylink.h"
#include "settingshost.h"
#include "settingslayout.h"
#include "wizardpara.h"

#include <QFile>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <glog/logging.h>

#include <cstring>

namespace {

// A text of the page that changes while it shows (the MAC, the test's
// result), read when painted; set smaller rather than cut when long.
class LiveText : public QWidget {
public:
    // The text function runs on every paint, so whatever it captures must outlive the widget.
    LiveText(std::function<QString()> text, int px, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), px_(px)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QString text = text_();
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
        p.setPen(Qt::yellow);
        p.setFont(FitFont(MicroHei(px_), text, size(), flags));
        p.drawText(rect(), flags, text);
    }

private:
    std::function<QString()> text_;
    int px_;
};

// The green mark of an interface on a USB adapter.
class AdapterDot : public QWidget {
public:
    AdapterDot(std::function<bool()> on, int side, QWidget* parent) : QWidget(parent), on_(std::move(on))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!on_())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::green, 4));
        p.setBrush(Qt::green);
        // The 2-pixel inset keeps the 4-pixel pen inside the widget.
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }

private:
    std::function<bool()> on_;
};

// An address field sized to the dialog's form: packed into half of the
// small dialog, between the kit's two sizes in the fitted one.
void FitEditIP(EditIP* e, const SettingsMetrics& m)
{
    // The large form keeps the kit's own sizes.
    if (m.form == SettingsMetrics::Large)
        return;
    e->rowLayout->setContentsMargins(0, 0, 0, 0);
    e->rowLayout->setSpacing(2);
    if (m.form == SettingsMetrics::Small) {
        // Each octet a finger's target.
        e->setFixedHeight(kFingerSide + 6);
        e->captionLabel->setFixedWidth(90);
        for (Edit* octet : e->octetEdits)
            octet->setFixedSize(46, kFingerSide);
        return;
    }
    const QFont font = WenQuanYi(m.fontPx + 4);
    e->setFont(font);
    e->setFixedHeight(m.rowHeight + 2 * m.rowSpacing);
    e->captionLabel->setFont(font);
    e->captionLabel->setFixedWidth(m.labelWidth - 40);
    for (QLabel* dot : e->dotLabels)
        dot->setFont(font);
    for (Edit* octet : e->octetEdits) {
        octet->setFont(font);
        octet->setFixedSize(80, m.rowHeight);
    }
}

// The file lists adapter interface names separated by ';'. Parts are trimmed and blank parts
// dropped; a missing file gives no names, so no dot is shown.
QStringList ReadAdapterNames()
{
    QFile f(QStringLiteral("./cnt_net/u2rj45name.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList names;
    for (const QString& part : QString::fromUtf8(f.readAll()).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            names << part.trimmed();
    return names;
}

}   // namespace

// The constructor creates no widgets; build does.
NetworkPage::NetworkPage(SettingsPageContext& context, QWidget* parent) : OptionsPage(context, SettingsPageNetwork, parent) {}

void NetworkPage::build()
{
    const SettingsMetrics& m = context_.metrics;
    // The adapter list is read once per build, so later changes to the file show up only after the
    // next build.
    adapterCardNames = ReadAdapterNames();
    pingProcess = new ConnectionTest(this);

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(2 * m.margin);
    auto* left = new QVBoxLayout;
    left->setSpacing(m.rowSpacing);
    auto* right = new QVBoxLayout;
    right->setSpacing(m.rowSpacing);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    // The width subtracts two outer margins and the 2-margin gap: a 1000-pixel dialog with margin
    // 10 gives 480 per column.
    const int columnWidth = (m.dialogSize.width() - 4 * m.margin) / 2;
    BuildCardColumn(left, columnWidth);
    BuildLinkColumn(right, columnWidth);
}

void NetworkPage::AddRow(QBoxLayout* column, QWidget* row, bool link)
{
    column->addWidget(row);
    SettingsControl c;
    c.kind = SettingsControl::Other;
    c.row = row;
    if (link) {
        // A row for the link follows the stored switch each time it is evaluated; with no edited
        // copy it is hidden. linkWidgets_ also lets the switch's slot show or hide these rows at
        // once.
        c.shown = [] { return gpWParaBak && gpWParaBak->netEnabled != 0; };
        linkWidgets_.push_back(row);
    }
    AddControl(c);
}

QWidget* NetworkPage::RowWidget(QHBoxLayout** h)
{
    auto* row = new QWidget(this);
    *h = new QHBoxLayout(row);
    (*h)->setContentsMargins(0, 0, 0, 0);
    (*h)->setSpacing(context_.metrics.margin / 2);
    return row;
}

void NetworkPage::BuildCardColumn(QVBoxLayout* left, int columnWidth)
{
    // The link switch, the interface with its mark and MAC, its three
    // addresses, and the I/O board's port among the factory fields.
    const SettingsMetrics& m = context_.metrics;
    netBox = new CheckBox(this, SettingsCaption(358), m.rowSize);
    FitCheckBox(netBox, columnWidth);
    AddRow(left, netBox, false);

    QHBoxLayout* h = nullptr;
    QWidget* cardRow = RowWidget(&h);
    // The dot compares the current interface with the adapter list at each paint; the null check
    // covers a paint before the combo exists.
    auto* dot = new AdapterDot([this] { return cardCombo && adapterCardNames.contains(cardCombo->currentText()); },
                               qMax(20, m.rowHeight / 2 + 6), cardRow);
    cardCombo = new ComboBox(cardRow);
    cardCombo->setFont(MicroHei(m.fontPx));
    cardCombo->setFixedSize(m.comboWidth + m.comboWidth / 2, m.comboHeight);
    cardCombo->setItemHeight(m.comboHeight);
    // cardMac is read at paint time and set by SlotCmbCard.
    auto* mac = new LiveText([this] { return QStringLiteral("MAC:         %1").arg(cardMac); }, m.labelPx, cardRow);
    mac->setMinimumWidth(m.comboWidth);
    mac->setFixedHeight(m.rowHeight);
    h->addWidget(dot);
    h->addWidget(cardCombo);
    h->addWidget(mac, 1);
    AddRow(left, cardRow, false);

    ipEdit = new EditIP(SettingsCaption(329), this);
    maskEdit = new EditIP(SettingsCaption(330), this);
    gatewayEdit = new EditIP(SettingsCaption(331), this);
    for (EditIP* e : {ipEdit, maskEdit, gatewayEdit}) {
        FitEditIP(e, m);
        AddRow(left, e, false);
    }

    QStringList ports;
    // The stored serialPort is the combo index, so 0 is COM1.
    for (int i = 1; i <= 8; ++i)
        ports << QStringLiteral("  COM%1").arg(i);
    serialCombo = AddCombo(left, ports, SettingsCaption(269), m.labelWidth);
    // The port row shows only while the context shows factory fields.
    controls().back().shown = [this] { return context_.factoryShown(); };
    left->addStretch();
}

void NetworkPage::BuildLinkColumn(QVBoxLayout* right, int columnWidth)
{
    // What the link uses, shown while it is switched on.
    const SettingsMetrics& m = context_.metrics;
    QHBoxLayout* h = nullptr;
    QWidget* hostRow = RowWidget(&h);
    h->addSpacing(m.labelWidth);
    hostNameEdit = new Edit(EditFlagCharPad, hostRow);
    hostNameEdit->setFont(MicroHei(m.fontPx));
    hostNameEdit->setFixedSize(qMax(m.comboWidth, columnWidth - m.labelWidth - m.margin), m.rowHeight);
    // The limit of 253 matches the total length that ValidHostName accepts.
    hostNameEdit->setMaxLength(253);
    h->addWidget(hostNameEdit);
    h->addStretch();
    AddRow(right, hostRow, true);
    // The label follows the box's live state (netBoxOn), while its row follows the stored switch.
    AddLabel(hostRow, SettingsCaption(363), m.labelWidth).shown = [this] { return netBoxOn; };

    cardBox = new CheckBox(this, SettingsCaption(410), m.rowSize);
    FitCheckBox(cardBox, columnWidth);
    AddRow(right, cardBox, true);

    QWidget* pingRow = RowWidget(&h);
    pingButton = new ColorButton(SettingsCaption(411), pingRow, ColorButtonSizeNormal);
    pingButton->setFixedSize(m.actionButton);
    auto* status = new LiveText([this] { return netBoxOn ? pingStatus : QString(); }, m.labelPx, pingRow);
    status->setFixedHeight(m.actionButton.height());
    h->addWidget(pingButton);
    h->addWidget(status, 1);
    AddRow(right, pingRow, true);

    const QStringList videoTypes{SettingsCaption(412), SettingsCaption(413), SettingsCaption(414)};
    videoTypeCombo = AddCombo(right, videoTypes, SettingsCaption(416), m.labelWidth);
    videoTypeCombo->setFixedWidth(m.comboWidth + m.comboWidth / 2);
    // LinkCombo works on controls().back() and texts().back(), so it must directly follow the
    // AddCombo it belongs to.
    LinkCombo();
    fpsCombo = AddCombo(right,
                        {QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("15"), QStringLiteral("20"),
                         QStringLiteral("25")},
                        SettingsCaption(417), m.labelWidth);
    LinkCombo();
    // Shown with the stored rate, never changed here: the combo itself stays
    // disabled while its row is enabled with the page.
    fpsCombo->setEnabled(false);

    otherNetButton = new ColorButton(SettingsCaption(424), this, ColorButtonSizeNormal);
    otherNetButton->setFixedSize(m.actionButton.width() + m.actionButton.width() / 2, m.actionButton.height());
    AddRow(right, otherNetButton, true);
    KeepActionButton(424, otherNetButton);
    right->addStretch();
}

void NetworkPage::LinkCombo()
{
    // The combo just added and its label show while the link is on.
    controls().back().shown = [] { return gpWParaBak && gpWParaBak->netEnabled != 0; };
    linkWidgets_.push_back(controls().back().row);
    texts().back().shown = [this] { return netBoxOn; };
}

void NetworkPage::Wire()
{
    connect(cardCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &NetworkPage::SlotCmbCard);
    connect(cardCombo, &ComboBox::clicked, this, &NetworkPage::SlotClickCmbCard);
    connect(ipEdit, &EditIP::textchange, this, &NetworkPage::SlotIpTimelyModify);
    connect(maskEdit, &EditIP::textchange, this, &NetworkPage::SlotMaskTimelyModify);
    connect(gatewayEdit, &EditIP::textchange, this, &NetworkPage::SlotWayTimelyModify);
    connect(netBox, &QCheckBox::stateChanged, this, &NetworkPage::SlotCBoxIsUseCntNet);
    // pressed comes only from the operator, before the state change, so SlotCntName can tell a
    // click from setValue.
    connect(cardBox, &QAbstractButton::pressed, this, &NetworkPage::SlotCntClick);
    connect(cardBox, &QCheckBox::stateChanged, this, &NetworkPage::SlotCntName);
    connect(pingButton, &QAbstractButton::clicked, this, &NetworkPage::SlotCheckPing);
    connect(otherNetButton, &QAbstractButton::clicked, this, &NetworkPage::SlotNetOthers);
    connect(pingProcess, &ConnectionTest::finished, this,
            [this](const ConnectionTest::Result& r) { ShowPingResult(r.gatewayFound, r.lan, r.internet); });
}

// ------------------------------------------------------------- loading

void NetworkPage::InitCntNetWidget()
{
    if (!gpWParaBak)
        return;
    const WizardPara& edit = *gpWParaBak;
    {
        // With signals blocked, clearing and refilling the combo calls no slot; SlotCmbCard runs
        // once after the refill.
        const QSignalBlocker quiet(cardCombo);
        cardCombo->clear();
        // QMap keys come sorted, so the interfaces appear in name order.
        if (gpNet)
            cardCombo->addItems(gpNet->netCardEdit.cardInfo.keys());
    }
    // This is cleared before SlotCmbCard ticks the box, so the tick from loading is not taken as a
    // choice.
    cardBoxPressed = false;
    SlotCmbCard(cardCombo->currentIndex());
    hostNameEdit->setText(gpNet ? gpNet->netCardEdit.hostName : QString());
    // Stored indices are clamped to the items: a stored rate 7 against five items shows index 4.
    videoTypeCombo->setCurrentIndex(qBound(0, edit.videoShareMode, videoTypeCombo->count() - 1));
    fpsCombo->setCurrentIndex(qBound(0, edit.videoShareFps, fpsCombo->count() - 1));
    serialCombo->setCurrentIndex(qBound(0, edit.serialPort, serialCombo->count() - 1));
    netBox->setValue(edit.netEnabled);
    // netBoxOn is set directly rather than left to the box's signal.
    netBoxOn = edit.netEnabled != 0;
    netPageLoaded_ = true;
}

void NetworkPage::load(const WizardPara&) { InitCntNetWidget(); }
void NetworkPage::opened() { RefreshSystemNetCard(); }
void NetworkPage::read(WizardPara&) { ReadNetworkPage(); }

void NetworkPage::ReadNetworkPage()
{
    // Before any load the widgets hold defaults, so nothing is read into the edited copy.
    if (!gpWParaBak || !netPageLoaded_)
        return;
    WizardPara& edit = *gpWParaBak;
    edit.netEnabled = netBox->value();
    edit.videoShareMode = videoTypeCombo->currentIndex();
    edit.videoShareFps = fpsCombo->currentIndex();
    edit.serialPort = serialCombo->currentIndex();
    // The host name goes to the edited interfaces, not to WizardPara.
    if (gpNet)
        gpNet->netCardEdit.hostName = hostNameEdit->text();
}

void NetworkPage::RefreshSystemNetCard()
{
    // Only the running data: interfaces that changed since the dialog
    // opened count as an edit at Confirm.
    if (gpNet && !host_->readSystemNetCard(gpNet->netCard))
        LOG(WARNING) << "network page: no reader of the system's interfaces";
}

// ------------------------------------------------------------- the slots

void NetworkPage::SlotCmbCard(int index)
{
    // An index of -1 gives an empty name, so no MAC and no addresses are found.
    const QString name = cardCombo->itemText(index);
    cardMac.clear();
    if (gpNet)
        cardMac = gpNet->netCardEdit.macAddr.value(name);
    context_.update();
    const QStringList addresses = gpNet ? gpNet->netCardEdit.cardInfo.value(name) : QStringList();
    // An interface whose list does not hold three entries leaves the fields and the box as they
    // were.
    if (addresses.size() == 3) {
        // loadingCard_ stops StoreAddress from writing the fields' own change signals back into
        // netCardEdit.
        loadingCard_ = true;
        ipEdit->setTextIP(addresses.at(0));
        maskEdit->setTextIP(addresses.at(1));
        gatewayEdit->setTextIP(addresses.at(2));
        loadingCard_ = false;
        // A press that never became a state change must not make this
        // programmatic tick count as the operator's choice.
        cardBoxPressed = false;
        // The box is ticked when this interface is the one stored as the link's card.
        const bool linkCard = gpWParaBak && name == WizardPara::Text(gpWParaBak->netCardName);
        cardBox->setValue(linkCard ? 1 : 0);
    }
    context_.update();
}

void NetworkPage::SlotClickCmbCard() {}

void NetworkPage::StoreAddress(int entry, const QString& text)
{
    // entry is 0 for the address, 1 for the netmask and 2 for the gateway. Names holding "wlan"
    // are never changed here, and neither are unknown names or lists without three entries.
    if (loadingCard_ || !gpNet)
        return;
    const QString name = cardCombo->currentText();
    if (name.contains(QLatin1String("wlan")))
        return;
    auto it = gpNet->netCardEdit.cardInfo.find(name);
    if (it == gpNet->netCardEdit.cardInfo.end() || it->size() != 3)
        return;
    (*it)[entry] = text;
}

void NetworkPage::SlotIpTimelyModify(const QString& text) { StoreAddress(0, text); }
void NetworkPage::SlotMaskTimelyModify(const QString& text) { StoreAddress(1, text); }
void NetworkPage::SlotWayTimelyModify(const QString& text) { StoreAddress(2, text); }

void NetworkPage::ShowLinkWidgets(bool on)
{
    for (QWidget* w : linkWidgets_)
        w->setVisible(on);
}

void NetworkPage::SlotCBoxIsUseCntNet(int state)
{
    // Turning the link off always hides its rows; turning it on shows them only while this page is
    // current, so a change on another page does not show them there.
    netBoxOn = state != 0;
    if (!netBoxOn)
        ShowLinkWidgets(false);
    else if (context_.currentPage == SettingsPageNetwork)
        ShowLinkWidgets(true);
    context_.update();
}

void NetworkPage::SlotCntClick() { cardBoxPressed = true; }

void NetworkPage::SlotCntName(int state)
{
    if (!cardBoxPressed || !gpWParaBak)
        return;
    // Clearing the box stores the text "null" as the card name; ticking it stores the current
    // interface name in Latin-1.
    const QByteArray name = state == 0 ? QByteArrayLiteral("null") : cardCombo->currentText().toLatin1();
    WizardPara::SetText(gpWParaBak->netCardName, name);
    cardBoxPressed = false;
}

void NetworkPage::SlotCheckPing()
{
    // A test in progress keeps running; a second press changes nothing.
    if (pingProcess->running())
        return;
    // Each started test appends a '*' as a progress mark until ShowPingResult replaces the whole
    // text.
    pingStatus += QLatin1Char('*');
    context_.update();
    pingProcess->start();
}

void NetworkPage::ShowPingResult(bool gatewayFound, bool lan, bool internet)
{
    if (!gatewayFound) {
        pingStatus = Msg(419);
    } else {
        // The server part is read from gpNet when the result arrives.
        const bool server = gpNet && gpNet->linkAlive();
        // The status joins three parts with commas: LAN, internet and server.
        pingStatus = Msg(lan ? 420 : 421) + QLatin1Char(',') + Msg(internet ? 422 : 423) + QLatin1Char(',') + Msg(server ? 439 : 440);
    }
    LOG(INFO) << "connection test: " << pingStatus.toStdString();
    context_.update();
}

void NetworkPage::SlotNetOthers()
{
    OtherNetDialog* dialog = host_->otherNetDialog();
    if (!dialog || !gpWParaBak)
        return;
    WizardPara& edit = *gpWParaBak;
    OtherNetFields f;
    f.smsAlarm = edit.smsAlarmEnabled != 0;
    f.techName = WizardPara::Text(edit.techName);
    f.techPhone = WizardPara::Text(edit.techPhone);
    f.ngVideo = edit.ngVideoEnabled != 0;
    f.productName = WizardPara::Text(edit.productName);
    f.operatorName = WizardPara::Text(edit.operatorName);
    // The numbers are passed as decimal text and parsed back below.
    f.moldCavity = QStringLiteral("%1").arg(edit.productMoldCavity);
    f.productNum = QStringLiteral("%1").arg(edit.productNum);
    f.productSerial = QStringLiteral("%1").arg(edit.productSerial);
    dialog->loadFields(f);
    // Only a result of 1 takes the edits over; otherwise the edited copy stays as it was. The
    // dialog is closed in both cases.
    if (dialog->runModal() == 1) {
        const OtherNetFields back = dialog->readFields();
        edit.smsAlarmEnabled = back.smsAlarm ? 1 : 0;
        edit.ngVideoEnabled = back.ngVideo ? 1 : 0;
        // UTF-8, cut at a whole character within the buffer: Chinese names
        // reach PARAM.db and the relay's notices as typed.
        WizardPara::SetText(edit.techName, back.techName);
        WizardPara::SetText(edit.techPhone, back.techPhone);
        WizardPara::SetText(edit.productName, back.productName);
        WizardPara::SetText(edit.operatorName, back.operatorName);
        // toInt gives 0 for text that is not a number, so such a field stores 0.
        edit.productMoldCavity = back.moldCavity.trimmed().toInt(nullptr, 10);
        edit.productNum = back.productNum.trimmed().toInt(nullptr, 10);
        edit.productSerial = back.productSerial.trimmed().toInt(nullptr, 10);
    }
    dialog->SlotCloseWgt();
}

// ------------------------------------------------------------- Confirm

NetworkPage::NetSaveResult NetworkPage::SaveNetParam()
{
    NetSaveResult r;
    // Without both parameter sets, the result keeps its default values.
    if (!gpWPara || !gpWParaBak)
        return r;
    const WizardPara& live = *gpWPara;
    const WizardPara& edit = *gpWParaBak;
    RelayLink* net = gpNet;

    // Bit 1 means the interfaces changed. The netplan text takes the edited addresses and the
    // running MAC map.
    if (net && net->netCardEdit.cardInfo != net->netCard.cardInfo) {
        r.bits |= 1;
        r.netplanWritten = netfiles::WriteFile(netfiles::kNetplanFile,
                                               netfiles::NetplanJson(net->netCardEdit, net->netCard.macAddr));
        if (!r.netplanWritten)
            r.failed << QString::fromLatin1(netfiles::kNetplanFile);
    }
    // Bit 2 means the link switch changed.
    if (edit.netEnabled != live.netEnabled)
        r.bits |= 2;
    if (net && net->netCardEdit.hostName != net->netCard.hostName) {
        // Bit 4 means the host name changed.
        r.bits |= 4;
        // The system's hosts file, whole; one that exists but cannot be read
        // is not replaced by a file of two lines.
        const QString hostsPath = paths().etcDir + QStringLiteral("/hosts");
        std::optional<QByteArray> hosts = netfiles::ReadFile(hostsPath);
        // A missing hosts file counts as empty, so ls_hosts then holds only the new name's lines.
        if (!hosts && !QFile::exists(hostsPath))
            hosts = QByteArray();
        // ls_hostname is written even when the hosts file cannot be read.
        const bool nameWritten =
            netfiles::WriteFile(netfiles::kHostnameFile, netfiles::HostnameFile(net->netCardEdit.hostName));
        bool hostsWritten = false;
        if (!hosts)
            LOG(ERROR) << "network settings: " << hostsPath.toStdString() << " cannot be read";
        else
            hostsWritten = netfiles::WriteFile(
                netfiles::kHostsFile, netfiles::HostsFile(*hosts, net->netCard.hostName, net->netCardEdit.hostName));
        if (!nameWritten)
            r.failed << QString::fromLatin1(netfiles::kHostnameFile);
        if (!hostsWritten)
            r.failed << QString::fromLatin1(netfiles::kHostsFile);
        r.hostFilesWritten = nameWritten && hostsWritten;
    }
    if (edit.netEnabled == 0) {
        // With the link off, the edited host name returns to the running one; bit 4 stays as set
        // above.
        if (net)
            net->netCardEdit.hostName = net->netCard.hostName;
    } else if (std::strcmp(edit.netCardName, live.netCardName) != 0 || edit.videoShareMode != live.videoShareMode || edit.videoShareFps != live.videoShareFps || edit.ngVideoEnabled != live.ngVideoEnabled) {
        // Bit 8 means a setting the link uses changed: the card name, the video mode, the frame
        // rate or the NG video switch.
        r.bits |= 8;
    }
    return r;
}

bool NetworkPage::UpdateMacRegisterFile()
{
    // Without gpNet, and when there is no entry, this reports success and leaves the register
    // untouched.
    if (!gpNet)
        return true;
    const std::optional<QByteArray> text = netfiles::UpdateMacRegister(
        netfiles::ReadFile(netfiles::FilePath(netfiles::kMacRegisterFile)), gpNet->netCardEdit,
        netfiles::SysfsAddressReader());
    if (!text)
        return true;   // no entry: the file stays as it was
    return netfiles::WriteFile(netfiles::kMacRegisterFile, *text);
}
