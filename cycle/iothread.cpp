#include "iothread.h"

#include "commandrunner.h"
#include "globals.h"
#include "glog.h"
#include "iopass.h"
#include "openinglatch.h"
#include "paths.h"
#include "serialline.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <glog/logging.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {
qint64 SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const char kRecoveredRecord[] = "IO通讯重新连接";

// What the crash handler sends: the port's descriptor and the blocking word,
// each renewed by the board thread (a stale word is still a blocking one).
std::atomic<int> gCrashFd{-1};
std::atomic<int> gCrashWord{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

// Inside the crash handler: no lock, no allocation, one write(2).
void SendBlockingWordOnCrash()
{
    const int fd = gCrashFd.load();
    const int word = gCrashWord.load();
    if (fd < 0 || word < 0)
        return;
    const IoRequestFrame f = EncodeIoRequest(IoCmdSetOutputs, word);
    const ssize_t written = ::write(fd, &f, sizeof f);
    (void)written;
}
}

QString SerialDeviceTemplate()
{
    const QString env = qEnvironmentVariable("MOULDMON_SERIAL");
    if (!env.isEmpty())
        return env;
    const QString configured = paths().serialDevice;
    if (panelModeEnabled() || configured != Paths().serialDevice)
        return configured;
    return QString();
}

int LinkQuietMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("MOULDMON_LINK_QUIET_MS", &ok);
    if (!ok || ms <= 0)
        return IoPassEngine::kQuietMs;
    return std::clamp(ms, IOThread::kPassMs, IoPassEngine::kLostPasses * IOThread::kPassMs);
}

QString SerialDevicePath(int port)
{
    const QString t = SerialDeviceTemplate();
    return t.contains(QLatin1String("%1")) ? t.arg(port) : t;
}

bool ComInit(SerialLine& port, const QString& device)
{
    return port.open(device);
}

IOThread::IOThread() : device_(SerialDevicePath(gisCOM)), quietMs_(LinkQuietMs()) {}

IOThread::~IOThread()
{
    requestInterruption();
    wait();
}

namespace {

// The port side of the link: opening, retrying and giving up on a broken
// port.  A failure episode lasts from the first failure to the next valid
// reply; each kind of failure is logged once in it, so a flapping adapter
// does not flood the log.
class BoardPort {
public:
    explicit BoardPort(const QString& device) : device_(device) {}

    bool isOpen() const { return port_.isOpen(); }
    SerialLine& port() { return port_; }

    // Opens the port when it is closed and a try is due (kReopenMs after
    // the previous one).
    void openIfDue()
    {
        if (port_.isOpen() || (lastTry_.isValid() && lastTry_.elapsed() < IOThread::kReopenMs))
            return;
        lastTry_.start();
        if (device_.isEmpty()) {
            if (!openFailLogged_)
                LOG(WARNING) << "I/O board: no serial device is configured off the panel "
                                "(set MOULDMON_SERIAL); the board link counts as lost";
            openFailLogged_ = true;
            return;
        }
        if (ComInit(port_, device_)) {
            gCrashFd.store(port_.handle());
            if (!openedOnce_ || openFailLogged_ || errorLogged_)
                LOG(INFO) << "I/O board: opened " << device_.toStdString();
            openedOnce_ = true;
            return;
        }
        if (!openFailLogged_)
            LOG(WARNING) << "I/O board: cannot open " << device_.toStdString() << ": "
                         << port_.errorString().toStdString() << "; trying again every "
                         << IOThread::kReopenMs << " ms";
        openFailLogged_ = true;
        close();
    }

    // The crash handler must not write to a descriptor reused for a file.
    void close()
    {
        gCrashFd.store(-1);
        port_.close();
    }

    // After a hang-up or an unplugged adapter: close now and open again as
    // soon as a try is due (at once unless the port opened just now).
    void fail()
    {
        failed_ = true;
        if (!errorLogged_)
            LOG(WARNING) << "I/O board: error on " << device_.toStdString() << ": "
                         << port_.errorString().toStdString() << "; reopening";
        errorLogged_ = true;
        close();
    }

    // A valid reply came: the failure episode is over.
    void answered()
    {
        if (openFailLogged_ || errorLogged_)
            LOG(INFO) << "I/O board: answering on " << device_.toStdString();
        openFailLogged_ = errorLogged_ = false;
    }

    // A failure since the last call.
    bool takeFailure() { return std::exchange(failed_, false); }

