#include "glog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <glog/logging.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

GLog* gGlog = nullptr;

namespace {

// The lines are fixed texts: nothing is formatted inside the handler.
#define MM_CRASH_LINE(name) "*** " name ": the program ends ***\n"
const char* crashLine(int sig)
{
    switch (sig) {
    case SIGSEGV: return MM_CRASH_LINE("SIGSEGV");
    case SIGBUS: return MM_CRASH_LINE("SIGBUS");
    case SIGILL: return MM_CRASH_LINE("SIGILL");
    case SIGFPE: return MM_CRASH_LINE("SIGFPE");
    case SIGABRT: return MM_CRASH_LINE("SIGABRT");
    default: return MM_CRASH_LINE("a crash signal");
    }
}
#undef MM_CRASH_LINE

std::atomic<CrashHook> gCrashHook{nullptr};
// The crash file's path, kept where the handler can read it without
// allocating; the file is made only by a crash (open(2) is safe there).
char gCrashFile[4096] = {};
constexpr int kBacktraceFrames = 64;

void writeAll(int fd, const char* text)
{
    // strlen and write are async-signal-safe; a short write is left as it is.
    const ssize_t written = ::write(fd, text, std::strlen(text));
    (void)written;
}

void writeCrash(int fd, const char* line, void* const* frames, int count)
{
    writeAll(fd, line);
    // The raw addresses with their symbols, written without allocating.
    ::backtrace_symbols_fd(frames, count, fd);
}

extern "C" void onCrashSignal(int sig)
{
    // The machine first: whatever else fails below, the board blocks.
    if (CrashHook hook = gCrashHook.load())
        hook();
    const char* line = crashLine(sig);
    void* frames[kBacktraceFrames];
    const int count = ::backtrace(frames, kBacktraceFrames);
    writeCrash(STDERR_FILENO, line, frames, count);
    if (gCrashFile[0] != '\0') {
        const int fd = ::open(gCrashFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            writeCrash(fd, line, frames, count);
            ::close(fd);
        }
    }
    // SA_RESETHAND put the default action back on entry. The crash signals
    // stay blocked until the handler returns, so a second one cannot end the
    // process before its line is written; the raised one is then taken with
    // the default action (a fault in the code re-raises it anyway on return).
    ::raise(sig);
}

// The handler runs on its own stack, so a stack overflow still gets its line.
alignas(16) char gCrashStack[64 * 1024];

}   // namespace

void SetCrashHook(CrashHook hook)
{
    gCrashHook.store(hook);
}

void InstallCrashHandler(const std::string& crashFile)
{
    // backtrace() loads its unwinder on the first call, which allocates:
    // done here, never first inside the handler.
    void* warm[2];
    ::backtrace(warm, 2);
    if (crashFile.size() < sizeof gCrashFile)
        std::memcpy(gCrashFile, crashFile.c_str(), crashFile.size() + 1);
    stack_t stack{};
    stack.ss_sp = gCrashStack;
    stack.ss_size = sizeof gCrashStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onCrashSignal;
    sigemptyset(&action.sa_mask);
    const int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    for (int sig : crashSignals)
        sigaddset(&action.sa_mask, sig);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int sig : crashSignals)
        ::sigaction(sig, &action, nullptr);
}

GLog::GLog(const std::string& logDir, char** argv, QObject* parent)
{
    Q_UNUSED(parent);
    FLAGS_log_dir = logDir;
    FLAGS_logbufsecs = 0;
    FLAGS_max_log_size = 100;
    FLAGS_stop_logging_if_full_disk = true;
    FLAGS_logtostderr = false;

    // glog aborts on a second initialisation; a second GLog only re-applies the flags.
    if (!google::IsGoogleLoggingInitialized()) {
        google::InitGoogleLogging(argv && argv[0] ? argv[0] : "mouldmonitor");
        InstallCrashHandler(QDir(QString::fromStdString(logDir)).filePath(QString::fromLatin1(kCrashFile)).toStdString());
    }
    // Only after the start: this call makes glog's log files, and each takes
    // the program's name for its link ("mouldmonitor.INFO") as it is made.
    google::SetLogFilenameExtension("log");
    PruneFolder(QString::fromStdString(logDir), kKeepFiles);
}

int GLog::PruneFolder(const QString& dir, int keep)
{
    QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral("*")}, QDir::Files, QDir::Time);
    int removed = 0;
    while (files.size() > keep) {
        QFile::remove(files.takeLast().absoluteFilePath());
        ++removed;
    }
    return removed;
}
