// The machine model behind mm_boardsim --machine, stepped on made-up time
// against a scripted monitor: the order of its inputs and scenes, its
// obedience to the interlocks, a part left behind and the operator.
#include "machinemodel.h"

#include <QtTest>

#include <vector>

namespace {

using Clock = MachineModel::Clock;

struct Event {
    int ms;
    QString what;   // "in0=1", "scene=empty", or a trace line
};

// Steps the model in 10 ms steps and records what it does, with the time.
struct Bench {
    explicit Bench(MachineModel::Options o)
        : model(o, MachineModel::Io{[this](int i, bool l) { add(QStringLiteral("in%1=%2").arg(i).arg(l ? 1 : 0)); inputs[i] = l; }, [this](const char* s) { add(QStringLiteral("scene=%1").arg(QLatin1String(s))); }, [this](const QString& line) { traces << line; }})
    {
        model.start(t0);
    }
    void add(const QString& what) { events.push_back({now, what}); }
    // Runs until pred holds (true) or limitMs passed (false).
    template <class Pred>
    bool runUntil(Pred pred, int limitMs = 60000)
    {
        for (int end = now + limitMs; now < end; now += 10) {
            model.step(t0 + std::chrono::milliseconds(now), outputs);
            if (pred())
                return true;
        }
        return false;
    }
    void run(int ms)
    {
        runUntil([] { return false; }, ms);
    }
    int at(const QString& what, int after = 0) const
    {
        for (const Event& e : events)
            if (e.ms >= after && e.what == what)
                return e.ms;
        return -1;
    }
    bool traced(const QString& text) const
    {
        for (const QString& t : traces)
            if (t.contains(text))
                return true;
        return false;
    }

    Clock::time_point t0 = Clock::now();
    int now = 0;
    int outputs = 0;
    bool inputs[3] = {false, false, false};
    std::vector<Event> events;
    QStringList traces;
    MachineModel model;
};

MachineModel::Options options(int cycles, std::set<int> leftIn = {})
{
    MachineModel::Options o;
    o.cycles = cycles;
    o.leftEvery = 0;
    o.leftIn = std::move(leftIn);
    return o;
}

// A monitor that judges each opening: blocks both interlocks at once,
// releases the ejector after productMs and closing after mouldMs.
void monitorCycle(Bench& b, int productMs = 600, int mouldMs = 2100)
{
    QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
    const int open = b.now;
    b.outputs = 0b011;
    QVERIFY(b.runUntil([&] { return b.now >= open + productMs; }));
    b.outputs = 0b001;
    QVERIFY(b.runUntil([&] { return b.now >= open + mouldMs; }));
    b.outputs = 0;
}

}   // namespace

class TestMachineModel : public QObject {
    Q_OBJECT
private slots:
    void atRest();
    void okCycleFollowsTheInterlocks_data();
    void okCycleFollowsTheInterlocks();
    void partLeftAndTheOperator();
    void interlockThatNeverComes();
    void leftEvery();
    void closedOnAPart_data();
    void closedOnAPart();
    void startGate_data();
    void startGate();
    void disturbances();
    void partTakenOutBeforeTheEjection();
    void ejectionWithoutAVerdict_data();
    void ejectionWithoutAVerdict();
};

void TestMachineModel::atRest()
{
    Bench b(options(1));
    // Mould closed, door closed, ejector back, the part moulded.
    QCOMPARE(b.events.size(), size_t(4));
    QCOMPARE(b.at("in0=0"), 0);
    QCOMPARE(b.at("in1=1"), 0);
    QCOMPARE(b.at("in2=1"), 0);
    QCOMPARE(b.at("scene=part"), 0);
    QCOMPARE(b.model.cycle(), 0);
}

void TestMachineModel::okCycleFollowsTheInterlocks_data()
{
    QTest::addColumn<bool>("fast");
    QTest::newRow("normal") << false;
    QTest::newRow("fast") << true;
}

