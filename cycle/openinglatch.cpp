/*
 * Latches the cycle's opening masks at each rising edge of the mould-open input, and applies them
 * to sent words until the cycle takes that opening.
 */
#include "openinglatch.h"

bool OpeningLatch::takeInputs(int inputs, const BoardGuard& guard)
{
    const int level = (inputs >> guard.openInputBit) & 1;
    // level_ starts at -1, so the first reply is never counted as a rising edge.
    const bool rose = level_ == 0 && level == 1;
    level_ = level;
    if (!rose)
        return false;
    ++openings_;
    set_ = guard.openingSet;
    clear_ = guard.openingClear;
    return true;
}

int OpeningLatch::word(int published, unsigned taken) const
{
    if (!holding(taken))
        return published;
    return (published | set_) & ~clear_;
}
