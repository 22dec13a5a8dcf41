/*
 * Installs the test hook for broken expectations before main runs. A break is appended to the live
 * ExpectCatcher's list if one exists, under gLock. Otherwise it is counted as uncaught and printed
 * to stderr, and it also fails the running QtTest function when it happens on the application
 * thread. At exit, any uncaught break ends the process with status 1.
 */
#include "expectfailure.h"

#include "expect.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
QMutex gLock;
QStringList* gCaught = nullptr;   // the live catcher's list, under gLock
std::atomic<int> gUncaught{0};

QString Place(const char* condition, const char* file, int line)
{
    return QStringLiteral("%1:%2 %3").arg(QFileInfo(QString::fromUtf8(file)).fileName()).arg(line).arg(QString::fromUtf8(condition));
}

bool OnTestThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && QTest::currentTestFunction();
}

void FailTest(const char* condition, const char* file, int line)
{
    {
        QMutexLocker lock(&gLock);
        // A caught break is neither counted nor printed.
        if (gCaught) {
            gCaught->append(Place(condition, file, line));
            return;
        }
    }
    ++gUncaught;
    const QByteArray text = "MM_EXPECT broken in a test: " + Place(condition, file, line).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    // Other threads, or breaks outside a test function, are left to FailExitCode.
    if (OnTestThread())
        QTest::qFail(text.constData(), file, line);
}

// A break on another thread, or outside a test function, fails the exit code.
void FailExitCode()
{
    if (gUncaught.load() == 0)
        return;
    std::fprintf(stderr, "MM_EXPECT: %d broken expectation(s) in this run\n", gUncaught.load());
    std::fflush(stderr);
    // _Exit skips the remaining atexit handlers and static destructors.
    std::_Exit(1);
}

[[maybe_unused]] const bool gInstalled = [] {
    expect::SetHook(FailTest);
    std::atexit(FailExitCode);
    return true;
}();
}

ExpectCatcher::ExpectCatcher()
{
    QMutexLocker lock(&gLock);
    // Only one catcher may live at a time.
    Q_ASSERT(!gCaught);
    gCaught = &places_;
}

ExpectCatcher::~ExpectCatcher()
{
    QMutexLocker lock(&gLock);
    gCaught = nullptr;
}

QStringList ExpectCatcher::places() const
{
    QMutexLocker lock(&gLock);
    return places_;
}

int UncaughtExpectations() { return gUncaught.load(); }
