/*
 * Builds the other-network dialog: seven page buttons, each switching to one page through
 * hideshow, which hides every page's widgets, shows the chosen page's and records the page in type
 * so paintEvent draws that page's labels. All widgets are created once in build and placed from
 * OtherNetGeometry rectangles computed for the screen size. The opener fills the fields with
 * loadFields, runs the dialog with runModal and reads them back with readFields. Product and
 * reminder lists arrive later through the link's relayAnswer signal; Wi-Fi and server settings go
 * through the othernet file functions; the port-state page is painted from a PortStateMonitor.
 */
#include "othernetwidget.h"

#include "checkbox.h"
#include "cnt_net.h"
#include "colorbutton.h"
#include "combobox.h"
#include "commandrunner.h"
#include "edit.h"
#include "editip.h"
#include "globals.h"
#include "kitlayout.h"
#include "messages.h"
#include "othernetfiles.h"
#include "paths.h"
#include "pixmaps.h"
#include "portstate.h"
#include "projectmessages.h"
#include "warnbox.h"
#include "wizardpara.h"
#include "savefilecommit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QTableView>

#include <glog/logging.h>

// ------------------------------------------------------------- geometry

OtherNetGeometry OtherNetGeometry::forScreen(int screenW, int screenH)
{
    OtherNetGeometry g;
    // Screens wider than 1024 pixels use the large layout designed at 1800 by 950; a 1024-wide
    // screen gets the small 700 by 500 one. PageFit then scales the chosen design to the screen.
    g.large = screenW > 1024;
    const int w = g.large ? 1800 : 700, h = g.large ? 950 : 500;
    g.fit = PageFit::forScreen(screenW, screenH, w, h);
    g.dialogSize = g.fit.size(w, h);
    return g;
}

QRect OtherNetGeometry::labelRect(int row) const
{
    // Rows count from 1: row 1 passes 50 and 10 for its top, and each further row adds 90 and 50,
    // so row 3 passes 230 and 110.
    return QRect(px(300, 150), px(50 + 90 * (row - 1), 10 + 50 * (row - 1)), px(300, 200), px(50, 40));
}

QRect OtherNetGeometry::fieldRect(int row) const
{
    const QRect l = labelRect(row);
    // Same top and height as the row's label, so label and field line up.
    return QRect(px(550, 300), l.y(), px(300, 200), l.height());
}

QRect OtherNetGeometry::pageButton(int index) const
{
    // index counts from 0, unlike rows: button 0 passes 40 and 10 for its top, button 6 passes 640
    // and 340.
    return QRect(px(40, 10), px(40 + 100 * index, 10 + 55 * index), px(200, 100), px(80, 50));
}

QRect OtherNetGeometry::returnButton() const
{
    return large ? QRect(px(1250, 0), px(800, 0), px(220, 0), px(100, 0))
                 : QRect(px(0, 350), px(0, 430), px(0, 140), px(0, 60));
}

QRect OtherNetGeometry::confirmButton() const
{
    return large ? QRect(px(1520, 0), px(800, 0), px(220, 0), px(100, 0))
                 : QRect(px(0, 505), px(0, 430), px(0, 140), px(0, 60));
}

QRect OtherNetGeometry::productButton() const
{
    const QRect l = labelRect(1);
    // On row 1, to the right of the product combo, which takes fieldRect(1).
    return QRect(px(900, 550), l.y(), px(300, 150), l.height());
}

QRect OtherNetGeometry::addressField(int row) const
{
    const QRect l = labelRect(row);
    // Starts at the label's left and reaches across the field column, since the address entry
    // carries its own caption.
    return QRect(l.x(), l.y(), px(750, 375), l.height());
}

QRect OtherNetGeometry::portLabel(int row) const
{
    const QRect l = labelRect(row);
    return QRect(px(1080, 540), l.y(), px(120, 60), l.height());
}

QRect OtherNetGeometry::portField(int row) const
{
    const QRect l = labelRect(row);
    return QRect(px(1200, 600), l.y(), px(150, 75), l.height());
}