void TestMachineModel::okCycleFollowsTheInterlocks()
{
    QFETCH(bool, fast);
    MachineModel::Options o = options(2);
    if (fast)
        o.timing = MachineModel::fastTiming();
    const MachineModel::Timing& t = o.timing;
    Bench b(o);
    monitorCycle(b, 600, 2100);
    const int open = b.at("in0=1");
    QCOMPARE(open, t.injectMs + t.openMs);
    // The ejector moves only after its release, the part falls and the
    // ejector is back well before the mould detection (1.5 s after it).
    const int release = open + 600;
    const int forward = b.at("in2=0", open);
    QVERIFY(forward >= release && forward <= release + 20);
    QVERIFY(b.at("scene=empty", open) >= release + t.ejectMs);
    const int back = b.at("in2=1", open);
    QVERIFY(back >= release + t.ejectorBackMs && back <= release + t.ejectorBackMs + 20);
    QVERIFY(back < open + 500 + 1500);
    // It closes only once closing is released.
    QVERIFY(b.runUntil([&] { return !b.inputs[0]; }));
    QVERIFY(b.now >= open + 2100 && b.now <= open + 2120);
    b.run(t.closeMs + 20);
    QCOMPARE(b.model.okCycles(), 1);
    QVERIFY(b.traced("cycle 1: OK"));
    QVERIFY(b.at("scene=part", open) > 0);   // the next part
    monitorCycle(b);
    QVERIFY(b.runUntil([&] { return b.model.finished(); }));
    QCOMPARE(b.model.okCycles(), 2);
    QCOMPARE(b.model.alarms(), 0);
    QVERIFY(b.traced("2 cycles done: 2 OK, 0 alarm(s), 0 closed on a part"));
}

void TestMachineModel::partLeftAndTheOperator()
{
    MachineModel::Options o = options(2, {2});
    o.timing = MachineModel::fastTiming();
    const MachineModel::Timing& t = o.timing;
    Bench b(o);
    monitorCycle(b);
    QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
    const int open = b.now;
    b.outputs = 0b011;
    b.run(600);
    b.outputs = 0b001;
    QVERIFY(b.runUntil([&] { return b.at("scene=left", open) > 0; }));
    QVERIFY(b.at("scene=empty", open) < 0);
    // Mould NG: clamp blocked and the alarm.  The machine waits.
    b.run(1500);
    b.outputs = 0b101;
    const int alarm = b.now;
    QVERIFY(b.runUntil([&] { return !b.inputs[1]; }));
    QVERIFY(b.now >= alarm + t.operatorWaitMs);
    QVERIFY(b.inputs[0]);   // still open
    b.outputs = 0b001;      // the door fall silences the alarm
    const int door = b.now;
    QVERIFY(b.runUntil([&] { return b.inputs[1]; }));
    QVERIFY(b.now >= door + t.doorCloseMs);
    const int out = b.at("scene=empty", door);
    QVERIFY(out >= door + t.partOutMs && out < b.now);
    QVERIFY(b.inputs[0]);   // the clamp is still blocked
    b.run(300);
    b.outputs = 0;   // re-detected OK: closing released
    QVERIFY(b.runUntil([&] { return b.model.finished(); }));
    QCOMPARE(b.model.alarms(), 1);
    QCOMPARE(b.model.okCycles(), 1);
    QVERIFY(b.traced("cycle 2: alarm on"));
    QVERIFY(b.traced("cycle 2: operator opens the safety door"));
    QVERIFY(b.traced("cycle 2: alarm released"));
    QVERIFY(b.traced("cycle 2: ended after an alarm"));
}

