/*
 * Simulates a moulding machine's cycle against the monitor's output word: start() sets the three
 * inputs and enters Closed, and each later step() call handles the alarm edge, the operator, the
 * door and switch disturbances, then moves the phase machine at most one step (Closed, Opening,
 * WaitEjector, Ejecting, WaitClamp, Closing, then Closed again or Done). Inputs go out through the
 * optional Io callbacks, and openDoor(), finishByHand() and chatter() inject events that later
 * step() calls act on. StartGate decides, from the words the monitor sends, when the model may
 * start.
 */
#include "machinemodel.h"

#include <utility>

namespace {
// Input indexes first, then output bit numbers within the word passed to step().
constexpr int kMouldOpen = 0;
constexpr int kSafetyDoor = 1;
constexpr int kEjectorBack = 2;
constexpr int kClampBlocked = 0;
constexpr int kEjectorBlocked = 1;
constexpr int kAlarm = 2;
bool bit(int word, int i) { return (word >> i) & 1; }
}

// Fields not set here keep their Timing defaults, ejectMs and ejectorBackMs among them.
MachineModel::Timing MachineModel::fastTiming()
{
    Timing t;
    // The ejection stays as it is: it must end well before the mould
    // detection, whose delay is the layout's, not the model's.
    t.closeMs = 300;
    t.injectMs = 500;
    t.openMs = 300;
    t.operatorWaitMs = 1000;
    t.partOutMs = 500;
    t.doorCloseMs = 1000;
    return t;
}

// With blockGraceMs 0 an interlock that never came counts as released as soon as its bit is low;
// the ejector also waits 300 ms after opening and stays back while the door is open.
MachineModel::Timing MachineModel::strictTiming()
{
    Timing t = fastTiming();
    t.blockGraceMs = 0;
    t.ejectAfterMs = 300;
    t.doorStopsEjector = true;
    return t;
}

MachineModel::MachineModel(const Options& options, Io io) : o_(options), io_(std::move(io)) {}

QString MachineModel::inputName(int index)
{
    static const char* const names[10] = {"MouldOpenEnd", "SafetyDoor", "EjectorBack", "Reserve", "Input5",
                                          "Input6", "Input7", "Input8", "Input9", "Input10"};
    return index >= 0 && index < 10 ? QLatin1String(names[index]) : QString();
}

int MachineModel::ms(Clock::time_point now, Clock::time_point since) const
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

// Only changes reach io_.setInput, judged against inputs_, the model's own copy of the levels.
void MachineModel::setInput(int input, bool level)
{
    if (bit(inputs_, input) == level)
        return;
    inputs_ = level ? inputs_ | (1 << input) : inputs_ & ~(1 << input);
    if (io_.setInput)
        io_.setInput(input, level);
}

void MachineModel::scene(const char* name)
{
    if (io_.setScene)
        io_.setScene(name);
}

void MachineModel::say(const QString& text)
{
    if (io_.trace)
        io_.trace(QStringLiteral("machine: ") + text);
}

// leftIn lists single cycles, and leftEvery adds every multiple: with leftEvery 3, cycles 3, 6, 9
// and so on leave their part.
bool MachineModel::leavesPart(int cycle) const
{
    return o_.leftIn.count(cycle) > 0 || (o_.leftEvery > 0 && cycle % o_.leftEvery == 0);
}

void MachineModel::start(Clock::time_point now)
{
    // Every input is set once, whatever the board held before.
    if (io_.setInput) {
        io_.setInput(kMouldOpen, false);
        io_.setInput(kSafetyDoor, true);
        io_.setInput(kEjectorBack, true);
    }
    inputs_ = (1 << kSafetyDoor) | (1 << kEjectorBack);
    scene("part");
    phase_ = Phase::Closed;
    since_ = now;
    say(QStringLiteral("mould closed, injecting"));
}

