#include "backgroundlane.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class BackgroundLane {
public:
    ~BackgroundLane()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    void post(std::function<void()> work)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(work));
            ++posted_;
            if (!thread_.joinable())
                thread_ = std::thread([this] { run(); });
        }
        wake_.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned long long until = posted_;
        done_.wait(lock, [&] { return finished_ >= until; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty())
                return;   // stopped with nothing left
            std::function<void()> work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            work = nullptr;   // what it held goes before the count says so
            lock.lock();
            ++finished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> queue_;
    unsigned long long posted_ = 0;
    unsigned long long finished_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

BackgroundLane& lane()
{
    static BackgroundLane instance;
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
