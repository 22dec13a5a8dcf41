// The network-card information the relay link reports: the card map from
// the interface list and the route table, the hardware-address map, and the
// route command run through the command runner with its short time-out.
#include "netcardinfo.h"
#include "testenv.h"

#include <QHostInfo>
#include <QtTest>

namespace {
using Cards = QMap<QString, QStringList>;
using Macs = QMap<QString, QString>;
using Interfaces = QList<InterfaceRecord>;

// The entry of a card with no address: address, mask and gateway all zero, in that order.
const QStringList kNone{"0.0.0.0", "0.0.0.0", "0.0.0.0"};

// The panel as usually wired: loopback, a card with an address and one
// without.
Interfaces panelInterfaces()
{
    // Fields per record: name, hardware address, address, mask; eth1 has no address, and lo is in
    // the list so that leaving it out can be checked.
    return {{"lo", "00:00:00:00:00:00", "127.0.0.1", "255.0.0.0"},
            {"eth0", "00:1A:2B:3C:4D:5E", "192.168.1.10", "255.255.255.0"},
            {"eth1", "00:1A:2B:3C:4D:5F", "", ""}};
}

// Answers "ip" with canned text and keeps the time-out it was given.
class RouteRunner : public RecordingCommandRunner {
public:
    QByteArray routeText;
    // Stays -1 until execute has run.
    int lastTimeoutMs = -1;

protected:
    CommandResult execute(const QString& program, const QStringList& args, int timeoutMs) override
    {
        // The base call goes first so that lines() records the command; the canned text is the
        // only field set in the result.
        RecordingCommandRunner::execute(program, args, timeoutMs);
        lastTimeoutMs = timeoutMs;
        CommandResult r;
        r.output = routeText;
        return r;
    }
};
}   // namespace

// Interfaces must be a metatype to serve as a QTest data column.
Q_DECLARE_METATYPE(Interfaces)

class TestNetCardInfo : public QObject {
    Q_OBJECT
private slots:
    void cardMap_data();
    void cardMap();
    void macMap_data();
    void macMap();
    void routeRunsThroughTheRunnerWithShortTimeout();
};

void TestNetCardInfo::cardMap_data()
{
    QTest::addColumn<Interfaces>("interfaces");
    QTest::addColumn<QString>("route");
    QTest::addColumn<Cards>("cards");

    // Every card but lo gets an entry, and eth1, having no address, gets kNone.
    const Cards noGateway{{"eth0", {"192.168.1.10", "255.255.255.0", "0.0.0.0"}}, {"eth1", kNone}};
    const Cards eth0Gateway{{"eth0", {"192.168.1.10", "255.255.255.0", "192.168.1.1"}}, {"eth1", kNone}};
    const Cards eth1Gateway{{"eth0", {"192.168.1.10", "255.255.255.0", "0.0.0.0"}},
                            {"eth1", {"0.0.0.0", "0.0.0.0", "10.0.0.1"}}};

    QTest::newRow("the panel: default route on eth0, trailing blank")
        << panelInterfaces()
        << "default via 192.168.1.1 dev eth0 \n192.168.1.0/24 dev eth0 proto kernel scope link src 192.168.1.10 \n"
        << eth0Gateway;
    QTest::newRow("line end without a blank does not glue the next line")
        << panelInterfaces() << "default via 192.168.1.1 dev eth0\n10.0.0.0/8 via 10.0.0.1 dev eth1\n"
        << eth0Gateway;
    // The first line with via and a dev name settles the search even when that name is not a
    // listed interface, so the later line for eth0 is never used.
    QTest::newRow("route to an unknown interface changes nothing")
        << panelInterfaces() << "default via 10.9.9.1 dev wlan9 proto dhcp\ndefault via 192.168.1.1 dev eth0\n"
        << noGateway;
    QTest::newRow("no via") << panelInterfaces() << "192.168.1.0/24 dev eth0 proto kernel scope link\n"
                            << noGateway;
    QTest::newRow("first qualifying line of several")
        << panelInterfaces()
        << "192.168.1.0/24 dev eth0 scope link\n"
           "blackhole via 1.2.3.4 dev\n"
           "10.0.0.0/8 via 10.0.0.1 dev eth1 metric 5\n"
           "default via 192.168.1.1 dev eth0\n"
        << eth1Gateway;
    QTest::newRow("via inside a word is not the word") << panelInterfaces() << "default xvia 192.168.1.1 dev eth0\n"
                                                       << noGateway;
    QTest::newRow("silent route command") << panelInterfaces() << "" << noGateway;
    // With no interfaces the map is empty, even when the route names one.
    QTest::newRow("no interfaces") << Interfaces{} << "default via 192.168.1.1 dev eth0\n"
                                   << Cards{};
    // Only the exact name lo is left out; names that merely contain "lo" are listed.
    QTest::newRow("only lo is left out: wlo1 and lo2 listed")
        << Interfaces{{"lo", "", "127.0.0.1", "255.0.0.0"},
                      {"wlo1", "a0:b1:c2:d3:e4:f5", "172.16.0.5", "255.255.0.0"},
                      {"lo2", "", "", ""}}
        << "default via 172.16.0.1 dev wlo1 proto dhcp src 172.16.0.5 metric 600\n"
        << Cards{{"wlo1", {"172.16.0.5", "255.255.0.0", "172.16.0.1"}}, {"lo2", kNone}};
}

