#pragma once
// An injection-moulding machine as the monitor's I/O board sees it.
//
// Inputs it drives: 0 mould open end, 1 safety door (1 closed), 2 ejector
// back.  Outputs it obeys: 0 closing blocked, 1 ejector blocked, 2 alarm
// (read as applied: the demo layout inverts none of them).
//
// One machine cycle: the mould opens (input 0 rises) with the part in it;
// the machine waits while the ejector is blocked, then ejects (input 2
// falls, the part falls, input 2 rises again); it waits while closing is
// blocked, closes (input 0 falls), injects and opens again.  In the cycles
// chosen the part stays in the mould.  While the alarm is on the model also
// plays the operator: after a while it opens the safety door (input 1
// falls), takes the part out and closes the door again (input 1 rises).
// Closing released while a stuck part is still in the mould is a crash: the
// model says "CLOSED ON A PART", counts it and goes on with the next cycle.
// An ejection the monitor did not judge is counted too ("EJECTED
// UNJUDGED"): the ejector moved although its block was not on at any step
// from this opening's mould-open edge to the ejection, so no verdict of
// this opening can have released it (the monitor never blocked it, or a
// block it held through the closing fell before the mould was open).
//
// The strict profile (strictTiming) is a machine without patience: it
// ejects 300 ms after the mould opened unless the ejector is blocked at
// that moment, never while the safety door is open, and closes as soon as
// the ejector is back unless closing is blocked then.  The normal and fast
// profiles wait blockGraceMs for a block that has not come yet.
//
// Beside its cycle the machine takes a few disturbances on request (the
// chaos test's machine faults): someone opens the safety door for a while,
// the mould-open switch bounces, the next cycle comes without injection
// time.
//
// The model is a step function of time and the applied outputs, so tests
// drive it with made-up times; mm_boardsim --machine steps it every 10 ms
// on the simulator's thread.  What the cameras see changes through the
// scene callback ("part", "empty", "left").  StartGate says when a machine
// held at rest may start its first cycle.
#include <QString>

#include <chrono>
#include <functional>
#include <set>

class MachineModel {
public:
    using Clock = std::chrono::steady_clock;

    struct Timing {
        int ejectMs = 200;               // ejector release -> the part falls
        int ejectorBackMs = 400;         // ejector release -> ejector back (input 2)
        int closeMs = 1000;              // closing
        int injectMs = 2000;             // injection and cooling
        int openMs = 800;                // opening
        int blockGraceMs = 1000;         // an interlock not seen this long after the opening counts as released
        int ejectAfterMs = 0;            // mould open -> the earliest ejection
        bool doorStopsEjector = false;   // no ejection while the safety door is open
        int operatorWaitMs = 3000;       // alarm -> the operator opens the door
        int partOutMs = 1500;            // door open -> the part is out
        int doorCloseMs = 2500;          // door open -> door closed
    };
    static Timing normalTiming() { return Timing(); }
    // For tests: the same sequence in about half the time.
    static Timing fastTiming();
    // The fast sequence without grace: an interlock not blocked when the
    // machine acts counts at once.
    static Timing strictTiming();

    struct Options {
        Timing timing;
        int cycles = 0;         // 0: endless
        int leftEvery = 0;      // a part stays in every Nth cycle; 0: never
        std::set<int> leftIn;   // ... and in these cycles (1-based)
    };

    struct Io {
        std::function<void(int input, bool level)> setInput;
        std::function<void(const char* scene)> setScene;   // every camera
        std::function<void(const QString& line)> trace;
    };

    enum class Phase { Closed,
                       Opening,
                       WaitEjector,
                       Ejecting,
                       WaitClamp,
                       Closing,
                       Done };

    MachineModel(const Options& options, Io io);

    // The machine at rest: mould closed and injecting, door closed, ejector
    // back, the part in the mould.
    void start(Clock::time_point now);
    // The current phase counts its time from now (a machine held at rest
    // until the monitor is there).
    void restartPhase(Clock::time_point now) { since_ = now; }
    // Advances to now with the applied output word.
    void step(Clock::time_point now, int outputs);

    bool finished() const { return phase_ == Phase::Done; }
    Phase phase() const { return phase_; }
    int cycle() const { return cycle_; }
    int okCycles() const { return okCycles_; }
    int alarms() const { return alarms_; }
    // Cycles whose closing was released with a stuck part in the mould.
    int closedOnPart() const { return closedOnPart_; }
    // Ejections without a block of this opening before them.
    int unjudgedEjections() const { return unjudgedEjections_; }
    bool partLeftThisCycle() const { return leaveThisCycle_; }
    // The part of the next cycle that opens sticks (a test's moment, not a
    // cycle number counted ahead).
    void leaveNextPart() { leaveNext_ = true; }

