// The network page over a recording host and relay link: its loading and
// visibility, the link's interface chosen only by a press, the connection
// test on scripted commands (the GUI thread turning meanwhile), the
// other-network dialog through its interface, and Confirm with the real
// network files: the change bits, the copies into the test's etc folder,
// the refused host name and a folder that refuses the files.
#include "networkpage.h"
#include "advancedpage.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "confirmplan.h"
#include "edit.h"
#include "editip.h"
#include "fakesettingshost.h"
#include "messages.h"
#include "othernetdialog.h"
#include "pingtest.h"
#include "projectmessages.h"
#include "readonlyfolder.h"
#include "relaylink.h"
#include "settingsdialogrig.h"
#include "settingslayout.h"
#include "sharedboxes.h"
#include "testenv.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QSqlDatabase>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// These answers are queued in env.modalAnswers and handed out to the dialog's modal questions in
// order.
enum { Yes = 1,
       No = 0 };

// Stands in for the other-network dialog. `calls` records the order of load, modal and close;
// `loaded` keeps what the page filled in; `typed` is what the operator "entered"; `answer` is
// returned from runModal.
class FakeOtherNet : public OtherNetDialog {
public:
    OtherNetFields loaded;
    OtherNetFields typed;
    int answer = 1;
    QStringList calls;
    void loadFields(const OtherNetFields& f) override
    {
        loaded = f;
        calls << "load";
    }
    int runModal() override
    {
        calls << "modal";
        return answer;
    }
    OtherNetFields readFields() const override { return typed; }
    void SlotCloseWgt() override { calls << "close"; }
};

// The card the system, the relay's live copy and its edit copy all start from. eth1 has no MAC
// entry, and wlan0 is the interface whose address edits the page does not store.
NetCard PanelCard()
{
    NetCard c;
    c.cardInfo = {{"eth0", {"192.168.1.10", "255.255.255.0", "192.168.1.1"}},
                  {"eth1", {"0.0.0.0", "0.0.0.0", "0.0.0.0"}},
                  {"wlan0", {"10.0.0.5", "255.255.255.0", "10.0.0.1"}}};
    c.macAddr = {{"eth0", "00:11:22:33:44:55"}, {"wlan0", "aa:bb:cc:dd:ee:ff"}};
    c.hostName = "press7";
    return c;
}

// One dialog over its host and a recording link, as the window keeps them.
struct Page : SettingsDialogRig {
    // The constructor hands its address to the host as the other-network dialog, so the dialog
    // reaches this object.
    FakeOtherNet otherNet;

    // Sets the live parameters to link on over eth0, then lets `edit` change them before the relay
    // and host copies are set and the dialog is made, so the dialog is built from the edited
    // values.
    explicit Page(const std::function<void(WizardPara&)>& edit = {}, QSize screen = QSize(1280, 800))
        : SettingsDialogRig(screen)
    {
        live.netEnabled = 1;
        WizardPara::SetText(live.netCardName, QByteArray("eth0"));
        if (edit)
            edit(live);
        relay.netCard = PanelCard();
        relay.netCardEdit = relay.netCard;
        host.systemCard = relay.netCard;
        host.otherNet = &otherNet;
        makeDialog();
    }
    ~Page() { w.reset(); }   // before the other-network dialog it may reach

