/*
 * Runs outside programs through a CommandRunner interface with three versions: a real one built on
 * QProcess, a dry run that logs refused commands and fakes their end, and a recording one for
 * tests that stores calls and returns set answers. Started programs come back as RunningCommand
 * handles. terminate and kill on a handle emit signalSent and then call the subclass's sendSignal.
 * The subclass reports the end once through reportEnd, which emits finished. commandRunner creates
 * the process-wide runner on first use, and setCommandRunner swaps it under the same mutex.
 */
#include "commandrunner.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <glog/logging.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Only these eight signals get a name; any other number gives an empty string, and endText then
// prints the bare number.
QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGKILL: return QStringLiteral("SIGKILL");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGSEGV: return QStringLiteral("SIGSEGV");
    case SIGABRT: return QStringLiteral("SIGABRT");
    case SIGBUS: return QStringLiteral("SIGBUS");
    case SIGPIPE: return QStringLiteral("SIGPIPE");
    default: return QString();
    }
}

// A real program, never through a shell.
class ProcessCommand : public RunningCommand {
public:
    // program is the name used in logs, while executable is what actually runs; the handle starts
    // with pid 0 and takes the real pid only once start() has returned.
    ProcessCommand(const QString& program, const QString& executable, const QStringList& args,
                   const StartOptions& options, QObject* parent)
        : RunningCommand(program, 0, parent), process_(new QProcess(this)),
          captured_(options.output == StartOptions::Output::Captured)
    {
        // Merging stderr into stdout means a captured command has a single stream, delivered
        // through the output signal.
        if (captured_) {
            process_->setProcessChannelMode(QProcess::MergedChannels);
            connect(process_, &QProcess::readyReadStandardOutput, this,
                    [this] { emit output(process_->readAllStandardOutput()); });
        } else {
            // The child writes to our own descriptors: nothing piles up here.
            process_->setProcessChannelMode(QProcess::ForwardedChannels);
        }
        if (!options.directory.isEmpty())
            process_->setWorkingDirectory(options.directory);
        // Runs in the child between fork and exec: only async-signal-safe
        // calls.  The parent-death signal follows the forking thread; if we
        // died before it was set, the child is already orphaned and ends.
        const pid_t parentPid = ::getpid();
        // The modifier captures the parent's pid by value because it runs in the forked child,
        // where getpid would give the child's own pid.
        process_->setChildProcessModifier([parentPid] {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent pid no longer matches, the parent died before PR_SET_PDEATHSIG was
            // set, so the signal will never arrive and the child ends itself.
            if (::getppid() != parentPid)
                ::raise(SIGTERM);
        });
        // Unread output is flushed before reportEnd, so listeners get all of it before finished. A
        // crash whose code is not positive is reported as SIGKILL.
        connect(process_, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                [this](int code, QProcess::ExitStatus status) {
                    if (captured_) {
                        const QByteArray rest = process_->readAllStandardOutput();
                        if (!rest.isEmpty())
                            emit output(rest);
                    }
                    // On a crash exit QProcess gives the signal as the code.
                    if (status == QProcess::NormalExit)
                        reportEnd(code, 0);
                    else
                        reportEnd(-1, code > 0 ? code : SIGKILL);
                });
        // Queued: a program that is not there fails inside start(), before
        // the caller could connect to us.
        connect(
            process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
                // Only FailedToStart ends the command here; other error kinds are left to the
                // finished handler.
                if (error == QProcess::FailedToStart) {
                    LOG(WARNING) << "could not start " << process_->program().toStdString() << ": "
                                 << process_->errorString().toStdString();
                    // What was forked never became the program (and is reaped).
                    setPid(0);
                    reportEnd(-1, 0);
                }
            },
            Qt::QueuedConnection);
        process_->start(executable, args);
        // processId() is 0 when the start failed.
        setPid(process_->processId());
    }
    // blockSignals stops finished and output from being emitted, but reportEnd still logs if it
    // runs. The kill is given at most one second to be reaped.
    ~ProcessCommand() override
    {
        // The owner is going away: nobody to tell, but the end is still
        // logged and the child reaped.
        blockSignals(true);
        // running() is false once the process has ended or failed to start, so a finished child is
        // neither killed nor waited for.
        if (running()) {
            process_->kill();
            process_->waitForFinished(1000);
        }
    }
    bool running() const override { return process_->state() != QProcess::NotRunning; }

