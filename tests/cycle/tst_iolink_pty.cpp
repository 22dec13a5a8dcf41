// The board link over a real pseudo-terminal: the I/O thread with its serial
// port in this process, the board simulator on the other side (one pty per
// test, its symlink where the test directory's device template points).
#include "boardsim.h"
#include "globals.h"
#include "globalsguard.h"
#include "iothread.h"
#include "glog.h"
#include "openinglatch.h"
#include "logcapture.h"
#include "paths.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QMutex>
#include <QtTest>
#include <glog/logging.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/resource.h>

namespace {

constexpr int kTimeoutMs = 20000;

int inputWord()
{
    QMutexLocker lock(pMutexIO);
    return gDataIn;
}

void setOutputWord(int word)
{
    QMutexLocker lock(pMutexIO);
    gDataOut = word;
}

// The crashing program: a link on the device MOULDMON_SERIAL names, the
// machine released, the blocking word prepared; once the board has the
// release, the crash named by the argument.
const char kCrashSwitch[] = "--crash-with-link";

volatile int* volatile gNowhere = nullptr;

int crashWithLink(int argc, char** argv, const char* how)
{
    QCoreApplication app(argc, argv);
    const rlimit noCore{0, 0};   // no core file in the build folder
    ::setrlimit(RLIMIT_CORE, &noCore);
    CreateSharedLocks();
    InstallCrashHandler("crash.txt");
    {
        QMutexLocker lock(pMutexIO);
        gDataOut = 0;
        gBoardGuard.blockingSet = 0x003;
    }
    IOThread link;
    link.start();
    while (!link.inputsRead())
        QThread::msleep(5);
    QThread::msleep(300);   // the released word is at the board
    std::printf("released\n");
    std::fflush(stdout);
    if (std::strcmp(how, "abort") == 0)
        std::abort();
    *gNowhere = 1;
    return 0;
}

// The opening program: a link on the device MOULDMON_SERIAL names, its word
// blocking; it runs until the test ends it.
const char kOpenSwitch[] = "--open-link";

int openLink(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CreateSharedLocks();
    {
        QMutexLocker lock(pMutexIO);
        gDataOut = 0x005;
    }
    IOThread link;
    link.start();
    for (;;)
        QThread::sleep(1);
}

}   // namespace

class TestIoLinkPty : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void deviceTemplate_data();
    void deviceTemplate();
    void wordsCrossTheLinkUnchanged_data();
    void wordsCrossTheLinkUnchanged();
    void lostAndRecovered_data();
    void lostAndRecovered();
    void damagedRepliesAreSkipped_data();
    void damagedRepliesAreSkipped();
    void disconnectReopensOnTheNewPty();
    void boardBackGetsTheWordAtOnce();
    void missingDeviceIsLoggedRetriedAndFound();
    void noDeviceOffThePanelCountsAsLost();
    void quietBoardGetsTheWordLongBeforeTheLoss_data();
    void quietBoardGetsTheWordLongBeforeTheLoss();
    void endSendsTheLastWord();
    void quietBoardGetsTheBlockWithoutTheCycle();
    void crashLeavesTheBlockingWord_data();
    void crashLeavesTheBlockingWord();
    void openingThePortWaitsForNoDisk();

private:
    void startSimulator();
    void startLink();
    QStringList records() const;

    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<BoardSimulator> sim_;
    std::unique_ptr<IOThread> link_;
    std::unique_ptr<LogCapture> log_;
    mutable std::mutex recordMutex_;
    QStringList records_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestIoLinkPty::init()
{
    env_ = std::make_unique<TestEnv>();
    log_ = std::make_unique<LogCapture>();
    // The link itself is tested here: the program's own quiet limit.
    qunsetenv("MOULDMON_LINK_QUIET_MS");
    qunsetenv("MOULDMON_SERIAL");
    gisCOM = 0;
    gisLostCom.store(0);
    gisComQuiet.store(0);
    setOutputWord(0);
    {
        QMutexLocker lock(pMutexIO);
        gDataIn = 0;
    }
    records_.clear();
}

void TestIoLinkPty::cleanup()
{
    link_.reset();   // stops the thread
    if (sim_)
        sim_->stop();
    sim_.reset();
    log_.reset();
    env_.reset();
    qunsetenv("MOULDMON_SERIAL");
}

