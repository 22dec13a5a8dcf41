#pragma once
// One worker thread for the GUI thread's file work that must not hold up a
// verdict: the result pictures drawn and stamped (the picture store keeps a
// slot busy meanwhile, failimagestore.h) and count.txt.  Work runs in the
// order it was posted.
//
// WorkLane is such a lane as an object: a store that syncs the disk owns
// one, so its commits neither wait behind the pictures nor hold them up.
#include <functional>
#include <memory>

class WorkLane {
public:
    WorkLane();
    // Runs everything posted, then ends the thread.
    ~WorkLane();
    WorkLane(const WorkLane&) = delete;
    WorkLane& operator=(const WorkLane&) = delete;

    // Runs work on the lane after everything posted before it.  Any thread.
    void post(std::function<void()> work);
    // Returns once everything posted so far has run.  On the lane itself it
    // returns at once (the work posted before the caller has run).
    void wait();
    bool onLane() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Runs work on the lane after everything posted before it.
void PostBackgroundWork(std::function<void()> work);
// Returns once everything posted so far has run (a camera slot that goes,
// the end of the program, a store flush).
void WaitBackgroundWork();