    // As the window opens it, then the network page.
    void open()
    {
        // `bak` is the edit copy the page writes into. Starting it from `live`, with the edit card
        // reset to the live card, means any later difference came from the page.
        bak = live;
        relay.netCardEdit = relay.netCard;
        w->show();
        w->SlotToNetwork();
    }
    void useParamDb()
    {
        // Opens an SQLite file inside the test folder and saves the live parameters into it, so
        // that Confirm has a parameter store to write to.
        host.db = QSqlDatabase::addDatabase("QSQLITE", "networkTestParam");
        host.db.setDatabaseName(env.path("PARAM.db"));
        QVERIFY(host.db.open());
        QVERIFY(live.SaveDatatoFile(host.db).ok);
    }
    // Selects the interface by its text; a name the combo lacks gives index -1, which leaves no
    // item current.
    void showCard(const QString& name) { w->page<NetworkPage>()->cardCombo->setCurrentIndex(w->page<NetworkPage>()->cardCombo->findText(name)); }
    QList<int> modalIds() const
    {
        QList<int> ids;
        for (const ModalRequest& r : env.modalRequests)
            ids << r.messageId;
        return ids;
    }
    // The recorded command lines of one program, in the order they were run.
    QStringList commands(const QString& program) const
    {
        QStringList out;
        for (const CommandCall& c : env.runner->calls())
            if (c.program == program)
                out << c.line();
        return out;
    }
    bool cntNetFile(const char* name) const { return QFile::exists(env.path(QStringLiteral("cnt_net/") + name)); }
    // The command started most recently, or null if none has started. Tests feed it output and an
    // exit code to drive the page.
    RunningCommand* lastStarted() const
    {
        const auto started = env.runner->started();
        return started.isEmpty() ? nullptr : started.last().data();
    }
    // Checks the six widgets tied to the relay link; `linkWidgetsHidden` below is not simply its
    // negation, since a mixed state fails both.
    bool linkWidgetsShown() const
    {
        return w->page<NetworkPage>()->hostNameEdit->isVisibleTo(w.get()) && w->page<NetworkPage>()->cardBox->isVisibleTo(w.get()) && w->page<NetworkPage>()->pingButton->isVisibleTo(w.get()) && w->page<NetworkPage>()->otherNetButton->isVisibleTo(w.get()) && w->page<NetworkPage>()->videoTypeCombo->isVisibleTo(w.get()) && w->page<NetworkPage>()->fpsCombo->isVisibleTo(w.get());
    }
    bool linkWidgetsHidden() const
    {
        return !w->page<NetworkPage>()->hostNameEdit->isVisibleTo(w.get()) && !w->page<NetworkPage>()->cardBox->isVisibleTo(w.get()) && !w->page<NetworkPage>()->pingButton->isVisibleTo(w.get()) && !w->page<NetworkPage>()->otherNetButton->isVisibleTo(w.get()) && !w->page<NetworkPage>()->videoTypeCombo->isVisibleTo(w.get()) && !w->page<NetworkPage>()->fpsCombo->isVisibleTo(w.get());
    }
};

using Setup = std::function<void(Page&)>;

}   // namespace

// Lets the Setup lambdas travel through a QTest data column.
Q_DECLARE_METATYPE(Setup)

class TestNetworkPage : public QObject {
    Q_OBJECT
private slots:
    // Fills the message table once, before any test compares a status or note with Msg().
    void initTestCase() { FillMessageTable(); }

    // ---- opening and loading

    void openingRefreshesTheRunningCardOnly()
    {
        Page p;
        // The new interface and host name go into the host's system card only. Opening must bring
        // them into the relay's live card while keeping the MACs already held and leaving the edit
        // copy alone.
        p.host.systemCard.cardInfo["eth2"] = {"172.16.0.2", "255.255.0.0", "0.0.0.0"};
        p.host.systemCard.hostName = "press7-now";
        p.open();
        QCOMPARE(p.w->context().currentPage, int(SettingsPageNetwork));
        QVERIFY(p.relay.netCard.cardInfo.contains("eth2"));
        QCOMPARE(p.relay.netCard.hostName, QStringLiteral("press7-now"));
        QCOMPARE(p.relay.netCard.macAddr, PanelCard().macAddr);   // not read again
        QVERIFY(!p.relay.netCardEdit.cardInfo.contains("eth2"));
        QCOMPARE(p.relay.netCardEdit.hostName, QStringLiteral("press7"));

        // The page shown already: nothing; a refused gate: nothing.
        p.host.calls.clear();
        // Switching to the page it already shows makes no host calls.
        p.w->SlotToNetwork();
        QVERIFY(p.host.calls.isEmpty());
        Page q;
        // With the host refusing the gate, the switch is dropped: the page stays on Common and the
        // card is never read.
        q.host.rootAnswer = false;
        q.bak = q.live;
        q.w->show();
        q.w->SlotToNetwork();
        QCOMPARE(q.w->context().currentPage, int(SettingsPageCommon));
        QVERIFY(q.host.callsOf("readNetCard").isEmpty());
    }

