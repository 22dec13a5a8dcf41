// Camera faults through the whole stack: the demo machine (mm_boardsim
// --machine --fast), the real monitor offscreen on the demo's two simulated
// cameras, and faults sent through the bus's FIFO camsim.cmd at chosen
// moments of the machine's trace.  Whatever the fault, the machine never
// closes on a part ("CLOSED ON A PART"), and once the fault ends the
// monitor comes back by itself: the machine finishes its cycles, the last
// one judged OK.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include "demomachine.h"

namespace {

const char kBoardSim[] = MM_BOARDSIM_PROGRAM;
const char kMakeDemo[] = MM_MAKE_DEMO_PROGRAM;
const char kMonitor[] = MM_MONITOR_PROGRAM;

// QtTest cuts a failure's message at about a thousand characters: the whole
// machine trace and the monitor's log go out a line each before it.
void showAll(const QString& title, const QString& text)
{
    qInfo().noquote() << title;
    for (const QString& line : text.split(QLatin1Char('\n')))
        qInfo().noquote() << "  " << line;
}

}   // namespace

class TestCameraFaults : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void machineNeverClosesOnAPart_data();
    void machineNeverClosesOnAPart();

private:
    bool waitTrace(const QString& text, int ms);
    void stop(QProcess& p);
    QProcess sim_;
    QProcess monitor_;
    QString trace_;
};

void TestCameraFaults::stop(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

void TestCameraFaults::cleanup()
{
    stop(monitor_);
    stop(sim_);
}

bool TestCameraFaults::waitTrace(const QString& text, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        trace_ += QString::fromLocal8Bit(sim_.readAllStandardOutput());
        if (trace_.contains(text))
            return true;
        if (t.hasExpired(ms) || sim_.state() == QProcess::NotRunning)
            return false;
        sim_.waitForReadyRead(50);
    }
}

void TestCameraFaults::machineNeverClosesOnAPart_data()
{
    // steps: "wait TEXT" (the machine's trace), "cmd LINE" (to camsim.cmd),
    // "sleep MS".  The machine runs `cycles` fast cycles; a part sticks in
    // the cycles of leftIn.
    QTest::addColumn<bool>("mouldOnly");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("leftIn");
    QTest::addColumn<QStringList>("steps");
    // The cameras freeze once cycle 2 was judged (closing released), while
    // they still show the empty mould: a freeze before the judgement keeps
    // cycle 2 blocked, rightly, and the machine never reaches cycle 3.
    const QStringList bothFrozen{"cmd stall MVDEMO0001 1", "cmd stall MVDEMO0002 1"};
    const QStringList bothBack{"cmd stall MVDEMO0001 0", "cmd stall MVDEMO0002 0"};
    QTest::newRow("frozen on the empty mould, mould only, part sticks")
        << true << 4 << "3"
        << (QStringList{"wait cycle 2: closing released"} + bothFrozen
            + QStringList{"wait cycle 3: mould open", "sleep 4000"} + bothBack);
    QTest::newRow("frozen on the empty mould, both detections, part sticks")
        << false << 4 << "3"
        << (QStringList{"wait cycle 2: closing released"} + bothFrozen
            + QStringList{"wait cycle 3: mould open", "sleep 4000"} + bothBack);
    for (const char* fault : {"stall", "unplug", "size"}) {
        const QString f = QLatin1String(fault);
        QTest::newRow(qPrintable(f + QStringLiteral(" for 8 s, then the next cycles")))
            << false << 5 << "3"
            << QStringList{"wait cycle 2: mould open", "cmd " + f + " MVDEMO0002 1", "sleep 8000",
                           "cmd " + f + " MVDEMO0002 0"};
    }
}

