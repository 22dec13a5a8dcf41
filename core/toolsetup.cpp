/*
 * Sets up glog for a command-line tool so that only warnings and errors reach stderr and no log
 * file is written, and chooses Qt's offscreen platform when neither a platform nor a display is
 * named.
 */
#include "toolsetup.h"

#include <glog/logging.h>

#include <cstdlib>

void InitToolLogging(const char* program)
{
    FLAGS_logtostderr = false;
    FLAGS_alsologtostderr = false;
    FLAGS_stderrthreshold = google::GLOG_WARNING;
    FLAGS_logbufsecs = 0;
    if (!google::IsGoogleLoggingInitialized())
        google::InitGoogleLogging(program && *program ? program : "tool");
    // An empty base name: no file for that severity.
    for (int severity = google::GLOG_INFO; severity < google::NUM_SEVERITIES; ++severity)
        google::SetLogDestination(severity, "");
}

void UseOffscreenWithoutDisplay()
{
    // A variable that is set but empty counts as unset.
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
}