    void loadingFillsThePageFromTheEditCopies()
    {
        Page p([](WizardPara& w) {
            w.videoShareMode = 2;
            w.videoShareFps = 3;
            w.serialPort = 5;
        });
        p.open();
        QCOMPARE(p.w->page<NetworkPage>()->cardCombo->count(), 3);
        QCOMPARE(p.w->page<NetworkPage>()->cardCombo->currentText(), QStringLiteral("eth0"));
        QCOMPARE(p.w->page<NetworkPage>()->cardMac, QStringLiteral("00:11:22:33:44:55"));
        QCOMPARE(p.w->page<NetworkPage>()->ipEdit->getTextIP(), QStringLiteral("192.168.1.10"));
        QCOMPARE(p.w->page<NetworkPage>()->maskEdit->getTextIP(), QStringLiteral("255.255.255.0"));
        QCOMPARE(p.w->page<NetworkPage>()->gatewayEdit->getTextIP(), QStringLiteral("192.168.1.1"));
        QVERIFY(p.w->page<NetworkPage>()->cardBox->isChecked());   // eth0 is the link's interface
        QCOMPARE(p.w->page<NetworkPage>()->hostNameEdit->text(), QStringLiteral("press7"));
        QCOMPARE(p.w->page<NetworkPage>()->videoTypeCombo->currentIndex(), 2);
        QCOMPARE(p.w->page<NetworkPage>()->fpsCombo->currentIndex(), 3);
        QCOMPARE(p.w->page<NetworkPage>()->serialCombo->currentIndex(), 5);
        // Serial port index 5 is labelled "  COM6", the index plus one after two spaces.
        QCOMPARE(p.w->page<NetworkPage>()->serialCombo->itemText(5), QStringLiteral("  COM6"));
        QVERIFY(p.w->page<NetworkPage>()->netBox->isChecked());
        QVERIFY(p.w->page<NetworkPage>()->netBoxOn);
        // Loading the fields stored nothing; another interface shows its own.
        QCOMPARE(p.relay.netCardEdit, p.relay.netCard);
        p.showCard("eth1");
        QVERIFY(p.w->page<NetworkPage>()->cardMac.isEmpty());
        QCOMPARE(p.w->page<NetworkPage>()->ipEdit->getTextIP(), QStringLiteral("0.0.0.0"));
        QVERIFY(!p.w->page<NetworkPage>()->cardBox->isChecked());
        QCOMPARE(WizardPara::Text(p.bak.netCardName), QStringLiteral("eth0"));   // not by a load
        QCOMPARE(p.relay.netCardEdit, p.relay.netCard);
    }

    // ---- visibility

    void linkBoxShowsAndHidesAtOnceAPageSwitchFollowsTheEditCopy()
    {
        // With the link off, only the six link widgets hide; the link box, the address fields and
        // the interface combo stay.
        Page p([](WizardPara& w) { w.netEnabled = 0; });
        p.open();
        QVERIFY(p.linkWidgetsHidden());
        QVERIFY(p.w->page<NetworkPage>()->netBox->isVisibleTo(p.w.get()));
        QVERIFY(p.w->page<NetworkPage>()->ipEdit->isVisibleTo(p.w.get()));
        QVERIFY(p.w->page<NetworkPage>()->cardCombo->isVisibleTo(p.w.get()));
        p.w->page<NetworkPage>()->netBox->setChecked(true);
        QVERIFY(p.linkWidgetsShown());
        QVERIFY(p.w->page<NetworkPage>()->netBoxOn);
        p.w->page<NetworkPage>()->netBox->setChecked(false);
        QVERIFY(p.linkWidgetsHidden());
        QVERIFY(!p.w->page<NetworkPage>()->netBoxOn);
        // Ticked, away and back: the edit copy (off) decides.
        p.w->page<NetworkPage>()->netBox->setChecked(true);
        p.w->SlotToCommon();
        p.w->SlotToNetwork();
        QVERIFY(p.linkWidgetsHidden());
        // The box keeps its tick even though the widgets follow the edit copy.
        QVERIFY(p.w->page<NetworkPage>()->netBox->isChecked());
        // The frame rate is shown but never enabled.
        Page q;
        q.open();
        QVERIFY(q.linkWidgetsShown());
        QVERIFY(!q.w->page<NetworkPage>()->fpsCombo->isEnabled());
    }

