// scripts/run's exit status: it ends with 0 only when the demo ran as it
// should, and otherwise with 1 and a line that says why; a display that
// does not answer makes it run offscreen.  Each row runs the script on a
// build folder of its own (--no-build) that holds the real layout tool,
// picture generator and relay peer, and either the real simulator and
// monitor or small stand-ins that fail in one way.
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char kBoardSim[] = MM_BOARDSIM_PROGRAM;
const char kMakeDemo[] = MM_MAKE_DEMO_PROGRAM;
const char kMakeImages[] = MM_MAKE_IMAGES_PROGRAM;
const char kMonitor[] = MM_MONITOR_PROGRAM;
const char kRelayPeer[] = MM_RELAYPEER_PROGRAM;
const char kRunScript[] = MM_SOURCE_DIR "/scripts/run";

// Stand-ins, as shell scripts.  A monitor that cannot start: Qt's own words
// when the platform plugin fails, then the abort Qt ends with.
const char kMonitorAborts[] = "#!/bin/sh\n"
                              "ulimit -c 0\n"
                              "echo 'qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even "
                              "though it was found.' >&2\n"
                              "kill -ABRT $$\n";
// A monitor that runs until it is ended, but only offscreen (as the real
// one, which cannot connect to a display that does not answer).
const char kMonitorOffscreen[] = "#!/bin/sh\n"
                                 "[ \"$QT_QPA_PLATFORM\" = offscreen ] || { echo \"could not connect to display "
                                 "$DISPLAY\" >&2; exit 1; }\n"
                                 "exec sleep 600\n";
// Machines: the link made as the simulator makes it; with --cycles the
// cycles are done after 2 s, without it (a run with a window) the machine
// runs until it is ended.
const char kMachineHead[] = "#!/bin/sh\n"
                            "cycles=''\n"
                            "while [ $# -gt 0 ]; do\n"
                            "  case \"$1\" in --link) link=$2; shift ;; --cycles) cycles=$2; shift ;; esac\n"
                            "  shift\n"
                            "done\n"
                            "ln -s /dev/null \"$link\"\n"
                            "[ -n \"$cycles\" ] || exec sleep 600\n"
                            "sleep 2\n";
const char kMachineOk[] = "echo \"machine: $cycles cycles done: $cycles OK, 0 alarm(s), 0 closed on a part\"\n"
                          "sleep 1\n";
const char kMachineClosesOnPart[] = "echo 'machine: cycle 1: CLOSED ON A PART'\n"
                                    "echo 'machine: 1 cycles done: 0 OK, 0 alarm(s), 1 closed on a part'\n"
                                    "sleep 1\n"
                                    "exit 3\n";

enum class Monitor { Real,
                     Aborts,
                     Offscreen };
enum class Machine { Real,
                     Ok,
                     ClosesOnPart };
enum class DisplayKind { None,
                         Answers,
                         Dead };

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool writeProgram(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool linkProgram(const QString& path, const char* target)
{
    QDir().mkpath(QFileInfo(path).path());
    return QFile::link(QString::fromLocal8Bit(target), path);
}

// Whether something accepts on X display number n (its abstract socket or
// its socket file).
bool displayTaken(int n)
{
    const QString name = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
    for (auto option : {QLocalSocket::AbstractNamespaceOption, QLocalSocket::NoOptions}) {
        QLocalSocket s;
        s.setSocketOptions(option);
        s.connectToServer(name);
        if (s.waitForConnected(1000))
            return true;
    }
    return QFileInfo::exists(name);
}

}   // namespace

class TestRunScript : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void exitStatus_data();
    void exitStatus();

private:
    QTemporaryDir tmp_;
    QLocalServer display_;   // a display that answers (nothing more)
    int liveDisplay_ = -1;
    int deadDisplay_ = -1;
    int runs_ = 0;
};

