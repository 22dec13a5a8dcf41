#pragma once
// One worker thread for the GUI thread's file work that must not hold up a
// verdict: the result pictures drawn and stamped (the picture store keeps a
// slot busy meanwhile, failimagestore.h) and count.txt.  Work runs in the
// order it was posted.
#include <functional>

// Runs work on the lane after everything posted before it.
void PostBackgroundWork(std::function<void()> work);
// Returns once everything posted so far has run (a camera slot that goes,
// the end of the program, a store flush).
void WaitBackgroundWork();
