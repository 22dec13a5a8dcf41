// glog set-up.  glog starts only once per process, so this program has one
// GLog for all its cases.
#include "glog.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QtTest>

#include "childprobe.h"
#include <glog/logging.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class TestGLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void startKeepsNewest49Files();
    void flagsAsConfigured();
    void linesReachTheFileAtOnce();
    void crashEndsTheProcessByItsSignal_data();
    void crashEndsTheProcessByItsSignal();
    void pruneIgnoresFolders();

private:
    QByteArray readAllLogs() const;
    std::unique_ptr<TestEnv> env_;
    QString dir_;
    QStringList expectedKept_;
};

namespace {
void touch(const QString& path, const QDateTime& time)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.flush();   // a write at close would set the time again
    QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
}
}

void TestGLog::initTestCase()
{
    env_ = std::make_unique<TestEnv>();
    dir_ = env_->path("cnt_net/cnt_log_app");
    QVERIFY(QDir().mkpath(dir_));
    // 60 files from old to new, named so that name order differs from age.
    const QDateTime base(QDate(2025, 3, 1), QTime(12, 0));
    for (int k = 0; k < 60; ++k) {
        const QString name = QStringLiteral("f%1.log").arg(59 - k, 2, 10, QLatin1Char('0'));
        touch(QDir(dir_).filePath(name), base.addSecs(60 * k));
        if (k >= 11)
            expectedKept_ << name;
    }
    // glog keeps a pointer to the program name, as main's argv lives on.
    static QByteArray prog = QCoreApplication::applicationFilePath().toLocal8Bit();
    static char* argv[] = {prog.data(), nullptr};
    gGlog = new GLog((dir_ + "/").toStdString(), argv);
}

void TestGLog::cleanupTestCase()
{
    env_.reset();
}

void TestGLog::startKeepsNewest49Files()
{
    QStringList kept = QDir(dir_).entryList(QDir::Files, QDir::Name);
    expectedKept_.sort();
    QCOMPARE(kept, expectedKept_);
}

void TestGLog::flagsAsConfigured()
{
    QVERIFY(google::IsGoogleLoggingInitialized());
    QCOMPARE(QString::fromStdString(FLAGS_log_dir), dir_ + "/");
    QCOMPARE(FLAGS_logbufsecs, 0);
    QCOMPARE(FLAGS_max_log_size, 100u);
    QVERIFY(FLAGS_stop_logging_if_full_disk);
    QVERIFY(!FLAGS_logtostderr);
}

QByteArray TestGLog::readAllLogs() const
{
    QByteArray all;
    for (const QFileInfo& fi : QDir(dir_).entryInfoList(QDir::Files | QDir::NoSymLinks)) {
        QFile f(fi.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            all += f.readAll();
    }
    return all;
}

void TestGLog::linesReachTheFileAtOnce()
{
    LOG(INFO) << "2.5.0"
              << " release";
    QVERIFY(readAllLogs().contains("] 2.5.0 release\n"));
    // The file name carries the configured extension.
    const QStringList info = QDir(dir_).entryList({"*.INFO.*"}, QDir::Files | QDir::NoSymLinks);
    QCOMPARE(info.size(), 1);
    QVERIFY(info.first().endsWith("log"));
    // The link to the newest file is named after the program.
    const QFileInfo link(QDir(dir_).filePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName() + ".INFO"));
    QVERIFY2(link.isSymLink(), qPrintable(QDir(dir_).entryList(QDir::Files | QDir::System).join(' ')));
    QCOMPARE(QFileInfo(link.symLinkTarget()).fileName(), info.first());
}

