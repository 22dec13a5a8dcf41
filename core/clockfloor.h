#pragma once
// The clock floor kept in "realytime.txt": the time, in milliseconds since
// the epoch, below which the panel's clock counts as set back.
#include <QByteArray>
#include <QString>

struct ClockFloorRead {
    qint64 ms = 0;          // 0: no floor stored (or none that can be trusted)
    bool damaged = false;   // the file is there but holds no sound time
};

// Reads the floor from file.  Every write leaves a whole number of a time
// from 2000 on (13 digits today); anything else (cut short, overwritten,
// empty) is damaged and gives no floor, so the clock check asks for the
// time instead of passing on a floor that came out too early.
ClockFloorRead ReadClockFloor(const QString& file);
// The same on the bytes of the file.
ClockFloorRead ClockFloorFromText(const QByteArray& text);