    // Someone opens the safety door for ms and closes it again; the machine
    // does not close its mould meanwhile.  Refused (false) while the alarm
    // is on or the operator is at the door: the model's operator acts on
    // the alarm output, which a door opening silences.
    bool openDoor(Clock::time_point now, int ms);
    // The mould-open input falls for 40 ms and rises again, count times, 60
    // ms apart: a bouncing switch, mould-open edges faster than the cycle.
    // Only while the mould stands open before its ejection (the product is
    // still there to be judged again); the machine ejects once it is over.
    bool chatter(Clock::time_point now, int count);
    // The next cycle opens right after closing, without injection time.
    void quickNextCycle() { quickNext_ = true; }
    // The operator runs the rest of this cycle by hand, past the interlocks
    // (the monitor is off): the door is closed, whatever is in the mould is
    // taken out, the ejector moves and the mould closes ("closed by hand",
    // not a crash).  Only while the mould is open.
    bool finishByHand();

    static QString inputName(int index);

private:
    int ms(Clock::time_point now, Clock::time_point since) const;
    void setInput(int input, bool level);
    void scene(const char* name);
    void say(const QString& text);
    void stepOperator(Clock::time_point now, bool alarm);
    bool leavesPart(int cycle) const;
    bool doorOpen() const { return visitorDoor_ || op_ == Operator::DoorOpen || op_ == Operator::PartOut; }
    void stepDisturbances(Clock::time_point now);

    Options o_;
    Io io_;
    Phase phase_ = Phase::Closed;
    Clock::time_point since_;   // entry into the current phase
    Clock::time_point openedAt_;
    int cycle_ = 0;
    int okCycles_ = 0;
    int alarms_ = 0;
    int closedOnPart_ = 0;
    int unjudgedEjections_ = 0;
    bool partInMould_ = false;   // stuck and not taken out
    bool leaveThisCycle_ = false;
    bool leaveNext_ = false;
    bool cycleHadAlarm_ = false;
    bool cycleHadCrash_ = false;
    bool ejectorBlockSeen_ = false;
    bool clampBlockSeen_ = false;
    bool partFell_ = false;
    bool ejectorBack_ = true;
    bool alarmOn_ = false;
    // The operator.
    enum class Operator { Idle,
                          Waiting,
                          DoorOpen,
                          PartOut } op_ = Operator::Idle;
    Clock::time_point opSince_;
    bool releasePending_ = false;   // an alarm happened; closing not yet released
    int inputs_ = 0;
    // Disturbances.
    bool visitorDoor_ = false;   // someone other than the operator opened the door
    Clock::time_point visitorUntil_;
    int chatterLeft_ = 0;   // edges still to come
    bool chatterLow_ = false;
    Clock::time_point chatterNext_;
    bool quickNext_ = false;
    bool byHand_ = false;
};

// When a machine held at rest starts its first cycle: once the monitor is up
// and watching, as the machine sees it at its board.  The monitor's first
// word blocks closing and its start-up releases it only once it has read the
// closed mould, from its running cycle; so closing released after a block is
// the sign, and settleMs after it the machine starts (the cameras' first
// frames).  A layout that never blocks at rest, or keeps closing blocked
// until the first mould OK, gives no such sign: then the machine starts
// fallbackMs after the monitor's first word; fallbackMs 0 waits for the
// release however long it takes (a slow start is no reason to run a cycle
// the monitor is not watching).
class StartGate {
public:
    using Clock = std::chrono::steady_clock;
    StartGate(int settleMs, int fallbackMs) : settleMs_(settleMs), fallbackMs_(fallbackMs) {}
    // words: output words the board got so far; outputs: the applied word.
    // True from the moment the machine may start on.
    bool ready(Clock::time_point now, int words, int outputs);
    // What the gate saw since the last call, one line per sign ("" none).
    QString takeNews();

private:
    int settleMs_;
    int fallbackMs_;
    bool seen_ = false;
    bool blockSeen_ = false;
    bool released_ = false;
    bool open_ = false;
    Clock::time_point firstWord_;
    Clock::time_point releasedAt_;
    QString news_;
};