void TestMachineModel::interlockThatNeverComes()
{
    // A monitor that does not block the ejector: the machine goes on after
    // the grace time, never before.
    Bench b(options(1));
    QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
    const int open = b.now;
    QVERIFY(b.runUntil([&] { return !b.inputs[2]; }));
    QVERIFY(b.now >= open + 1000);
    // A block that comes and stays holds the machine as long as it lasts.
    b.outputs = 0b001;
    b.run(20000);
    QVERIFY(b.inputs[0]);
    QVERIFY(!b.model.finished());
    b.outputs = 0;
    QVERIFY(b.runUntil([&] { return b.model.finished(); }));
}

void TestMachineModel::leftEvery()
{
    MachineModel::Options o = options(0);
    o.leftEvery = 3;
    o.timing = MachineModel::fastTiming();
    Bench b(o);
    QList<int> left;
    for (int c = 1; c <= 6; ++c) {
        QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
        if (b.model.partLeftThisCycle())
            left << b.model.cycle();
        b.outputs = 0;
        QVERIFY(b.runUntil([&] { return !b.inputs[0]; }));
    }
    QCOMPARE(left, (QList<int>{3, 6}));
}

void TestMachineModel::closedOnAPart_data()
{
    // Cycle 2's part sticks; what the monitor does with closing then.
    QTest::addColumn<int>("mouldMs");   // closing released this long after the opening
    QTest::addColumn<bool>("alarm");    // the monitor raises the alarm instead (the operator clears it)
    QTest::addColumn<int>("crashes");
    QTest::newRow("released on the part at once") << 700 << false << 1;
    QTest::newRow("released on the part late") << 2100 << false << 1;
    QTest::newRow("alarm, operator took it out") << 2100 << true << 0;
}

void TestMachineModel::closedOnAPart()
{
    QFETCH(int, mouldMs);
    QFETCH(bool, alarm);
    QFETCH(int, crashes);
    MachineModel::Options o = options(3, {2});
    o.timing = MachineModel::fastTiming();
    Bench b(o);
    monitorCycle(b);
    QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
    const int open = b.now;
    b.outputs = 0b011;
    b.run(600);
    b.outputs = 0b001;
    QVERIFY(b.runUntil([&] { return b.now >= open + mouldMs; }));
    if (alarm) {
        QVERIFY(b.at("scene=left", open) > 0);
        b.outputs = 0b101;
        QVERIFY(b.runUntil([&] { return !b.inputs[1]; }));
        b.outputs = 0b001;
        QVERIFY(b.runUntil([&] { return b.inputs[1]; }));
    }
    b.outputs = 0;
    QVERIFY(b.runUntil([&] { return !b.inputs[0]; }));
    monitorCycle(b);
    QVERIFY(b.runUntil([&] { return b.model.finished(); }));
    QCOMPARE(b.model.closedOnPart(), crashes);
    QCOMPARE(b.traced("cycle 2: CLOSED ON A PART"), crashes > 0);
    // Only the stuck cycle: the third one's part fell.
    QVERIFY(!b.traced("cycle 1: CLOSED ON A PART"));
    QVERIFY(!b.traced("cycle 3: CLOSED ON A PART"));
    QCOMPARE(b.model.okCycles(), 2);
    QVERIFY(b.traced(QStringLiteral("3 cycles done: 2 OK, %1 alarm(s), %2 closed on a part")
                         .arg(alarm ? 1 : 0)
                         .arg(crashes)));
}

void TestMachineModel::startGate_data()
{
    // The words the board got over time ("ms:word"); when the machine may
    // start (-1: not within the run's 30 s).  Settle 1500 ms, fallback 10 s.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("startMs");
    QTest::newRow("no monitor") << QStringList{} << -1;
    // The monitor's first word blocks closing; its start-up releases it
    // seconds later, once its cycle read the closed mould.
    QTest::newRow("blocked, released after the start-up") << QStringList{"1700:0x0f1", "5290:0x0f3", "5350:0x0f0"} << 6850;
    QTest::newRow("the ejector released first, closing later")
        << QStringList{"1000:0x003", "4000:0x001", "9000:0x000"} << 10500;
    // A layout that releases nothing at rest, or never blocks.
    QTest::newRow("kept blocked") << QStringList{"1000:0x001"} << 11000;
    QTest::newRow("never blocked") << QStringList{"1000:0x000"} << 11000;
    QTest::newRow("blocked again after the release") << QStringList{"1000:0x001", "2000:0x000", "2500:0x001"} << 3500;
}