    void serialPortShowsWithTheFactoryFields()
    {
        Page p;
        p.open();
        // The serial combo stays hidden until the factory box on the advanced page is ticked and
        // the network page is shown again.
        QVERIFY(!p.w->page<NetworkPage>()->serialCombo->isVisibleTo(p.w.get()));
        p.w->SlotToAdvance();
        p.w->page<AdvancedPage>()->factoryBox->setChecked(true);
        p.w->SlotToNetwork();
        QVERIFY(p.w->page<NetworkPage>()->serialCombo->isVisibleTo(p.w.get()));
    }

    // ---- editing

    void addressesAreStoredExceptOnWlan()
    {
        Page p;
        p.open();
        // A single octet edit stores the whole address, netmask and gateway triple for the shown
        // interface in the edit card, while the live card keeps the old values.
        p.w->page<NetworkPage>()->ipEdit->octetEdits[3]->setText("20");
        p.w->page<NetworkPage>()->gatewayEdit->octetEdits[3]->setText("254");
        QCOMPARE(p.relay.netCardEdit.cardInfo["eth0"],
                 QStringList({"192.168.1.20", "255.255.255.0", "192.168.1.254"}));
        QCOMPARE(p.relay.netCard.cardInfo["eth0"], PanelCard().cardInfo["eth0"]);
        p.showCard("wlan0");
        // Edits on wlan0 never reach the edit card.
        p.w->page<NetworkPage>()->ipEdit->octetEdits[3]->setText("77");
        QCOMPARE(p.relay.netCardEdit.cardInfo["wlan0"], PanelCard().cardInfo["wlan0"]);
    }

    void linkInterfaceChangesOnlyAfterAPress()
    {
        Page p;
        p.open();
        // A press that never became a state change, then the combo's own tick.
        p.w->page<NetworkPage>()->SlotCntClick();
        p.showCard("eth1");
        QCOMPARE(WizardPara::Text(p.bak.netCardName), QStringLiteral("eth0"));
        // The operator's press and tick.
        p.w->page<NetworkPage>()->cardBox->click();
        QVERIFY(p.w->page<NetworkPage>()->cardBox->isChecked());
        QCOMPARE(WizardPara::Text(p.bak.netCardName), QStringLiteral("eth1"));
        // The press flag is consumed by the tick it caused.
        QVERIFY(!p.w->page<NetworkPage>()->cardBoxPressed);
        p.w->page<NetworkPage>()->cardBox->click();
        // Unticking by a press writes "null" as the link's interface.
        QCOMPARE(WizardPara::Text(p.bak.netCardName), QStringLiteral("null"));
        // Back on eth0: the programmatic untick keeps "null".
        p.showCard("eth0");
        QCOMPARE(WizardPara::Text(p.bak.netCardName), QStringLiteral("null"));
    }

    // ---- the connection test

    void testWithoutGatewayShows419()
    {
        Page p;
        p.open();
        // While a test runs, "*" is appended to whatever status stood before.
        p.w->page<NetworkPage>()->pingStatus = "old";
        p.w->page<NetworkPage>()->pingButton->click();
        QCOMPARE(p.w->page<NetworkPage>()->pingStatus, QStringLiteral("old*"));
        QCOMPARE(p.commands("ip"), QStringList({"ip route show"}));
        RunningCommand* route = p.lastStarted();
        QVERIFY(route);
        // A route table without any "via" gives no gateway, so the test stops at message 419 with
        // no ping started and the process no longer running.
        route->deliverOutput("192.168.1.0/24 dev eth0 proto kernel scope link src 192.168.1.10\n");
        route->deliverFinished(0);
        QCOMPARE(p.w->page<NetworkPage>()->pingStatus, Msg(419));
        QVERIFY(p.commands("ping").isEmpty());
        QVERIFY(!p.w->page<NetworkPage>()->pingProcess->running());
    }