// Does nothing once Done; otherwise call it repeatedly after start(), and every wait below lasts
// at least its timing, rounded up to the calling period.
void MachineModel::step(Clock::time_point now, int outputs)
{
    if (phase_ == Phase::Done)
        return;
    const Timing& t = o_.timing;
    const bool alarm = bit(outputs, kAlarm);
    // The alarm edge is seen once per rise; releasePending_ stays set until the next clamp release
    // reports it.
    if (alarm && !alarmOn_) {
        ++alarms_;
        cycleHadAlarm_ = true;
        releasePending_ = true;
        say(QStringLiteral("cycle %1: alarm on").arg(cycle_));
    } else if (!alarm && alarmOn_) {
        say(QStringLiteral("cycle %1: alarm off").arg(cycle_));
    }
    alarmOn_ = alarm;
    stepOperator(now, alarm);
    stepDisturbances(now);

    // While the mould is open, a blocked bit seen at any step is latched for released() and for
    // the unjudged check.
    if (phase_ >= Phase::WaitEjector && phase_ <= Phase::WaitClamp) {
        ejectorBlockSeen_ = ejectorBlockSeen_ || bit(outputs, kEjectorBlocked);
        clampBlockSeen_ = clampBlockSeen_ || bit(outputs, kClampBlocked);
    }
    // An interlock counts as released once it was seen and dropped, or when
    // it never came (the monitor does not watch that step).
    auto released = [&](int out, bool seen) {
        // With blockGraceMs 200 and a bit that never rose, the interlock is still held 150 ms
        // after opening and counts as released from 200 ms.
        return !bit(outputs, out) && (seen || ms(now, openedAt_) >= t.blockGraceMs);
    };

    switch (phase_) {
    case Phase::Closed:
        // A true quickNext_ skips the injection wait for this one cycle only.
        if (ms(now, since_) >= (quickNext_ ? 0 : t.injectMs)) {
            quickNext_ = false;
            ++cycle_;
            // When leavesPart() is true the || short-circuits, so leaveNext_ is not consumed and
            // stays set for a later cycle.
            leaveThisCycle_ = leavesPart(cycle_) || std::exchange(leaveNext_, false);
            cycleHadAlarm_ = false;
            cycleHadCrash_ = false;
            phase_ = Phase::Opening;
            since_ = now;
            say(QStringLiteral("cycle %1: opening%2").arg(cycle_).arg(leaveThisCycle_ ? QStringLiteral(" (this part will stick)") : QString()));
        }
        break;
    case Phase::Opening:
        if (ms(now, since_) >= t.openMs) {
            openedAt_ = now;
            // The latches restart from the bits present at the moment the mould opens.
            ejectorBlockSeen_ = bit(outputs, kEjectorBlocked);
            clampBlockSeen_ = bit(outputs, kClampBlocked);
            partFell_ = false;
            setInput(kMouldOpen, true);
            phase_ = Phase::WaitEjector;
            since_ = now;
            say(QStringLiteral("cycle %1: mould open, part in the mould").arg(cycle_));
        }
        break;
    case Phase::WaitEjector:
        // Bouncing must be over first; by hand, the interlock, ejectAfterMs and the door are all
        // ignored.
        if (chatterLeft_ == 0
            && (byHand_
                || (released(kEjectorBlocked, ejectorBlockSeen_) && ms(now, openedAt_) >= t.ejectAfterMs
                    && !(t.doorStopsEjector && doorOpen())))) {
            setInput(kEjectorBack, false);   // the ejector moves forward
            phase_ = Phase::Ejecting;
            since_ = now;
            say(QStringLiteral("cycle %1: ejector released after %2 ms, ejecting").arg(cycle_).arg(ms(now, openedAt_)));
            if (!byHand_ && !ejectorBlockSeen_) {
                ++unjudgedEjections_;
                say(QStringLiteral("cycle %1: EJECTED UNJUDGED (the ejector was not blocked since the mould opened)").arg(cycle_));
            }
        }
        break;
    case Phase::Ejecting:
        // The fall is checked before the return, so both can happen in the same call; partFell_
        // keeps the fall to one report.
        if (!partFell_ && ms(now, since_) >= t.ejectMs) {
            partFell_ = true;
            partInMould_ = leaveThisCycle_;
            scene(leaveThisCycle_ ? "left" : "empty");
            say(leaveThisCycle_ ? QStringLiteral("cycle %1: the part stuck in the mould").arg(cycle_)
                                : QStringLiteral("cycle %1: the part fell").arg(cycle_));
        }
        if (ms(now, since_) >= t.ejectorBackMs) {
            setInput(kEjectorBack, true);
            phase_ = Phase::WaitClamp;
            since_ = now;
        }
        break;
    case Phase::WaitClamp:
        // By hand, the mould closes at once, whatever the clamp bit or the door, and byHand_ is
        // used up.
        if (byHand_) {
            byHand_ = false;
            setInput(kMouldOpen, false);
            phase_ = Phase::Closing;
            since_ = now;
            say(QStringLiteral("cycle %1: closed by hand").arg(cycle_));
        } else if (released(kClampBlocked, clampBlockSeen_) && !doorOpen()) {
            if (releasePending_) {
                releasePending_ = false;
                say(QStringLiteral("cycle %1: alarm released").arg(cycle_));
            }
            setInput(kMouldOpen, false);
            phase_ = Phase::Closing;
            since_ = now;
            say(QStringLiteral("cycle %1: closing released after %2 ms, closing").arg(cycle_).arg(ms(now, openedAt_)));
            if (partInMould_) {
                // The mould crushes the part; the next shot starts from an
                // empty mould.
                partInMould_ = false;
                ++closedOnPart_;
                cycleHadCrash_ = true;
                say(QStringLiteral("cycle %1: CLOSED ON A PART").arg(cycle_));
            }
        }
        break;
    case Phase::Closing:
        // A crushed part outranks an alarm, and only a cycle with neither counts as OK; with
        // cycles 0 the model never reaches Done.
        if (ms(now, since_) >= t.closeMs) {
            if (cycleHadCrash_) {
                say(QStringLiteral("cycle %1: ended with a part crushed").arg(cycle_));
            } else if (cycleHadAlarm_) {
                say(QStringLiteral("cycle %1: ended after an alarm").arg(cycle_));
            } else {
                ++okCycles_;
                say(QStringLiteral("cycle %1: OK").arg(cycle_));
            }
            scene("part");   // the next part is moulded
            if (o_.cycles > 0 && cycle_ >= o_.cycles) {
                phase_ = Phase::Done;
                say(QStringLiteral("%1 cycles done: %2 OK, %3 alarm(s), %4 closed on a part")
                        .arg(cycle_)
                        .arg(okCycles_)
                        .arg(alarms_)
                        .arg(closedOnPart_));
                return;
            }
            phase_ = Phase::Closed;
            since_ = now;
        }
        break;
    case Phase::Done:
        break;
    }
}

