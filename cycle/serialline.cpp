/*
 * Drives one tty descriptor. open puts the port in exclusive raw mode and flushes it. read
 * alternates non-blocking reads with poll so that it can tell waiting apart from a hang-up. write
 * queues bytes in pending_, which flushPending hands to the driver as far as the driver takes
 * them, and drain repeats that flush until a deadline. fail stores the operation name with the
 * current errno text, so errno must be set before it is called.
 */
#include "serialline.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

SerialLine::~SerialLine()
{
    close();
}

void SerialLine::fail(const char* what)
{
    error_ = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool SerialLine::open(const QString& device)
{
    close();
    error_.clear();
    const QByteArray path = QFile::encodeName(device);
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail("open");
        return false;
    }
    // The mode is cleared before the close: a pty's other end outlives it.
    const auto refuse = [this, fd](const char* what) {
        fail(what);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return false;
    };
    termios t{};
    // ENOTTY from either call means the device is no tty at all; every other failure here is
    // reported as settings.
    if (::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &t) != 0)
        return refuse(errno == ENOTTY ? "not a serial port" : "settings");
    ::cfmakeraw(&t);
    // 8 data bits, no parity, one stop bit, and neither hardware nor software flow control.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VMIN 1: with nothing to read a non-blocking read says EAGAIN, so end
    // of file means a hang-up (with VMIN 0 it would read 0 bytes).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B115200) != 0 || ::cfsetospeed(&t, B115200) != 0
        || ::tcsetattr(fd, TCSANOW, &t) != 0)
        return refuse("settings");
    ::tcflush(fd, TCIOFLUSH);   // nothing stale from before this open
    fd_ = fd;
    return true;
}

void SerialLine::close()
{
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
}

SerialLine::ReadResult SerialLine::read(unsigned char* buffer, int max, int timeoutMs, int* got)
{
    *got = 0;
    if (fd_ < 0)
        return ReadResult::Failed;
    bool readable = false;   // poll said so since the last read
    for (;;) {
        // The read comes first and poll only when nothing is waiting, so an EAGAIN right after
        // poll reported POLLIN is taken as a hang-up.
        const ssize_t n = ::read(fd_, buffer, size_t(max));
        if (n > 0) {
            *got = int(n);
            return ReadResult::Data;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            fail("read");
            return ReadResult::Failed;
        }
        // Readable but nothing to read: the tty was hung up (the adapter
        // unplugged, the other end of a pty gone).
        if (readable) {
            errno = EIO;
            fail("hang-up");
            return ReadResult::Failed;
        }
        // A zero or negative timeout makes this a single non-blocking attempt.
        if (timeoutMs <= 0)
            return ReadResult::Timeout;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno != EINTR) {
            fail("poll");
            return ReadResult::Failed;
        }
        // A poll interrupted by a signal ends as Timeout rather than being retried with the full
        // wait.
        if (r <= 0)
            return ReadResult::Timeout;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            errno = p.revents & POLLNVAL ? EBADF : EIO;
            fail("hang-up");
            return ReadResult::Failed;
        }
        readable = true;
    }
}

bool SerialLine::flushPending()
{
    while (!pending_.empty()) {
        const ssize_t n = ::write(fd_, pending_.data(), pending_.size());
        if (n > 0) {
            // A partial write removes only the n bytes taken, and the rest stays in order at the
            // front.
            pending_.erase(pending_.begin(), pending_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN leaves the rest queued and still counts as success.
        if (n < 0 && errno == EAGAIN)
            break;
        fail("write");
        return false;
    }
    // For example, 1500 bytes still queued after the driver stops taking them exceed kWriteBacklog
    // (1024), so both the queue and the driver's output are discarded.
    if (int(pending_.size()) > kWriteBacklog) {
        pending_.clear();
        ::tcflush(fd_, TCOFLUSH);
    }
    return true;
}

bool SerialLine::write(const unsigned char* bytes, int n)
{
    if (fd_ < 0)
        return false;
    pending_.insert(pending_.end(), bytes, bytes + n);
    return flushPending();
}

void SerialLine::drain(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Each pass flushes what it can, then waits for POLLOUT with the time left; a flush error, a
    // hang-up or the deadline ends the wait silently.
    while (fd_ >= 0 && flushPending() && !pending_.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, int(left)) <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return;
    }
}
