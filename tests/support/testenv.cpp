#include "testenv.h"

#include "globals.h"
#include "touchcheck.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

namespace {
// A box the hook answers must be one a person could have answered.
void RequireTouchable(const ModalRequest& r)
{
    if (!r.box)
        return;
    // A window system that maps windows on its own time (xcb) is asked only
    // once the box is on the screen.
    if (QGuiApplication::platformName() != QLatin1String("offscreen") && r.box->isVisible())
        (void)QTest::qWaitForWindowExposed(r.box, 5000);
    const QString reason = UntouchableReason(r.box, r.text);
    if (!reason.isEmpty())
        QTest::qFail(qPrintable(reason), __FILE__, __LINE__);
}
}

TestEnv::TestEnv()
    : runner(std::make_shared<RecordingCommandRunner>()),
      panel(std::make_shared<RecordingPanelDevice>()),
      clock(std::make_shared<FakeClock>())
{
    oldDir_ = QDir::currentPath();
    QDir::setCurrent(tmp_.path());
    // A simulated board in this process answers late on a loaded machine:
    // the link counts as quiet after 1 s here, not 100 ms, so that a test of
    // something else does not see the quiet link's blocks.  Tests of the
    // link itself take the program's own limit back (qunsetenv).
    hadQuietMs_ = qEnvironmentVariableIsSet("MOULDMON_LINK_QUIET_MS");
    oldQuietMs_ = qgetenv("MOULDMON_LINK_QUIET_MS");
    qputenv("MOULDMON_LINK_QUIET_MS", "1000");
    oldPaths_ = paths();
    paths().qtLogDir = path(QStringLiteral("RECORD/LOG"));
    paths().ledDevice = path(QStringLiteral("dev/led"));
    paths().serialDevice = path(QStringLiteral("dev/ttyS%1"));
    paths().mountPoint = path(QStringLiteral("mnt"));
    paths().procMounts = path(QStringLiteral("proc/mounts"));
    paths().procInputDevices = path(QStringLiteral("proc/bus/input/devices"));
    paths().videoDevice = path(QStringLiteral("dev/video%1"));
    paths().devDir = path(QStringLiteral("dev"));
    paths().etcDir = path(QStringLiteral("etc"));
    paths().sysClassNet = path(QStringLiteral("sys/class/net"));
    paths().procNetDev = path(QStringLiteral("proc/net/dev"));
    paths().ipcKeyPath = path(QStringLiteral("ipckey"));
    oldRunner_ = setCommandRunner(runner);
    oldPanel_ = setPanelDevice(panel);
    oldClock_ = setAppClock(clock);
    modal::setHook([this](const ModalRequest& r) {
        RequireTouchable(r);
        if (onModal)
            onModal(r);
        modalRequests.push_back(r);
        if (modalAnswersUsed < modalAnswers.size())
            return modalAnswers[modalAnswersUsed++];
        return defaultAnswer;
    });
    modal::setTextHook([this](const ModalRequest& r) -> std::optional<QString> {
        RequireTouchable(r);
        modalRequests.push_back(r);
        if (modalTextsUsed < modalTexts.size())
            return modalTexts[modalTextsUsed++];
        return std::nullopt;
    });
    CreateSharedLocks();
}

TestEnv::~TestEnv()
{
    modal::setHook({});
    modal::setTextHook({});
    setAppClock(oldClock_);
    setPanelDevice(oldPanel_);
    setCommandRunner(oldRunner_);
    paths() = oldPaths_;
    QDir::setCurrent(oldDir_);
    if (hadQuietMs_)
        qputenv("MOULDMON_LINK_QUIET_MS", oldQuietMs_);
    else
        qunsetenv("MOULDMON_LINK_QUIET_MS");
}

void TestEnv::writeFile(const QString& relative, const QByteArray& content) const
{
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

QByteArray TestEnv::readFile(const QString& relative) const
{
    QFile f(path(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
