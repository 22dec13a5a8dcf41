// The simulated camera bus's fault commands: each command's effect on a
// streaming camera, the errors that change nothing, and the FIFO channel
// that reads them while writers come and go.
#include "simcamerabus.h"
#include "simcommands.h"
#include "testenv.h"

#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One streaming camera "A" (64 x 48 at 200 fps) on a bus of its own, with
// what its stream delivered.
struct StreamingCamera {
    // Builds a single 64 x 48 camera with serial "A" at 200 fps on this object's own bus, then
    // starts its stream at once, so every test begins with frames already flowing.
    StreamingCamera()
    {
        camsim::DeviceConfig c;
        c.serial = QStringLiteral("A");
        c.width = 64;
        c.height = 48;
        c.fps = 200;
        bus.addDevice(c);
        // The pointer comes from the bus after adding, so commands run through the bus act on the
        // same device the stream runs on.
        device = bus.find(QStringLiteral("A"));
        // Both callbacks capture this, so the object has to stay where it was built until the
        // destructor stops the stream; the second callback counts each time the stream reports the
        // camera lost.
        device->startStream(
            [this](const camsim::Frame& f) {
                // Only the width of the newest frame is kept, which is enough to see the size
                // fault narrow the frames.
                width = f.width;
                ++frames;
            },
            [this] { ++lost; });
    }
    // Stopping before the members go away keeps the callbacks from writing into destroyed
    // counters.
    ~StreamingCamera() { device->stopStream(); }
    // Frames keep coming (within 2 s).
    bool delivers()
    {
        const int before = frames.load();
        // Needs more than five new frames, not just one: with 100 counted on entry, 106 must
        // arrive within 2000 ms, which qWaitFor polls while it processes events.
        return QTest::qWaitFor([&] { return frames.load() > before + 5; }, 2000);
    }
    // Nothing comes for 300 ms once the stream settled.
    bool silent()
    {
        // The short wait lets a frame already on its way when a fault was set arrive before the
        // count is taken.
        QTest::qWait(50);
        const int before = frames.load();
        QTest::qWait(300);
        // At 200 fps a running stream would add about 60 frames in 300 ms, so an unchanged count
        // means the stream is truly quiet.
        return frames.load() == before;
    }
    camsim::Bus bus;
    std::shared_ptr<camsim::Device> device;
    // Atomic, as the test reads these counters while the stream's callbacks update them.
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> lost{0};
};

}   // namespace

class TestSimCommands : public QObject {
    Q_OBJECT
private slots:
    void faultsAndTheirEnd();
    void badCommandsChangeNothing_data();
    void badCommandsChangeNothing();
    void channelReadsTheFifo();
    void channelNeedsAFifo();
};

// Sets each fault and clears it again on one camera, checking frames stop or change while it holds
// and resume once it ends.
void TestSimCommands::faultsAndTheirEnd()
{
    StreamingCamera cam;
    QVERIFY(cam.delivers());
    QCOMPARE(cam.width.load(), 64);

    // A command that succeeds is answered with its own normalized text.
    QCOMPARE(camsim::runCommand(cam.bus, QStringLiteral("stall A 1")), QStringLiteral("stall A 1"));
    QVERIFY(cam.device->stalled());
    // A stall leaves the stream running but delivers nothing, unlike an unplug.
    QVERIFY(cam.device->streaming());
    QVERIFY(cam.silent());
    // Extra spaces anywhere in the line are dropped, so the answer comes back in the single-spaced
    // form.
    QCOMPARE(camsim::runCommand(cam.bus, QStringLiteral("  stall   A 0 ")), QStringLiteral("stall A 0"));
    QVERIFY(cam.delivers());

    QCOMPARE(camsim::runCommand(cam.bus, QStringLiteral("size A 1")), QStringLiteral("size A 1"));
    QVERIFY(cam.delivers());
    // The size fault makes frames 16 pixels narrower: 64 becomes 48.
    QCOMPARE(cam.width.load(), 64 - 16);
    QCOMPARE(camsim::runCommand(cam.bus, QStringLiteral("size A 0")), QStringLiteral("size A 0"));
    QVERIFY(cam.delivers());
    QCOMPARE(cam.width.load(), 64);

    QCOMPARE(camsim::runCommand(cam.bus, QStringLiteral("unplug A 1")), QStringLiteral("unplug A 1"));
    // Unplugging reports the loss through the second callback exactly once; QTRY_COMPARE polls
    // until it arrives.
    QTRY_COMPARE(cam.lost.load(), 1);
    // While unplugged the camera is gone from the family's device list.
    QVERIFY(cam.bus.devices(camsim::Family::MindVision).empty());
    QVERIFY(cam.silent());
    QCOMPARE(camsim::runCommand(cam.bus, QStringLiteral("unplug A 0")), QStringLiteral("unplug A 0"));
    QCOMPARE(cam.bus.devices(camsim::Family::MindVision).size(), size_t(1));
    // Plugging back in resumes frames on the stream started in the constructor, without a new
    // startStream.
    QVERIFY(cam.delivers());
}