protected:
    // QProcess signals only a child it has not reaped yet, so a pid that was
    // reused by now is never hit.
    void sendSignal(int signal) override
    {
        // Only SIGKILL and SIGTERM reach the process; any other signal number does nothing here,
        // although terminate and kill in the base class have already emitted signalSent.
        if (signal == SIGKILL)
            process_->kill();
        else if (signal == SIGTERM)
            process_->terminate();
    }

public:
    // Returns whether the process has stopped after waiting up to ms; a process already stopped
    // returns true at once.
    bool waitForEnd(int ms) override
    {
        if (running())
            process_->waitForFinished(ms);
        return !running();
    }

private:
    QProcess* process_;
    bool captured_;
};

// A program that only "runs" until someone delivers its end.
class ScriptedCommand : public RunningCommand {
public:
    // The pid is whatever the creator passes in: 0 from the dry run, or a counter value from the
    // recording runner.
    ScriptedCommand(const QString& program, qint64 pid, QObject* parent) : RunningCommand(program, pid, parent) {}
    bool running() const override { return !hasEnded(); }
    // Never blocks: the end arrives only through deliverFinished, so waiting cannot bring it
    // about.
    bool waitForEnd(int) override { return hasEnded(); }

protected:
    // Signals have no effect, so a scripted command keeps running after terminate or kill until
    // its end is delivered, and terminateAndWait then waits at most 2000 ms.
    void sendSignal(int) override {}
};

}   // namespace

// ---------------------------------------------------------------- handle
RunningCommand::RunningCommand(const QString& program, qint64 pid, QObject* parent)
    : QObject(parent), program_(program), pid_(pid)
{
}

// Does nothing once the command has ended. The signal is announced before it is sent, so a
// recorder logs it even when the send has no effect.
void RunningCommand::terminate()
{
    if (!running())
        return;
    emit signalSent(SIGTERM);
    sendSignal(SIGTERM);
}

void RunningCommand::kill()
{
    if (!running())
        return;
    emit signalSent(SIGKILL);
    sendSignal(SIGKILL);
}

// Waits up to graceMs after SIGTERM, then sends SIGKILL and waits 2000 ms more; for example, a
// grace of 3000 can block for up to 5000 ms.
void RunningCommand::terminateAndWait(int graceMs)
{
    terminate();
    if (waitForEnd(graceMs))
        return;
    kill();
    waitForEnd(2000);
}

// For example, a signal of 15 with SIGTERM = 15 gives "signal 15 (SIGTERM)", 99 gives "signal 99",
// and signal 0 with code 3 gives "exit code 3".
QString RunningCommand::endText() const
{
    if (!ended_)
        return QStringLiteral("running");
    if (exitSignal_ == 0)
        return QStringLiteral("exit code %1").arg(exitCode_);
    const QString name = signalName(exitSignal_);
    return name.isEmpty() ? QStringLiteral("signal %1").arg(exitSignal_)
                          : QStringLiteral("signal %1 (%2)").arg(exitSignal_).arg(name);
}

// Only the first call counts, so a failed start followed by a finished signal cannot report twice.
// When a signal is given, the exit code becomes -1.
void RunningCommand::reportEnd(int exitCode, int signal)
{
    if (ended_)
        return;
    ended_ = true;
    exitCode_ = signal == 0 ? exitCode : -1;
    exitSignal_ = signal;
    // A pid of 0 (failed start, dry-run fake) ends without a log line.
    if (pid_ != 0)
        LOG(INFO) << program_.toStdString() << " (pid " << pid_ << ") ended: " << endText().toStdString();
    emit finished(exitCode_);
}

// Arguments are joined without quoting, so an argument with a space in it cannot be told apart in
// the line.
QString CommandCall::line() const
{
    QStringList parts{program};
    parts += args;
    return parts.join(QLatin1Char(' '));
}

// Matches on the file name only, so "/sbin/reboot" counts as reboot. Any program given with a path
// starting "./" or "/" is destructive, and args are never looked at.
bool CommandRunner::isDestructive(const QString& program, const QStringList& args)
{
    const QString name = QFileInfo(program).fileName();
    static const QStringList always = {
        "reboot", "init", "poweroff", "shutdown", "halt", "date", "hwclock",
        "mount", "umount", "rm", "mv", "cp", "dd", "mkfs", "ifconfig", "ip",
        "route", "iptables", "netplan", "wpa_supplicant", "dhclient", "hostname",
        "hostnamectl", "timedatectl", "sync", "tar", "unrar", "chmod", "chown",
        "ln", "sh", "bash", "python3", "python", "kill", "killall", "pkill",
        "systemctl", "service", "modprobe", "insmod", "rmmod"};
    if (always.contains(name))
        return true;
    // Our own helper programs in the program directory (./tsc, ./update.sh...)
    if (program.startsWith(QLatin1String("./")) || program.startsWith(QLatin1Char('/')))
        return true;
    Q_UNUSED(args);
    return false;
}

