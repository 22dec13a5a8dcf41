// The start-up's update script runs to its end: it is waited for far longer
// than the command runner's usual 30 s, then removed; without one nothing runs.
#include "updatescript.h"
#include "testenv.h"

#include <QtTest>

namespace {

// Every run() with the time it may take.
class TimedRunner : public CommandRunner {
public:
    struct Call {
        QString line;
        int timeoutMs;
    };
    QList<Call> calls;
    bool startDetached(const QString&, const QStringList&) override { return false; }
    RunningCommand* start(const QString& program, const QStringList& args, const StartOptions& options,
                          QObject* parent) override
    {
        return fallback.start(program, args, options, parent);
    }

protected:
    CommandResult execute(const QString& program, const QStringList& args, int timeoutMs) override
    {
        calls << Call{CommandCall(program, args).line(), timeoutMs};
        return {};
    }

private:
    RecordingCommandRunner fallback;
};

}   // namespace

class TestUpdateScript : public QObject {
    Q_OBJECT
private slots:
    void runWithoutTheUsualLimitThenRemoved();
    void nothingWithoutScript();
    void aSlowScriptRunsToItsEnd();
};

void TestUpdateScript::runWithoutTheUsualLimitThenRemoved()
{
    TestEnv env;
    env.writeFile("update.sh", "#!/bin/sh\n");
    TimedRunner runner;
    QVERIFY(updatescript::Run(runner, *env.clock));
    QCOMPARE(runner.calls.size(), 2);
    QCOMPARE(runner.calls[0].line, QStringLiteral("./update.sh"));
    // Minutes, not the runner's 30 s.
    QVERIFY(runner.calls[0].timeoutMs >= 10 * 60 * 1000);
    QCOMPARE(runner.calls[0].timeoutMs, updatescript::kTimeoutMs);
    QCOMPARE(runner.calls[1].line, QStringLiteral("rm -f update.sh"));
}

void TestUpdateScript::nothingWithoutScript()
{
    TestEnv env;
    TimedRunner runner;
    QVERIFY(!updatescript::Run(runner, *env.clock));
    QVERIFY(runner.calls.isEmpty());
}

void TestUpdateScript::aSlowScriptRunsToItsEnd()
{
    // Through the real runner, in the test's own folder: the script's last
    // step happens, and the script is gone afterwards.
    TestEnv env;
    env.writeFile("update.sh", "#!/bin/sh\nsleep 1\necho done > updated\n");
    QVERIFY(QFile::setPermissions(env.path("update.sh"), QFile::permissions(env.path("update.sh")) | QFile::ExeOwner));
    RealCommandRunner runner;
    QVERIFY(updatescript::Run(runner, *env.clock));
    QCOMPARE(env.readFile("updated"), QByteArray("done\n"));
    QVERIFY(!QFile::exists(env.path("update.sh")));
}

QTEST_GUILESS_MAIN(TestUpdateScript)
#include "tst_updatescript.moc"
