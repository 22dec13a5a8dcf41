#include "termsignals.h"

#include "terminator.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

int gEndPipe[2] = {-1, -1};     // to the GUI thread's notifier
int gGuardPipe[2] = {-1, -1};   // to the guard thread
std::atomic<int> gReceived{0};
std::atomic<bool> gEnded{false};
int gGuardMs = 0;
// When the guard ends the process (CLOCK_MONOTONIC ms); 0: no signal yet.
std::atomic<long long> gDeadlineMs{0};
static_assert(std::atomic<long long>::is_always_lock_free, "set in the signal handler");
TermSignals::End gEnd;        // GUI thread only
const char* gWhy = nullptr;   // the end was asked for, by this
bool gMainLoopRuns = false;
int gMainLevel = 0;          // the main loop's level, once it runs
bool gBoxAnswered = false;   // a box was answered for the end
// How soon a rejected box's caller is looked at again: its exec() returns
// only after the notifier's slot, and the caller may open another box.
constexpr int kRetryMs = 10;

long long monotonicMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

extern "C" void onTermSignal(int sig)
{
    const int saved = errno;   // the interrupted code may be reading errno
    const char byte = char(sig);
    long long none = 0;
    gDeadlineMs.compare_exchange_strong(none, monotonicMs() + gGuardMs);
    ssize_t r = ::write(gEndPipe[1], &byte, 1);
    r = ::write(gGuardPipe[1], &byte, 1);
    (void)r;
    errno = saved;
}

// Waits for the first signal, then until the deadline (which the GUI thread
// may move), then ends the process by that signal.  Its stack holds nothing
// the exit needs.
void guard()
{
    char byte = 0;
    ssize_t r;
    while ((r = ::read(gGuardPipe[0], &byte, 1)) < 0 && errno == EINTR)
        ;
    if (r != 1)
        return;
    constexpr long long kSliceMs = 50;
    for (long long left; (left = gDeadlineMs.load() - monotonicMs()) > 0;) {
        const timespec nap{0, long(std::min(left, kSliceMs)) * 1000000L};
        ::nanosleep(&nap, nullptr);
    }
    const int sig = byte;
    static const char line[] = "*** the orderly end did not finish in time: ended by the signal ***\n";
    r = ::write(STDERR_FILENO, line, sizeof line - 1);
    ::signal(sig, SIG_DFL);
    ::kill(::getpid(), sig);
}

bool makePipe(int fds[2])
{
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

}   // namespace

void TermSignals::Install(End end, int guardMs)
{
    if (gEndPipe[0] >= 0)
        return;
    if (!makePipe(gEndPipe) || (guardMs > 0 && !makePipe(gGuardPipe)))
        return;
    // A full pipe drops the byte rather than block the handler.
    ::fcntl(gEndPipe[1], F_SETFL, O_NONBLOCK);
    if (gGuardPipe[1] >= 0)
        ::fcntl(gGuardPipe[1], F_SETFL, O_NONBLOCK);
    gEnd = std::move(end);
    gGuardMs = guardMs;
    auto* notifier = new QSocketNotifier(gEndPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onReadable(); });
    if (guardMs > 0)
        std::thread(guard).detach();

    struct sigaction action {};
    action.sa_handler = onTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    terminator::setHandler([](int) { Request("Exit"); });
}

int TermSignals::Received()
{
    return gReceived.load();
}

bool TermSignals::Ended()
{
    return gEnded.load();
}

void TermSignals::MainLoopRuns()
{
    gMainLoopRuns = true;
    gMainLevel = QThread::currentThread()->loopLevel();
    if (gWhy)
        endWhenOutOfBoxes();
}

int TermSignals::RejectModalBoxes()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    int rejected = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isModal())
            continue;
        if (auto* box = qobject_cast<QDialog*>(w))
            box->reject();
        else
            w->close();
        ++rejected;
    }
    return rejected;
}

void TermSignals::onReadable()
{
    char bytes[16];
    const ssize_t r = ::read(gEndPipe[0], bytes, sizeof bytes);
    if (r <= 0 || gReceived.load() != 0)
        return;
    gReceived = bytes[0];
    Request("a signal");
}

void TermSignals::Request(const char* why)
{
    // One request waits for the boxes at a time; the first names the end.
    if (gWhy)
        return;
    gWhy = why;
    endWhenOutOfBoxes();
}

void TermSignals::endWhenOutOfBoxes()
{
    if (gEnded.load())
        return;
    const bool boxOpen = RejectModalBoxes() > 0;
    // Only a signal's end is timed by the guard.
    const bool timed = gReceived.load() != 0;
    if (!boxOpen && gMainLoopRuns && QThread::currentThread()->loopLevel() == gMainLevel) {
        gEnded = true;
        // The code behind an answered box went on first: the end itself
        // gets the guard's whole time.
        if (gBoxAnswered && timed)
            gDeadlineMs = monotonicMs() + gGuardMs;
        if (gEnd)
            gEnd(gWhy);
        return;
    }
    // A start-up box answered No: the start-up goes on to the main loop,
    // which may take longer than the end itself.
    gBoxAnswered = gBoxAnswered || boxOpen;
    if (boxOpen && !gMainLoopRuns && timed)
        gDeadlineMs = monotonicMs() + kStartUpGuardMs;
    // A box's loop, or the start-up before the main loop: the next pass of
    // whatever loop runs then looks again.
    QTimer::singleShot(kRetryMs, QCoreApplication::instance(), [] { endWhenOutOfBoxes(); });
}
