// The mounts table over any bytes, with a mount point from its first line:
// every device listed on the point is mounted there by the table's own
// reading, and counted among the lines that name the point.
#include "usbmount.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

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
    // The local 8-bit encoding is UTF-8: bytes that are not UTF-8 come back
    // as U+FFFD, so such a name no longer spells the table's device and is
    // not looked up again.  In a table that is UTF-8 throughout every name
    // must be found.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(mounts);
    const bool allUtf8 = !utf8.hasError();
    for (const QString& device : devices) {
        if (!allUtf8 && device.contains(QChar::ReplacementCharacter))
            continue;
        if (!IsMountedOn(mounts, device, point))
            std::abort();
    }
    return 0;
}
