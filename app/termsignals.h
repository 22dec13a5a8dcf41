#pragma once
// SIGTERM and SIGINT end the program in order.  The handler only writes the
// signal's number into two pipes (write(2) is safe inside a handler, whatever
// the interrupted thread held); the GUI thread reads one through a socket
// notifier.  The orderly end never runs inside a modal box's loop: the box,
// the code that opened it and the window under them are still on the stack
// there and would go on with what the end has closed or deleted.  So the
// notifier answers every open box No (rejects it), and the end runs once the
// main loop is back at its own level with no box open; a signal during the
// start-up rejects the start-up's boxes and waits for the main loop the same
// way.  The other pipe arms a guard thread: if the process is still there
// kGuardMs after the first signal (an end that hangs, or a start-up that
// does not reach the main loop), the guard ends it by the signal's default
// action.  A start-up box answered for the end gives the rest of the
// start-up kStartUpGuardMs; after any answered box the end itself gets
// kGuardMs from its beginning.  Later signals add nothing.
//
// The program's own end (the settings' Exit, through terminator::exitProcess)
// takes the same way from Install on: asked for inside a box's loop it
// answers the open boxes and runs at the main loop's level; asked for there
// with no box open it runs at once, inside the call.  Its status is not
// kept: the end leaves the loops with 0, as the settings' Exit asks.  It
// arms no guard (no signal was sent).
#include <functional>

class TermSignals {
public:
    static constexpr int kGuardMs = 1500;
    static constexpr int kStartUpGuardMs = 10000;

    // What asked for the end, for the log: "a signal" or "Exit".
    using End = std::function<void(const char* why)>;

    // Once, on the GUI thread, after the application object exists.  end
    // runs there once, on the first signal or the program's own exit, from
    // the main loop (see MainLoopRuns); guardMs <= 0: no guard (tests).
    // Replaces terminator's handler.
    static void Install(End end, int guardMs = kGuardMs);
    // Called from inside the main loop's first pass: its level is where the
    // end may run; an end asked for before runs now.
    static void MainLoopRuns();
    // The signal that asked for the end (SIGTERM or SIGINT), or 0.
    static int Received();
    // The program's own request for the end (GUI thread); the first request,
    // a signal's or this, names the end.
    static void Request(const char* why);
    // The orderly end has begun (it runs once).
    static bool Ended();

private:
    // Rejects every open modal box (each exec() returns as if answered No);
    // the count rejected.
    static int RejectModalBoxes();
    static void onReadable();
    static void endWhenOutOfBoxes();
};
