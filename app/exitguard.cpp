#include "exitguard.h"

#include <QThread>
#include <glog/logging.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
std::function<void()> gEnd;   // GUI thread only
std::atomic<bool> gArmed{false};
// The exit is the guard's: whoever comes next leaves by _exit, also an
// exit() from inside the end itself.
std::atomic<bool> gTakenOver{false};
std::atomic<int> gCaught{-1};
Qt::HANDLE gGuiThread = nullptr;

// Runs the end once, where it may run; true when the exit is the guard's.
bool takeOver()
{
    if (!gArmed.exchange(false))
        return false;
    gTakenOver = true;
    LOG(WARNING) << "exit() while the program runs (the display gone?): it ends in order";
    // Another thread's exit cannot run the GUI thread's end; leaving at
    // once still spares the destructors.
    if (QThread::currentThreadId() == gGuiThread && gEnd)
        gEnd();
    return true;
}

extern "C" void onExit(int status, void*)
{
    if (!gTakenOver.load() && !takeOver())
        return;
    gCaught = status;
    LOG(WARNING) << "exit(" << status << ") left without the static destructors";
    google::FlushLogFiles(google::GLOG_INFO);
    std::fflush(nullptr);
    ::_exit(status);
}

// The GUI thread's first object to go at its exit(): the end runs while
// every static object still exists.
struct EndBeforeStatics {
    ~EndBeforeStatics()
    {
        if (!gArmed.load())
            return;
        // Registered last, the leaving handler runs first: no static made
        // after arming is destroyed before it, and an exit() inside the end
        // leaves at once.
        ::on_exit(onExit, nullptr);
        takeOver();
    }
};
}   // namespace

namespace ExitGuard {

void Arm(std::function<void()> end)
{
    static bool registered = false;
    thread_local EndBeforeStatics first;
    (void)first;
    gEnd = std::move(end);
    gGuiThread = QThread::currentThreadId();
    // Another thread's exit (and the status of the GUI thread's own).
    if (!registered)
        registered = ::on_exit(onExit, nullptr) == 0;
    gTakenOver = false;
    gArmed = true;
}

void Disarm()
{
    gArmed = false;
    gTakenOver = false;
}

int Caught()
{
    return gCaught.load();
}

bool RunEnd(int status)
{
    if (!takeOver())
        return false;
    gCaught = status;
    return true;
}

}   // namespace ExitGuard
