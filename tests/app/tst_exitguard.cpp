// An exit() while the program still runs (Qt's X platform when the display
// goes away) runs the orderly end on the GUI thread first and leaves with
// the same status, without the static destructors that would pull the
// stores from under the running window; after main's own return it does
// nothing.
#include "exitguard.h"

#include "childprobe.h"

#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that registers a stand-in for the program's static destructors,
// arms the guard (or not) and calls exit(7) from inside its event loop.  It
// writes 'E' when the end ran and 'D' when the destructors ran.
int pipeOut = -1;

extern "C" void destructorsRan()
{
    const char d = 'D';
    ssize_t r = ::write(pipeOut, &d, 1);
    (void)r;
}

QByteArray runChild(bool arm, bool disarm)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::close(fds[0]);
        pipeOut = fds[1];
        std::atexit(destructorsRan);
        if (arm)
            ExitGuard::Arm([] {
                const char e = 'E';
                ssize_t r = ::write(pipeOut, &e, 1);
                (void)r;
            });
        if (disarm)
            ExitGuard::Disarm();
        QTimer::singleShot(0, [] { std::exit(7); });
        QCoreApplication::exec();
        ::_exit(3);   // the loop never ends by itself
    }
    ::close(fds[1]);
    QByteArray seen;
    char buf[16];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        seen.append(buf, int(n));
    ::close(fds[0]);
    int status = 0;
    if (!childprobe::waitForEnd(child, status, 20000))
        return "no end";
    if (!WIFEXITED(status))
        return "ended by signal " + QByteArray::number(WTERMSIG(status));
    return seen + " status " + QByteArray::number(WEXITSTATUS(status));
}

}   // namespace

class TestExitGuard : public QObject {
    Q_OBJECT
private slots:
    void exitInsideTheLoop_data();
    void exitInsideTheLoop();
    void endRunsOnce();
};

void TestExitGuard::exitInsideTheLoop_data()
{
    QTest::addColumn<bool>("arm");
    QTest::addColumn<bool>("disarm");
    QTest::addColumn<QByteArray>("seen");
    QTest::newRow("armed: the end, no destructors") << true << false << QByteArray("E status 7");
    QTest::newRow("not armed: as exit is") << false << false << QByteArray("D status 7");
    QTest::newRow("disarmed by main's return: as exit is") << true << true << QByteArray("D status 7");
}

void TestExitGuard::exitInsideTheLoop()
{
    QFETCH(bool, arm);
    QFETCH(bool, disarm);
    QFETCH(QByteArray, seen);
#if defined(__SANITIZE_THREAD__)
    QSKIP("a child forked from a threaded process cannot run an event loop under the race checker");
#endif
    QCOMPARE(runChild(arm, disarm), seen);
}

void TestExitGuard::endRunsOnce()
{
    int ends = 0;
    ExitGuard::Arm([&] { ++ends; });
    QCOMPARE(ExitGuard::Caught(), -1);
    QVERIFY(ExitGuard::RunEnd(1));
    QCOMPARE(ends, 1);
    QCOMPARE(ExitGuard::Caught(), 1);
    QVERIFY(!ExitGuard::RunEnd(1));   // an exit inside the end: no second one
    QCOMPARE(ends, 1);
    ExitGuard::Disarm();
}

QTEST_GUILESS_MAIN(TestExitGuard)
#include "tst_exitguard.moc"