void TestNetCardInfo::cardMap()
{
    QFETCH(Interfaces, interfaces);
    QFETCH(QString, route);
    QFETCH(Cards, cards);
    QCOMPARE(BuildCardInfo(interfaces, route), cards);
}

void TestNetCardInfo::macMap_data()
{
    QTest::addColumn<Interfaces>("interfaces");
    QTest::addColumn<Macs>("macs");
    // Hardware addresses come out in lower case, and lo has no entry.
    QTest::newRow("the panel, lower case, no lo")
        << panelInterfaces() << Macs{{"eth0", "00:1a:2b:3c:4d:5e"}, {"eth1", "00:1a:2b:3c:4d:5f"}};
    QTest::newRow("wlo1 keeps its address")
        << Interfaces{{"wlo1", "A0:B1:C2:D3:E4:F5", "172.16.0.5", "255.255.0.0"}} << Macs{{"wlo1", "a0:b1:c2:d3:e4:f5"}};
    // An interface without a hardware address gets no entry, even when it has an address.
    QTest::newRow("no hardware address, no entry")
        << Interfaces{{"tun0", "", "10.8.0.2", "255.255.255.0"}, {"eth0", "00:1A:2B:3C:4D:5E", "", ""}}
        << Macs{{"eth0", "00:1a:2b:3c:4d:5e"}};
}

void TestNetCardInfo::macMap()
{
    QFETCH(Interfaces, interfaces);
    QFETCH(Macs, macs);
    QCOMPARE(BuildMacMap(interfaces), macs);
}

// The readers over this machine's interfaces: the route command goes through
// the runner with 2 s, and its answer reaches the listed interface.
void TestNetCardInfo::routeRunsThroughTheRunnerWithShortTimeout()
{
    TestEnv env;
    auto runner = std::make_shared<RouteRunner>();
    // The installed runner makes ReadNetCard's route command come back with the canned text.
    setCommandRunner(runner);
    const Interfaces system = SystemInterfaces();
    QString target;
    // The last interface other than lo on this machine becomes the target; it stays empty if there
    // is none.
    for (const InterfaceRecord& r : system)
        if (r.name != "lo")
            target = r.name;
    // The canned route names the target, so its gateway should come out as 192.0.2.1.
    runner->routeText = QStringLiteral("default via 192.0.2.1 dev %1 proto static\n").arg(target).toUtf8();

    const NetCard card = ReadNetCard();
    // Exactly one command is run, and the call is recorded as one line.
    QCOMPARE(runner->lines(), QStringList{"ip route show"});
    QCOMPARE(runner->lastTimeoutMs, kRouteTimeoutMs);
    QCOMPARE(card.hostName, QHostInfo::localHostName());
    QVERIFY(!card.cardInfo.contains("lo"));
    QVERIFY(!card.macAddr.contains("lo"));
    for (const QStringList& entry : card.cardInfo)
        QCOMPARE(entry.size(), 3);
    for (const QString& mac : card.macAddr)
        QCOMPARE(mac, mac.toLower());
    // The skip comes after the general checks, so a machine with only lo still runs them.
    if (target.isEmpty())
        QSKIP("this machine lists no interface but lo");
    QCOMPARE(card.cardInfo.value(target).value(2), QStringLiteral("192.0.2.1"));
}

QTEST_GUILESS_MAIN(TestNetCardInfo)
#include "tst_netcardinfo.moc"
