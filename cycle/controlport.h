#pragma once
// The logical I/O layer: the cycle speaks of logical inputs and outputs, this
// class turns them into bits of the shared words gDataIn/gDataOut (applying
// the per-output inversion, the reserve-output mirror, the reserve-input
// substitution and the safety-door rule).  GUI thread only; the board thread
// on the other side of the words is handed in, so tests run without one.
#include <QThread>

#include <functional>
#include <memory>

// Logical outputs (bit of the output word = board output number - 1).
enum LogicalOutput {
    OutNotAllowClose = 0,     // mould closing blocked
    OutNotAllowThimble = 1,   // ejector blocked
    OutAlarm = 2,
    OutReserve = 3,   // may mirror output 0, 1 or 2
    OutArea1 = 4,
    OutArea2 = 5,
    OutArea3 = 6,
    OutArea4 = 7,
    OutStep8 = 8,   // ninth board output, multi-detection mode only
};
constexpr int kOutputBits = 9;

// Logical inputs (bit of the input word); 4..8 are the further trigger
// inputs of the multi-detection mode.
enum LogicalInput {
    InMouldOpenEnd = 0,
    InSafetyDoor = 1,
    InEjectorBack = 2,
    InReserve = 3,
};
// Inputs with edges, filters and a place in the main-loop pass: 0..8.
constexpr int kEdgeInputs = 9;

// Set by the safety-door rule, read and cleared by the cycle.
extern bool gisSafeDoorOpen;

class ControlPort {
public:
    // Publishes every output off, then starts link (when given) with
    // inherited priority.  Takes ownership of link; it is never stopped.
    explicit ControlPort(QThread* link);
    ~ControlPort();
    ControlPort(const ControlPort&) = delete;
    ControlPort& operator=(const ControlPort&) = delete;

    unsigned char prevInput[kEdgeInputs] = {};   // raw level at the previous IOInTrigger(i)
    int outWord = 0;                             // applied levels (after inversion)
    int inWord = 0;                              // last snapshot of gDataIn, after the reserve-input substitution

    void IOSetOut(int out, int on);
    // Logical outputs (bit = LogicalOutput) kept on whatever the cycle sets
    // while nobody watches the machine: they are set now (not published)
    // and IOSetOut does not clear them until the mask is lifted (0).
    void holdOn(int logicalMask);
    int heldOn() const { return heldOn_; }
    void IOResetAllOut();
    void IOFlashOut();
    int IOState(int isOutput, int i) const;
    int IOInTrigger(int i);
    // When the board thread saw input i (0..9) change last, in monotonic ms,
    // as of the last IOInTrigger's snapshot; 0 = not since the start.
    qint64 inputChangedMs(int i) const { return i >= 0 && i < 10 ? inChangedMs_[i] : 0; }
    // The board's inputs were read at least once (always without a link
    // thread: then the inputs are what the caller writes into gDataIn).
    bool inputsRead() const;

    // What the board thread blocks by itself (logical masks, LogicalOutput
    // bits): opening, the outputs the cycle blocks at a mould opening;
    // blocking, the outputs blocked while nobody watches (a crash; a quiet
    // link too when quietBlocks: the cycle watches the machine).  Turned
    // into applied levels with the parameters' inversion and mirror, and
    // published when they differ.
    void setGuard(int openingLogical, int blockingLogical, bool quietBlocks = true);
    // The cycle has seen every mould opening of its last snapshot and acted
    // on it: the board thread's own block of those openings ends (the
    // cycle's word holds what it blocked).
    void acknowledgeOpenings();
    // Openings the board thread had seen at the last snapshot of input 0.
    unsigned openingsSeen() const { return openingsSeen_; }

    // Sees every word IOFlashOut publishes (tests record the output trace).
    std::function<void(int word)> flushObserver;

    QThread* ioThread() const { return ioThread_.get(); }

private:
    std::unique_ptr<QThread> ioThread_;
    int heldOn_ = 0;
    qint64 inChangedMs_[10] = {};
    unsigned openingsSeen_ = 0;
    unsigned openingsTaken_ = 0;
    int guardKey_[2] = {-1, -1};   // the masks and parameters last published
    // The applied bits to set and to clear for logical outputs on.
    void appliedMasks(int logical, int& set, int& clear) const;
};

// The one instance, built by the main window's constructor.
extern ControlPort* gpControlIO;

// Sets LED bit (0..7) to on & 1 and sends the whole byte to the panel device
// (request 0x5A018000 | byte).  The byte starts at 0xFF and changes even
// when the device is closed.
void LEDOnOff(int bit, int on);
int LEDByte();
