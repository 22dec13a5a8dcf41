/*
 * Logs a broken expectation through glog at the caller's file and line, then passes it to one
 * process-wide hook. Clamped reports a value only when it lies outside its range.
 */
#include "expect.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace expect {
namespace {
// Atomic so that SetHook and Broken may run on different threads without a lock; null means no
// hook is told.
std::atomic<Hook> gHook{nullptr};
}

Hook SetHook(Hook hook) { return gHook.exchange(hook); }

void Broken(const char* condition, const char* file, int line)
{
    // Logged with the caller's place, so the line names where the guard sits.
    google::LogMessage(file, line, google::GLOG_ERROR).stream() << "MM_EXPECT broken: " << condition;
    if (const Hook hook = gHook.load())
        hook(condition, file, line);
}

int Clamped(int value, int lo, int hi, const char* condition, const char* file, int line)
{
    if (value >= lo && value <= hi)
        return value;
    const std::string told = std::string(condition) + " (was " + std::to_string(value) + ")";
    Broken(told.c_str(), file, line);
    // Example: value 12 with lo 0 and hi 7 is reported with "(was 12)" and 7 is returned.
    return std::clamp(value, lo, hi);
}

}
