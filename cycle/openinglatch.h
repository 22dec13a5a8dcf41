#pragma once
// The board thread's own block at a mould opening.  The cycle sets the
// interlocks at the opening in its main-loop pass on the GUI thread; whatever
// holds that thread (a disk, a modal box, a long lock) would hold the block.
// So the board thread watches the mould-open input itself and, at its rising
// edge, adds the bits the cycle sets at an opening to every word it sends,
// until the cycle has seen that opening and acted on it (its own word then
// holds the block, and only its verdict releases).  Pure code: the board
// thread feeds it, tests drive it.

// What the I/O layer tells the board thread; under pMutexIO.  The masks are
// applied levels (after the outputs' inversion and the reserve mirror).
struct BoardGuard {
    int openInputBit = 0;   // board input that shows the mould open (3 when the reserve stands in)
    int openingSet = 0;     // bits the cycle sets at an opening
    int openingClear = 0;   // bits the cycle clears at an opening (inverted outputs)
    int blockingSet = 0;    // the blocking word's bits: nobody watches (a crash, a quiet link)
    int blockingClear = 0;
    bool quietBlocks = false;     // a quiet link gets the blocking word (the cycle watches)
    unsigned openingsTaken = 0;   // openings the cycle has seen and acted on

    int blocking(int word) const { return (word | blockingSet) & ~blockingClear; }
};

class OpeningLatch {
public:
    // The inputs of a reply.  True at a rising edge of the mould-open input
    // (not on the first reply: a mould already open at the start is the
    // start's to judge, and its word blocks anyway); the guard's opening
    // masks of that moment are latched.
    bool takeInputs(int inputs, const BoardGuard& guard);
    // The word to send for the published one: with the latched bits while
    // an opening is not taken over by the cycle.
    int word(int published, unsigned taken) const;
    bool holding(unsigned taken) const { return int(openings_ - taken) > 0; }
    // Mould openings seen since the start (wraps; compared by difference).
    unsigned openings() const { return openings_; }

private:
    int level_ = -1;   // mould-open level of the last reply, -1 before the first
    unsigned openings_ = 0;
    int set_ = 0;
    int clear_ = 0;
};
