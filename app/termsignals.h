#pragma once
// SIGTERM and SIGINT end the program in order.  The handler only writes the
// signal's number into two pipes (write(2) is safe inside a handler, whatever
// the interrupted thread held); the GUI thread reads one through a socket
// notifier and runs the orderly end there, in its event loop.  The other
// pipe arms a guard thread: if the process is still there kGuardMs after the
// first signal (an end that hangs, or a signal during a start-up that has not
// reached the event loop yet), the guard ends it by the signal's default
// action.  Later signals add nothing.
#include <functional>

class QSocketNotifier;

class TermSignals {
public:
    static constexpr int kGuardMs = 1500;

    // Once, on the GUI thread, after the application object exists.  end
    // runs there on the first signal; guardMs <= 0: no guard (tests).
    static void Install(std::function<void()> end, int guardMs = kGuardMs);
    // The signal that asked for the end (SIGTERM or SIGINT), or 0.
    static int Received();
    // The orderly end has run.
    static bool Ended();

private:
    static void onReadable();
};