void TestCameraFaults::machineNeverClosesOnAPart()
{
#ifdef MM_RACE_CHECKER
    QSKIP("the real-time machine needs a monitor at full speed");
#endif
    QFETCH(bool, mouldOnly);
    QFETCH(int, cycles);
    QFETCH(QString, leftIn);
    QFETCH(QStringList, steps);
    trace_.clear();
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.path();
    QProcess make;
    make.start(QString::fromLatin1(kMakeDemo), {dir, QStringLiteral("--cameras"), QStringLiteral("2"), QStringLiteral("--lang"), QStringLiteral("1")});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    QVERIFY(demomachine::adjustParameters(dir + QStringLiteral("/PARAM.db"), mouldOnly));

    sim_.setWorkingDirectory(dir);
    sim_.setProcessChannelMode(QProcess::MergedChannels);
    sim_.start(QString::fromLatin1(kBoardSim),
               {QStringLiteral("--machine"), QStringLiteral("--fast"), QStringLiteral("--cycles"), QString::number(cycles),
                QStringLiteral("--left-every"), QStringLiteral("0"), QStringLiteral("--left-in"), leftIn,
                QStringLiteral("--link"), dir + QStringLiteral("/dev/ttyS0"), QStringLiteral("--scenes"),
                dir + QStringLiteral("/scenes")});
    QVERIFY(sim_.waitForStarted(10000));
    sim_.closeWriteChannel();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir + QStringLiteral("/dev/ttyS0")).isSymLink(), 10000);

    monitor_.setWorkingDirectory(dir);
    monitor_.setProcessEnvironment(demomachine::monitorEnvironment(dir));
    monitor_.setProcessChannelMode(QProcess::MergedChannels);
    monitor_.setStandardOutputFile(dir + QStringLiteral("/monitor.log"));
    monitor_.start(QString::fromLatin1(kMonitor), {});
    QVERIFY(monitor_.waitForStarted(10000));

    for (const QString& step : steps) {
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (step.startsWith(QLatin1String("wait "))) {
            if (!waitTrace(arg, 60000)) {
                QFile log(dir + QStringLiteral("/monitor.log"));
                log.open(QIODevice::ReadOnly);
                showAll(QStringLiteral("machine trace:"), trace_);
                showAll(QStringLiteral("monitor log (end):"), QString::fromLocal8Bit(log.readAll().right(6000)));
                QFAIL(qPrintable(QStringLiteral("not seen: ") + arg));
            }
        } else if (step.startsWith(QLatin1String("sleep "))) {
            waitTrace(QStringLiteral("\x01"), arg.toInt());
        } else {
            QFile fifo(dir + QStringLiteral("/camsim.cmd"));
            QVERIFY(fifo.open(QIODevice::WriteOnly));
            fifo.write((arg + QLatin1Char('\n')).toLocal8Bit());
            fifo.close();
        }
    }
    // The machine ends by itself once the monitor let it finish its cycles.
    const bool done = waitTrace(QStringLiteral("cycles done"), 60000);
    QFile log(dir + QStringLiteral("/monitor.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString said = QString::fromLocal8Bit(log.readAll());
    QVERIFY2(said.contains(QLatin1String("camsim: ")), qPrintable(said.right(2000)));
    if (!done || trace_.contains(QLatin1String("CLOSED ON A PART"))) {
        // The monitor's own log lies in the program directory: kept.
        tmp.setAutoRemove(false);
        qInfo().noquote() << "program directory kept:" << dir;
        showAll(QStringLiteral("machine trace:"), trace_);
        showAll(QStringLiteral("monitor log (end):"), said.right(6000));
    }
    QVERIFY2(!trace_.contains(QLatin1String("CLOSED ON A PART")), "closed on a part: see the trace above");
    QVERIFY2(done, "the machine did not finish its cycles: see the trace above");
    QVERIFY(sim_.waitForFinished(10000));
    QCOMPARE(sim_.exitCode(), 0);
    QVERIFY2(trace_.contains(QStringLiteral("cycle %1: OK").arg(cycles)), qPrintable(trace_));
}

QTEST_GUILESS_MAIN(TestCameraFaults)
#include "tst_camerafaults.moc"
