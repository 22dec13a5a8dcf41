// The blkid listing read by both rules over any bytes: a candidate is an
// absolute device path the listing names, never on the system disk (not
// even on one a later line names), and the system disk's tag comes from an
// ext4 line and can never form a path.
#include "usbmount.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output(reinterpret_cast<const char*>(data), int(size));
    for (BlkidRule rule : {BlkidRule::FindAU, BlkidRule::ImageCopy}) {
        const BlkidListing l = ParseBlkid(output, rule);
        if (l.candidates.size() > l.devices.size())
            std::abort();
        for (const QString& c : l.candidates) {
            if (!c.startsWith(QLatin1Char('/')) || l.systemDisk.isEmpty() || c.contains(l.systemDisk)
                || !l.devices.contains(c))
                std::abort();
        }
        for (QChar ch : l.systemTag)
            if (!ch.isLetterOrNumber())
                std::abort();
        // The tag comes from an ext4 line, even one whose device name is
        // digits only (no system disk then, and so no candidate).
        if (!l.systemTag.isEmpty() && !output.contains("TYPE=\"ext4\""))
            std::abort();
    }
    return 0;
}
