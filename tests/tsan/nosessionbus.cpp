// Linked into every program of the race-checker build only (the monitor the
// screen cases run under X included).  On an X display Qt's accessibility
// bridge asks for the session bus as the first widget is made, and that
// starts Qt's D-Bus thread ("QDBusConnection"), which runs no code of ours:
// it and the GUI thread hand each other strings through Qt's blocking queued
// calls and its own locks, which the checker cannot see.  The reports that
// follow hold only Qt's string frames (a QArrayData block made on that
// thread and compared, copied or freed on the GUI thread, also by Qt's
// static teardown at the end), no frame of ours and no Qt function a rule
// could name without also hiding our own string hand-overs.  The panel has
// no session bus and no screen reader: here the bus is never asked for, so
// the thread is never started and the checker sees every other thread whole.
//
// Qt's GUI library reaches this entry through its import table, so the
// program's definition takes the place of Qt's own (as in serialqtpool.cpp).
// tests/tsan/tst_racecanary.cpp checks that a widget under X starts no
// D-Bus thread.
#include <QDBusConnection>

QDBusConnection QDBusConnection::sessionBus()
{
    // A connection without a name is no connection: isConnected() is false,
    // and Qt's bus manager (the thread's owner) is not even made.
    return QDBusConnection(QString());
}