void TestIoLinkPty::startSimulator()
{
    BoardSimulator::Options o;
    o.linkPath = env_->path(QStringLiteral("dev/ttyS0"));
    sim_ = std::make_unique<BoardSimulator>(o);
    QVERIFY2(sim_->start(), qPrintable(sim_->error()));
}

void TestIoLinkPty::startLink()
{
    link_ = std::make_unique<IOThread>();
    link_->recordSink = [this](const QString& text) {
        std::lock_guard<std::mutex> lock(recordMutex_);
        records_ << text;
    };
    link_->start();
}

QStringList TestIoLinkPty::records() const
{
    std::lock_guard<std::mutex> lock(recordMutex_);
    return records_;
}

void TestIoLinkPty::deviceTemplate_data()
{
    QTest::addColumn<QString>("configured");   // paths().serialDevice
    QTest::addColumn<QString>("env");          // MOULDMON_SERIAL
    QTest::addColumn<QString>("device");       // for port 3
    const QString builtIn = Paths().serialDevice;
    QTest::newRow("built-in off the panel: nothing") << builtIn << QString() << QString();
    QTest::newRow("set by a test") << "/tmp/x/ttyS%1" << QString() << "/tmp/x/ttyS3";
    QTest::newRow("environment with %1") << builtIn << "/tmp/y/tty%1"
                                         << "/tmp/y/tty3";
    QTest::newRow("environment without %1") << "/tmp/x/ttyS%1"
                                            << "/tmp/y/board"
                                            << "/tmp/y/board";
}

void TestIoLinkPty::deviceTemplate()
{
    QFETCH(QString, configured);
    QFETCH(QString, env);
    QFETCH(QString, device);
    paths().serialDevice = configured;
    if (!env.isEmpty())
        qputenv("MOULDMON_SERIAL", env.toLocal8Bit());
    QCOMPARE(SerialDevicePath(3), device);
}

// Bytes that a terminal in its default mode would eat or translate: line
// feed, carriage return, XON and XOFF, in the low byte of either word.
void TestIoLinkPty::wordsCrossTheLinkUnchanged_data()
{
    QTest::addColumn<int>("outputs");
    QTest::addColumn<int>("inputs");
    QTest::newRow("plain") << 0x1FF << 0x203;
    QTest::newRow("line feed, carriage return") << 0x10A << 0x20D;
    QTest::newRow("XON, XOFF") << 0x011 << 0x113;
    QTest::newRow("carriage return, XON") << 0x00D << 0x011;
    QTest::newRow("XOFF, line feed") << 0x113 << 0x30A;
}