namespace {

enum class Crash { NullWrite,
                   Abort,
                   RaisedFpe,
                   SegvInMalloc,
                   SegvWhileLogging };

volatile int* volatile gNowhere = nullptr;

// In the forked child: the handler as the program installs it, then the crash.
[[noreturn]] void crashChild(Crash how)
{
    InstallCrashHandler();
    switch (how) {
    case Crash::NullWrite:
        *gNowhere = 1;
        break;
    case Crash::Abort:
        std::abort();
    case Crash::RaisedFpe:
        ::raise(SIGFPE);
        break;
    case Crash::SegvInMalloc:
    case Crash::SegvWhileLogging: {
        // The signal lands in a thread that is busy in the allocator (or in
        // glog): a handler that allocated or logged could wait for ever on
        // the lock that thread holds.
        std::atomic<bool> started{false};
        std::thread busy([&] {
            started = true;
            for (unsigned n = 0;; ++n) {
                if (how == Crash::SegvWhileLogging)
                    LOG(INFO) << "busy " << n;
                void* p = std::malloc(16 + n % 4096);
                std::free(p);
            }
        });
        while (!started)
            ;
        for (int k = 0; k < 200; ++k) {
            ::pthread_kill(busy.native_handle(), SIGSEGV);
            ::usleep(1000);
        }
        busy.detach();
        break;
    }
    }
    ::_exit(0);   // the crash did not end it
}

}   // namespace

void TestGLog::crashEndsTheProcessByItsSignal_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("sig");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("null write") << int(Crash::NullWrite) << SIGSEGV << QByteArray("*** SIGSEGV: the program ends ***\n");
    QTest::newRow("abort") << int(Crash::Abort) << SIGABRT << QByteArray("*** SIGABRT: the program ends ***\n");
    QTest::newRow("SIGFPE") << int(Crash::RaisedFpe) << SIGFPE << QByteArray("*** SIGFPE: the program ends ***\n");
    QTest::newRow("SIGSEGV inside malloc") << int(Crash::SegvInMalloc) << SIGSEGV
                                           << QByteArray("*** SIGSEGV: the program ends ***\n");
    QTest::newRow("SIGSEGV inside glog") << int(Crash::SegvWhileLogging) << SIGSEGV
                                         << QByteArray("*** SIGSEGV: the program ends ***\n");
}

void TestGLog::crashEndsTheProcessByItsSignal()
{
    QFETCH(int, how);
    QFETCH(int, sig);
    QFETCH(QByteArray, line);
#if defined(__SANITIZE_THREAD__)
    // The race checker runs a thread of its own, and a child forked from a
    // threaded process cannot start the busy thread these rows crash in.
    if (how == int(Crash::SegvInMalloc) || how == int(Crash::SegvWhileLogging))
        QSKIP("a forked child cannot start threads under the race checker");
#endif
#if defined(__SANITIZE_ADDRESS__)
    // The address checker keeps the fault signals of real faults for its own
    // report; raised signals still reach the handler.
    if (how == int(Crash::NullWrite))
        QSKIP("the address checker reports a real fault itself");
#endif
    int err[2];
    QCOMPARE(::pipe(err), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlimit noCore{0, 0};   // no core file in the build folder
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::dup2(err[1], STDERR_FILENO);
        ::close(err[0]);
        crashChild(Crash(how));
    }
    ::close(err[1]);
    int status = 0;
    if (!childprobe::waitForEnd(child, status, 10000)) {
        ::close(err[0]);
        QFAIL("the crashed process did not end within 10 s");
    }
    QByteArray said;
    char buf[256];
    for (ssize_t r; (r = ::read(err[0], buf, sizeof buf)) > 0;)
        said.append(buf, int(r));
    ::close(err[0]);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("status %1").arg(status)));
    QCOMPARE(WTERMSIG(status), sig);
    QVERIFY2(said.contains(line), said.constData());
}

void TestGLog::pruneIgnoresFolders()
{
    const QString d = env_->path("prune");
    QVERIFY(QDir().mkpath(d + "/sub"));
    const QDateTime base(QDate(2025, 3, 1), QTime(12, 0));
    for (int k = 0; k < 5; ++k)
        touch(QDir(d).filePath(QString::number(k)), base.addSecs(k));
    QCOMPARE(GLog::PruneFolder(d, 3), 2);
    QCOMPARE(QDir(d).entryList(QDir::Files, QDir::Name), QStringList({"2", "3", "4"}));
    QVERIFY(QFileInfo(d + "/sub").isDir());
    QCOMPARE(GLog::PruneFolder(d, 3), 0);
}

QTEST_GUILESS_MAIN(TestGLog)
#include "tst_glog.moc"