// The alarm must stay on for operatorWaitMs before the door opens, and not while a visitor holds
// it; after that the sequence runs to the end even if the alarm drops.
void MachineModel::stepOperator(Clock::time_point now, bool alarm)
{
    const Timing& t = o_.timing;
    switch (op_) {
    case Operator::Idle:
        if (alarm) {
            op_ = Operator::Waiting;
            opSince_ = now;
        }
        break;
    case Operator::Waiting:
        if (!alarm) {
            op_ = Operator::Idle;
        } else if (ms(now, opSince_) >= t.operatorWaitMs && !visitorDoor_) {
            setInput(kSafetyDoor, false);
            op_ = Operator::DoorOpen;
            opSince_ = now;
            say(QStringLiteral("cycle %1: operator opens the safety door").arg(cycle_));
        }
        break;
    case Operator::DoorOpen:
        // opSince_ is not reset at PartOut, so doorCloseMs counts from the door opening: with
        // fastTiming the part is out at 500 ms and the door shut at 1000 ms.
        if (ms(now, opSince_) >= t.partOutMs) {
            // Whatever was in the mould is taken out; before the ejection
            // that is the part itself, which then cannot stick.
            scene("empty");
            partInMould_ = false;
            if (!partFell_ && phase_ >= Phase::WaitEjector && phase_ <= Phase::Ejecting)
                leaveThisCycle_ = false;
            op_ = Operator::PartOut;
            say(QStringLiteral("cycle %1: operator takes the part out").arg(cycle_));
        }
        break;
    case Operator::PartOut:
        if (ms(now, opSince_) >= t.doorCloseMs) {
            setInput(kSafetyDoor, true);
            op_ = Operator::Idle;
            say(QStringLiteral("cycle %1: operator closes the safety door").arg(cycle_));
        }
        break;
    }
}

