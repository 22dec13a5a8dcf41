/*
 * Runs the exchange with the board as a state machine. beginPass fixes the pass's output word.
 * receive feeds bytes through the scanner and updates the link flags for each valid reply. endPass
 * turns those flags into the bytes to send. lost_, quiet_ and forceOutputs_ carry across passes;
 * resend_ and validThisPass_ are cleared at every pass end, and beginPass clears them too.
 */
#include "iopass.h"

#include <cstring>

void IoPassEngine::beginPass(int outputWord)
{
    passWord_ = outputWord;
    resend_ = false;
    validThisPass_ = false;
}

IoPassEngine::Received IoPassEngine::receive(const unsigned char* data, int n)
{
    Received r;
    r.taken = scanner_.append(data, n);
    IoReplyFrame f;
    while (scanner_.next(f)) {
        ++r.replies;
        validThisPass_ = true;
        silentPasses_ = 0;
        if (lost_) {
            lost_ = false;
            r.recovered = true;
        }
        if (f.type == IoReplyInputs) {
            r.hasInputs = true;
            r.inputs = f.inputs();
            // A mismatched echo asks for one resend in this pass; only a matching echo ends the
            // forcing that the quiet state began.
            if (f.outputEcho() != passWord_)
                resend_ = true;
            else
                forceOutputs_ = false;
            if (quiet_) {
                quiet_ = false;
                r.answered = true;
            }
        }
    }
    return r;
}

void IoPassEngine::changeWord(int outputWord)
{
    if (outputWord == passWord_)
        return;
    passWord_ = outputWord;
    resend_ = true;
}

IoPassEngine::PassEnd IoPassEngine::endPass(qint64 nowMs)
{
    PassEnd e;
    simulatedMs_ = nowMs;
    if (validThisPass_) {
        lastAnswerMs_ = nowMs;
    } else {
        // Saturates at kLostPasses + 1 (1001), so the counter cannot overflow and the loss is
        // reported once, on the 1001st silent pass.
        if (silentPasses_ <= kLostPasses)
            ++silentPasses_;
        if (silentPasses_ > kLostPasses && !lost_) {
            lost_ = true;
            e.lost = true;
        }
        // With quietMs_ 100 and the last answer at 1000 ms, the pass ending at 1100 turns quiet.
        if (nowMs - lastAnswerMs_ >= quietMs_ && !quiet_) {
            quiet_ = true;
            forceOutputs_ = true;
        }
    }
    // Reports the quiet once per episode, whether the clock or portFailed caused it.
    if (quiet_ && !quietNoted_) {
        quietNoted_ = true;
        e.quiet = true;
    } else if (!quiet_) {
        quietNoted_ = false;
    }
    if (resend_ || forceOutputs_) {
        const IoRequestFrame f = EncodeIoRequest(IoCmdSetOutputs, passWord_);
        std::memcpy(e.bytes, &f, sizeof f);
        e.length = int(sizeof f);
        e.resend = true;
    }
    ++passCounter_;
    // The counter runs 1..210: pass 200 reads Temp1, pass 210 reads Temp2 and restarts, and every
    // other pass polls the inputs.
    if (passCounter_ == kTemp1Pass) {
        e.request = IoCmdReadTemp1;
    } else if (passCounter_ >= kValueCycle) {
        e.request = IoCmdReadTemp2;
        passCounter_ = 0;
    } else {
        e.request = IoCmdPollInputs;
    }
    const IoRequestFrame f = EncodeIoRequest(e.request, 0);
    std::memcpy(e.bytes + e.length, &f, sizeof f);
    e.length += int(sizeof f);
    resend_ = false;
    validThisPass_ = false;
    return e;
}

void IoPassEngine::portFailed()
{
    quiet_ = true;
    forceOutputs_ = true;
}

IoPassEngine::Pass IoPassEngine::runPass(int outputWord, const unsigned char* data, int n)
{
    Pass p;
    beginPass(outputWord);
    while (n > 0) {
        Received r = receive(data, n);
        p.in.taken += r.taken;
        p.in.replies += r.replies;
        if (r.hasInputs) {
            p.in.hasInputs = true;
            p.in.inputs = r.inputs;
        }
        p.in.recovered = p.in.recovered || r.recovered;
        p.in.answered = p.in.answered || r.answered;
        // Prevents an endless loop when nothing was taken. Each receive scans its bytes, which
        // leaves at least kCapacity - 7 bytes free, so long input goes in over several rounds.
        if (r.taken == 0)
            break;
        data += r.taken;
        n -= r.taken;
    }
    p.out = endPass();
    return p;
}
