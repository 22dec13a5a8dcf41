#include "guihold.h"

#include "commandrunner.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <glog/logging.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace guihold {

namespace {

constexpr int kMaxHoldMs = 60000;

// Reads what PATH offers, line by line, and holds the thread it runs on.
class Reader : public QObject {
public:
    Reader(int fd, QObject* parent) : QObject(parent), fd_(fd) {}
    ~Reader() override { ::close(fd_); }
    void readAvailable()
    {
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                pending_.append(buf, int(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;   // EAGAIN: the FIFO is empty; 0: the file's end so far
        }
        int nl;
        while ((nl = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(nl).trimmed();
            pending_.remove(0, nl + 1);
            int ms = 0;
            if (line.isEmpty())
                continue;
            if (!ParseLine(line, &ms)) {
                LOG(WARNING) << "GUI hold: ignored \"" << line.left(80).constData() << "\" (want: hold MS, 1-" << kMaxHoldMs << ")";
                continue;
            }
            LOG(INFO) << "GUI hold: the GUI thread sleeps " << ms << " ms";
            QThread::msleep(ulong(ms));
        }
        if (pending_.size() > 4096)
            pending_.clear();   // no line end in sight: not a request
    }

private:
    int fd_;
    QByteArray pending_;
};

}   // namespace

bool ParseLine(const QByteArray& line, int* ms)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() != 2 || words[0] != "hold")
        return false;
    bool ok = false;
    const int v = words[1].toInt(&ok);
    if (!ok || v < 1 || v > kMaxHoldMs)
        return false;
    *ms = v;
    return true;
}

void InstallFromEnvironment()
{
    const QByteArray path = qgetenv("MOULDMON_TEST_GUI_HOLD");
    if (path.isEmpty() || panelModeEnabled())
        return;
    // Read and write: a FIFO opened so never sees its end while no writer
    // is there, and the open does not wait for one.
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        LOG(WARNING) << "GUI hold: cannot open " << path.constData() << ": " << std::strerror(errno);
        return;
    }
    struct stat st {};
    const bool fifo = ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
    auto* reader = new Reader(fd, qApp);
    if (fifo) {
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, reader);
        QObject::connect(notifier, &QSocketNotifier::activated, reader, [reader] { reader->readAvailable(); });
    } else {
        // A plain file is always readable: its new end is looked for.
        ::lseek(fd, 0, SEEK_END);
        auto* timer = new QTimer(reader);
        QObject::connect(timer, &QTimer::timeout, reader, [reader] { reader->readAvailable(); });
        timer->start(50);
    }
    LOG(WARNING) << "GUI hold: test requests read from " << path.constData();
}

}   // namespace guihold
