// The mounts table over any bytes, with a mount point from its first line:
// every device listed on the point is mounted there by the table's own
// reading, and counted among the lines that name the point.
#include "usbmount.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const int cut = bytes.indexOf('\n');
    const QString point = cut < 0 ? QStringLiteral("/mnt") : QString::fromLocal8Bit(bytes.left(cut));
    const QByteArray mounts = cut < 0 ? bytes : bytes.mid(cut + 1);
    const int lines = CountMountLines(mounts, point);
    const QStringList devices = MountedDevices(mounts, point);
    if (lines < 0 || (!point.toLocal8Bit().isEmpty() && devices.size() > lines))
        std::abort();
    for (const QString& device : devices) {
        // A name that does not survive the local 8-bit round trip is looked
        // up by other bytes; the rest must be found.
        if (QString::fromLocal8Bit(device.toLocal8Bit()) != device)
            continue;
        if (!IsMountedOn(mounts, device, point))
            std::abort();
    }
    return 0;
}