QRect OtherNetGeometry::memoTable() const
{
    // Built from two corner points, so the given right and bottom edges are inside the rectangle.
    return QRect(QPoint(px(300, 150), px(50, 10)), QPoint(px(1699, 649), px(749, 409)));
}

QRect OtherNetGeometry::portCircle(int row) const
{
    const QRect l = labelRect(row);
    const int side = fit.px(20);
    // A square of side fit.px(20), lowered by fit.px(10) from the row's top.
    return QRect(px(500, 250), l.y() + fit.px(10), side, side);
}

QRect OtherNetGeometry::portRate(int row) const
{
    const QRect l = labelRect(row);
    return QRect(px(600, 350), l.y(), px(300, 200), l.height());
}

// ------------------------------------------------------------- building

namespace {

// Message numbers for the seven page buttons, in the order of the opens array in build and of
// pageButton's index.
constexpr int kPageMessages[7] = {425, 426, 431, 443, 449, 456, 525};

// A label drawn in its rectangle, smaller when it does not fit (never under
// the readable minimum; what is still too wide is elided).
void drawLabel(QPainter& p, const QRect& r, const QString& text, int fontPx, const QColor& color)
{
    QFont f = MicroHei(fontPx);
    // Shrinks one pixel at a time while the text is wider than r; the loop stops at kMinFontPx,
    // and elidedText then cuts whatever still overflows.
    while (f.pixelSize() > PageFit::kMinFontPx && QFontMetrics(f).horizontalAdvance(text) > r.width())
        f.setPixelSize(f.pixelSize() - 1);
    p.setFont(f);
    p.setPen(color);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(f).elidedText(text, Qt::ElideRight, r.width()));
}

// The kit's address entry sized to its row: caption and four octets.
void fitAddress(EditIP* ip, const QRect& r, int fontPx)
{
    const QFont font = WenQuanYi(fontPx);
    ip->setFont(font);
    ip->rowLayout->setContentsMargins(0, 0, 0, 0);
    ip->rowLayout->setSpacing(2);
    ip->setFixedSize(r.size());
    // Each octet gets at least two font sizes of width, else 2/15 of the row. Example: a 750-pixel
    // row at a 20-pixel font gives max(40, 100) = 100 per octet.
    const int octetW = std::max(fontPx * 2, (r.width() * 2 / 15));
    ip->captionLabel->setFont(font);
    // The caption takes what the four octets, three dots with their 2-pixel spacing and 16 pixels
    // of slack leave: 750 - 400 - 36 - 16 = 298 in the example.
    ip->captionLabel->setFixedWidth(r.width() - 4 * octetW - 3 * (fontPx / 2 + 2) - 16);
    for (QLabel* dot : ip->dotLabels) {
        dot->setFont(font);
        dot->setFixedWidth(fontPx / 2);
    }
    for (Edit* e : ip->octetEdits) {
        e->setFont(font);
        e->setFixedSize(octetW, r.height());
    }
    ip->move(r.topLeft());
}

}   // namespace

OtherNetWidget::OtherNetWidget(QWidget* parent, CNT_Net* link)
    : ChooseBox(parent), geo_(OtherNetGeometry::forScreen(gShowW, gShowH)), link_(link)
{
    setObjectName(QStringLiteral("OtherNetWidget"));
    build();
    if (link) {
        // Replies are told apart by session: product replies fill the combo, reminder replies the
        // memo table, and any other session is ignored here.
        connect(link, &CNT_Net::relayAnswer, this, [this](int session, const QByteArray& body) {
            if (session == SendTypeGetProduct)
                cnt_reset_product(QString::fromUtf8(body));
            else if (session == SendTypeGetRemindList)
                cnt_reset_remind(QString::fromUtf8(body));
        });
    }
    // Starts hidden; it is shown through runModal.
    hide();
}

OtherNetWidget::~OtherNetWidget() = default;