void TestIoLinkPty::wordsCrossTheLinkUnchanged()
{
    QFETCH(int, outputs);
    QFETCH(int, inputs);
    startSimulator();
    sim_->setInputWord(inputs);
    setOutputWord(outputs);
    startLink();

    QVERIFY(sim_->waitForOutputWord(outputs, kTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), inputs, kTimeoutMs);

    // And back to a word of its own, both ways.
    setOutputWord(0x000);
    sim_->setInputWord(0x000);
    QVERIFY(sim_->waitForOutputWord(0x000, kTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0, kTimeoutMs);
    QCOMPARE(gisLostCom.load(), 0);
    QVERIFY(records().isEmpty());
}

// A board that stops answering is lost after 1000 passes of 5 ms; the first
// good reply brings it back with one record.
void TestIoLinkPty::lostAndRecovered_data()
{
    QTest::addColumn<BoardSimulator::Fault>("fault");
    QTest::newRow("silence") << BoardSimulator::Fault::Silence;
    QTest::newRow("garbage only") << BoardSimulator::Fault::Garbage;
}

void TestIoLinkPty::lostAndRecovered()
{
    QFETCH(BoardSimulator::Fault, fault);
    startSimulator();
    sim_->setInputWord(0x001);
    startLink();
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x001, kTimeoutMs);

    sim_->setFault(fault);
    sim_->setInputWord(0x002);
    QElapsedTimer t;
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(gisLostCom.load(), 1, kTimeoutMs);
    QVERIFY2(t.elapsed() >= 900 * IOThread::kPassMs, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(inputWord(), 0x001);   // nothing usable arrived
    QVERIFY(records().isEmpty());

    sim_->setFault(BoardSimulator::Fault::None);
    QTRY_COMPARE_WITH_TIMEOUT(gisLostCom.load(), 0, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x002, kTimeoutMs);
    // Many good replies later, still the one record.  The link writes the
    // record just after it takes the flag down, within the same pass: the
    // polls counted anew here all follow it (counted since the start, they
    // were there already, and a loaded machine could run this check between
    // the flag and the record).
    sim_->clearCounts();
    QVERIFY(sim_->waitForRequests(BoardSimulator::CmdPollInputs, 50, kTimeoutMs));
    QCOMPARE(records(), QStringList{QStringLiteral("IO通讯重新连接")});
}

// A board that listens but gives no usable reply is quiet after about
// 100 ms (long before the loss of 5 s): the inputs are stale, and the word
// goes out with every pass whatever the board echoes, so a blocking word
// reaches a board that never answers.  The quiet ends only once the first
// good reply's inputs are in.
void TestIoLinkPty::quietBoardGetsTheWordLongBeforeTheLoss_data()
{
    QTest::addColumn<BoardSimulator::Fault>("fault");
    QTest::newRow("silence") << BoardSimulator::Fault::Silence;
    QTest::newRow("garbage only") << BoardSimulator::Fault::Garbage;
    QTest::newRow("bad checksums") << BoardSimulator::Fault::BadChecksum;
}

void TestIoLinkPty::quietBoardGetsTheWordLongBeforeTheLoss()
{
    QFETCH(BoardSimulator::Fault, fault);
    startSimulator();
    sim_->setInputWord(0x001);
    startLink();
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x001, kTimeoutMs);
    QVERIFY(sim_->waitForOutputWord(0x000, kTimeoutMs));
    QCOMPARE(gisComQuiet.load(), 0);

    sim_->setFault(fault);
    QElapsedTimer t;
    t.start();
    QTRY_COMPARE_WITH_TIMEOUT(gisComQuiet.load(), 1, kTimeoutMs);
    const qint64 quietAfter = t.elapsed();
    setOutputWord(0x003);
    QVERIFY(sim_->waitForOutputWord(0x003, kTimeoutMs));
    // Far from the loss (on a loaded machine the passes stretch, so the
    // margin is wide).
    if (gisLostCom.load() == 0)
        QVERIFY2(quietAfter < 900 * IOThread::kPassMs, qPrintable(QString::number(quietAfter)));

    sim_->setInputWord(0x002);
    sim_->setFault(BoardSimulator::Fault::None);
    QTRY_COMPARE_WITH_TIMEOUT(gisComQuiet.load(), 0, kTimeoutMs);
    QCOMPARE(inputWord(), 0x002);
}

// Asked to end, the link sends the word the program left once more: the
// board keeps the last word it got, also when it echoes no reply.
void TestIoLinkPty::endSendsTheLastWord()
{
    startSimulator();
    startLink();
    QTRY_VERIFY_WITH_TIMEOUT(link_->inputsRead(), kTimeoutMs);
    sim_->setFault(BoardSimulator::Fault::Silence);
    setOutputWord(0x003);
    link_.reset();
    QVERIFY(sim_->waitForOutputWord(0x003, kTimeoutMs));
}

void TestIoLinkPty::damagedRepliesAreSkipped_data()
{
    QTest::addColumn<BoardSimulator::Fault>("fault");
    QTest::newRow("short frames") << BoardSimulator::Fault::ShortFrames;
    QTest::newRow("wrong checksums") << BoardSimulator::Fault::BadChecksum;
    QTest::newRow("garbage before each reply") << BoardSimulator::Fault::GarbageBefore;
}

