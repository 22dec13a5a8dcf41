#pragma once
// Fault commands for the simulated camera bus while a program runs on it,
// one per line:
//   stall SERIAL 0|1    1: the camera streams but delivers no new frame
//   unplug SERIAL 0|1   1: the camera leaves the bus (a streaming one is lost)
//   size SERIAL 0|1     1: frames come 16 pixels narrower than the window
//   help
// The demo's program directory holds the FIFO "camsim.cmd" (made by
// mm_make_demo); a program whose bus finds it there reads its commands
// (echo "stall MVDEMO0001 1" > camsim.cmd) and answers each on stderr.
#include <QString>

#include <functional>
#include <thread>

namespace camsim {

class Bus;

// Runs one command line on bus; returns the answer: the command as done
// ("stall MVDEMO0001 1"), the help text, or "error: ..." (nothing changed).
QString runCommand(Bus& bus, const QString& line);

// Reads command lines from a FIFO on a thread of its own and runs them.  It
// holds the FIFO open for writing too, so writers that come and go never
// end its input.
class CommandChannel {
public:
    using Answer = std::function<void(const QString&)>;
    // answer gets every answer line (on the channel's thread); empty:
    // "camsim: <answer>" on stderr.
    explicit CommandChannel(Bus& bus, Answer answer = {});
    ~CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // False when path is not a FIFO or cannot be opened.
    bool start(const QString& path);
    // Joins the thread; a command cut off in the middle is dropped.
    void stop();

    static constexpr const char* kFifoName = "camsim.cmd";

private:
    void run();
    Bus& bus_;
    Answer answer_;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// Starts the process's channel on ./camsim.cmd of the working directory
// (the program directory) when that is a FIFO; once, from bus().
void startDefaultChannel(Bus& bus);

}   // namespace camsim