QString OtherNetWidget::wifiFilePath()
{
    // Relative to the working directory, as are the folders SlotResetStatistics removes.
    return QStringLiteral("./cnt_net/wlanpwd.conf");
}

QString OtherNetWidget::sysconfPath()
{
    return QStringLiteral("./cnt_net/sysconf.db");
}

void OtherNetWidget::build()
{
    const OtherNetGeometry& g = geo_;
    setGeometry(g.fit.centred(g.large ? 1800 : 700, g.large ? 950 : 500, gShowW, gShowH));
    yesButton->setText(Msg(121));
    noButton->setText(Msg(58));
    yesButton->setGeometry(g.confirmButton());
    noButton->setGeometry(g.returnButton());

    // Member pointers in the same order as kPageMessages, so button i opens page i.
    void (OtherNetWidget::*const opens[7])() = {
        &OtherNetWidget::SlotTel,
        &OtherNetWidget::SlotNgVideo,
        &OtherNetWidget::SlotStatistics,
        &OtherNetWidget::SlotWifi,
        &OtherNetWidget::SlotServer,
        &OtherNetWidget::SlotRemind,
        &OtherNetWidget::SlotStartChk,
    };
    for (int i = 0; i < 7; ++i) {
        pageButtons[i] = new ColorButton(Msg(kPageMessages[i]), this, ColorButtonSizeNormal);
        pageButtons[i]->setGeometry(g.pageButton(i));
        connect(pageButtons[i], &QPushButton::clicked, this, opens[i]);
    }

    // BuildFields must run before the connects below, which use the buttons it creates.
    BuildFields();
    BuildMemoTable();
    connect(getProductButton, &QPushButton::clicked, this, &OtherNetWidget::SlotGetProductName);
    connect(resetStatisticsButton, &QPushButton::clicked, this, &OtherNetWidget::SlotResetStatistics);
    connect(updateWifiButton, &QPushButton::clicked, this, &OtherNetWidget::SlotUpdateWifi);
    connect(updateServerButton, &QPushButton::clicked, this, &OtherNetWidget::SlotUpdateServer);

    portState_ = new PortStateMonitor(this);
    // update is overloaded, so qOverload picks the form without arguments; each new reading
    // repaints the port list.
    connect(portState_, &PortStateMonitor::updated, this, qOverload<>(&QWidget::update));

    // Every page's widgets start hidden, so none show until hideshow picks a page.
    for (int p = 1; p <= 6; ++p)
        for (QWidget* w : pageWidgets(p))
            w->hide();
}

Edit* OtherNetWidget::NewTextField(int flags, const QRect& r)
{
    auto* e = new Edit(flags, this);
    e->setFont(MicroHei(geo_.fontPx()));
    e->setGeometry(r);
    return e;
}

CheckBox* OtherNetWidget::NewCheckBox(int message, int row)
{
    auto* b = new CheckBox(this, Msg(message));
    b->setFont(MicroHei(geo_.fontPx()));
    const QRect l = geo_.labelRect(row);
    // The box spans from the label's left edge to the field's right edge, so its caption sits in
    // the label column.
    b->setGeometry(l.x(), l.y(), geo_.fieldRect(row).right() - l.x() + 1, l.height());
    return b;
}

ColorButton* OtherNetWidget::NewActionButton(int message, const QRect& r)
{
    auto* b = new ColorButton(Msg(message), this, ColorButtonSizeNormal);
    b->setGeometry(r);
    return b;
}