// Each row pairs a line with the exact answer it must get; "help" sits among them as it also
// leaves the camera untouched.
void TestSimCommands::badCommandsChangeNothing_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("answer");
    QTest::newRow("unknown serial") << "stall B 1"
                                    << "error: no camera B on the bus";
    QTest::newRow("unknown command") << "freeze A 1"
                                     << "error: unknown command \"freeze\" (try help)";
    QTest::newRow("no level") << "stall A"
                              << "error: stall takes a serial and 0 or 1";
    QTest::newRow("level 2") << "unplug A 2"
                             << "error: unplug takes a serial and 0 or 1";
    QTest::newRow("extra word") << "size A 1 now"
                                << "error: size takes a serial and 0 or 1";
    QTest::newRow("empty") << "   "
                           << "error: empty command";
    QTest::newRow("help") << "help"
                          << "commands: stall SERIAL 0|1, unplug SERIAL 0|1, size SERIAL 0|1, help";
}

void TestSimCommands::badCommandsChangeNothing()
{
    QFETCH(QString, line);
    QFETCH(QString, answer);
    StreamingCamera cam;
    // A fresh camera per row, so any fault left set by the line shows up in the checks that
    // follow.
    QCOMPARE(camsim::runCommand(cam.bus, line), answer);
    QVERIFY(!cam.device->stalled());
    QVERIFY(!cam.device->wrongFrameSize());
    QVERIFY(cam.device->plugged());
    QVERIFY(cam.delivers());
}

void TestSimCommands::channelReadsTheFifo()
{
    TestEnv env;
    const QString fifo = env.path(QString::fromLatin1(camsim::CommandChannel::kFifoName));
    // The named pipe must exist before start; the channel reads it and does not create it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    StreamingCamera cam;
    std::mutex mutex;
    QStringList answers;
    // The answer callback and the test's reads both touch the list, hence the mutex around each.
    camsim::CommandChannel channel(cam.bus, [&](const QString& a) {
        std::lock_guard<std::mutex> lock(mutex);
        answers << a;
    });
    // start returns true only for an existing FIFO, as channelNeedsAFifo shows.
    QVERIFY(channel.start(fifo));
    auto answered = [&](int n) {
        return QTest::qWaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return answers.size() >= n;
        },
                               5000);
    };
    // As a shell's echo does: open, write, close; twice in a row.
    auto send = [&](const QByteArray& bytes) {
        // A non-blocking open for writing fails on a FIFO that no process has open for reading, so
        // a valid fd shows the channel still holds the FIFO open after earlier writers closed it.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
        ::close(fd);
    };
    send("stall A 1\n");
    QVERIFY(answered(1));
    QVERIFY(cam.device->stalled());
    QVERIFY(cam.silent());
    // Two commands in one write, a comment, and a line cut across writes.
    send("size A 1\n# a comment\nstall A 0\nunplug B");
    QVERIFY(answered(2));
    // Completes the held line into "unplug B 1", giving the fourth answer.
    send(" 1\n");
    QVERIFY(answered(4));
    {
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(answers, (QStringList{"stall A 1", "size A 1", "stall A 0", "error: no camera B on the bus"}));
    }
    QVERIFY(cam.delivers());
    // The size fault set through the FIFO is still in force: 64 - 16 = 48.
    QCOMPARE(cam.width.load(), 64 - 16);
    channel.stop();
    // After its stop the FIFO has no reader left.
    QVERIFY(::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK) < 0);
}

void TestSimCommands::channelNeedsAFifo()
{
    TestEnv env;
    camsim::Bus bus;
    camsim::CommandChannel channel(bus, [](const QString&) {});
    const QString file = env.path(QStringLiteral("camsim.cmd"));
    // Without a FIFO at the path, start refuses, whether the path is missing or a plain file.
    QVERIFY(!channel.start(file));   // missing
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("stall A 1\n");
    f.close();
    QVERIFY(!channel.start(file));   // a plain file
}

QTEST_GUILESS_MAIN(TestSimCommands)
#include "tst_simcommands.moc"