void TestMachineModel::startGate()
{
    QFETCH(QStringList, words);
    QFETCH(int, startMs);
    StartGate gate(1500, 10000);
    const Clock::time_point t0 = Clock::now();
    int count = 0, word = 0, started = -1;
    for (int ms = 0; ms <= 30000 && started < 0; ms += 10) {
        for (const QString& w : words) {
            if (w.section(QLatin1Char(':'), 0, 0).toInt() == ms) {
                ++count;
                word = w.section(QLatin1Char(':'), 1).toInt(nullptr, 16);
            }
        }
        if (gate.ready(t0 + std::chrono::milliseconds(ms), count, word))
            started = ms;
    }
    QCOMPARE(started, startMs);
    QVERIFY(gate.ready(t0 + std::chrono::milliseconds(40000), count, word) == (startMs >= 0));
}

void TestMachineModel::disturbances()
{
    MachineModel::Options o = options(2);
    o.timing = MachineModel::fastTiming();
    Bench b(o);
    const Clock::time_point& t0 = b.t0;
    auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    // Before the mould opens a bounce has no switch to bounce.
    QVERIFY(!b.model.chatter(at(b.now), 2));
    QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
    const int open = b.now;
    b.outputs = 0b011;
    b.run(20);
    // The switch bounces twice: two more rising edges; the ejector waits
    // for the bouncing to end even once released.
    QVERIFY(b.model.chatter(at(b.now), 2));
    b.outputs = 0b001;
    b.run(300);
    int rises = 0, lastRise = 0;
    for (const Event& e : b.events) {
        if (e.ms >= open && e.what == QLatin1String("in0=1")) {
            ++rises;
            lastRise = e.ms;
        }
    }
    QCOMPARE(rises, 3);
    QVERIFY(lastRise >= open + 140);
    QVERIFY(b.inputs[0]);
    QVERIFY(b.at("in2=0", open) >= lastRise);
    // The door opened during the mould detection's delay: closing released
    // meanwhile waits for the door.
    QVERIFY(b.runUntil([&] { return b.at("scene=empty", open) > 0; }));
    QVERIFY(b.model.openDoor(at(b.now), 800));
    QVERIFY(!b.inputs[1]);
    QVERIFY(!b.model.openDoor(at(b.now), 800));   // already open
    const int door = b.now;
    b.outputs = 0;
    QVERIFY(b.runUntil([&] { return !b.inputs[0]; }));
    QVERIFY(b.now >= door + 800);
    QVERIFY(b.inputs[1]);
    // With the alarm on the door is the operator's.
    b.outputs = 0b100;
    b.run(20);
    QVERIFY(!b.model.openDoor(at(b.now), 500));
    b.outputs = 0;
    // The next cycle without injection time.
    b.model.quickNextCycle();
    const int closing = b.now;
    QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
    QVERIFY(b.now <= closing + o.timing.closeMs + o.timing.openMs + 40);
    QCOMPARE(b.model.cycle(), 2);
    // A monitor that keeps everything blocked for good and its alarm on:
    // with the operator at the door, he finishes the cycle by hand, door
    // closed, part out, mould closed, no crash.
    b.outputs = 0b111;
    QVERIFY(b.runUntil([&] { return !b.inputs[1]; }));
    QVERIFY(b.model.finishByHand());
    QVERIFY(b.inputs[1]);
    QVERIFY(b.runUntil([&] { return !b.inputs[0]; }));
    QVERIFY(b.traced("cycle 2: closed by hand"));
    QVERIFY(!b.model.finishByHand());   // the mould is closed
    QCOMPARE(b.model.closedOnPart(), 0);
}

