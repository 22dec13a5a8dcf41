#pragma once
// glog set-up for the technical log ("./cnt_net/cnt_log_app/" on the panel).
#include <QString>
#include <cstddef>
#include <string>

class QObject;

class GLog {
public:
    // Configures glog for logDir (flushing every line, 100 MB files, no
    // output to stderr, stopping on a full disk), starts it with the program
    // name argv[0], installs the crash handler (InstallCrashHandler), and
    // keeps only the newest kKeepFiles files of the folder.  The parent is
    // unused.
    GLog(const std::string& logDir, char** argv, QObject* parent = nullptr);

    static constexpr int kKeepFiles = 49;
    // The crash handler's file in the log folder.
    static constexpr const char* kCrashFile = "crash.txt";
    // Deletes the oldest files of dir (by modification time) until at most
    // keep remain; returns how many were deleted.
    static int PruneFolder(const QString& dir, int keep);
};

// The handler of the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT).  It does only what is safe inside a signal handler, whatever
// the crashed thread held (the allocator's lock, glog's): the crash hook
// first (the board gets its blocking word), then a fixed line
// ("*** SIGSEGV: the program ends ***") and the backtrace's raw frames to
// stderr and to the crash file, then the signal's default action, so the
// process ends by that signal and its supervisor can restart it.  glog's own
// failure handler is not used: it allocates and logs inside the handler, and
// it also took SIGTERM.  crashFile: appended to by a crash (made then);
// empty = stderr only.
void InstallCrashHandler(const std::string& crashFile = std::string());

// Called first inside the crash handler: it must be async-signal-safe (no
// lock, no allocation).  One hook; a later call replaces it; nullptr none.
using CrashHook = void (*)();
void SetCrashHook(CrashHook hook);

// The one instance, made by main.
extern GLog* gGlog;
