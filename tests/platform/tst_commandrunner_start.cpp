// Programs started without waiting: output handed over as it comes, the end
// reported once, and which runner starts what for real.
#include "childprobe.h"
#include "commandrunner.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <glog/logging.h>
#include <unistd.h>

namespace {
// Collects the text of every glog message logged while an instance exists: the constructor
// registers the sink and the destructor removes it, so only messages logged during its lifetime
// are caught. The mutex guards the list because send() runs on whichever thread logs, while
// lines() is read from the test thread.
class GlogLines : public google::LogSink {
public:
    GlogLines() { google::AddLogSink(this); }
    ~GlogLines() override { google::RemoveLogSink(this); }
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t length) override
    {
        QMutexLocker lock(&mutex_);
        // glog passes the message text with an explicit length, so exactly that many bytes are
        // decoded.
        lines_ << QString::fromUtf8(message, int(length));
    }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        // Returns a copy made under the lock, so the caller can search it while more messages keep
        // arriving.
        return lines_;
    }
private:
    mutable QMutex mutex_;
    QStringList lines_;
};

// Sets an environment variable for one test.
class EnvValue {
public:
    // Keeps the previous value and whether the variable was set at all, because a variable set to
    // an empty value and an unset one must be restored differently.
    EnvValue(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvValue()
    {
        // had_ tells "was set, maybe to empty" from "was not set", so the destructor either puts
        // the old value back or removes the variable.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
private:
    const char* name_;
    QByteArray old_;
    bool had_;
};
}   // namespace

// Each test builds its own TestEnv, so the recording runner, its list of calls and its signal
// records start empty every time.
class TestCommandRunnerStart : public QObject {
    Q_OBJECT
private slots:
    void recordingRunnerHandsOverScriptedOutput();
    void realProgramOutputAndEnd();
    void missingProgramEndsWithMinusOneAfterConnecting();
    void dryRunStartsOnlyOurOwnProgram();
    void dryRunStartsTheNamedRelayWithoutArguments();
    void recordedProgramKeepsItsSignals();
    void realProgramEnds_data();
    void realProgramEnds();
    void ownedChildRunsInItsDirectoryAndDiesWithUs();
};

void TestCommandRunnerStart::recordingRunnerHandsOverScriptedOutput()
{
    TestEnv env;
    QObject owner;
    // The TestEnv runner records the command instead of running it; the returned object stays
    // running until the test scripts its output and its end.
    RunningCommand* c = env.runner->start("./cnt_net/xls", {}, &owner);
    QVERIFY(c);
    QCOMPARE(env.runner->lines(), QStringList{"./cnt_net/xls"});
    QVERIFY(env.runner->calls().front().detached);
    QCOMPARE(env.runner->started().size(), 1);
    QSignalSpy out(c, &RunningCommand::output);
    QSignalSpy end(c, &RunningCommand::finished);
    QVERIFY(c->running());
    // Scripted output and ends are delivered at once, which is why the spies are checked right
    // away without waiting on the event loop.
    env.runner->started().front()->deliverOutput("progress 1 ");
    env.runner->started().front()->deliverFinished(3);
    QCOMPARE(out.size(), 1);
    QCOMPARE(out.front().front().toByteArray(), QByteArray("progress 1 "));
    QCOMPARE(end.front().front().toInt(), 3);
    QVERIFY(!c->running());
}

void TestCommandRunnerStart::realProgramOutputAndEnd()
{
    TestEnv env;
    // passThroughStart makes this one name start a real program, here /bin/echo, while the start
    // is still recorded under "say".
    env.runner->passThroughStart("say", "/bin/echo");
    QObject owner;
    RunningCommand* c = env.runner->start("say", {"one", "two"}, &owner);
    QByteArray all;
    // Chunks are joined because a real program's output may arrive split over several output
    // signals; only the whole text is compared.
    connect(c, &RunningCommand::output, this, [&](const QByteArray& chunk) { all += chunk; });
    QSignalSpy end(c, &RunningCommand::finished);
    QVERIFY(end.wait(5000));
    QCOMPARE(all, QByteArray("one two\n"));
    QCOMPARE(end.front().front().toInt(), 0);
    QVERIFY(!c->running());
}

void TestCommandRunnerStart::missingProgramEndsWithMinusOneAfterConnecting()
{
    TestEnv env;
    RealCommandRunner real;
    QObject owner;
    // A program that cannot be started is reported as an end with code -1, delivered later through
    // the event loop, which is why a spy connected after start() still sees it.
    RunningCommand* c = real.start(env.path("no-such-program"), {}, &owner);
    // Connected only now, after start() returned: the end still arrives.
    QSignalSpy end(c, &RunningCommand::finished);
    QVERIFY(end.wait(5000));
    QCOMPARE(end.front().front().toInt(), -1);
}

void TestCommandRunnerStart::dryRunStartsOnlyOurOwnProgram()
{
    TestEnv env;
    env.writeFile("cnt_net/xls", "#!/bin/sh\necho \"progress 1 1\"\necho \"x.xlsx export finished\"\n");
    // Owner read, write and execute bits let the script run as a program.
    QFile::setPermissions(env.path("cnt_net/xls"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    DryRunCommandRunner dry;
    QObject owner;

    // The dry runner starts its own program for real, so the script's two lines come back as
    // output.
    RunningCommand* own = dry.start("./cnt_net/xls", {}, &owner);
    QByteArray all;
    connect(own, &RunningCommand::output, this, [&](const QByteArray& chunk) { all += chunk; });
    QSignalSpy ownEnd(own, &RunningCommand::finished);
    QVERIFY(ownEnd.wait(5000));
    QCOMPARE(all, QByteArray("progress 1 1\nx.xlsx export finished\n"));

    // Anything else is only logged: it "ends" at once without output.
    env.writeFile("marker", "kept");
    // rm is not run here: the marker file must still exist afterwards.
    RunningCommand* other = dry.start("rm", {env.path("marker")}, &owner);
    QSignalSpy otherOut(other, &RunningCommand::output);
    QSignalSpy otherEnd(other, &RunningCommand::finished);
    QVERIFY(otherEnd.wait(5000));
    QCOMPARE(otherEnd.front().front().toInt(), 0);
    QCOMPARE(otherOut.size(), 0);
    QVERIFY(QFile::exists(env.path("marker")));
}

void TestCommandRunnerStart::dryRunStartsTheNamedRelayWithoutArguments()
{
    TestEnv env;
    // The relay name comes from this environment variable; the dry runner starts that program for
    // real only when it gets no arguments.
    EnvValue relay("MOULDMON_RELAY", "/bin/false");
    DryRunCommandRunner dry;
    QObject owner;
    // Really run, it ends with 1; the dry run's stand-in "ends" with 0.
    struct Row {
        QStringList args;
        bool real;
    };
    for (const Row& row : {Row{{}, true}, Row{{"--help"}, false}}) {
        RunningCommand* c = dry.start("/bin/false", row.args, &owner);
        QSignalSpy end(c, &RunningCommand::finished);
        QVERIFY(end.wait(5000));
        QCOMPARE(end.front().front().toInt(), row.real ? 1 : 0);
        QCOMPARE(c->pid() != 0, row.real);
    }
    // /bin/true is not the named relay, so even without arguments it is not started for real.
    QVERIFY(!DryRunCommandRunner::startsForReal("/bin/true", {}));
}

void TestCommandRunnerStart::recordedProgramKeepsItsSignals()
{
    TestEnv env;
    // The owner is made on the heap so it can be deleted partway through, to check what deleting
    // it sends to commands that have already ended.
    auto* owner = new QObject;
    StartOptions options;
    options.directory = env.path("relay");
    options.output = StartOptions::Output::Forwarded;
    // The first start passes options and the second uses the overload without them, which records
    // an empty directory and no forwarding.
    RunningCommand* a = env.runner->start("relay", {}, options, owner);
    RunningCommand* b = env.runner->start("relay", {"x"}, owner);
    const auto calls = env.runner->calls();
    QCOMPARE(calls.at(0).directory, env.path("relay"));
    QVERIFY(calls.at(0).forwarded);
    QVERIFY(calls.at(1).directory.isEmpty());
    QVERIFY(!calls.at(1).forwarded);
    // Recorded commands get distinct, non-zero pids of their own, so log lines for a and b can be
    // told apart.
    QVERIFY(a->pid() != 0 && b->pid() != 0 && a->pid() != b->pid());

    // The sink is installed before the ends, so the "ended" lines logged for a and b are caught.
    GlogLines log;
    // terminate() and kill() are recorded as SIGTERM and SIGKILL, but the scripted command keeps
    // running until deliverSignalled().
    a->terminate();
    a->kill();
    QVERIFY(a->running());   // a scripted program ends only when the test says so
    a->deliverSignalled(SIGKILL);
    a->kill();   // ended: nothing more is sent
    QVERIFY(!a->running());
    // An end by signal reports exit code -1 and that signal; an ordinary exit reports its code and
    // signal 0.
    QCOMPARE(a->exitCode(), -1);
    QCOMPARE(a->exitSignal(), SIGKILL);
    b->deliverFinished(3);
    // b has already ended, so this terminate() sends nothing, and b's list of signals stays empty.
    b->terminate();
    QCOMPARE(b->exitCode(), 3);
    QCOMPARE(b->exitSignal(), 0);
    QVERIFY(log.lines().contains(QStringLiteral("relay (pid %1) ended: signal 9 (SIGKILL)").arg(a->pid())));
    QVERIFY(log.lines().contains(QStringLiteral("relay (pid %1) ended: exit code 3").arg(b->pid())));

    // The records are kept by start order (0 for a, 1 for b) and outlive the deleted owner; the
    // ended commands get no further signals from the deletion.
    delete owner;
    QCOMPARE(env.runner->signalsSent(0), (QList<int>{SIGTERM, SIGKILL}));
    QCOMPARE(env.runner->signalsSent(1), QList<int>{});
}

void TestCommandRunnerStart::realProgramEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("signal");
    // Each row names how to end the program, the exit code expected (-1 for an end by signal) and
    // the signal; the teardown row ends with SIGTERM.
    QTest::newRow("terminate") << "terminate" << -1 << SIGTERM;
    QTest::newRow("kill") << "kill" << -1 << SIGKILL;
    QTest::newRow("teardown") << "terminateAndWait" << -1 << SIGTERM;
}

void TestCommandRunnerStart::realProgramEnds()
{
    QFETCH(QString, how);
    QFETCH(int, exitCode);
    QFETCH(int, signal);
    TestEnv env;
    env.runner->passThroughStart("sleeper", "/bin/sleep");
    GlogLines log;
    QObject owner;
    RunningCommand* c = env.runner->start("sleeper", {"30"}, &owner);
    QSignalSpy end(c, &RunningCommand::finished);
    const qint64 pid = c->pid();
    QVERIFY(pid > 0);
    QVERIFY(c->running());
    QVERIFY(childprobe::exists(pid));
    if (how == "terminate")
        c->terminate();
    else if (how == "kill")
        c->kill();
    else
        c->terminateAndWait(5000);
    // terminateAndWait() may already have delivered the end before returning, so the spy is
    // checked first and only waited on otherwise.
    QVERIFY(end.size() == 1 || end.wait(5000));
    QCOMPARE(end.front().front().toInt(), exitCode);
    QCOMPARE(c->exitSignal(), signal);
    // Exactly one signal is sent in each row: kill() does not send SIGTERM first, and sleep ends
    // on SIGTERM, so terminateAndWait() never escalates.
    QCOMPARE(env.runner->signalsSent(0), QList<int>{signal});
    QVERIFY(!childprobe::exists(pid));   // reaped, not a zombie
    QVERIFY(log.lines().contains(QStringLiteral("sleeper (pid %1) ended: %2").arg(pid).arg(c->endText())));
    // The end text has the form "signal 15 (SIGTERM)", and the same text appears in the log line
    // after the program name and pid.
    QVERIFY(c->endText().startsWith(QStringLiteral("signal %1 (SIG").arg(signal)));
}

void TestCommandRunnerStart::ownedChildRunsInItsDirectoryAndDiesWithUs()
{
    TestEnv env;
    // The directory must exist before the start, since the child is started in it.
    QDir().mkpath(env.path("relay"));
    env.runner->passThroughStart("probe", childprobe::executable());
    QObject owner;
    StartOptions options;
    options.directory = env.path("relay");
    options.output = StartOptions::Output::Forwarded;
    // In "obedient" mode the probe writes probe.txt into its working directory, which shows that
    // the directory option was applied; QTRY polls for it for up to 10 s.
    RunningCommand* c = env.runner->start("probe", childprobe::args("obedient"), options, &owner);
    QSignalSpy out(c, &RunningCommand::output);
    const QString report = env.path("relay/probe.txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(report), 10000);
    // The parent-death signal is set in the child, and we are its parent.
    QCOMPARE(env.readFile("relay/probe.txt"), QStringLiteral("pdeathsig=%1 ppid=%2").arg(SIGTERM).arg(::getpid()).toLatin1());
    // Forwarded output reaches our own output, not the object.
    QCOMPARE(out.size(), 0);
    // The pid is read before the end, so the process table can be checked afterwards.
    const qint64 pid = c->pid();
    c->terminateAndWait(5000);
    QCOMPARE(c->exitSignal(), SIGTERM);
    QVERIFY(!childprobe::exists(pid));
    // No child processes may remain once the probe has ended.
    QCOMPARE(childprobe::children(), QList<qint64>{});
}

MM_TEST_MAIN_WITH_CHILD(TestCommandRunnerStart)
#include "tst_commandrunner_start.moc"
