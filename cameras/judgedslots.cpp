/*
 * One bit per slot in a file-local int; slots outside 0..30 are never marked and always read as
 * not judged.
 */
#include "judgedslots.h"

namespace {
int judgedSlots = 0;   // bit c: slot c is being judged
}

void MarkSlotJudged(int camIndex, bool judged)
{
    if (camIndex < 0 || camIndex >= 31)
        return;
    if (judged)
        judgedSlots |= 1 << camIndex;
    else
        judgedSlots &= ~(1 << camIndex);
}

bool SlotJudged(int camIndex) { return camIndex >= 0 && camIndex < 31 && (judgedSlots & (1 << camIndex)); }
