#pragma once
// Runs calls on the thread it lives on and waits for them.  The calls cross
// through the inbox's mutex, which the race checker sees, not as functors
// through Qt's queue (a blocking queued functor looks like a race there).
#include "threadinbox.h"

#include <future>

class ThreadCalls {
public:
    // Move to the thread whose calls it runs, with the objects it serves.
    void moveToThread(QThread* thread) { inbox.moveToThread(thread); }

    // Runs f there and returns when it has run.
    template <class F>
    void on(F f)
    {
        std::promise<void> done;
        std::future<void> finished = done.get_future();
        inbox.post([&] {
            f();
            done.set_value();
        });
        finished.wait();
    }
    // Runs f there, not waiting.
    void post(std::function<void()> f) { inbox.post(std::move(f)); }
    // Nothing left unrun (read under the inbox's lock).
    bool idle() const { return inbox.empty(); }

private:
    ThreadInbox inbox;
};
