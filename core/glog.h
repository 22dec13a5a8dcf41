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
    // Deletes the oldest files of dir (by modification time) until at most
    // keep remain; returns how many were deleted.
    static int PruneFolder(const QString& dir, int keep);
};

// The handler of the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT).  It does only what is safe inside a signal handler, whatever
// the crashed thread held (the allocator's lock, glog's): one write(2) of a
// fixed line to stderr ("*** SIGSEGV: the program ends ***"), then the
// signal's default action, so the process ends by that signal and its
// supervisor can restart it.  glog's own failure handler is not used: it
// allocates and logs inside the handler, and it also took SIGTERM.
void InstallCrashHandler();

// The one instance, made by main.
extern GLog* gGlog;
