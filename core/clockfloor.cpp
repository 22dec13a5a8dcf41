#include "clockfloor.h"

#include <QFile>

namespace {
// From 2000-01-01 UTC (the floor of a panel never set) up to 2286.  A floor
// of these years cut by a digit or more falls before 2000.
constexpr qint64 kEarliestFloorMs = 946684800000LL;
constexpr qint64 kLatestFloorMs = 9999999999999LL;
}   // namespace

ClockFloorRead ClockFloorFromText(const QByteArray& raw)
{
    ClockFloorRead r;
    const QByteArray text = raw.trimmed();
    bool digits = !text.isEmpty();
    for (char c : text)
        digits = digits && c >= '0' && c <= '9';
    const qint64 ms = digits ? text.toLongLong() : 0;
    if (ms >= kEarliestFloorMs && ms <= kLatestFloorMs)
        r.ms = ms;
    else
        r.damaged = true;
    return r;
}

ClockFloorRead ReadClockFloor(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return ClockFloorFromText(f.read(64));
}
