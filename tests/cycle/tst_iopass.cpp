// The board exchange pass by pass: which request each pass sends, when the
// link is lost (passes without a valid reply, whatever else arrived) and
// that any valid reply brings it back once.
#include "iopass.h"
#include "openinglatch.h"

#include <QtTest>

namespace {
QByteArray hex(const char* s) { return QByteArray::fromHex(s); }
const unsigned char* u(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
QByteArray written(const IoPassEngine::PassEnd& e) { return QByteArray(reinterpret_cast<const char*>(e.bytes), e.length); }

const QByteArray kPoll = hex("5F 02 00 00 61 F5");
const QByteArray kTemp1 = hex("5F 03 00 00 62 F5");
const QByteArray kTemp2 = hex("5F 04 00 00 63 F5");
const QByteArray kReply = hex("5F 02 03 02 01 00 67 F5");   // inputs 0x203, echo 0x001

IoPassEngine::Pass pass(IoPassEngine& e, const QByteArray& in, int word = 0x001)
{
    return e.runPass(word, u(in), in.size());
}
}

class TestIoPass : public QObject {
    Q_OBJECT
private slots:
    void valueRequestsOnPasses200And210OfEach210();
    void emptyPassSendsItsRequestAndNoResend();
    void replySplitOverTwoPasses();
    void lostOnPass1001WithoutValidReply_data();
    void lostOnPass1001WithoutValidReply();
    void anyValidReplyRecoversOnce_data();
    void anyValidReplyRecoversOnce();
    void quietLinkSendsTheWordEveryPassUntilItsEcho_data();
    void quietLinkSendsTheWordEveryPassUntilItsEcho();
    void portFailureIsQuietAtOnce();
    void quietByTheClockNotByPasses_data();
    void quietByTheClockNotByPasses();
    void changedWordGoesOutInThisPass();
    void openingLatch_data();
    void openingLatch();
};

void TestIoPass::valueRequestsOnPasses200And210OfEach210()
{
    IoPassEngine e;
    for (int n = 1; n <= 3 * 210; ++n) {
        const IoPassEngine::Pass p = pass(e, kReply);
        const int inCycle = (n - 1) % 210 + 1;
        const QByteArray want = inCycle == 200 ? kTemp1 : inCycle == 210 ? kTemp2
                                                                         : kPoll;
        if (written(p.out) != want)
            QFAIL(qPrintable(QStringLiteral("pass %1 wrote %2").arg(n).arg(QString::fromLatin1(written(p.out).toHex(' ')))));
    }
    QCOMPARE(e.passCounter(), 0);
}

void TestIoPass::emptyPassSendsItsRequestAndNoResend()
{
    IoPassEngine e;
    // A reply whose echo differs, then a pass in which nothing arrives.
    IoPassEngine::Pass p = pass(e, kReply, 0x1FF);
    QCOMPARE(written(p.out), hex("5F 01 FF 01 60 F5") + kPoll);
    p = pass(e, QByteArray(), 0x1FF);
    QVERIFY(!p.out.resend);
    QCOMPARE(written(p.out), kPoll);
    QVERIFY(!p.in.hasInputs);
}

void TestIoPass::replySplitOverTwoPasses()
{
    IoPassEngine e;
    IoPassEngine::Pass p = pass(e, kReply.left(5));
    QVERIFY(!p.in.hasInputs);
    QCOMPARE(e.passesWithoutReply(), 1);
    p = pass(e, kReply.mid(5));
    QVERIFY(p.in.hasInputs);
    QCOMPARE(p.in.inputs, 0x203);
    QCOMPARE(e.passesWithoutReply(), 0);
    QCOMPARE(written(p.out), kPoll);
}

void TestIoPass::lostOnPass1001WithoutValidReply_data()
{
    QTest::addColumn<QByteArray>("perPass");
    QTest::newRow("silence") << QByteArray();
    QTest::newRow("garbage only") << hex("5F 00 11 13 0A 0D F5 FF 5F 02");
    QTest::newRow("replies with a wrong checksum") << hex("5F 02 03 02 01 00 68 F5");
    QTest::newRow("replies with a wrong end byte") << hex("5F 02 03 02 01 00 67 F4");
}

void TestIoPass::lostOnPass1001WithoutValidReply()
{
    QFETCH(QByteArray, perPass);
    IoPassEngine e;
    pass(e, kReply);   // connected, counter at 0
    for (int n = 1; n <= 1000; ++n) {
        const IoPassEngine::Pass p = pass(e, perPass);
        QVERIFY2(!p.out.lost, qPrintable(QString::number(n)));
        // Quiet from pass 20 on: the word goes out with every request.
        QCOMPARE(p.out.length, n < IoPassEngine::kQuietPasses ? 6 : 12);
    }
    QVERIFY(!e.isLost());
    QVERIFY(pass(e, perPass).out.lost);
    QVERIFY(e.isLost());
    // One event per loss; the counter stays bounded however long it lasts.
    for (int n = 0; n < 100000; ++n)
        QVERIFY(!pass(e, perPass).out.lost);
    QVERIFY(e.isLost());
    QCOMPARE(e.passesWithoutReply(), IoPassEngine::kLostPasses + 1);
}

void TestIoPass::anyValidReplyRecoversOnce_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("inputs") << kReply;
    QTest::newRow("value 3") << hex("5F 03 23 01 00 00 86 F5");
    QTest::newRow("value 4") << hex("5F 04 00 00 00 00 63 F5");
    QTest::newRow("unknown type") << hex("5F 07 00 00 00 00 66 F5");
    QTest::newRow("after garbage, in two pieces") << hex("00 5F 11") + kReply;
}

