// Entry point of the mould monitor.  The working directory is the program
// directory; the arguments go to Qt and glog.
#include "backgroundlane.h"
#include "exitguard.h"
#include "guihold.h"
#include "mapplication.h"
#include "pressguard.h"
#include "startup.h"
#include "widgetmap.h"
#include "termsignals.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <glog/logging.h>

int main(int argc, char** argv)
{
    Startup::OpenPanelDevice();
    MApplication app(argc, argv);
    // SIGTERM and SIGINT end the program in order from here on (before,
    // their default action ends it: nothing is open yet), and so does the
    // settings' Exit: the board gets its blocking word.
    QPointer<QWidget> window;
    TermSignals::Install([&window](const char* why) { Startup::EndInOrder(window, why); });
    // The end after the loop, also for an exit() from inside it (Qt's X
    // platform when the display goes away).
    const auto closeWindow = [&window] {
        // Pictures and counters still being written end while the fonts exist.
        WaitBackgroundWork();
        // The window's end stops the cameras, the board link and the picture
        // writer: no thread of theirs may still run while the libraries
        // unload, and a camera left open refuses the next start's open until
        // it times out.
        delete window.data();
        WaitBackgroundWork();
    };
    // Armed before the start-up: its boxes wait in loops of their own, and
    // the window being built there is not yet ours to end (the guard only
    // spares its threads the destructors).
    ExitGuard::Arm([&] {
        const bool built = !window.isNull();
        Startup::EndInOrder(window, "an exit from inside the event loop");
        closeWindow();
        LOG(INFO) << (built ? "main window closed: the program ends" : "the program ends during its start-up");
    });
    Startup startup(Startup::ProgramParts());
    startup.BeforeMainWindow(argv);
    // The start-up's own boxes are on the map too.
    widgetmap::InstallFromEnvironment();
    window = startup.MakeMainWindow();
    // A signal during the start-up answered its boxes No; the end runs at
    // the main loop's first pass, without the window shown.
    if (!TermSignals::Received())
        window->showMaximized();
    guihold::InstallFromEnvironment();
    // A touch lands only on what was under the finger as it went down.
    PressGuard::Install();
    // From the loop's first pass on, a signal ends the program in order.
    QTimer::singleShot(0, &app, [] {
        LOG(INFO) << "start-up done: the event loop runs";
        TermSignals::MainLoopRuns();
    });
    const int status = app.exec();
    ExitGuard::Disarm();
    LOG(INFO) << "event loop left";
    closeWindow();
    LOG(INFO) << "main window closed: the program ends";
    return status;
}
