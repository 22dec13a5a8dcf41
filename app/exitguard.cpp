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
std::atomic<int> gCaught{-1};
Qt::HANDLE gGuiThread = nullptr;

extern "C" void onExit(int status, void*)
{
    if (!ExitGuard::RunEnd(status))
        return;
    google::FlushLogFiles(google::GLOG_INFO);
    std::fflush(nullptr);
    ::_exit(status);
}
}   // namespace

namespace ExitGuard {

void Arm(std::function<void()> end)
{
    static bool registered = false;
    gEnd = std::move(end);
    gGuiThread = QThread::currentThreadId();
    if (!registered)
        registered = ::on_exit(onExit, nullptr) == 0;
    gArmed = true;
}

void Disarm()
{
    gArmed = false;
}

int Caught()
{
    return gCaught.load();
}

bool RunEnd(int status)
{
    if (!gArmed.exchange(false))
        return false;
    gCaught = status;
    LOG(WARNING) << "exit(" << status << ") while the program runs (the display gone?): it ends in order";
    // Another thread's exit cannot run the GUI thread's end; leaving at
    // once still spares the destructors.
    if (QThread::currentThreadId() == gGuiThread && gEnd)
        gEnd();
    return true;
}

}   // namespace ExitGuard
