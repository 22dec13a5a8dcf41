#pragma once
// The update script of the start-up: "update.sh" in the program directory,
// left there by an update, is run once through the command runner and
// removed.  It is waited for up to kTimeoutMs, far longer than any update
// takes (the runner's usual 30 s would kill a long one half-way); its start
// and its end are logged.
class Clock;
class CommandRunner;

namespace updatescript {

constexpr int kTimeoutMs = 30 * 60 * 1000;
constexpr const char* kFile = "update.sh";

// Runs ./update.sh when the working directory holds one, then removes it;
// false when there was none.
bool Run(CommandRunner& runner, Clock& clock, int timeoutMs = kTimeoutMs);

}   // namespace updatescript
