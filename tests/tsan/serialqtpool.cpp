// Linked into every test and benchmark of the race-checker build only.
// Qt draws, converts and scales large areas in parts on its global thread
// pool (Fusion's outline of a tall button or combo box is enough) and waits
// for the parts under its own locks, which the checker cannot see: a part's
// storage made on the GUI thread and freed on a pool thread, and the pool's
// own lists, look like races inside Qt.  Those stacks hold no frame of ours
// and no Qt function a rule could name (Qt has no frame pointers; the
// callers are Qt's internal functions), so only a whole-library rule would
// match them, and that hides real races.  Qt already runs those parts on the
// calling thread when it is a pool thread itself; here the global pool runs
// every such part at once on the caller's thread, so the checker sees the
// work where it was asked for, on our threads and our buffers.
//
// Qt's GUI library reaches this entry through its import table, so the
// program's definition takes the place of Qt's own; other pools keep Qt's.
// tests/tsan/tst_racecanary.cpp checks that a large paint starts no thread.
#include <QThreadPool>

#include <dlfcn.h>

#include <functional>
#include <utility>

void QThreadPool::start(std::function<void()> functionToRun, int priority)
{
    if (this == globalInstance()) {
        functionToRun();
        return;
    }
    using Start = void (*)(QThreadPool*, std::function<void()>, int);
    static const auto qtStart =
        reinterpret_cast<Start>(dlsym(RTLD_NEXT, "_ZN11QThreadPool5startESt8functionIFvvEEi"));
    qtStart(this, std::move(functionToRun), priority);
}
