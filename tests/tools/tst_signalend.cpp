// SIGTERM ends the monitor, wherever it is: the real program on a demo
// program directory (offscreen, two simulated cameras, the fast machine of
// the board simulator playing cycles with parts left behind) gets SIGTERM at
// a random moment of its start-up or of its cycles, and must be gone within
// 2 s (10 s for one run in ten on a loaded machine), never by a crash.  Once
// its event loop runs the end is an orderly one (exit status 0) unless the
// machine is so loaded that it takes longer than the guard's 1.5 s; during
// the start-up the signal ends it itself.  The
// seed is printed; MM_SIGNAL_SEED repeats a run, MM_SIGNAL_RUNS sets the
// count (default 50).
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "demomachine.h"

#include <csignal>
#include <sys/wait.h>

namespace {

const char kBoardSim[] = MM_BOARDSIM_PROGRAM;
const char kMakeDemo[] = MM_MAKE_DEMO_PROGRAM;
const char kMonitor[] = MM_MONITOR_PROGRAM;

// The address checker slows the monitor's end (its own 1.5 s guard ends
// most runs there, at about 1.7 s on an idle machine): the bounds scale with
// it, the checks for hangs and crashes stay.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 3;
#else
constexpr int kSlowdown = 1;
#endif
constexpr int kEndMs = 2000 * kSlowdown;
// On a loaded machine (two cores shared with other work) the monitor's own
// 1.5 s guard can fire late: an end within kLoadedEndMs counts as slow, and
// a few slow ends are tolerated; one past it is a monitor that hangs.
constexpr int kLoadedEndMs = 10000 * kSlowdown;
// The crash handler's line ("*** SIGSEGV: the program ends ***").
const QRegularExpression kCrashLine(QStringLiteral("\\*\\*\\* (\\S+): the program ends \\*\\*\\*"));

// The glog INFO file of the monitor with this process id.
QByteArray glogOf(const QString& dir, qint64 pid)
{
    QDir logs(dir + QStringLiteral("/cnt_net/cnt_log_app"));
    for (const QString& name : logs.entryList({QStringLiteral("*.INFO.*.%1log").arg(pid)}, QDir::Files)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll();
    }
    return {};
}

}   // namespace

class TestSignalEnd : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void sigtermEndsTheMonitorWithin2s();

private:
    void stop(QProcess& p);
    QProcess sim_;
    QProcess monitor_;
};

void TestSignalEnd::stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.kill();
    p.waitForFinished(5000);
}

void TestSignalEnd::cleanup()
{
    stop(monitor_);
    stop(sim_);
}

