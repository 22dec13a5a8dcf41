// SIGTERM and SIGINT reach the GUI thread's event loop as one orderly end,
// and a process that cannot get there (no event loop yet, or an end that
// hangs) is ended by the guard.
#include "termsignals.h"

#include <QElapsedTimer>
#include <QtTest>

#include "childprobe.h"

#include <csignal>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class TestTermSignals : public QObject {
    Q_OBJECT
private slots:
    // The guard first: it needs a process where nothing was installed yet.
    void guardEndsAProcessWithoutLoop_data();
    void guardEndsAProcessWithoutLoop();
    void signalsRunTheEndOnceInTheLoop();
};

void TestTermSignals::guardEndsAProcessWithoutLoop_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestTermSignals::guardEndsAProcessWithoutLoop()
{
    // A child that never reaches its event loop (a start-up still busy):
    // the guard ends it by the signal, after its time and not before.
    QFETCH(int, sig);
#if defined(__SANITIZE_THREAD__)
    // The race checker runs a thread of its own, and a child forked from a
    // threaded process cannot start the guard thread under it.
    QSKIP("the guard thread cannot start in a forked child under the race checker");
#endif
    constexpr int kGuardMs = 300;
    QElapsedTimer t;
    t.start();
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::close(STDERR_FILENO);
        TermSignals::Install([](const char*) { ::_exit(5); }, kGuardMs);
        ::raise(sig);
        ::raise(sig);
        for (;;)
            ::pause();
    }
    int status = 0;
    if (!childprobe::waitForEnd(child, status, 10000))
        QFAIL("the guard did not end the process");
    QVERIFY(t.elapsed() >= kGuardMs);
    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("status %1").arg(status)));
    QCOMPARE(WTERMSIG(status), sig);
}

void TestTermSignals::signalsRunTheEndOnceInTheLoop()
{
    int ends = 0;
    QByteArray why;
    TermSignals::Install(
        [&](const char* by) {
            ++ends;
            why = by;
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
        },
        0);
    // The test's own processing of events stands for the main loop.
    TermSignals::MainLoopRuns();
    QCOMPARE(TermSignals::Received(), 0);
    QVERIFY(!TermSignals::Ended());
    // Signals in a burst, also from another thread: one end, on this thread.
    ::raise(SIGINT);
    std::thread([] { ::kill(::getpid(), SIGTERM); }).join();
    QTRY_VERIFY(TermSignals::Ended());
    QCOMPARE(TermSignals::Received(), SIGINT);
    QCOMPARE(why, QByteArray("a signal"));
    QTest::qWait(100);
    ::raise(SIGTERM);
    QTest::qWait(100);
    QCOMPARE(ends, 1);
}

QTEST_GUILESS_MAIN(TestTermSignals)
#include "tst_termsignals.moc"