void OtherNetWidget::BuildFields()
{
    const OtherNetGeometry& g = geo_;
    // Text fields on the character keyboard, numbers on the numeric keypad.
    const int textFlags = 6, numberFlags = 5;

    // Pages share rows: techNameEdit and operatorEdit both take fieldRect(2). They never show
    // together, since hideshow shows one page's widgets at a time.
    smsBox = NewCheckBox(429, 1);
    techNameEdit = NewTextField(textFlags, g.fieldRect(2));
    phoneEdit = NewTextField(numberFlags, g.fieldRect(3));
    ngVideoBox = NewCheckBox(430, 1);

    productCombo = new ComboBox(this);
    productCombo->setFont(MicroHei(g.fontPx()));
    productCombo->setGeometry(g.fieldRect(1));
    productCombo->setItemHeight(g.px(50, 40));
    productCombo->view()->setMinimumWidth(g.px(400, 300));
    getProductButton = NewActionButton(433, g.productButton());
    operatorEdit = NewTextField(textFlags, g.fieldRect(2));
    cavityEdit = NewTextField(numberFlags, g.fieldRect(3));
    capacityEdit = NewTextField(numberFlags, g.fieldRect(4));
    batchEdit = NewTextField(numberFlags, g.fieldRect(5));
    resetStatisticsButton = NewActionButton(438, g.labelRect(6));

    wifiNameEdit = NewTextField(textFlags, g.fieldRect(1));
    wifiPassEdit = NewTextField(textFlags, g.fieldRect(2));
    // Called only once techNameEdit, phoneEdit and operatorEdit exist, since it uses all three.
    LimitFields();
    updateWifiButton = NewActionButton(444, g.labelRect(3));

    infoServerIP = new EditIP(Msg(450), this);
    fitAddress(infoServerIP, g.addressField(1), g.fontPx());
    fileServerIP = new EditIP(Msg(451), this);
    fitAddress(fileServerIP, g.addressField(2), g.fontPx());
    infoPortEdit = NewTextField(numberFlags, g.portField(1));
    filePortEdit = NewTextField(numberFlags, g.portField(2));
    updateServerButton = NewActionButton(453, g.labelRect(3));
}

void OtherNetWidget::LimitFields()
{
    // The fields saved into the record's text buffers stop taking input
    // where the buffer ends.  The Wi-Fi fields are checked, and refused with
    // a notice, when they are saved.
    for (Edit* e : {techNameEdit, phoneEdit, operatorEdit})
        e->setMaxBytes(kParamTextLen - 1);
}

void OtherNetWidget::BuildMemoTable()
{
    const OtherNetGeometry& g = geo_;
    // Five columns, in the order of the keys cnt_reset_remind reads into them.
    memoModel = new QStandardItemModel(0, 5, this);
    memoModel->setHorizontalHeaderLabels({QStringLiteral("操作者"), QStringLiteral("创建时间"),
                                          QStringLiteral("提醒时间"), QStringLiteral("持续时间(min)"),
                                          QStringLiteral("提醒事项名称")});
    memoTable = new QTableView(this);
    memoTable->setModel(memoModel);
    memoTable->setGeometry(g.memoTable());
    // The user cannot edit cells; only cnt_reset_remind fills them.
    memoTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    memoTable->horizontalHeader()->setFont(MicroHei(g.fit.fontPx(g.large ? 20 : 15)));
    const int widths[5] = {150, 200, 200, 150, 400};
    for (int c = 0; c < 5; ++c)
        memoTable->setColumnWidth(c, g.fit.px(widths[c]));
}

QList<QWidget*> OtherNetWidget::pageWidgets(int p) const
{
    // The port-state page, like any other unlisted value, has no widgets: its list is painted
    // instead.
    switch (p) {
    case OtherNetPageSms:
        return {smsBox, techNameEdit, phoneEdit};
    case OtherNetPageNgVideo:
        return {ngVideoBox};
    case OtherNetPageProduct:
        return {productCombo, getProductButton, operatorEdit, cavityEdit, capacityEdit, batchEdit,
                resetStatisticsButton};
    case OtherNetPageWifi:
        return {wifiNameEdit, wifiPassEdit, updateWifiButton};
    case OtherNetPageServer:
        return {infoServerIP, fileServerIP, infoPortEdit, filePortEdit, updateServerButton};
    case OtherNetPageRemind:
        return {memoTable};
    default:
        return {};
    }
}