// ---------------------------------------------------------------- real
CommandResult RealCommandRunner::execute(const QString& program, const QStringList& args, int timeoutMs)
{
    CommandResult r;
    QProcess p;
    p.start(program, args);
    // The timeout applies to starting and to finishing separately, so a call can take about twice
    // timeoutMs.
    if (!p.waitForStarted(timeoutMs)) {
        r.started = false;
        r.exitCode = -1;
        return r;
    }
    // On a timeout the process is killed and given a second to be reaped; the output it wrote up
    // to then is still read below.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        r.exitCode = -1;
    } else {
        // A crash gives -1, the same value as a timeout or a failed start.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    r.output = p.readAllStandardOutput();
    r.errorOutput = p.readAllStandardError();
    return r;
}

bool RealCommandRunner::startDetached(const QString& program, const QStringList& args)
{
    // The result only says whether the program started; it is never watched again.
    return QProcess::startDetached(program, args);
}

RunningCommand* RealCommandRunner::start(const QString& program, const QStringList& args,
                                         const StartOptions& options, QObject* parent)
{
    return new ProcessCommand(program, program, args, options, parent);
}

// ---------------------------------------------------------------- dry run
// Refused commands go to glog, which is always on: the message log may be
// switched off, and a command that silently did not run is hard to find.
// Nothing is kept in memory, so a long run does not grow.
namespace {
// The destructive tag is only an extra note; every refusal is logged either way.
void logRefused(const CommandCall& call, const char* verb)
{
    LOG(WARNING) << "dry run, not " << verb << ": " << call.line().toStdString()
                 << (CommandRunner::isDestructive(call.program, call.args) ? " (would change the machine)" : "");
}
}   // namespace

CommandResult DryRunCommandRunner::execute(const QString& program, const QStringList& args, int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    logRefused(CommandCall{program, args, false}, "executed");
    return CommandResult{};
}

bool DryRunCommandRunner::startDetached(const QString& program, const QStringList& args)
{
    logRefused(CommandCall{program, args, true}, "started");
    // Reports success so callers go on as if the program had started.
    return true;
}

QStringList DryRunCommandRunner::ownPrograms()
{
    // The cycle-time export program: ours, and it writes only into the
    // program directory, so the demo's exports really produce a file.
    return {QStringLiteral("./cnt_net/xls")};
}

bool DryRunCommandRunner::startsForReal(const QString& program, const QStringList& args)
{
    if (ownPrograms().contains(program))
        return true;
    // The user named this program to stand in for the relay.
    const QString relay = qEnvironmentVariable("MOULDMON_RELAY");
    return !relay.isEmpty() && program == relay && args.isEmpty();
}

RunningCommand* DryRunCommandRunner::start(const QString& program, const QStringList& args,
                                           const StartOptions& options, QObject* parent)
{
    if (startsForReal(program, args))
        return new ProcessCommand(program, program, args, options, parent);
    logRefused(CommandCall{program, args, true, options.directory}, "started");
    auto* command = new ScriptedCommand(program, 0, parent);
    // Queued, so the end arrives after the caller has had a chance to connect to finished; an
    // immediate call would be lost.
    QMetaObject::invokeMethod(
        command, [command] { command->deliverFinished(0); }, Qt::QueuedConnection);
    return command;
}

// ---------------------------------------------------------------- recording
CommandResult RecordingCommandRunner::execute(const QString& program, const QStringList& args, int)
{
    // The call is recorded before it is answered. A script takes precedence over the answers, and
    // among the answers the first one registered for the program wins.
    CommandCall call{program, args, false};
    QMutexLocker lock(&mutex_);
    calls_.push_back(call);
    if (script_)
        return script_(call);
    for (const auto& a : answers_)
        if (a.first == program)
            return a.second;
    return CommandResult{};
}

bool RecordingCommandRunner::startDetached(const QString& program, const QStringList& args)
{
    QMutexLocker lock(&mutex_);
    calls_.push_back({program, args, true});
    return true;
}

