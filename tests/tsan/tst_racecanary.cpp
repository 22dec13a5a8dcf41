// The race checker's own rules (tests/cameras/tsan-qt.supp) must not hide a
// race in our hand-over patterns: a grab thread fills a frame buffer while
// another thread copies it through Qt or OpenCV, which read it inside their
// own libraries.  Each case runs that race in a child of this program under
// the project's rules and expects the checker to report it; a rule grown too
// broad (a whole library, a frame on every copy) fails here.
//
// Qt's own image work is kept off its thread pool there
// (tests/tsan/serialqtpool.cpp): a large scaling must start no pool thread.
// Nor may asking for the session bus start Qt's D-Bus thread
// (tests/tsan/nosessionbus.cpp).
//
// Only the race-checker build runs the cases; other builds skip them.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <opencv2/core.hpp>

#ifdef MM_RACE_CHECKER
#include <QDBusConnection>
#endif

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const char* const kSwitch = "--race-case";
constexpr int kW = 64;
constexpr int kH = 48;

// The grab thread's side: writes the whole buffer, then says so without
// any ordering (a relaxed flag orders nothing), as an unlocked hand-over.
struct RacyFrame {
    std::vector<uchar> buffer = std::vector<uchar>(size_t(kW * kH), 0);
    std::atomic<bool> filled{false};

    void grab()
    {
        for (size_t i = 0; i < buffer.size(); ++i)
            buffer[i] = uchar(i * 7);
        filled.store(true, std::memory_order_relaxed);
    }
    void waitFilled() const
    {
        while (!filled.load(std::memory_order_relaxed))
            std::this_thread::yield();
    }
};

// One case: the copy the reading thread makes.  Returns a checksum so the
// copy is not optimised away.
int runCase(const char* name)
{
    RacyFrame frame;
    std::thread grabber([&frame] { frame.grab(); });
    frame.waitFilled();
    int sum = 0;
    if (std::strcmp(name, "qimage-copy") == 0) {
        const QImage view(frame.buffer.data(), kW, kH, kW, QImage::Format_Grayscale8);
        const QImage copy = view.copy();
        sum = copy.constBits()[kW + 1];
    } else if (std::strcmp(name, "qbytearray-raw") == 0) {
        const QByteArray copy(reinterpret_cast<const char*>(frame.buffer.data()), int(frame.buffer.size()));
        sum = copy.at(kW + 1);
    } else if (std::strcmp(name, "mat-copyto") == 0) {
        const cv::Mat view(kH, kW, CV_8UC1, frame.buffer.data());
        cv::Mat copy;
        view.copyTo(copy);
        sum = copy.at<uchar>(1, 1);
    } else {
        grabber.join();
        return 2;
    }
    grabber.join();
    return sum == -1 ? 1 : 0;
}

// Threads of this process whose name starts with `name` (Qt's pool names
// its threads "Thread (pooled)", its D-Bus thread "QDBusConnection").
[[maybe_unused]] int threadsNamed(const QByteArray& name)
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(name))
            ++n;
    }
    return n;
}

}   // namespace

class TestRaceCanary : public QObject {
    Q_OBJECT
private slots:
    void handOverRaceIsReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("copier");   // a frame the report must show
        QTest::newRow("QImage::copy of a grabbed buffer") << "qimage-copy"
                                                          << "QImage::copy";
        QTest::newRow("QByteArray from raw bytes") << "qbytearray-raw"
                                                   << "QByteArray::QByteArray";
        QTest::newRow("cv::Mat::copyTo of a grabbed buffer") << "mat-copyto"
                                                             << "cv::Mat::copyTo";
    }

    void handOverRaceIsReported()
    {
#ifndef MM_RACE_CHECKER
        QSKIP("only the race-checker build reports races");
#else
        QFETCH(QString, name);
        QFETCH(QString, copier);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The project's rules exactly, and every report, not only the first.
        env.insert(QStringLiteral("TSAN_OPTIONS"),
                   QStringLiteral("suppressions=%1:halt_on_error=0:exitcode=66:report_signal_unsafe=0")
                       .arg(QStringLiteral(MM_TSAN_SUPPRESSIONS)));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kSwitch), name});
        QVERIFY(child.waitForFinished(120000));
        const QString report = QString::fromLocal8Bit(child.readAllStandardError());
        QVERIFY2(report.contains(QLatin1String("WARNING: ThreadSanitizer: data race")), qPrintable(report));
        QVERIFY2(report.contains(copier), qPrintable(report));
        QCOMPARE(child.exitCode(), 66);
#endif
    }

    // Qt scales an image this large in parts on its pool; here the parts run
    // on this thread, where the checker sees them.
    void qtPoolWorkRunsOnTheCaller()
    {
#ifndef MM_RACE_CHECKER
        QSKIP("Qt's pool is replaced only in the race-checker build");
#else
        QImage frame(1280, 1024, QImage::Format_RGB32);
        frame.fill(QColor(77, 77, 77));
        const QImage scaled = frame.scaled(1920, 1536, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QCOMPARE(scaled.pixelColor(960, 768), QColor(77, 77, 77));
        QCOMPARE(threadsNamed("Thread (pooled)"), 0);
#endif
    }

    // What Qt's accessibility bridge does under X as the first widget is
    // made: the bus is not reached and no D-Bus thread starts.
    void sessionBusStartsNoThread()
    {
#ifndef MM_RACE_CHECKER
        QSKIP("the session bus is kept away only in the race-checker build");
#else
        QVERIFY(!QDBusConnection::sessionBus().isConnected());
        QCOMPARE(threadsNamed("QDBusConnection"), 0);
#endif
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], kSwitch) == 0)
        return runCase(argv[2]);
    QCoreApplication app(argc, argv);
    TestRaceCanary test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_racecanary.moc"