void OtherNetWidget::hideshow(int p)
{
    // Hides every page first, so widgets sharing a rectangle with the new page never stay on top
    // of it.
    for (int page = OtherNetPageSms; page <= OtherNetPageRemind; ++page)
        for (QWidget* w : pageWidgets(page))
            w->hide();
    // A value out of range leaves every page hidden and type unchanged.
    if (p >= OtherNetPageNone && p <= OtherNetPagePortState) {
        for (QWidget* w : pageWidgets(p))
            w->show();
        type = p;
    }
    // Repaints so the labels drawn for type follow the switch.
    update();
}

// ------------------------------------------------------------- the opener's side

void OtherNetWidget::loadFields(const OtherNetFields& f)
{
    smsBox->setChecked(f.smsAlarm);
    techNameEdit->setText(f.techName);
    phoneEdit->setText(f.techPhone);
    ngVideoBox->setChecked(f.ngVideo);
    // The combo is reset to one item, the saved product, until a relay reply adds others.
    productCombo->clear();
    productCombo->addItem(f.productName);
    operatorEdit->setText(f.operatorName);
    cavityEdit->setText(f.moldCavity);
    capacityEdit->setText(f.productNum);
    batchEdit->setText(f.productSerial);
    // The dialog opens on the SMS page.
    hideshow(OtherNetPageSms);
}

int OtherNetWidget::runModal()
{
    return exec();
}

OtherNetFields OtherNetWidget::readFields() const
{
    OtherNetFields f;
    f.smsAlarm = smsBox->isChecked();
    f.techName = techNameEdit->text();
    f.techPhone = phoneEdit->text();
    f.ngVideo = ngVideoBox->isChecked();
    // The product is whatever the combo shows: the saved one or one picked from the relay's list.
    f.productName = productCombo->currentText();
    f.operatorName = operatorEdit->text();
    f.moldCavity = cavityEdit->text();
    f.productNum = capacityEdit->text();
    f.productSerial = batchEdit->text();
    return f;
}

void OtherNetWidget::SlotCloseWgt()
{
    // Stops the port polling that SlotStartChk started.
    portState_->stop();
}

// ------------------------------------------------------------- pages

void OtherNetWidget::SlotTel()
{
    hideshow(OtherNetPageSms);
}

void OtherNetWidget::SlotNgVideo()
{
    hideshow(OtherNetPageNgVideo);
}

void OtherNetWidget::SlotStatistics()
{
    // The request only goes out; its reply comes through relayAnswer and cnt_reset_product and
    // fills the combo whenever it arrives.
    SlotGetProductName();
    hideshow(OtherNetPageProduct);
}

bool OtherNetWidget::relayAsked() const
{
    // All must hold: the parameter block exists with networking on, a link is attached, and its
    // server side is open and alive; otherwise no request is sent.
    return gpWPara && gpWPara->netEnabled != 0 && link_ && link_->serverOpen() && link_->linkAlive();
}

void OtherNetWidget::SlotGetProductName()
{
    if (relayAsked())
        link_->CNT_SendGetProduct();
}

void OtherNetWidget::SlotRemind()
{
    SlotGetRemindList();
    hideshow(OtherNetPageRemind);
}

void OtherNetWidget::SlotGetRemindList()
{
    if (relayAsked())
        link_->CNT_SendGetRemindList();
}

void OtherNetWidget::cnt_reset_product(const QString& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    const QJsonValue result = doc.object().value(QStringLiteral("result"));
    // A reply that is not an object holding a result array is ignored and the combo keeps its
    // items.
    if (!doc.isObject() || !result.isArray())
        return;
    QStringList names;
    for (const QJsonValue& element : result.toArray()) {
        const QJsonValue name = element.toObject().value(QStringLiteral("product_name"));
        // One element without a string product_name discards the whole reply, leaving the combo
        // untouched.
        if (!name.isString()) {
            LOG(INFO) << "product list ignored: an element has no product_name";
            return;
        }
        names << name.toString();
    }
    // The shown product stays first and appears once. Example: combo showing A, reply [B, A, C]
    // gives A, B, C with A selected.
    if (productCombo->count() > 0) {
        const QString current = productCombo->currentText();
        names.removeAll(current);
        productCombo->clear();
        productCombo->addItem(current);
    }
    productCombo->addItems(names);
    if (productCombo->count() > 0)
        productCombo->setCurrentIndex(0);
    update();
}

