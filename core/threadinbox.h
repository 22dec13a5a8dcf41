#pragma once
// Work handed to a receiver's thread from any thread, run there in the order
// posted.  The inbox's own mutex is the hand-over, so the race checker sees
// it (it cannot see inside Qt's event queue, which a posted functor would
// cross); one queued call by name then drains the inbox.  Make it a child (or
// member) of the receiver: it lives on the receiver's thread, moves with it,
// and with it go the calls not yet run.
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <mutex>

class ThreadInbox : public QObject {
    Q_OBJECT
public:
    explicit ThreadInbox(QObject* receiver = nullptr) : QObject(receiver) {}
    // The last drain on another thread ends with an unlock: taking the lock
    // once more orders it before whatever reuses this memory, which a join
    // through QThread::wait does not show the race checker.
    ~ThreadInbox() override { std::lock_guard<std::mutex> lock(mutex_); }

    // From any thread, but never at the same time as the inbox's end: the
    // inbox cannot hold off its own destruction, so whoever posts from
    // another thread must know the receiver still lives and stays alive
    // until post returns (its thread is stopped and joined, or the poster
    // ends first).  A post that races the end is a use after free.
    void post(std::function<void()> work)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool wasEmpty = queue_.empty();
        queue_.push_back(std::move(work));
        // A non-empty inbox already has its drain on the way.  The queued
        // call is made under the lock: Qt frees it on the inbox's thread
        // after the drain (or this inbox's end) took the lock, so the race
        // checker sees it made before it is freed.
        if (wasEmpty)
            QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
    }

    // On the inbox's thread: runs everything posted so far.
    Q_INVOKABLE void drain()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty())
                    return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            // A call may delete the receiver, and with it this inbox.  The
            // guard ends before the next lock, so the inbox's end (which
            // takes the lock) is ordered after it on the race checker's
            // view when the last drain ran on another thread.
            const QPointer<ThreadInbox> alive(this);
            work();
            if (!alive)
                return;
        }
    }

    // Nothing waits to be run.
    bool empty() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};
