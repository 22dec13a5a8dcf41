#pragma once
// The serial link to the machine's I/O board: the shared input and output
// words and the thread that polls the board every 5 ms, keeps gDataIn
// current, makes the board's outputs follow gDataOut and notices when the
// board is lost and when it answers again.  The frames are in ioframe.h, one
// pass of the exchange in iopass.h; this file adds the port and the rhythm.
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class SerialLine;

extern int gDataIn;    // board inputs, bit i = input i (bits 0..9); pMutexIO
extern int gDataOut;   // wanted board outputs, bit i = output i (bits 0..8); pMutexIO
// Per input bit (0..9): the monotonic time (steady clock, ms, the clock of
// Clock::monotonicMs) at which the board thread saw that input change last,
// 0 before its first change.  Written with gDataIn; pMutexIO.
constexpr int kBoardInputs = 10;
extern qint64 gDataInChangedMs[kBoardInputs];
extern std::atomic<int> gisLostCom;   // 1 while the board is considered lost
// 1 while the board brought no valid reply for about 100 ms or its port
// failed: the inputs are stale, the machine is not watched.  Cleared only
// after the inputs of the first reply are in gDataIn.
extern std::atomic<int> gisComQuiet;
extern int gisCOM;   // port number n of the device template's %1

// The device template: MOULDMON_SERIAL when set (with or without %1), else
// paths().serialDevice -- but off the panel only when something replaced its
// built-in "/dev/ttyS%1", so a developer's own serial port is never written.
// Empty: no device; the link then counts as lost.
QString SerialDeviceTemplate();
// The template with %1 = port.  Empty when there is no template.
QString SerialDevicePath(int port);

// Time without a valid reply before the link counts as quiet:
// IoPassEngine::kQuietMs (100 ms), or MOULDMON_LINK_QUIET_MS when set.
// Only test rigs set it: their simulated board shares a loaded machine with
// everything else and may be late by more than 100 ms, which a board is not.
int LinkQuietMs();

// What the I/O layer tells the board thread (pMutexIO), and the mould
// openings the board thread saw (written with gDataIn).
struct BoardGuard;
extern BoardGuard gBoardGuard;
extern unsigned gBoardOpenings;

// Opens device as the board's port (115200 baud, 8N1, no flow control, raw,
// exclusive).  False with port.errorString() set when it does not open.
bool ComInit(SerialLine& port, const QString& device);

// The board thread.  Built without starting; the logical I/O layer starts
// it after publishing its first output word.  In the program it runs until
// the process ends; requestInterruption() ends it within a pass (tests, and
// the I/O layer's destructor).
//
// The port lives inside run().  A port that does not open is logged once per
// episode and tried again every 100 ms (a board that is back must get the
// blocked word before the machine's next opening moves on: the old word, a
// release, is all it holds meanwhile); a port error (hang-up, unplugged
// adapter) closes it and opens it again.  Either way the link reports lost
// after 1000 passes without a valid reply, as for a silent board; quiet
// (gisComQuiet) 100 ms after the last valid reply, or at once on a port
// error.  When it is asked to end, it sends the word gDataOut holds once
// more before it stops: the board keeps what it got last.
//
// The thread keeps the machine safe without the GUI thread: at a rising
// edge of the mould-open input it blocks by itself what the cycle blocks at
// an opening, until the cycle has taken that opening over (openinglatch.h);
// and every pass it leaves the blocking word where the crash handler finds
// it, with the port's descriptor (a crash of any thread then still blocks
// the machine: the board keeps the last word it got).
class IOThread : public QThread {
    Q_OBJECT
public:
    static constexpr int kPassMs = 5;
    static constexpr int kReopenMs = 100;

    // Takes the device from gisCOM and the templates now, on the building
    // thread: the port number is fixed for the thread's life.
    IOThread();
    ~IOThread() override;

    // Called on this thread with "IO通讯重新连接" when the board answers after
    // the link was lost.  Set before start(); none by default.
    std::function<void(const QString&)> recordSink;

    // The board answered with its inputs at least once since the start.
    bool inputsRead() const { return inputsRead_.load(); }

protected:
    void run() override;

private:
    QString device_;
    int quietMs_;
    std::atomic<bool> inputsRead_{false};
};