void TestIoPass::anyValidReplyRecoversOnce()
{
    QFETCH(QByteArray, reply);
    IoPassEngine e;
    // Lost from the start: a board that never answered.
    for (int n = 1; n <= 1001; ++n)
        QCOMPARE(pass(e, QByteArray()).out.lost, n == 1001);
    QVERIFY(e.isLost());

    // Two replies in the pass, the same again in the next: one recovery.
    const int half = reply.size() / 2;
    e.beginPass(0x001);
    IoPassEngine::Received r1 = e.receive(u(reply), half);
    IoPassEngine::Received r2 = e.receive(u(reply) + half, reply.size() - half);
    IoPassEngine::Received r3 = e.receive(u(reply), reply.size());
    QVERIFY(!r1.recovered);
    QVERIFY(r2.recovered);
    QCOMPARE(r1.replies + r2.replies, 1);
    QVERIFY(!r3.recovered);
    QVERIFY(!e.endPass().lost);
    QVERIFY(!e.isLost());
    QVERIFY(!pass(e, reply).in.recovered);

    // The count starts again: a new loss needs another 1001 passes.
    for (int n = 1; n <= 1000; ++n)
        QVERIFY(!pass(e, QByteArray()).out.lost);
    QVERIFY(pass(e, QByteArray()).out.lost);
}

void TestIoPass::quietLinkSendsTheWordEveryPassUntilItsEcho_data()
{
    QTest::addColumn<QByteArray>("perPass");
    QTest::newRow("silence") << QByteArray();
    QTest::newRow("garbage only") << hex("5F 00 11 13 0A 0D F5 FF 5F 02");
    QTest::newRow("replies with a wrong checksum") << hex("5F 02 03 02 01 00 68 F5");
    QTest::newRow("value replies only") << hex("5F 03 23 01 00 00 86 F5");
}

// About 100 ms without a valid reply and the inputs are stale: the machine
// is not watched.  From that pass on the set-outputs frame goes out with
// every request -- a board that listens but does not answer, or answers with
// an old word, still gets the blocking word -- until a reply echoes it.  The
// first reply with the inputs ends the quiet.
void TestIoPass::quietLinkSendsTheWordEveryPassUntilItsEcho()
{
    QFETCH(QByteArray, perPass);
    const QByteArray setBlocked = hex("5F 01 03 00 63 F5");   // word 0x003
    const bool valueReplies = perPass.startsWith(hex("5F 03"));
    IoPassEngine e;
    pass(e, kReply);
    for (int n = 1; n < IoPassEngine::kQuietPasses; ++n) {
        const IoPassEngine::Pass p = pass(e, valueReplies ? QByteArray() : perPass, 0x003);
        QVERIFY(!p.out.quiet);
        QVERIFY(!p.out.resend);
    }
    QVERIFY(!e.isQuiet());
    IoPassEngine::Pass p = pass(e, valueReplies ? QByteArray() : perPass, 0x003);
    QVERIFY(p.out.quiet);
    QVERIFY(e.isQuiet());
    for (int n = 0; n < 50; ++n) {
        p = pass(e, perPass, 0x003);
        QVERIFY(!p.out.quiet);   // one event per episode
        QVERIFY(p.out.resend);
        QCOMPARE(written(p.out).left(6), setBlocked);
    }
    // A value reply is an answer but brings no inputs: still quiet.
    QCOMPARE(e.isQuiet(), true);

    // Inputs again, with the old word echoed: the quiet ends, the word still
    // goes out until the board echoes it.
    p = pass(e, kReply, 0x003);
    QVERIFY(p.in.answered);
    QVERIFY(!e.isQuiet());
    QVERIFY(p.out.resend);
    p = pass(e, QByteArray(), 0x003);
    QVERIFY(p.out.resend);
    const QByteArray echoed = hex("5F 02 03 02 03 00 69 F5");   // inputs 0x203, echo 0x003
    p = pass(e, echoed, 0x003);
    QVERIFY(!p.in.answered);
    QVERIFY(!p.out.resend);
    QCOMPARE(written(p.out), kPoll);
    p = pass(e, QByteArray(), 0x003);
    QVERIFY(!p.out.resend);
}

