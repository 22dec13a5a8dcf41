#pragma once
// The board's serial line: a tty opened raw at 115200 8N1, without flow
// control, in exclusive mode, and read and written without blocking.
//
// It stands in for a serial-port library on purpose: opening must cost no
// more than the open itself.  A library's lock file (LCK..ttySn) is written
// and synced on every open, and on a busy flash disk that sync alone held
// the board thread for seconds right after a reconnect, while the mould
// opened and the board kept its old word.  Exclusive mode (TIOCEXCL) keeps a
// second program off the port as that lock file would.
#include <QString>

#include <vector>

class SerialLine {
public:
    // Output not taken by the driver beyond this means nobody reads the
    // other end; the old requests are worthless then and are dropped.
    static constexpr int kWriteBacklog = 1024;

    SerialLine() = default;
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens device and applies the line settings; anything stale from before
    // this open is flushed.  False with errorString() set when the device
    // does not open or refuses the settings.
    bool open(const QString& device);
    // Clears the exclusive mode (the next opener is not refused) and closes.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // The descriptor, -1 when closed.
    int handle() const { return fd_; }
    QString errorString() const { return error_; }

    enum class ReadResult { Data,
                            Timeout,
                            Failed };
    // Waits up to timeoutMs for bytes and reads at most max of them into
    // buffer (count in *got).  Failed on a hang-up or a read error.
    ReadResult read(unsigned char* buffer, int max, int timeoutMs, int* got);

    // Queues bytes and hands the driver what it takes now, without waiting;
    // the rest goes with the next write or drain.  False on a write error.
    bool write(const unsigned char* bytes, int n);
    // Waits up to timeoutMs for the queued bytes to reach the driver.
    void drain(int timeoutMs);

private:
    bool flushPending();
    void fail(const char* what);

    int fd_ = -1;
    QString error_;
    std::vector<unsigned char> pending_;
};
