// An exit() while the program still runs (Qt's X platform when the display
// goes away) runs the orderly end on the GUI thread first and leaves with
// the same status, without the static destructors that would pull the
// stores from under the running window; after main's own return it does
// nothing.
#include "exitguard.h"

#include "childprobe.h"

#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the child does around its exit(7) from inside its event loop.
struct Child {
    bool arm = true;
    bool disarm = false;
    // A static made after arming, as a page opened later makes one, and the
    // exit from inside a box's loop over it.
    bool lateStatic = false;
    // The end itself calls exit(9).
    bool exitInEnd = false;
};

// The child writes 'E' when the end ran, 'D' when the destructors of what
// existed before arming ran, 'L' when the late static's ran.
int pipeOut = -1;

void say(char c)
{
    ssize_t r = ::write(pipeOut, &c, 1);
    (void)r;
}

extern "C" void destructorsRan() { say('D'); }
extern "C" void lateStaticGone() { say('L'); }

[[noreturn]] void childMain(const Child& c)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::atexit(destructorsRan);
    if (c.arm)
        ExitGuard::Arm([c] {
            say('E');
            if (c.exitInEnd)
                std::exit(9);
        });
    if (c.disarm)
        ExitGuard::Disarm();
    QTimer::singleShot(0, [c] {
        if (!c.lateStatic)
            std::exit(7);
        QEventLoop box;
        QTimer::singleShot(0, &box, [] {
            std::atexit(lateStaticGone);
            std::exit(7);
        });
        box.exec();
    });
    QCoreApplication::exec();
    ::_exit(3);   // the loop never ends by itself
}

QByteArray runChild(const Child& c)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        ::close(fds[0]);
        pipeOut = fds[1];
        childMain(c);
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

Q_DECLARE_METATYPE(Child)

class TestExitGuard : public QObject {
    Q_OBJECT
private slots:
    void exitInsideTheLoop_data();
    void exitInsideTheLoop();
    void endRunsOnce();
};

void TestExitGuard::exitInsideTheLoop_data()
{
    QTest::addColumn<Child>("child");
    QTest::addColumn<QByteArray>("seen");
    QTest::newRow("armed: the end, no destructors") << Child{} << QByteArray("E status 7");
    QTest::newRow("not armed: as exit is") << Child{false} << QByteArray("D status 7");
    QTest::newRow("disarmed by main's return: as exit is") << Child{true, true} << QByteArray("D status 7");
    // The end must find every static object as the window left it.
    QTest::newRow("a static made after arming, exit inside a box: the end before any destructor")
        << Child{true, false, true} << QByteArray("E status 7");
    QTest::newRow("an exit inside the end: it leaves at once, without the destructors")
        << Child{true, false, false, true} << QByteArray("E status 9");
}

void TestExitGuard::exitInsideTheLoop()
{
    QFETCH(Child, child);
    QFETCH(QByteArray, seen);
#if defined(__SANITIZE_THREAD__)
    QSKIP("a child forked from a threaded process cannot run an event loop under the race checker");
#endif
    QCOMPARE(runChild(child), seen);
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
