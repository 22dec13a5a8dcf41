/*
 * Runs posted closures one at a time, in posting order, on a worker thread that the first post
 * creates. post and wait share two counters under one mutex: posted counts queued work and
 * finished counts completed work. wait blocks until finished reaches the posted value it read on
 * entry. The destructor sets stop and joins, and the worker drains the queue before it returns.
 * The free functions all use one function-local static lane.
 */
#include "backgroundlane.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct WorkLane::State {
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // The worker returns only once stop is set and the queue is empty, so work queued
            // before destruction still runs.
            wake.wait(lock, [&] { return stop || !queue.empty(); });
            if (queue.empty())
                return;   // stopped with nothing left
            std::function<void()> work = std::move(queue.front());
            queue.pop_front();
            // The work runs unlocked, so it, and other threads meanwhile, can post without
            // deadlock.
            lock.unlock();
            work();
            work = nullptr;   // what it held goes before the count says so
            lock.lock();
            ++finished;
            // Wakes every waiter, and each rechecks finished against its own target.
            done.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<std::function<void()>> queue;
    unsigned long long posted = 0;
    unsigned long long finished = 0;
    bool stop = false;
    std::thread thread;
};

WorkLane::WorkLane() : s_(std::make_unique<State>()) {}

WorkLane::~WorkLane()
{
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->stop = true;
    }
    s_->wake.notify_all();
    if (s_->thread.joinable())
        s_->thread.join();
}

void WorkLane::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(s_->mutex);
        s_->queue.push_back(std::move(work));
        ++s_->posted;
        // The thread is started under the lock, so two concurrent first posts cannot both create
        // one.
        if (!s_->thread.joinable())
            s_->thread = std::thread([s = s_.get()] { s->run(); });
    }
    s_->wake.notify_all();
}

void WorkLane::wait()
{
    // On the lane, waiting would never end, because the running item is not counted until it
    // returns.
    if (onLane())
        return;
    std::unique_lock<std::mutex> lock(s_->mutex);
    // Work posted after this point is not waited for.
    const unsigned long long until = s_->posted;
    s_->done.wait(lock, [&] { return s_->finished >= until; });
}

bool WorkLane::onLane() const
{
    std::lock_guard<std::mutex> lock(s_->mutex);   // the thread is made by the first post
    // Before the first post, the thread's id is the default id, which no running thread has, so
    // the result is false.
    return std::this_thread::get_id() == s_->thread.get_id();
}

namespace {
WorkLane& lane()
{
    static WorkLane instance;
    return instance;
}
}   // namespace

void PostBackgroundWork(std::function<void()> work)
{
    lane().post(std::move(work));
}

void WaitBackgroundWork()
{
    lane().wait();
}