void TestIoLinkPty::damagedRepliesAreSkipped()
{
    QFETCH(BoardSimulator::Fault, fault);
    const bool repliesUsable = fault == BoardSimulator::Fault::GarbageBefore;
    startSimulator();
    sim_->setInputWord(0x011);
    startLink();
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x011, kTimeoutMs);

    sim_->setFault(fault);
    sim_->setInputWord(0x2F5);
    sim_->clearCounts();
    QVERIFY(sim_->waitForRequests(BoardSimulator::CmdPollInputs, 100, kTimeoutMs));
    if (repliesUsable) {
        QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x2F5, kTimeoutMs);
    } else {
        QCOMPARE(inputWord(), 0x011);
        sim_->setFault(BoardSimulator::Fault::None);
        QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x2F5, kTimeoutMs);
    }
    // Outputs still follow once good replies come.
    setOutputWord(0x0A5);
    QVERIFY(sim_->waitForOutputWord(0x0A5, kTimeoutMs));
    QCOMPARE(gisLostCom.load(), 0);
}

// The adapter is pulled (the pty closes, the device node disappears) and
// comes back later as another pty behind the same name.
void TestIoLinkPty::disconnectReopensOnTheNewPty()
{
    startSimulator();
    sim_->setInputWord(0x003);
    startLink();
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x003, kTimeoutMs);
    const QString firstSlave = sim_->slavePath();

    sim_->disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(log_->count(QStringLiteral("I/O board: error on")) == 1, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(gisLostCom.load(), 1, kTimeoutMs);
    QCOMPARE(log_->count(QStringLiteral("I/O board: cannot open")), 1);

    sim_->setInputWord(0x300);
    QVERIFY(sim_->connect());
    QVERIFY(sim_->slavePath() != firstSlave || sim_->connectionCount() == 2);
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x300, kTimeoutMs);
    QCOMPARE(gisLostCom.load(), 0);
    QCOMPARE(records(), QStringList{QStringLiteral("IO通讯重新连接")});
    setOutputWord(0x101);
    QVERIFY(sim_->waitForOutputWord(0x101, kTimeoutMs));
}

