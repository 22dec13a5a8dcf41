// A signal while a modal box waits for an answer: the box is answered No,
// the code that opened it goes on, and the orderly end runs only once the
// main loop is back at its own level with no box open, never inside the
// box's loop (where the window and the box's caller are still on the stack).
// The program's own Exit (terminator::exitProcess) takes the same way.
// Each case runs in a child of this program: TermSignals installs once per
// process.
#include "termsignals.h"

#include "terminator.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

const char kSwitch[] = "--box-case";

// The child: what happened, in order, on one line of its standard output.
struct Trace {
    QStringList events;
    void add(const QString& e) { events << e; }
};

QString state()
{
    return QStringLiteral("level %1, %2")
        .arg(QThread::currentThread()->loopLevel())
        .arg(QApplication::activeModalWidget() ? "a box open" : "no box open");
}

// A box's exec() with the end asked for from inside its loop: sig raised,
// or (sig < 0) the program's own exit, as the settings' Exit asks for it.
void askWhile(Trace& trace, int sig)
{
    QDialog box;
    if (sig > 0)
        QTimer::singleShot(0, [sig] { ::raise(sig); });
    if (sig < 0)
        QTimer::singleShot(0, [&trace] {
            terminator::exitProcess(0);
            trace.add(QStringLiteral("exit returned"));
        });
    trace.add(QStringLiteral("box %1").arg(box.exec()));
}

// Cases: "loop SIG", "chain SIG" (the No leads to a second box), "startup"
// (two boxes before the main loop runs), "slowstartup" (the start-up goes on
// longer than the guard's time after its box), "exitbox" (the program's own
// exit inside a box over the main loop), "exitmain" (the same at the main
// loop's level, no box open).
int runCase(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray kind = argv[2];
    const int sig = argc > 3 && std::strcmp(argv[3], "INT") == 0 ? SIGINT : SIGTERM;
    Trace trace;
    const int guardMs = kind == "slowstartup" ? 300 : 0;
    TermSignals::Install(
        [&trace](const char* why) {
            trace.add(QStringLiteral("end by %1 at ").arg(QLatin1String(why)) + state());
            QCoreApplication::exit(0);
        },
        guardMs);
    if (kind == "startup" || kind == "slowstartup") {
        askWhile(trace, SIGTERM);
        askWhile(trace, 0);
        if (kind == "slowstartup")
            QThread::msleep(3 * guardMs);
    }
    // The main window, under the boxes of the main loop.
    QWidget window;
    window.show();
    QTimer::singleShot(0, &app, [&] {
        trace.add(QStringLiteral("main loop"));
        TermSignals::MainLoopRuns();
        if (kind == "loop" || kind == "chain") {
            askWhile(trace, sig);
            if (kind == "chain")
                askWhile(trace, 0);
        }
        if (kind == "exitbox")
            askWhile(trace, -1);
        if (kind == "exitmain") {
            terminator::exitProcess(0);
            trace.add(QStringLiteral("exit returned"));
        }
    });
    const int status = app.exec();
    trace.add(QStringLiteral("loop left %1").arg(status));
    std::printf("%s\n", qPrintable(trace.events.join(QStringLiteral("; "))));
    return 0;
}

}   // namespace

class TestTermSignalsBoxes : public QObject {
    Q_OBJECT
private slots:
    void endRunsOutsideTheBoxes_data();
    void endRunsOutsideTheBoxes();
};

void TestTermSignalsBoxes::endRunsOutsideTheBoxes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("trace");
    QTest::newRow("SIGTERM at a box in the main loop")
        << QStringList{"loop", "TERM"} << "main loop; box 0; end by a signal at level 1, no box open; loop left 0";
    QTest::newRow("SIGINT at a box whose No opens another")
        << QStringList{"chain", "INT"} << "main loop; box 0; box 0; end by a signal at level 1, no box open; loop left 0";
    QTest::newRow("SIGTERM at a start-up box, another follows")
        << QStringList{"startup"} << "box 0; box 0; main loop; end by a signal at level 1, no box open; loop left 0";
    // The guard's own time runs from the main loop: the end is still an
    // orderly one.
    QTest::newRow("the start-up goes on longer than the guard's time")
        << QStringList{"slowstartup"} << "box 0; box 0; main loop; end by a signal at level 1, no box open; loop left 0";
    // The settings' Exit pressed in a box over the page: the box answered,
    // the end after it; pressed on the page itself: the end at once, before
    // the caller goes on (it has flushed the stores for it).
    QTest::newRow("the program's own exit inside a box")
        << QStringList{"exitbox"} << "main loop; exit returned; box 0; end by Exit at level 1, no box open; loop left 0";
    QTest::newRow("the program's own exit at the main loop's level")
        << QStringList{"exitmain"} << "main loop; end by Exit at level 1, no box open; exit returned; loop left 0";
}

void TestTermSignalsBoxes::endRunsOutsideTheBoxes()
{
    QFETCH(QStringList, args);
    QFETCH(QString, trace);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kSwitch)} + args);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()).trimmed(), trace);
}

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], kSwitch) == 0)
        return runCase(argc, argv);
    QCoreApplication app(argc, argv);
    TestTermSignalsBoxes tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_termsignals_boxes.moc"