// A port that failed is known at once: quiet without waiting the passes.
void TestIoPass::portFailureIsQuietAtOnce()
{
    IoPassEngine e;
    pass(e, kReply);
    e.portFailed();
    QVERIFY(e.isQuiet());
    const IoPassEngine::Pass p = pass(e, QByteArray(), 0x001);
    QVERIFY(p.out.quiet);
    QVERIFY(p.out.resend);
    QVERIFY(!e.isLost());
    QVERIFY(pass(e, kReply, 0x001).in.answered);
    QVERIFY(!e.isQuiet());
}

// A pass held up (a loaded machine) must not stretch the time the machine
// goes unwatched: quiet 100 ms after the last reply, however many passes.
void TestIoPass::quietByTheClockNotByPasses_data()
{
    QTest::addColumn<int>("passMs");
    QTest::addColumn<int>("quietOnPass");   // the first silent pass that ends quiet
    QTest::newRow("5 ms passes") << 5 << 20;
    QTest::newRow("50 ms passes (a loaded machine)") << 50 << 2;
    QTest::newRow("one pass of 300 ms") << 300 << 1;
    QTest::newRow("1 ms passes") << 1 << 100;
}

void TestIoPass::quietByTheClockNotByPasses()
{
    QFETCH(int, passMs);
    QFETCH(int, quietOnPass);
    IoPassEngine e(IoPassEngine::kQuietMs, 1000);
    qint64 now = 1000;
    e.beginPass(0);
    e.receive(u(kReply), kReply.size());
    e.endPass(now);
    QVERIFY(!e.isQuiet());
    for (int n = 1; n <= quietOnPass; ++n) {
        now += passMs;
        e.beginPass(0);
        const IoPassEngine::PassEnd end = e.endPass(now);
        QCOMPARE(end.quiet, n == quietOnPass);
    }
    QVERIFY(e.isQuiet());
    QVERIFY(!e.isLost());
}

// The board thread changes the word inside a pass (the mould opened): it
// goes out at that pass's end although the reply echoed the old one.
void TestIoPass::changedWordGoesOutInThisPass()
{
    IoPassEngine e;
    e.beginPass(0x001);
    e.receive(u(kReply), kReply.size());   // echo 0x001: nothing to resend
    e.changeWord(0x003);
    const IoPassEngine::PassEnd end = e.endPass();
    QVERIFY(end.resend);
    QCOMPARE(written(end).left(6), hex("5F 01 03 00 63 F5"));
    // The same word again is no change.
    e.beginPass(0x003);
    e.changeWord(0x003);
    QVERIFY(!e.endPass().resend);
}

// The board thread's own block at an opening: replies' inputs in order, the
// cycle's taken count after each, and the word sent for a published 0x004
// (the alarm on).
void TestIoPass::openingLatch_data()
{
    QTest::addColumn<int>("openBit");
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("clear");
    QTest::addColumn<QList<int>>("inputs");
    QTest::addColumn<QList<int>>("taken");
    QTest::addColumn<QList<int>>("words");
    using L = QList<int>;
    QTest::newRow("an opening blocks clamp and ejector") << 0 << 3 << 0 << L{0, 1, 1} << L{0, 0, 0} << L{4, 7, 7};
    QTest::newRow("open at the first reply: the start's") << 0 << 3 << 0 << L{1, 1} << L{0, 0} << L{4, 4};
    QTest::newRow("taken over: the cycle's word again") << 0 << 3 << 0 << L{0, 1, 1, 0} << L{0, 0, 1, 1}
                                                        << L{4, 7, 4, 4};
    QTest::newRow("the next opening blocks anew") << 0 << 3 << 0 << L{0, 1, 0, 1} << L{0, 0, 1, 1}
                                                  << L{4, 7, 4, 7};
    QTest::newRow("a level that stays is no new opening") << 0 << 3 << 0 << L{0, 1, 1, 1} << L{0, 0, 1, 1}
                                                          << L{4, 7, 4, 4};
    QTest::newRow("inverted outputs: blocked clears") << 0 << 0 << 3 << L{0, 1} << L{0, 0} << L{7, 4};
    QTest::newRow("the reserve input stands in") << 3 << 1 << 0 << L{0, 1, 9} << L{0, 0, 0} << L{4, 4, 5};
    QTest::newRow("two openings, one taken: still held") << 0 << 2 << 0 << L{0, 1, 0, 1} << L{0, 0, 0, 1}
                                                         << L{4, 6, 6, 6};
}

void TestIoPass::openingLatch()
{
    QFETCH(int, openBit);
    QFETCH(int, set);
    QFETCH(int, clear);
    QFETCH(QList<int>, inputs);
    QFETCH(QList<int>, taken);
    QFETCH(QList<int>, words);
    OpeningLatch latch;
    BoardGuard guard;
    guard.openInputBit = openBit;
    guard.openingSet = set;
    guard.openingClear = clear;
    // The published word: the alarm, and inverted interlocks released (1).
    const int published = 0x004 | clear;
    for (int i = 0; i < inputs.size(); ++i) {
        latch.takeInputs(inputs[i], guard);
        QCOMPARE(latch.word(published, unsigned(taken[i])), words[i]);
    }
}

QTEST_APPLESS_MAIN(TestIoPass)
#include "tst_iopass.moc"