// Refused while an alarm, an operator round or another door opening is under way, or after Done;
// stepDisturbances() closes the door again at visitorUntil_.
bool MachineModel::openDoor(Clock::time_point now, int ms)
{
    if (alarmOn_ || op_ != Operator::Idle || visitorDoor_ || phase_ == Phase::Done)
        return false;
    visitorDoor_ = true;
    visitorUntil_ = now + std::chrono::milliseconds(ms);
    setInput(kSafetyDoor, false);
    say(QStringLiteral("cycle %1: the safety door opened for %2 ms").arg(cycle_).arg(ms));
    return true;
}

// Only while the mould is open; byHand_ is then consumed by the WaitEjector and WaitClamp steps,
// skipping the interlock checks.
bool MachineModel::finishByHand()
{
    if (phase_ < Phase::WaitEjector || phase_ > Phase::WaitClamp)
        return false;
    // The operator ends whatever round of the alarm he was in: door closed.
    if (doorOpen())
        setInput(kSafetyDoor, true);
    visitorDoor_ = false;
    op_ = Operator::Idle;
    if (partInMould_ || (leaveThisCycle_ && !partFell_)) {
        partInMould_ = false;
        leaveThisCycle_ = false;
        scene("empty");
        say(QStringLiteral("cycle %1: operator takes the part out").arg(cycle_));
    }
    byHand_ = true;
    return true;
}

// Only in WaitEjector and only when no bouncing is running; the ejector waits until every bounce
// is done.
bool MachineModel::chatter(Clock::time_point now, int count)
{
    if (phase_ != Phase::WaitEjector || chatterLeft_ > 0 || count < 1)
        return false;
    chatterLeft_ = count;
    chatterLow_ = false;
    chatterNext_ = now;
    say(QStringLiteral("cycle %1: the mould-open switch bounces %2 time(s)").arg(cycle_).arg(count));
    return true;
}

void MachineModel::stepDisturbances(Clock::time_point now)
{
    if (visitorDoor_ && now >= visitorUntil_) {
        visitorDoor_ = false;
        setInput(kSafetyDoor, true);
        say(QStringLiteral("cycle %1: the safety door closed").arg(cycle_));
    }
    // Each bounce is 40 ms low, then 60 ms high, counted when it goes high: with count 2 the input
    // drops at 0, rises at 40, drops at 100 and rises at 140 ms.
    if (chatterLeft_ > 0 && now >= chatterNext_) {
        chatterLow_ = !chatterLow_;
        setInput(kMouldOpen, !chatterLow_);
        chatterNext_ = now + std::chrono::milliseconds(chatterLow_ ? 40 : 60);
        if (!chatterLow_)
            --chatterLeft_;
    }
}

// Once open it stays open; until the monitor has sent a word it stays shut.
bool StartGate::ready(Clock::time_point now, int words, int outputs)
{
    if (open_)
        return true;
    if (words == 0)
        return false;
    const bool clampBlocked = outputs & (1 << kClampBlocked);
    if (!seen_) {
        seen_ = true;
        firstWord_ = now;
        news_ += QStringLiteral("machine: the monitor is there\n");
    }
    blockSeen_ = blockSeen_ || clampBlocked;
    // A release is a clamp-blocked bit that was seen and then dropped, noted only once.
    if (blockSeen_ && !clampBlocked && !released_) {
        released_ = true;
        releasedAt_ = now;
        news_ += QStringLiteral("machine: the monitor released closing: it watches\n");
    }
    const auto since = [now](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - t).count();
    };
    // After a release the gate opens settleMs_ later; without one it opens fallbackMs_ after the
    // first word, or never when fallbackMs_ is 0.
    if (released_ ? since(releasedAt_) >= settleMs_ : fallbackMs_ > 0 && since(firstWord_) >= fallbackMs_) {
        open_ = true;
        if (!released_)
            news_ += QStringLiteral("machine: no release of closing came; starting anyway\n");
    }
    return open_;
}

// Returns the messages gathered since the last call, one per line, and clears them; the final
// newline is chopped.
QString StartGate::takeNews()
{
    QString n = news_;
    news_.clear();
    if (n.endsWith(QLatin1Char('\n')))
        n.chop(1);
    return n;
}