void OtherNetWidget::cnt_reset_remind(const QString& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    const QJsonValue result = doc.object().value(QStringLiteral("result"));
    if (!doc.isObject() || !result.isArray())
        return;
    const QJsonArray entries = result.toArray();
    // The table is refreshed only while the dialog is visible on the reminder page; the check
    // repeats before each entry, so leaving the page stops the filling.
    auto showing = [this] { return isVisible() && type == OtherNetPageRemind; };
    // An empty list keeps the rows already shown.
    if (entries.isEmpty() || !showing())
        return;
    memoModel->setRowCount(0);
    const QFont cellFont = MicroHei(geo_.fit.fontPx(15));
    static const char* const kKeys[5] = {"operator", "create_utc", "notify_utc", "duration", "reminder_name"};
    for (int i = 0; i < entries.size() && showing(); ++i) {
        const QJsonObject entry = entries.at(i).toObject();
        memoModel->insertRow(i);
        bool complete = true;
        for (int c = 0; c < 5 && complete; ++c) {
            const QJsonValue v = entry.value(QLatin1String(kKeys[c]));
            // A missing key ends the list: the row already inserted keeps the cells filled before
            // it, and later entries are not shown.
            if (v.isUndefined()) {
                complete = false;
                break;
            }
            QString text;
            // Columns 1 and 2 hold milliseconds since the epoch, shown in local time as yy-MM-dd
            // hh:mm:ss; column 3 drops any fraction, so 2.7 shows as 2.
            if (c == 1 || c == 2)
                text = QDateTime::fromMSecsSinceEpoch(qint64(v.toDouble()))
                           .toString(QStringLiteral("yy-MM-dd hh:mm:ss"));
            else if (c == 3)
                text = QString::number(qint64(v.toDouble()));
            else
                text = v.isString() ? v.toString() : v.toVariant().toString();
            auto* item = new QStandardItem(text);
            item->setFont(cellFont);
            item->setTextAlignment(Qt::AlignCenter);
            memoModel->setItem(i, c, item);
        }
        if (!complete) {
            LOG(INFO) << "memo list: entry " << i << " lacks a key, the rest is not shown";
            break;
        }
    }
    memoTable->viewport()->update();
}

// ------------------------------------------------------------- Wi-Fi

void OtherNetWidget::SlotWifi()
{
    // Reads the system copy under etcDir, not the ./cnt_net file SlotUpdateWifi writes; when it
    // cannot be opened the fields keep what they held.
    QFile f(QDir(paths().etcDir).filePath(QStringLiteral("wpa_supplicant/wlanpwd.conf")));
    if (f.open(QIODevice::ReadOnly)) {
        const othernet::WifiSettings found = othernet::ReadWifiText(QString::fromUtf8(f.readAll()));
        // Only non-empty values replace what is already typed.
        if (!found.name.isEmpty())
            wifiNameEdit->setText(found.name);
        if (!found.passPhrase.isEmpty())
            wifiPassEdit->setText(found.passPhrase);
    }
    hideshow(OtherNetPageWifi);
}