    void testKeepsTheGuiTurningAndJudgesEachCommand()
    {
        Page p;
        // The relay is reported dead for this first test, which decides the third part of the
        // status.
        p.relay.alive = false;
        p.open();
        p.w->page<NetworkPage>()->pingStatus.clear();
        p.w->page<NetworkPage>()->SlotCheckPing();
        RunningCommand* route = p.lastStarted();
        // The route output arrives in two pieces; it is judged only once the command finishes, so
        // the gateway is found across the split.
        route->deliverOutput("default via 192.168.1.1 dev eth0 proto static ");
        route->deliverOutput("metric 100\n");
        route->deliverFinished(0);
        QCOMPARE(p.commands("ping"), QStringList({"ping 192.168.1.1 -w 2"}));

        // The gateway's ping blocks until the test answers; the GUI thread
        // turns meanwhile and a second press starts nothing.
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        // A loaded machine may stretch the ticks; what counts is that they
        // keep coming while the ping is still unanswered.
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, 10000);
        // A press while a test is running starts no new command. The status, cleared before the
        // test, shows only the running mark.
        const int started = p.env.runner->started().size();
        p.w->page<NetworkPage>()->pingButton->click();
        QCOMPARE(p.env.runner->started().size(), started);
        QCOMPARE(p.w->page<NetworkPage>()->pingStatus, QStringLiteral("*"));

        RunningCommand* gateway = p.lastStarted();
        gateway->deliverOutput("64 bytes from 192.168.1.1: icmp_seq=1 ttl=64 time=0.045 ms\n");
        gateway->deliverFinished(0);
        // Once the gateway answers, the internet probe follows, with a 3-second deadline against
        // the gateway's 2.
        QCOMPARE(p.commands("ping"), QStringList({"ping 192.168.1.1 -w 2", QStringLiteral("ping %1 -w 3").arg(kInternetProbeAddress)}));
        // The dialog hides before the last answer: the result is kept.
        p.w->hide();
        RunningCommand* internet = p.lastStarted();
        internet->deliverOutput("From 192.168.1.10 icmp_seq=1 Destination Host Unreachable\n");
        internet->deliverFinished(1);
        // The status joins three messages with commas. The probe's unreachable output gives 423 in
        // second place, and the dead relay gives 440 in third.
        QCOMPARE(p.w->page<NetworkPage>()->pingStatus, Msg(420) + "," + Msg(423) + "," + Msg(440));
        QVERIFY(!p.w->page<NetworkPage>()->pingProcess->running());