// Shared between the runner and each signalSent connection, so the log outlives whichever of them
// goes first.
struct RecordingCommandRunner::SignalLog {
    QMutex mutex;
    std::vector<QList<int>> perStart;
};

RecordingCommandRunner::RecordingCommandRunner() : signals_(std::make_shared<SignalLog>()) {}
RecordingCommandRunner::~RecordingCommandRunner() = default;

RunningCommand* RecordingCommandRunner::start(const QString& program, const QStringList& args,
                                              const StartOptions& options, QObject* parent)
{
    QMutexLocker lock(&mutex_);
    calls_.push_back({program, args, true, options.directory,
                      options.output == StartOptions::Output::Forwarded});
    RunningCommand* command = nullptr;
    // The !command check makes the first pass-through entry for a program win, like answers.
    for (const auto& p : passThrough_)
        if (!command && p.first == program)
            command = new ProcessCommand(program, p.second, args, options, parent);
    if (!command)
        command = new ScriptedCommand(program, nextFakePid_++, parent);
    // A QPointer becomes null if the command is deleted, so started() may hold null entries.
    started_ << QPointer<RunningCommand>(command);
    // Kept beside the program object, which the code under test may delete.
    std::size_t index;
    {
        QMutexLocker logLock(&signals_->mutex);
        index = signals_->perStart.size();
        signals_->perStart.emplace_back();
    }
    // The command is the context object, so the connection goes away with it; index is the
    // position of this start among all starts.
    QObject::connect(command, &RunningCommand::signalSent, command, [log = signals_, index](int signal) {
        QMutexLocker logLock(&log->mutex);
        log->perStart[index] << signal;
    });
    return command;
}

QList<int> RecordingCommandRunner::signalsSent(int index) const
{
    QMutexLocker logLock(&signals_->mutex);
    // An index outside the starts made so far gives an empty list.
    if (index < 0 || std::size_t(index) >= signals_->perStart.size())
        return {};
    return signals_->perStart[std::size_t(index)];
}

void RecordingCommandRunner::passThroughStart(const QString& program, const QString& executable)
{
    QMutexLocker lock(&mutex_);
    passThrough_.emplace_back(program, executable);
}

QList<QPointer<RunningCommand>> RecordingCommandRunner::started() const
{
    QMutexLocker lock(&mutex_);
    return started_;
}

void RecordingCommandRunner::answer(const QString& program, const CommandResult& result)
{
    QMutexLocker lock(&mutex_);
    answers_.emplace_back(program, result);
}

void RecordingCommandRunner::setScript(Script script)
{
    QMutexLocker lock(&mutex_);
    script_ = std::move(script);
}

std::vector<CommandCall> RecordingCommandRunner::calls() const
{
    QMutexLocker lock(&mutex_);
    return calls_;
}

QStringList RecordingCommandRunner::lines() const
{
    QStringList out;
    // Goes through calls(), so the lock is released before the lines are built.
    for (const auto& c : calls())
        out << c.line();
    return out;
}

// Only the recorded calls are cleared; answers, script, pass-throughs, started commands and signal
// logs stay.
void RecordingCommandRunner::clear()
{
    QMutexLocker lock(&mutex_);
    calls_.clear();
}

// ---------------------------------------------------------------- global
bool panelModeEnabled()
{
#ifdef MM_PANEL_BUILD
    // The real runner is possible only in a panel build, and only when the variable is exactly
    // "1".
    return qEnvironmentVariable("MOULDMON_PANEL") == QLatin1String("1");
#else
    return false;
#endif
}

namespace {
QMutex gRunnerMutex;
std::shared_ptr<CommandRunner>& runnerSlot()
{
    static std::shared_ptr<CommandRunner> runner;
    return runner;
}
}

// The reference stays valid only while the slot owns the runner; after setCommandRunner the old
// runner lives only as long as the shared_ptr that call returned.
CommandRunner& commandRunner()
{
    QMutexLocker lock(&gRunnerMutex);
    auto& slot = runnerSlot();
    if (!slot) {
        if (panelModeEnabled())
            slot = std::make_shared<RealCommandRunner>();
        else
            slot = std::make_shared<DryRunCommandRunner>();
    }
    return *slot;
}

// Returning the previous runner lets a test put it back; setting null makes the next commandRunner
// call create the default runner again.
std::shared_ptr<CommandRunner> setCommandRunner(std::shared_ptr<CommandRunner> runner)
{
    QMutexLocker lock(&gRunnerMutex);
    auto previous = runnerSlot();
    runnerSlot() = std::move(runner);
    return previous;
}
