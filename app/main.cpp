// Entry point of the mould monitor.  The working directory is the program
// directory; the arguments go to Qt and glog.
#include "backgroundlane.h"
#include "mapplication.h"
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
    // their default action ends it: nothing is open yet).
    QPointer<QWidget> window;
    TermSignals::Install([&window] { Startup::EndInOrder(window); });
    Startup startup(Startup::ProgramParts());
    startup.BeforeMainWindow(argv);
    window = startup.MakeMainWindow();
    // An end that ran inside a start-up dialog's loop leaves no loop to run.
    if (TermSignals::Ended())
        return 0;
    window->showMaximized();
    widgetmap::InstallFromEnvironment();
    // From the loop's first pass on, a signal ends the program in order.
    QTimer::singleShot(0, &app, [] { LOG(INFO) << "start-up done: the event loop runs"; });
    const int status = app.exec();
    // Pictures and counters still being written end while the fonts exist.
    WaitBackgroundWork();
    return status;
}