// A board gone for a moment holds its last word, a release perhaps; the
// machine may open again right after it is back.  The link tries the device
// again within a few passes, so the blocked word reaches the board well
// within the machine's grace (a second), not at the next try of a slow
// rhythm.
void TestIoLinkPty::boardBackGetsTheWordAtOnce()
{
    startSimulator();
    startLink();
    QVERIFY(sim_->waitForRequests(BoardSimulator::CmdPollInputs, 1, kTimeoutMs));
    sim_->disconnect();
    // The link tried the device once the port failed and did not find it.
    QTRY_VERIFY_WITH_TIMEOUT(log_->count(QStringLiteral("I/O board: cannot open")) == 1, kTimeoutMs);
    setOutputWord(0x003);
    QElapsedTimer back;
    back.start();
    QVERIFY(sim_->connect());
    QVERIFY(sim_->waitForOutputWord(0x003, kTimeoutMs));
    QVERIFY2(back.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms after the board was back").arg(back.elapsed())));
}

void TestIoLinkPty::missingDeviceIsLoggedRetriedAndFound()
{
    startLink();
    const QString device = env_->path(QStringLiteral("dev/ttyS0"));
    QTRY_VERIFY_WITH_TIMEOUT(log_->count(QStringLiteral("I/O board: cannot open ") + device) == 1, kTimeoutMs);
    QTest::qWait(2 * IOThread::kReopenMs + 500);                          // a few more tries
    QCOMPARE(log_->count(QStringLiteral("I/O board: cannot open")), 1);   // once per episode

    startSimulator();
    sim_->setInputWord(0x155);
    setOutputWord(0x0AA);
    QTRY_COMPARE_WITH_TIMEOUT(inputWord(), 0x155, kTimeoutMs);
    QVERIFY(sim_->waitForOutputWord(0x0AA, kTimeoutMs));
    // The value requests of every 210 passes reach the board too.
    QVERIFY(sim_->waitForRequests(BoardSimulator::CmdReadValue1, 1, kTimeoutMs));
    QVERIFY(sim_->waitForRequests(BoardSimulator::CmdReadValue2, 1, kTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(log_->count(QStringLiteral("I/O board: opened ") + device) == 1, kTimeoutMs);
}

void TestIoLinkPty::noDeviceOffThePanelCountsAsLost()
{
    paths().serialDevice = Paths().serialDevice;   // the built-in /dev/ttyS%1
    startLink();
    QTRY_COMPARE_WITH_TIMEOUT(gisLostCom.load(), 1, kTimeoutMs);
    QCOMPARE(log_->count(QStringLiteral("no serial device is configured")), 1);
    QCOMPARE(log_->count(QStringLiteral("/dev/ttyS")), 0);
}

// The cycle's thread held while the board falls quiet: the board thread
// sends the blocking word itself (the cycle watches: quietBlocks), and the
// cycle's word again once the board answers.
void TestIoLinkPty::quietBoardGetsTheBlockWithoutTheCycle()
{
    startSimulator();
    {
        QMutexLocker lock(pMutexIO);
        gBoardGuard = BoardGuard();
        gBoardGuard.blockingSet = 0x003;
        gBoardGuard.quietBlocks = true;
    }
    startLink();
    QVERIFY(sim_->waitForOutputWord(0x000, kTimeoutMs));
    sim_->setFault(BoardSimulator::Fault::Garbage);
    QVERIFY(sim_->waitForOutputWord(0x003, kTimeoutMs));
    sim_->setFault(BoardSimulator::Fault::None);
    QVERIFY(sim_->waitForOutputWord(0x000, kTimeoutMs));
    QTRY_COMPARE_WITH_TIMEOUT(gisComQuiet.load(), 0, kTimeoutMs);
    {
        QMutexLocker lock(pMutexIO);
        gBoardGuard = BoardGuard();
    }
}

// A crash of any thread right after a release: the handler sends the
// blocking word the board thread prepared (the board keeps the last word it
// got) and writes the backtrace to the crash file, then the process ends by
// its signal.
void TestIoLinkPty::crashLeavesTheBlockingWord_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGSEGV") << "segv" << SIGSEGV;
    QTest::newRow("SIGABRT") << "abort" << SIGABRT;
}

void TestIoLinkPty::crashLeavesTheBlockingWord()
{
    QFETCH(QString, how);
    QFETCH(int, sig);
#if defined(__SANITIZE_ADDRESS__)
    // The address checker takes a real fault for its own report.
    if (how == QLatin1String("segv"))
        how = QStringLiteral("abort"), sig = SIGABRT;
#endif
    startSimulator();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MOULDMON_SERIAL"), sim_->slavePath());
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(env_->dir());
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kCrashSwitch), how});
    QVERIFY(child.waitForStarted(kTimeoutMs));
    QVERIFY(child.waitForFinished(kTimeoutMs));
    QVERIFY2(child.readAllStandardOutput().contains("released"), child.readAllStandardError().constData());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), sig);
    // Only the crash handler sends that word: the program released, and
    // no orderly end ran.
    QVERIFY(sim_->waitForOutputWord(0x003, kTimeoutMs));
    QFile crash(env_->path(QStringLiteral("crash.txt")));
    QVERIFY(crash.open(QIODevice::ReadOnly));
    const QByteArray trace = crash.readAll();
    QVERIFY2(trace.contains("*** SIG") && trace.contains("[0x"), trace.constData());
}

// Opening the port costs no disk sync: after a reconnect on a stalling disk
// the board must have the blocking word before the mould's next opening.
// The program's every fsync and fdatasync takes 20 s here.
void TestIoLinkPty::openingThePortWaitsForNoDisk()
{
    startSimulator();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MOULDMON_SERIAL"), sim_->slavePath());
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MM_SLOWSYNC_LIBRARY));
    environment.insert(QStringLiteral("MM_SLOW_SYNC_MS"), QStringLiteral("20000"));
    // The address checker wants its own library first; this one only wraps
    // two calls it does not watch.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(env_->dir());
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kOpenSwitch)});
    QVERIFY(child.waitForStarted(kTimeoutMs));
    const bool blocked = sim_->waitForOutputWord(0x005, 10000);
    child.kill();
    child.waitForFinished(kTimeoutMs);
    QVERIFY2(blocked, child.readAllStandardError().constData());
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kOpenSwitch) == 0)
        return openLink(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kCrashSwitch) == 0)
        return crashWithLink(argc, argv, argv[2]);
    QCoreApplication app(argc, argv);
    TestIoLinkPty tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_iolink_pty.moc"