        // The next test: all up, the relay alive.
        p.relay.alive = true;
        p.w->page<NetworkPage>()->SlotCheckPing();
        // Each finish starts the next command, so `lastStarted` is in turn the route, the gateway
        // ping and the probe. With all up and the relay alive, the last two parts become 422 and
        // 439.
        for (const char* out : {"default via 10.0.0.1 dev eth0 \n", "x time=1.2 ms\n", "y time=30.1 ms\n"}) {
            p.lastStarted()->deliverOutput(out);
            p.lastStarted()->deliverFinished(0);
        }
        QCOMPARE(p.w->page<NetworkPage>()->pingStatus, Msg(420) + "," + Msg(422) + "," + Msg(439));
    }

    void aSilentCommandIsJudgedAfterItsTimeLimit()
    {
        Page p;
        p.open();
        p.w->page<NetworkPage>()->SlotCheckPing();
        p.lastStarted()->deliverOutput("default via 10.0.0.1 dev eth0 \n");
        p.lastStarted()->deliverFinished(0);
        RunningCommand* gateway = p.lastStarted();
        gateway->deliverOutput("64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=0.5 ms\n");
        // Never ends: after the limit the output so far counts and the
        // program is killed.
        auto* timer = p.w->page<NetworkPage>()->pingProcess->findChild<QTimer*>();
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), ConnectionTest::kCommandTimeoutMs);
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
        // The kill goes to the second started command, the gateway ping; its partial output, one
        // answer line, is still judged as up, hence 420 first.
        QVERIFY(p.env.runner->signalsSent(1).contains(SIGKILL));
        p.lastStarted()->deliverFinished(0);
        QVERIFY(p.w->page<NetworkPage>()->pingStatus.startsWith(Msg(420) + ","));
    }

    void offThePanelTheTestShows419()
    {
        Page p;
        p.open();
        // The dry-run runner produces no route output, which the page takes as no gateway. The
        // previous runner is put back afterwards for the tests that follow.
        auto previous = setCommandRunner(std::make_shared<DryRunCommandRunner>());
        p.w->page<NetworkPage>()->SlotCheckPing();
        QTRY_COMPARE(p.w->page<NetworkPage>()->pingStatus, Msg(419));
        setCommandRunner(previous);
    }

    // ---- other network settings

    void otherNetworkSettingsThroughTheInterface()
    {
        // The live parameters carry Chinese text and product numbers, so the test can check they
        // are loaded into the dialog unchanged.
        Page p([](WizardPara& w) {
            w.smsAlarmEnabled = 1;
            WizardPara::SetText(w.techName, QString::fromUtf8("张工"));
            WizardPara::SetText(w.productName, QString::fromUtf8("外壳"));
            w.productMoldCavity = 4;
            w.productNum = 1000;
            w.productSerial = 7;
        });
        p.open();
        p.otherNet.typed.smsAlarm = false;
        p.otherNet.typed.ngVideo = true;
        p.otherNet.typed.techName = QString::fromUtf8("李师傅");
        p.otherNet.typed.techPhone = "13800000000";
        p.otherNet.typed.operatorName = QString::fromUtf8("王五");
        p.otherNet.typed.productName = QString::fromUtf8("外壳B");
        p.otherNet.typed.moldCavity = "8";
        // "12abc" is not a number and comes back as 0, while " 42 " is taken as 42 once its blanks
        // are trimmed.
        p.otherNet.typed.productNum = "12abc";
        p.otherNet.typed.productSerial = " 42 ";
        p.w->page<NetworkPage>()->otherNetButton->click();
        QCOMPARE(p.otherNet.calls, QStringList({"load", "modal", "close"}));
        QVERIFY(p.otherNet.loaded.smsAlarm);
        QCOMPARE(p.otherNet.loaded.techName, QString::fromUtf8("张工"));
        QCOMPARE(p.otherNet.loaded.productName, QString::fromUtf8("外壳"));
        QCOMPARE(p.otherNet.loaded.moldCavity, QStringLiteral("4"));
        QCOMPARE(p.otherNet.loaded.productNum, QStringLiteral("1000"));
        // Back in the edit copy, Chinese kept as UTF-8.
        QCOMPARE(p.bak.smsAlarmEnabled, 0);
        QCOMPARE(p.bak.ngVideoEnabled, 1);
        QCOMPARE(QByteArray(p.bak.techName), QString::fromUtf8("李师傅").toUtf8());
        QCOMPARE(QByteArray(p.bak.operatorName), QString::fromUtf8("王五").toUtf8());
        QCOMPARE(QByteArray(p.bak.techPhone), QByteArray("13800000000"));
        QCOMPARE(WizardPara::Text(p.bak.productName), QString::fromUtf8("外壳B"));
        QCOMPARE(p.bak.productMoldCavity, 8);
        QCOMPARE(p.bak.productNum, 0);
        QCOMPARE(p.bak.productSerial, 42);
        // Only the edit copy changes; the live parameters keep 4.
        QCOMPARE(p.live.productMoldCavity, 4);

        // Return: nothing read back, closed all the same.
        const WizardPara before = p.bak;
        p.otherNet.calls.clear();
        // A runModal result of 0 means the dialog still loads and closes, but none of the typed
        // fields are read back.
        p.otherNet.answer = 0;
        p.w->page<NetworkPage>()->SlotNetOthers();
        QCOMPARE(p.otherNet.calls, QStringList({"load", "modal", "close"}));
        QVERIFY(p.bak == before);
    }

    // ---- Confirm

    void confirmChangeBits_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<unsigned>("bits");
        QTest::addColumn<bool>("netplan");
        QTest::addColumn<bool>("hostFiles");
        QTest::addColumn<QString>("hostAfter");
        QTest::newRow("card edit") << Setup([](Page& p) { p.w->page<NetworkPage>()->ipEdit->octetEdits[3]->setText("20"); }) << 1u << true
                                   << false << "press7";
        QTest::newRow("link switch") << Setup([](Page& p) { p.w->page<NetworkPage>()->netBox->setChecked(false); }) << 2u << false << false
                                     << "press7";
        QTest::newRow("host name") << Setup([](Page& p) { p.w->page<NetworkPage>()->hostNameEdit->setText("press8"); }) << 4u << false
                                   << true << "press8";
        // With the link off in both copies, the host files are still written and copied, but the
        // relay keeps "press7".
        QTest::newRow("host name, link off") << Setup([](Page& p) {
            p.live.netEnabled = 0;
            p.bak.netEnabled = 0;
            p.w->page<NetworkPage>()->netBox->setChecked(false);
            p.w->page<NetworkPage>()->hostNameEdit->setText("press8");
        }) << 4u << false << true << "press7";
        QTest::newRow("frame rate, link on") << Setup([](Page& p) { p.w->page<NetworkPage>()->fpsCombo->setCurrentIndex(4); }) << 8u << false
                                             << false << "press7";
        QTest::newRow("link interface") << Setup([](Page& p) {
            p.showCard("eth1");
            p.w->page<NetworkPage>()->cardBox->click();
        }) << 8u << false << false << "press7";
        QTest::newRow("wlan edit") << Setup([](Page& p) {
            p.showCard("wlan0");
            p.w->page<NetworkPage>()->ipEdit->octetEdits[3]->setText("77");
        }) << 0u << false << false << "press7";
    }
    void confirmChangeBits()
    {
        QFETCH(Setup, setup);
        QFETCH(unsigned, bits);
        QFETCH(bool, netplan);
        QFETCH(bool, hostFiles);
        QFETCH(QString, hostAfter);

        // The bits themselves, as Confirm's reading step leaves the copies.
        {
            Page p;
            p.open();
            setup(p);
            p.w->ReadPages();
            QCOMPARE(p.w->page<NetworkPage>()->SaveNetParam().bits, bits);
        }

        Page p;
        p.useParamDb();
        p.env.writeFile("etc/hosts", "127.0.0.1\tlocalhost\n127.0.1.1\tpress7\n\n# v6\n::1 localhost\n");
        p.env.writeFile("sys/class/net/eth0/address", "00:11:22:33:44:55\n");
        p.open();
        setup(p);
        // Clears the relay's record so that only Confirm's calls, such as the restart, are
        // counted.
        p.relay.clear();
        p.env.modalAnswers = {Yes};
        const ConfirmOutcome outcome = p.w->confirm();
        QCOMPARE(outcome, bits ? ConfirmOutcome::Saved : ConfirmOutcome::Unchanged);
        // Question 418 is asked only when some bit is set, and the queued Yes answers it.
        QCOMPARE(p.modalIds().contains(418), bits != 0);
        QVERIFY(!p.modalIds().contains(kMsgNetworkFilesNotWritten));
        QCOMPARE(p.cntNetFile("netplan_prejson.txt"), netplan);
        QCOMPARE(p.cntNetFile("ls_hostname"), hostFiles);
        QCOMPARE(p.cntNetFile("ls_hosts"), hostFiles);
        QCOMPARE(p.cntNetFile("registermac.txt"), bits != 0);
        const QString etc = paths().etcDir;
        // The host files are copied from ./cnt_net into the configured etc folder, hostname first
        // and then hosts.
        QCOMPARE(p.commands("cp"), hostFiles ? QStringList({"cp ./cnt_net/ls_hostname " + etc + "/hostname", "cp ./cnt_net/ls_hosts " + etc + "/hosts"}) : QStringList());
        QCOMPARE(p.relay.calls().filter("restart").size(), bits ? 1 : 0);
        QCOMPARE(p.relay.netCard.hostName, hostAfter);
        if (hostFiles) {
            QCOMPARE(p.env.readFile("cnt_net/ls_hostname"), QByteArray("press8"));
            QCOMPARE(p.env.readFile("cnt_net/ls_hosts"),
                     QByteArray("127.0.1.1\tpress8\n127.0.0.1\tpress8\n\n\n127.0.0.1\tlocalhost\n# v6\n::1 localhost\n\n"));
        }
        if (netplan)
            QVERIFY(p.env.readFile("cnt_net/netplan_prejson.txt").contains("\"address\":\t\"192.168.1.20\""));
        if (bits)
            QVERIFY(p.env.readFile("cnt_net/registermac.txt").startsWith("00:11:22:33:44:55="));
    }

    void invalidHostNameIsRefusedWithNothingWritten()
    {
        Page p;
        p.useParamDb();
        p.open();
        p.w->page<NetworkPage>()->hostNameEdit->setText("press 8\n10.0.0.1 evil");
        // The refusal's note, then Yes to the second Confirm's question.
        p.env.modalAnswers = {0, Yes};
        QCOMPARE(p.w->confirm(), ConfirmOutcome::Refused);
        QCOMPARE(p.modalIds(), QList<int>({kMsgHostNameRefused}));
        QVERIFY(p.w->isVisible());
        // A refused name stops Confirm before anything is written or run, and the dialog stays
        // open.
        QVERIFY(!QDir(p.env.path("cnt_net")).exists());
        QVERIFY(p.env.runner->calls().empty());
        QCOMPARE(p.relay.netCard.hostName, QStringLiteral("press7"));
        // Mended and confirmed again: taken.
        p.w->page<NetworkPage>()->hostNameEdit->setText("press8");
        p.env.modalRequests.clear();
        QCOMPARE(p.w->confirm(), ConfirmOutcome::Saved);
        QCOMPARE(p.relay.netCard.hostName, QStringLiteral("press8"));
    }

    void aFolderThatRefusesTheFilesIsReportedAndNothingCopied()
    {
        Page p;
        p.useParamDb();
        QVERIFY(QDir().mkpath(p.env.path("cnt_net")));
        // The folder exists but refuses writes, so every network file fails while the parameters
        // are still saved.
        ReadOnlyFolder ro(p.env.path("cnt_net"));
        if (!ro.ok())
            QSKIP("the folder cannot be made read-only here");
        p.open();
        p.w->page<NetworkPage>()->hostNameEdit->setText("press8");
        p.env.modalAnswers = {Yes};
        QCOMPARE(p.w->confirm(), ConfirmOutcome::Saved);
        // Notes 234 and 418 come as usual, then the files-not-written note; no copy into etc is
        // attempted.
        QCOMPARE(p.modalIds(), QList<int>({234, 418, kMsgNetworkFilesNotWritten}));
        QVERIFY(p.commands("cp").isEmpty());
        QVERIFY(!p.cntNetFile("ls_hostname"));
    }

    void networkStepsPlan()
    {
        using confirmplan::PlanNetworkSteps;
        // With no bits set, nothing is planned, whatever the second argument says.
        QVERIFY(!PlanNetworkSteps(0, true).restartNote);
        QVERIFY(!PlanNetworkSteps(0, true).copyHostFiles);
        // 11 is 8 + 2 + 1 without bit 4: each of these plans the restart note, the MAC register
        // and the relay restart, but never the host-file copy.
        for (unsigned bits : {1u, 2u, 8u, 11u}) {
            const confirmplan::NetworkSteps s = PlanNetworkSteps(bits, false);
            QVERIFY(s.restartNote && s.macRegister && s.restartRelay);
            QVERIFY(!s.copyHostFiles);
        }
        // The host-file copy needs both bit 4 and a true second argument; 15 includes 4.
        QVERIFY(PlanNetworkSteps(4, true).copyHostFiles);
        QVERIFY(!PlanNetworkSteps(4, false).copyHostFiles);
        QVERIFY(PlanNetworkSteps(15, true).copyHostFiles);

        NetCard live, edit;
        // "odd_name" fails the host-name rules, yet it is not refused because it is unchanged;
        // only a changed name is checked.
        live.hostName = edit.hostName = "odd_name";   // unchanged: passes
        QVERIFY(!confirmplan::HostNameRefused(live, edit));
        edit.hostName = "a..b";
        QVERIFY(confirmplan::HostNameRefused(live, edit));
        edit.hostName = "press8";
        QVERIFY(!confirmplan::HostNameRefused(live, edit));
    }
};

QTEST_MAIN(TestNetworkPage)
#include "tst_networkpage.moc"