    // A request is a few bytes, which the driver takes at once: written
    // without a wait; what it does not take yet goes with the next pass.
    void write(const unsigned char* bytes, int n)
    {
        if (port_.isOpen() && !port_.write(bytes, n))
            fail();
    }

private:
    SerialLine port_;
    QString device_;
    QElapsedTimer lastTry_;   // since the last try to open
    bool openedOnce_ = false;
    bool openFailLogged_ = false;   // in this failure episode
    bool errorLogged_ = false;
    bool failed_ = false;
};

// Reads and scans whatever the board sends until the pass ends; store takes
// each scan's result.
template <class Store>
void ReadUntil(const QDeadlineTimer& passEnd, BoardPort& board, IoPassEngine& engine, const Store& store)
{
    unsigned char staging[IoReplyScanner::kCapacity];
    SerialLine& port = board.port();
    for (;;) {
        const qint64 leftNs = passEnd.remainingTimeNSecs();
        const int waitMs = leftNs <= 0 ? 0 : int((leftNs + 999999) / 1000000);
        const int room = int(qMin<qint64>(engine.freeRoom(), sizeof staging));
        if (room <= 0)
            break;
        int n = 0;
        const SerialLine::ReadResult r = port.read(staging, room, waitMs, &n);
        if (r == SerialLine::ReadResult::Failed) {
            board.fail();
            break;
        }
        if (r == SerialLine::ReadResult::Timeout)
            break;
        store(engine.receive(staging, n));
    }
}

// The end: the board keeps the last word it got, so it gets the one the
// program left (its interlocks blocked) once more.
void SendLastWord(BoardPort& board)
{
    if (!board.isOpen())
        return;
    int word;
    {
        QMutexLocker lock(pMutexIO);
        word = gDataOut;
    }
    const IoRequestFrame f = EncodeIoRequest(IoCmdSetOutputs, word);
    SerialLine& port = board.port();
    if (port.write(reinterpret_cast<const unsigned char*>(&f), sizeof f))
        port.drain(100);
}

}   // namespace

void IOThread::run()
{
    BoardPort board(device_);
    IoPassEngine engine(quietMs_, SteadyMs());
    OpeningLatch latch;
    gisLostCom.store(0);
    gisComQuiet.store(0);
    SetCrashHook(SendBlockingWordOnCrash);

    int published = 0;   // gDataOut at the pass's start
    BoardGuard guard;    // the I/O layer's guard at the pass's start
    const auto store = [this, &board, &engine, &latch, &published, &guard](const IoPassEngine::Received& r) {
        if (r.replies > 0)
            board.answered();
        if (r.hasInputs) {
            bool opened;
            {
                const qint64 now = SteadyMs();
                QMutexLocker lock(pMutexIO);
                const int changed = gDataIn ^ r.inputs;
                for (int i = 0; i < kBoardInputs; ++i)
                    if (changed >> i & 1)
                        gDataInChangedMs[i] = now;
                opened = latch.takeInputs(r.inputs, guard);
                gBoardOpenings = latch.openings();
                gDataIn = r.inputs;
            }
            // The block goes out at this pass's end, not the next one's.
            if (opened)
                engine.changeWord(latch.word(published, guard.openingsTaken));
            inputsRead_.store(true);
        }
        // Only now: the cycle that sees the link answer reads these inputs.
        if (r.answered)
            gisComQuiet.store(0);
        if (r.recovered) {
            gisLostCom.store(0);
            if (recordSink)
                recordSink(QString::fromUtf8(kRecoveredRecord));
        }
    };

    while (!isInterruptionRequested()) {
        // The pass ends 5 ms after it starts; until then whatever the board
        // sends is read and scanned at once.
        QDeadlineTimer passEnd(kPassMs, Qt::PreciseTimer);
        {
            QMutexLocker lock(pMutexIO);
            published = gDataOut;
            guard = gBoardGuard;
        }
        int word = latch.word(published, guard.openingsTaken);
        gCrashWord.store(guard.blocking(word));
        // Nobody sees the machine: a board that still listens gets the block.
        if (engine.isQuiet() && guard.quietBlocks)
            word = guard.blocking(word);
        engine.beginPass(word);

        board.openIfDue();
        if (board.isOpen())
            ReadUntil(passEnd, board, engine, store);
        // Keep the rhythm also when the port is closed or a wait ended early.
        const qint64 restNs = passEnd.remainingTimeNSecs();
        if (restNs > 0)
            QThread::usleep(static_cast<unsigned long>((restNs + 999) / 1000));

        if (board.takeFailure())
            engine.portFailed();
        const IoPassEngine::PassEnd end = engine.endPass(SteadyMs());
        if (engine.isQuiet())
            gisComQuiet.store(1);
        if (end.lost)
            gisLostCom.store(1);
        gCrashWord.store(guard.blocking(latch.word(published, guard.openingsTaken)));
        board.write(end.bytes, end.length);
        if (board.takeFailure()) {
            engine.portFailed();
            gisComQuiet.store(1);
        }
    }

    SendLastWord(board);
    board.close();
}
