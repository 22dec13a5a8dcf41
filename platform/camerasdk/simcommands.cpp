/*
 * Parses fault commands and applies them to devices on the simulated bus, and reads such commands
 * from a FIFO on a background thread. runCommand checks the words, looks up the device by serial
 * and sets one of three fault flags. CommandChannel opens the FIFO and starts a thread that polls
 * it together with a wake pipe. That thread splits the input into lines and passes each answer to
 * the Answer callback. stop writes to the wake pipe so the poll returns, then joins the thread and
 * closes all three descriptors.
 */
#include "simcommands.h"

#include "simcamerabus.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace camsim {

namespace {

const char kHelp[] = "commands: stall SERIAL 0|1, unplug SERIAL 0|1, size SERIAL 0|1, help";

}   // namespace

QString runCommand(Bus& bus, const QString& line)
{
    // simplified() collapses runs of whitespace, so "  stall   X  1 " yields three words, and
    // SkipEmptyParts drops any empty piece.
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return QStringLiteral("error: empty command");
    const QString& cmd = w[0];
    if (cmd == QLatin1String("help"))
        return QString::fromLatin1(kHelp);
    if (cmd != QLatin1String("stall") && cmd != QLatin1String("unplug") && cmd != QLatin1String("size"))
        return QStringLiteral("error: unknown command \"%1\" (try help)").arg(cmd);
    // This runs after the name check, so an unknown name gets its own error; "stall X" or "stall X
    // 2" fails here before the bus is searched.
    if (w.size() != 3 || (w[2] != QLatin1String("0") && w[2] != QLatin1String("1")))
        return QStringLiteral("error: %1 takes a serial and 0 or 1").arg(cmd);
    const std::shared_ptr<Device> device = bus.find(w[1]);
    if (!device)
        return QStringLiteral("error: no camera %1 on the bus").arg(w[1]);
    const bool on = w[2] == QLatin1String("1");
    if (cmd == QLatin1String("stall"))
        device->setStalled(on);
    else if (cmd == QLatin1String("unplug"))
        device->setPlugged(!on);
    else
        device->setWrongFrameSize(on);
    return QStringLiteral("%1 %2 %3").arg(cmd, w[1], w[2]);
}

CommandChannel::CommandChannel(Bus& bus, Answer answer) : bus_(bus), answer_(std::move(answer))
{
    // With no callback, each answer goes to standard error as one write() of prefix, text and
    // newline; the result is ignored.
    if (!answer_)
        answer_ = [](const QString& text) {
            const QByteArray line = "camsim: " + text.toLocal8Bit() + '\n';
            const ssize_t r = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
            (void)r;
        };
}

CommandChannel::~CommandChannel()
{
    stop();
}

bool CommandChannel::start(const QString& path)
{
    // A second start while the thread runs returns false and leaves the open descriptors as they
    // are.
    if (thread_.joinable())
        return false;
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // A missing path or a file that is not a FIFO is rejected before open.
    if (::stat(name.constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
        return false;
    // Read and write: this end is a writer too, so the FIFO never reads as
    // ended between two writers, and the open never waits for one.
    fd_ = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    // stop writes one byte into this pipe so run leaves its blocking poll; on failure the FIFO is
    // closed and fd_ reset, so the object stays unstarted.
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void CommandChannel::stop()
{
    // Never started or already stopped: there is nothing to join, and the descriptors are -1.
    if (!thread_.joinable())
        return;
    const char byte = 0;
    const ssize_t r = ::write(wake_[1], &byte, 1);
    (void)r;
    thread_.join();
    // These are closed only after the join, so run never polls or reads a closed descriptor.
    for (int* fd : {&fd_, &wake_[0], &wake_[1]}) {
        ::close(*fd);
        *fd = -1;
    }
}

void CommandChannel::run()
{
    QByteArray pending;
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An infinite timeout is used; EINTR retries, and any other poll error ends the thread.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A wake byte ends the loop even when FIFO data is waiting; any partial line in pending is
        // dropped.
        if (fds[1].revents)
            return;
        char buf[512];
        // The descriptor is non-blocking, so a wake-up with nothing to read gives EAGAIN and goes
        // back to poll; zero or any other error ends the thread.
        const ssize_t r = ::read(fd_, buf, sizeof buf);
        if (r < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (r <= 0)
            return;
        pending.append(buf, int(r));
        // A line longer than any command is noise: dropped.
        if (pending.size() > 4096 && !pending.contains('\n'))
            pending.clear();
        int nl;
        // Each complete line is cut from the front; a tail without a newline waits in pending for
        // the next read, and blank or '#' lines get no answer.
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending.left(nl)).trimmed();
            pending.remove(0, nl + 1);
            if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
                answer_(runCommand(bus_, line));
        }
    }
}

void startDefaultChannel(Bus& bus)
{
    // Lives as long as the process, as the bus does.
    static auto* channel = new CommandChannel(bus);
    // The relative name resolves against the working directory, and a false result is ignored; the
    // object is made once, so a later call's start returns false while the thread runs.
    channel->start(QString::fromLatin1(CommandChannel::kFifoName));
}

}   // namespace camsim
