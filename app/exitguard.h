#pragma once
// An exit() while the program still runs ends it in order first.  Qt's X
// platform ends the process with exit(1) from inside the event loop when the
// display goes away; the static destructors that exit() runs would then pull
// the databases, the records' writer and the libraries' globals from under
// the window and its threads, which still run (a crash or a hang at the
// end).  Armed, such an exit first runs the orderly end on the GUI thread
// (the one a signal gets), then leaves by _exit with the same status,
// without those destructors.  main's own return disarms it first.
//
// The end runs before any static object is destroyed, also one made after
// arming (a page's or Qt's first use of a global, while the program runs):
// exit() destroys the calling thread's thread_local objects before every
// static one, so a thread_local of the GUI thread runs the end, and the
// handler that leaves is registered again there, after all of them.
#include <functional>

namespace ExitGuard {
// Once, on the GUI thread, with the orderly end.
void Arm(std::function<void()> end);
// main is returning: exit runs as usual.
void Disarm();
// The status of an exit that the guard ended in order, else -1 (tests).
int Caught();
// What the guard does at exit(status), callable without exiting (tests):
// true when it ran the end (then the caller leaves by _exit).
bool RunEnd(int status);
}   // namespace ExitGuard
