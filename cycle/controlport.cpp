#include "controlport.h"

#include "cyclestate.h"
#include "expect.h"
#include "globals.h"
#include "iothread.h"
#include "openinglatch.h"
#include "paneldevice.h"
#include "wizardpara.h"

#include <QMutexLocker>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The door rule is off on machines whose door does not end a cycle.
bool doorRuleOn(const WizardPara& w)
{
    return !pairedMode(w.systemMode);
}

int bitOf(int word, int i) { return (word >> i) & 1; }

}

ControlPort::ControlPort(QThread* link) : ioThread_(link)
{
    inWord = 0;
    {
        // A new link counts its openings from none.
        QMutexLocker lock(pMutexIO);
        gBoardGuard = BoardGuard();
        gBoardOpenings = 0;
    }
    IOResetAllOut();
    IOFlashOut();
    if (ioThread_)
        ioThread_->start(QThread::InheritPriority);
}

bool ControlPort::inputsRead() const
{
    const auto* link = qobject_cast<const IOThread*>(ioThread_.get());
    return !link || link->inputsRead();
}

ControlPort::~ControlPort()
{
    // Production never ends the board thread; tests that gave one stop it here.
    if (ioThread_) {
        ioThread_->requestInterruption();
        ioThread_->wait();
    }
}

void ControlPort::IOSetOut(int out, int on)
{
    MM_EXPECT(out >= 0 && out < kOutputBits, return );
    // The bits output out sets and clears when on (its inversion, the
    // reserve mirror); off the other way round.
    int set, clear;
    appliedMasks(1 << out, set, clear);
    if (!(on != 0 || (heldOn_ >> out & 1) != 0))
        std::swap(set, clear);
    outWord = (outWord | set) & ~clear;
}

void ControlPort::holdOn(int logicalMask)
{
    heldOn_ = logicalMask & ((1 << kOutputBits) - 1);
    for (int i = 0; i < kOutputBits; ++i)
        if (heldOn_ >> i & 1)
            IOSetOut(i, 1);
}

void ControlPort::appliedMasks(int logical, int& set, int& clear) const
{
    const WizardPara& w = *gpWPara;
    set = clear = 0;
    const int mirrored = w.reserveOutputRole;   // 1..3: output 3 follows output role - 1
    for (int out = 0; out < kOutputBits; ++out) {
        if (!(logical >> out & 1))
            continue;
        int mask = 1 << out;
        if (mirrored >= 1 && mirrored <= 3 && out == mirrored - 1)
            mask |= 1 << OutReserve;
        (w.outputInvert[out] ? clear : set) |= mask;
    }
}

void ControlPort::setGuard(int openingLogical, int blockingLogical, bool quietBlocks)
{
    const WizardPara& w = *gpWPara;
    // The parameters decide the levels: a Confirm may change them under the
    // same logical masks, so they are part of what is compared.
    int invert = w.reserveOutputRole << kOutputBits | w.reserveInputRole << (kOutputBits + 2);
    for (int out = 0; out < kOutputBits; ++out)
        invert |= (w.outputInvert[out] ? 1 : 0) << out;
    const int key0 = openingLogical | blockingLogical << kOutputBits | (quietBlocks ? 1 : 0) << (2 * kOutputBits);
    if (guardKey_[0] == key0 && guardKey_[1] == invert)
        return;
    guardKey_[0] = key0;
    guardKey_[1] = invert;
    BoardGuard g;
    appliedMasks(openingLogical, g.openingSet, g.openingClear);
    appliedMasks(blockingLogical, g.blockingSet, g.blockingClear);
    g.openInputBit = w.reserveInputRole == 1 ? int(InReserve) : int(InMouldOpenEnd);
    g.quietBlocks = quietBlocks;
    QMutexLocker lock(pMutexIO);
    g.openingsTaken = gBoardGuard.openingsTaken;
    gBoardGuard = g;
}

void ControlPort::acknowledgeOpenings()
{
    if (openingsTaken_ == openingsSeen_)
        return;
    openingsTaken_ = openingsSeen_;
    QMutexLocker lock(pMutexIO);
    gBoardGuard.openingsTaken = openingsTaken_;
}

void ControlPort::IOResetAllOut()
{
    for (int i = 0; i < kOutputBits; ++i)
        IOSetOut(i, 0);
    // Writing output 3 after its source would leave the mirror contradicting
    // the source whenever their inversions differ; re-apply it from the
    // source's applied level.
    const int mirrored = gpWPara->reserveOutputRole;
    if (mirrored >= 1 && mirrored <= 3) {
        if (bitOf(outWord, mirrored - 1))
            outWord |= 1 << OutReserve;
        else
            outWord &= ~(1 << OutReserve);
    }
}

void ControlPort::IOFlashOut()
{
    {
        QMutexLocker lock(pMutexIO);
        gDataOut = outWord;
    }
    if (flushObserver)
        flushObserver(outWord);
}

int ControlPort::IOState(int isOutput, int i) const
{
    // The status strip asks for outputs past the board's last (its four
    // product-pulse lamps after nine outputs): those are off.
    const int bits = isOutput ? kOutputBits : 10;
    if (i < 0 || i >= bits)
        return 0;
    return bitOf(isOutput ? outWord : inWord, i);
}

int ControlPort::IOInTrigger(int i)
{
    {
        QMutexLocker lock(pMutexIO);
        inWord = gDataIn;
        std::copy(std::begin(gDataInChangedMs), std::end(gDataInChangedMs), std::begin(inChangedMs_));
        // Taken with the word whose input 0 gives the edge below.
        if (i == InMouldOpenEnd)
            openingsSeen_ = gBoardOpenings;
    }
    const WizardPara& w = *gpWPara;
    const int role = w.reserveInputRole;   // 1..3: input 3 stands in for input role - 1
    if (role >= 1 && role <= 3) {
        const int target = role - 1;
        if (bitOf(inWord, InReserve))
            inWord |= 1 << target;
        else
            inWord &= ~(1 << target);
        inChangedMs_[target] = inChangedMs_[InReserve];
    }

    int edge = 0;
    if (i >= 0 && i < kEdgeInputs)
        edge = (prevInput[i] == 0 && bitOf(inWord, i)) ? 1 : 0;

    if (doorRuleOn(w) && prevInput[InSafetyDoor] == 1 && !bitOf(inWord, InSafetyDoor)) {
        // Silence the alarm by its logical state: with an inverted alarm
        // output the applied bit is 0 while the alarm sounds.
        const bool alarmOn = (bitOf(outWord, OutAlarm) ^ (w.outputInvert[OutAlarm] ? 1 : 0)) != 0;
        if (alarmOn)
            IOSetOut(OutAlarm, 0);
        IOFlashOut();
        gisSafeDoorOpen = true;
    }

    if (i >= 0 && i < kEdgeInputs)
        prevInput[i] = static_cast<unsigned char>(bitOf(inWord, i));
    return edge;
}

namespace {
int gLedByte = 0xFF;
}

void LEDOnOff(int bit, int on)
{
    if (bit < 0 || bit > 7)
        return;
    gLedByte = (gLedByte & ~(1 << bit)) | ((on & 1) << bit);
    PanelDevice& dev = panelDevice();
    if (dev.isOpen())
        dev.control(PanelDevice::RequestLedByte | static_cast<unsigned long>(gLedByte), 0);
}

int LEDByte() { return gLedByte; }
