#include "termsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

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
std::function<void()> gEnd;   // GUI thread only

extern "C" void onTermSignal(int sig)
{
    const int saved = errno;   // the interrupted code may be reading errno
    const char byte = char(sig);
    ssize_t r = ::write(gEndPipe[1], &byte, 1);
    r = ::write(gGuardPipe[1], &byte, 1);
    (void)r;
    errno = saved;
}

// Waits for the first signal, gives the orderly end guardMs, then ends the
// process by that signal.  Its stack holds nothing the exit needs.
void guard(int guardMs)
{
    char byte = 0;
    ssize_t r;
    while ((r = ::read(gGuardPipe[0], &byte, 1)) < 0 && errno == EINTR)
        ;
    if (r != 1)
        return;
    timespec left{guardMs / 1000, long(guardMs % 1000) * 1000000L};
    while (::nanosleep(&left, &left) < 0 && errno == EINTR)
        ;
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

void TermSignals::Install(std::function<void()> end, int guardMs)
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
    auto* notifier = new QSocketNotifier(gEndPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { onReadable(); });
    if (guardMs > 0)
        std::thread(guard, guardMs).detach();

    struct sigaction action {};
    action.sa_handler = onTermSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

int TermSignals::Received()
{
    return gReceived.load();
}

bool TermSignals::Ended()
{
    return gEnded.load();
}

void TermSignals::onReadable()
{
    char bytes[16];
    const ssize_t r = ::read(gEndPipe[0], bytes, sizeof bytes);
    if (r <= 0 || gReceived.load() != 0)
        return;
    gReceived = bytes[0];
    if (gEnd)
        gEnd();
    gEnded = true;
}