void TestSignalEnd::sigtermEndsTheMonitorWithin2s()
{
#ifdef MM_RACE_CHECKER
    QSKIP("the race checker slows the monitor's start-up and end far beyond the bound");
#endif
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path();
    QProcess make;
    make.start(QString::fromLatin1(kMakeDemo), {dir, QStringLiteral("--cameras"), QStringLiteral("2")});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    QVERIFY(demomachine::adjustParameters(dir + QStringLiteral("/PARAM.db"), false));

    // One machine for every run: it goes on cycling (a part left every
    // third cycle, so alarms too) while the monitors come and go.
    sim_.setWorkingDirectory(dir);
    sim_.setProcessChannelMode(QProcess::MergedChannels);
    sim_.setStandardOutputFile(dir + QStringLiteral("/board.log"));
    sim_.start(QString::fromLatin1(kBoardSim),
               {QStringLiteral("--machine"), QStringLiteral("--fast"), QStringLiteral("--left-every"), QStringLiteral("3"),
                QStringLiteral("--link"), dir + QStringLiteral("/dev/ttyS0"), QStringLiteral("--scenes"),
                dir + QStringLiteral("/scenes")});
    QVERIFY(sim_.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir + QStringLiteral("/dev/ttyS0")).isSymLink(), 10000);

    const quint32 seed = qEnvironmentVariableIsSet("MM_SIGNAL_SEED")
        ? quint32(qEnvironmentVariableIntValue("MM_SIGNAL_SEED"))
        : QRandomGenerator::global()->generate();
    const int runs = qEnvironmentVariableIsSet("MM_SIGNAL_RUNS") ? qEnvironmentVariableIntValue("MM_SIGNAL_RUNS") : 50;
    qInfo("seed %u, %d runs", seed, runs);
    QRandomGenerator random(seed);

    monitor_.setWorkingDirectory(dir);
    monitor_.setProcessEnvironment(demomachine::monitorEnvironment(dir));
    monitor_.setProcessChannelMode(QProcess::MergedChannels);
    QStringList late, slow, crashed;
    qint64 logSeen = 0;
    int inOrder = 0, bySignal = 0, slowest = 0, loopRuns = 0, loopInOrder = 0;
    for (int run = 0; run < runs; ++run) {
        // Half the runs mostly in the start-up, half mostly later, when the
        // machine's cycles run (a loaded machine starts slower).  The first
        // at once: a fast machine can be past its start-up before every
        // drawn moment.
        const int delayMs = run == 0 ? 0
            : run % 2 == 0           ? int(random.bounded(2500))
                                     : 2500 + int(random.bounded(5000));
        monitor_.setStandardOutputFile(dir + QStringLiteral("/monitor.log"), QIODevice::Append);
        monitor_.start(QString::fromLatin1(kMonitor), {});
        QVERIFY(monitor_.waitForStarted(10000));
        QTest::qWait(delayMs);
        const qint64 pid = monitor_.processId();
        QVERIFY(pid > 0);
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(pid), SIGTERM);
        bool ended = monitor_.waitForFinished(kEndMs);
        if (!ended && monitor_.waitForFinished(kLoadedEndMs - kEndMs)) {
            ended = true;
            slow << QStringLiteral("run %1: SIGTERM %2 ms after the start: ended after %3 ms")
                        .arg(run)
                        .arg(delayMs)
                        .arg(ending.elapsed());
        }
        const int tookMs = int(ending.elapsed());
        if (!ended) {
            late << QStringLiteral("run %1: SIGTERM %2 ms after the start: still running after %3 ms")
                        .arg(run)
                        .arg(delayMs)
                        .arg(kLoadedEndMs);
            monitor_.kill();
            monitor_.waitForFinished(5000);
            continue;
        }
        slowest = std::max(slowest, tookMs);
        // The crash handler's line names the signal; the run and its moment
        // say where to look.
        QFile output(dir + QStringLiteral("/monitor.log"));
        if (output.open(QIODevice::ReadOnly) && output.seek(logSeen)) {
            const QByteArray added = output.readAll();
            logSeen += added.size();
            const QRegularExpressionMatch crash = kCrashLine.match(QString::fromLatin1(added));
            if (crash.hasMatch())
                crashed << QStringLiteral("run %1: SIGTERM %2 ms after the start: %3")
                               .arg(run)
                               .arg(delayMs)
                               .arg(crash.captured(1));
        }
        const QByteArray glog = glogOf(dir, pid);
        const bool loopRan = glog.contains("start-up done: the event loop runs");
        if (monitor_.exitStatus() == QProcess::NormalExit) {
            QVERIFY2(monitor_.exitCode() == 0, qPrintable(QStringLiteral("run %1: exit status %2").arg(run).arg(monitor_.exitCode())));
            // The cameras, the board link and the picture writer were ended
            // before the program's libraries went.
            QVERIFY2(glog.contains("main window closed: the program ends"), qPrintable(QStringLiteral("run %1").arg(run)));
            ++inOrder;
        } else {
            // QProcess gives no signal number: a crash says so in the log.
            ++bySignal;
        }
        loopRuns += loopRan ? 1 : 0;
        loopInOrder += loopRan && monitor_.exitStatus() == QProcess::NormalExit ? 1 : 0;
    }
    QFile log(dir + QStringLiteral("/monitor.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray said = log.readAll();
    qInfo("%d ended in order, %d by the signal; %d signals came in the event loop, %d of them ended in order; "
          "slowest end %d ms",
          inOrder, bySignal, loopRuns, loopInOrder, slowest);
    if (!slow.isEmpty())
        qInfo().noquote() << slow.size() << "slow end(s) (a loaded machine):\n"
                          << slow.join(QLatin1Char('\n'));
    QVERIFY2(late.isEmpty(), qPrintable(late.join(QLatin1Char('\n'))));
    QVERIFY2(slow.size() * 10 <= runs, qPrintable(slow.join(QLatin1Char('\n'))));
    QVERIFY2(crashed.isEmpty(), qPrintable(crashed.join(QLatin1Char('\n'))));
    QVERIFY2(!said.contains(": the program ends ***"), "a run crashed (see its line in monitor.log)");
    // Both halves were tried: signals in the start-up and in the loop.
    QVERIFY2(loopRuns > 0 && loopRuns < runs, qPrintable(QStringLiteral("%1 of %2 in the loop").arg(loopRuns).arg(runs)));
    // In the loop the end is an orderly one; on a loaded machine an end that
    // takes longer than the guard's 1.5 s is ended by the signal instead.
    QVERIFY2(loopInOrder > 0, "no signal in the event loop ended the monitor in order");
    // The machine did cycle under the monitors.
    QFile board(dir + QStringLiteral("/board.log"));
    QVERIFY(board.open(QIODevice::ReadOnly));
    QVERIFY(board.readAll().contains("mould open"));
}

QTEST_GUILESS_MAIN(TestSignalEnd)
#include "tst_signalend.moc"