void TestRunScript::initTestCase()
{
    QVERIFY(tmp_.isValid());
    display_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    for (int n = 400; n < 500 && (liveDisplay_ < 0 || deadDisplay_ < 0); ++n) {
        if (displayTaken(n))
            continue;
        if (liveDisplay_ < 0 && display_.listen(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            liveDisplay_ = n;
        else if (deadDisplay_ < 0)
            deadDisplay_ = n;
    }
    QVERIFY2(liveDisplay_ >= 0 && deadDisplay_ >= 0, "no free X display numbers in 400-499");
}

void TestRunScript::exitStatus_data()
{
    QTest::addColumn<int>("monitor");
    QTest::addColumn<int>("machine");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said");   // in its output, in this order
    const struct {
        const char* name;
        Monitor monitor;
        Machine machine;
        DisplayKind display;
        int status;
        QStringList said;
    } rows[] = {
        {"a normal one-cycle run", Monitor::Real, Machine::Real, DisplayKind::None, 0, {"machine: 1 cycles done: 1 OK", "== pictures written", "== last operation records"}},
        {"the monitor aborts at once, offscreen", Monitor::Aborts, Machine::Ok, DisplayKind::None, 1, {"run: the monitor ended early", "Could not load the Qt platform plugin", "run: FAILED"}},
        {"the monitor cannot start on the display", Monitor::Aborts, Machine::Ok, DisplayKind::Answers, 1, {"run: the monitor's window", "run: the monitor ended with status", "Could not load the Qt platform plugin"}},
        {"the machine closed on a part", Monitor::Offscreen, Machine::ClosesOnPart, DisplayKind::None, 1, {"CLOSED ON A PART", "run: the machine closed on a part 1 time(s)", "run: FAILED"}},
        {"a display that does not answer", Monitor::Offscreen, Machine::Ok, DisplayKind::Dead, 0, {"run: no display server answers on :", "run: no display: the monitor runs offscreen for 1", "machine: 1 cycles done: 1 OK"}},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << int(r.monitor) << int(r.machine) << int(r.display) << r.status << r.said;
}

void TestRunScript::exitStatus()
{
    QFETCH(int, monitor);
    QFETCH(int, machine);
    QFETCH(int, display);
    QFETCH(int, status);
    QFETCH(QStringList, said);

    const QString build = tmp_.filePath(QStringLiteral("build%1").arg(++runs_));
    QVERIFY(linkProgram(build + "/tools/demo/mm_make_demo", kMakeDemo));
    QVERIFY(linkProgram(build + "/tools/images/mm_make_images", kMakeImages));
    QVERIFY(linkProgram(build + "/tools/relaypeer/mm_relaypeer", kRelayPeer));
    const QString monitorPath = build + "/app/mouldmonitor";
    switch (Monitor(monitor)) {
    case Monitor::Real: QVERIFY(linkProgram(monitorPath, kMonitor)); break;
    case Monitor::Aborts: QVERIFY(writeProgram(monitorPath, kMonitorAborts)); break;
    case Monitor::Offscreen: QVERIFY(writeProgram(monitorPath, kMonitorOffscreen)); break;
    }
    const QString machinePath = build + "/tools/boardsim/mm_boardsim";
    switch (Machine(machine)) {
    case Machine::Real: QVERIFY(linkProgram(machinePath, kBoardSim)); break;
    case Machine::Ok: QVERIFY(writeProgram(machinePath, QByteArray(kMachineHead) + kMachineOk)); break;
    case Machine::ClosesOnPart:
        QVERIFY(writeProgram(machinePath, QByteArray(kMachineHead) + kMachineClosesOnPart));
        break;
    }

    // A developer's shell: no test or panel mode, no real cameras, no
    // platform chosen; the relay on a free loopback port.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"MOULDMON_PANEL", "MOULDMON_TEST", "MOULDMON_UVC", "MOULDMON_GIGE_INTERFACES",
                             "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    const quint16 port = freePort();
    QVERIFY(port != 0);
    env.insert(QStringLiteral("MOULDMON_RELAY_PORT"), QString::number(port));
    env.insert(QStringLiteral("MM_RELAYPEER_ARGS"), QStringLiteral("--heartbeat 20000 --backoff 200 --port %1").arg(port));
    env.insert(QStringLiteral("BUILD_DIR"), build);
    if (DisplayKind(display) == DisplayKind::Answers)
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(liveDisplay_));
    else if (DisplayKind(display) == DisplayKind::Dead)
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(deadDisplay_));

    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("bash"), {QString::fromLocal8Bit(kRunScript), "--no-build", "--dir", tmp_.filePath("demo"), "--cycles", "1", "--lang", "1"});
    QVERIFY(run.waitForStarted(10000));
    // The real one-cycle run takes about 20 s; a loaded machine slows it.
    if (!run.waitForFinished(300000)) {
        run.kill();
        run.waitForFinished(10000);
        QFAIL(qPrintable("scripts/run did not end:\n" + QString::fromLocal8Bit(run.readAll())));
    }
    const QString out = QString::fromLocal8Bit(run.readAll());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit, qPrintable(out));
    QVERIFY2(run.exitCode() == status, qPrintable(QStringLiteral("status %1:\n").arg(run.exitCode()) + out));
    qsizetype from = 0;
    for (const QString& text : said) {
        const qsizetype at = out.indexOf(text, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("\"%1\" not said (in order):\n").arg(text) + out));
        from = at + text.size();
    }
}

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"