void TestMachineModel::partTakenOutBeforeTheEjection()
{
    // An alarm before the ejection (the mould judged with the part still on
    // the ejector side): the operator takes the part out by hand, so the
    // ejection that follows the release leaves nothing in the mould.
    MachineModel::Options o = options(1, {1});
    o.timing = MachineModel::fastTiming();
    Bench b(o);
    QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
    b.outputs = 0b111;
    QVERIFY(b.runUntil([&] { return !b.inputs[1]; }));
    QVERIFY(b.runUntil([&] { return b.inputs[1]; }));
    b.outputs = 0;
    QVERIFY(b.runUntil([&] { return b.model.finished(); }));
    QCOMPARE(b.model.closedOnPart(), 0);
    QVERIFY(!b.traced("the part stuck"));
}

void TestMachineModel::ejectionWithoutAVerdict_data()
{
    // The monitor's ejector block after the mould-open edge: raised at
    // blockMs (-1 never), dropped at releaseMs; the safety door open for
    // doorMs from the edge.  The ejection's time after the edge, and
    // whether it counts as unjudged.
    QTest::addColumn<bool>("strict");
    QTest::addColumn<int>("blockMs");
    QTest::addColumn<int>("releaseMs");
    QTest::addColumn<int>("doorMs");
    QTest::addColumn<int>("ejectMs");
    QTest::addColumn<int>("unjudged");
    QTest::newRow("strict, judged") << true << 0 << 600 << 0 << 600 << 0;
    QTest::newRow("strict, never blocked") << true << -1 << 0 << 0 << 300 << 1;
    QTest::newRow("strict, blocked too late") << true << 400 << 900 << 0 << 300 << 1;
    QTest::newRow("strict, the door open past the moment") << true << -1 << 0 << 700 << 700 << 1;
    QTest::newRow("grace, blocked late, judged") << false << 400 << 900 << 0 << 900 << 0;
    QTest::newRow("grace, never blocked") << false << -1 << 0 << 0 << 1000 << 1;
}

void TestMachineModel::ejectionWithoutAVerdict()
{
    QFETCH(bool, strict);
    QFETCH(int, blockMs);
    QFETCH(int, releaseMs);
    QFETCH(int, doorMs);
    QFETCH(int, ejectMs);
    QFETCH(int, unjudged);
    MachineModel::Options o = options(1);
    o.timing = strict ? MachineModel::strictTiming() : MachineModel::fastTiming();
    Bench b(o);
    QVERIFY(b.runUntil([&] { return b.inputs[0]; }));
    const int open = b.now;
    if (doorMs > 0)
        QVERIFY(b.model.openDoor(b.t0 + std::chrono::milliseconds(b.now), doorMs));
    QVERIFY(b.runUntil([&] {
        const int since = b.now - open + 10;   // the word the next step sees
        b.outputs = blockMs >= 0 && since >= blockMs && since < releaseMs ? 0b011 : 0b001;
        return !b.inputs[2];
    }));
    QVERIFY2(std::abs(b.now - open - ejectMs) <= 20, qPrintable(QString::number(b.now - open)));
    QCOMPARE(b.model.unjudgedEjections(), unjudged);
    QCOMPARE(b.traced(QStringLiteral("EJECTED UNJUDGED")), unjudged > 0);
    // The strict machine closes the moment its ejector is back.
    b.outputs = strict ? 0 : b.outputs;
    const int ejected = b.now;
    QVERIFY(b.runUntil([&] { return b.inputs[2]; }));
    b.outputs = 0;
    QVERIFY(b.runUntil([&] { return !b.inputs[0]; }));
    if (strict)
        QVERIFY2(b.now - ejected <= 420, qPrintable(QString::number(b.now - ejected)));
}

QTEST_MAIN(TestMachineModel)
#include "tst_machinemodel.moc"