void OtherNetWidget::SlotUpdateWifi()
{
    const QString name = wifiNameEdit->text();
    const QString pass = wifiPassEdit->text();
    const QString refusal = othernet::WifiRefusal(name, pass);
    // A refused entry writes nothing and asks nothing; the reason goes to the log and the user
    // gets a general notice.
    if (!refusal.isEmpty()) {
        LOG(INFO) << "Wi-Fi settings refused: " << refusal.toStdString();
        WarnMessage(kMsgWifiRefused);
        return;
    }
    // The question comes only after validation, so the user is never asked about input that would
    // be refused.
    if (!AskYes(448))
        return;
    // Creates ./cnt_net when missing so QSaveFile can open its file.
    QDir().mkpath(QFileInfo(wifiFilePath()).path());
    QSaveFile out(wifiFilePath());
    // QSaveFile writes to a temporary file and replaces wlanpwd.conf only on commit, so a failed
    // write leaves the old file; any failure here stops before the copy.
    if (!out.open(QIODevice::WriteOnly) || out.write(othernet::WifiFileText(name, pass)) < 0 || !CommitSaveFile(out)) {
        LOG(WARNING) << "Wi-Fi settings not written to " << wifiFilePath().toStdString() << ": "
                     << out.errorString().toStdString();
        WarnMessage(kMsgNetworkFilesNotWritten);
        return;
    }
    // -f overwrites the system copy, and the trailing slash makes cp take the target as a folder.
    // A failed copy is only logged; the local file stays written.
    const CommandResult cp = commandRunner().run(
        QStringLiteral("cp"),
        {QStringLiteral("-f"), wifiFilePath(), QDir(paths().etcDir).filePath(QStringLiteral("wpa_supplicant")) + '/'});
    if (!cp.ok())
        LOG(WARNING) << "Wi-Fi settings not copied to the system: exit code " << cp.exitCode;
}

// ------------------------------------------------------------- servers

void OtherNetWidget::SlotServer()
{
    // The page is shown first, so it appears even when the database is missing or unreadable; the
    // fields then keep their previous text.
    hideshow(OtherNetPageServer);
    if (!QFile::exists(sysconfPath()))
        return;
    QString error;
    const othernet::ServerValues v = othernet::ReadServerValues(sysconfPath(), &error);
    if (!error.isEmpty())
        LOG(INFO) << "Error: " << error.toStdString();
    // Only rows that were found replace the shown values.
    if (v.infoAddress)
        infoServerIP->setTextIP(*v.infoAddress);
    if (v.fileAddress)
        fileServerIP->setTextIP(*v.fileAddress);
    if (v.infoPort)
        infoPortEdit->setText(*v.infoPort);
    if (v.filePort)
        filePortEdit->setText(*v.filePort);
}

void OtherNetWidget::SlotUpdateServer()
{
    if (!AskYes(454))
        return;
    othernet::ServerSettings values;
    values.infoAddress = infoServerIP->getTextIP();
    values.fileAddress = fileServerIP->getTextIP();
    values.infoPort = infoPortEdit->text();
    values.filePort = filePortEdit->text();
    const othernet::ServerUpdate done = othernet::UpdateServerValues(sysconfPath(), values);
    // rowsUpdated 0 covers every failure: missing file, failed open or update, failed commit, or
    // no matching row.
    if (done.rowsUpdated == 0) {
        // The relay keeps its old servers: no restart for them.
        LOG(INFO) << "server settings not saved: " << done.error.toStdString();
        WarnMessage(kMsgServerNotSaved);
        return;
    }
    // The flag is raised only after at least one row was committed.
    if (link_)
        link_->serverConfigChanged = true;
}

// ------------------------------------------------------------- statistics reset

void OtherNetWidget::SlotResetStatistics()
{
    if (!AskYes(447))
        return;
    // Anchored in the program directory: nothing outside it is removed, and
    // a folder that is a link loses the link, not what it points to.
    const QDir program = QDir::current();
    for (const char* file : {"cnt_net/data/Statistics", "cnt_net/data/ManualStop"}) {
        const QString path = program.absoluteFilePath(QLatin1String(file));
        // A missing file is not an error; only a failed removal of an existing one is logged.
        if (QFileInfo::exists(path) && !QFile::remove(path))
            LOG(WARNING) << "statistics reset: cannot remove " << path.toStdString();
    }
    for (const char* folder : {"cnt_net/cnt_alarmimage", "cnt_net/cnt_tempimage", "cnt_net/cnt_fail"}) {
        const QString path = program.absoluteFilePath(QLatin1String(folder));
        const QFileInfo info(path);
        bool removed = true;
        // A link is checked before isDir, which would follow it, and is removed itself. A path
        // that is neither link nor folder counts as removed.
        if (info.isSymLink())
            removed = QFile::remove(path);
        else if (info.isDir())
            removed = QDir(path).removeRecursively();
        if (!removed)
            LOG(WARNING) << "statistics reset: cannot remove all of " << path.toStdString();
    }
    // The link's records are reset even when some removals failed.
    if (link_)
        link_->ResetRecords();
}

// ------------------------------------------------------------- port state

void OtherNetWidget::SlotStartChk()
{
    // Polling starts before the page switch; each reading the monitor signals then repaints the
    // list.
    portState_->start();
    hideshow(OtherNetPagePortState);
}

void OtherNetWidget::SlotTimerChk()
{
    portState_->tick();
}

// ------------------------------------------------------------- painting

void OtherNetWidget::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}

void OtherNetWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Background first, then the current page's labels on top.
    DrawPixmap(p, rect(), gpPixmapBG);
    const OtherNetGeometry& g = geo_;
    const int fontPx = g.fontPx();
    // A label ends where its field starts.
    auto fieldLabel = [&](int message, int row) {
        QRect r = g.labelRect(row);
        // A label reaching past its field's left edge is cut to end 4 pixels before it; drawLabel
        // then shrinks or elides the text to fit.
        r.setRight(std::min(r.right(), g.fieldRect(row).left() - 4));
        drawLabel(p, r, Msg(message), fontPx, Qt::yellow);
    };
    switch (type) {
    case OtherNetPageSms:
        fieldLabel(427, 2);
        fieldLabel(428, 3);
        break;
    case OtherNetPageProduct: {
        const int labels[5] = {432, 434, 435, 436, 437};
        for (int i = 0; i < 5; ++i)
            fieldLabel(labels[i], i + 1);
        break;
    }
    case OtherNetPageWifi:
        fieldLabel(445, 1);
        fieldLabel(446, 2);
        break;
    case OtherNetPageServer:
        // Only the port captions are painted; the address entries show their own captions.
        for (int row = 1; row <= 2; ++row) {
            QRect r = g.portLabel(row);
            r.setRight(g.portField(row).left() - 4);
            drawLabel(p, r, Msg(452), fontPx, Qt::yellow);
        }
        break;
    case OtherNetPagePortState:
        paintPortList(p);
        break;
    default:
        break;
    }
}

void OtherNetWidget::paintPortList(QPainter& p) const
{
    const OtherNetGeometry& g = geo_;
    // Reading i is drawn on layout row i + 1, since labelRect counts rows from 1.
    const QVector<PortRow> rows = portState_->readings().rows();
    const QColor grey(Qt::gray);
    for (int i = 0; i < rows.size(); ++i) {
        const PortRow& r = rows[i];
        QRect nameRect = g.labelRect(i + 1);
        nameRect.setRight(g.portCircle(i + 1).left() - 4);
        drawLabel(p, nameRect, r.name, g.fontPx(), Qt::yellow);
        const QColor dot = r.running ? QColor(Qt::green) : grey;
        // The pen is at least one pixel wide even when the scaled 4 comes to 0; the brush is
        // cleared after the dot so later drawing is not filled.
        p.setPen(QPen(dot, std::max(1, g.fit.px(4))));
        p.setBrush(dot);
        p.drawEllipse(g.portCircle(i + 1));
        p.setBrush(Qt::NoBrush);
        // The rate appears only for running ports; a running port without a rate gets an empty
        // label.
        if (r.running)
            drawLabel(p, g.portRate(i + 1),
                      r.hasRate ? QStringLiteral("%1 bytes/s").arg(r.bytesPerSecond) : QString(), g.fontPx(),
                      Qt::green);
    }
}
