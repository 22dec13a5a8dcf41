/*
 * Checks that a BMP file is as long as its header's declared size and pixel rows require, reading
 * the little-endian header fields and computing sizes with overflow detection.
 */
#include "bitmapheader.h"

#include <QFile>

namespace {

constexpr int kHeaderBytes = 54;

// Reads n little-endian bytes starting at at, from the highest byte down. Example: bytes 36 00 00
// 00 give 54.
quint32 le(const QByteArray& h, int at, int n)
{
    quint32 v = 0;
    for (int k = n - 1; k >= 0; --k)
        v = (v << 8) | uchar(h[at + k]);
    return v;
}

// a * b + c, or -1 when it does not fit: a header may claim any size.
qint64 mulAdd(qint64 a, qint64 b, qint64 c)
{
    qint64 product = 0;
    qint64 sum = 0;
    // GCC and Clang builtins report a product or sum that does not fit in qint64.
    if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum))
        return -1;
    return sum;
}

}   // namespace

bool BitmapComplete(const QByteArray& h, qint64 fileSize, QString* why)
{
    if (h.size() < 2 || !h.startsWith("BM"))
        return true;
    if (h.size() < kHeaderBytes) {
        *why = QStringLiteral("%1 bytes, shorter than a BMP header").arg(fileSize);
        return false;
    }
    const qint64 declared = le(h, 2, 4);
    const qint64 offset = le(h, 10, 4);
    const qint64 width = qint32(le(h, 18, 4));
    // A negative height marks a top-down bitmap, so only its magnitude counts rows.
    const qint64 height = qAbs(qint64(qint32(le(h, 22, 4))));
    const qint64 bits = le(h, 28, 2);
    const quint32 compression = le(h, 30, 4);
    const qint64 imageBytes = le(h, 34, 4);
    qint64 needed = declared;
    // Uncompressed rows (BI_RGB, BI_BITFIELDS): each padded to 4 bytes.
    // width * bits fits (31 + 16 bits); the rows times the height may not.
    if ((compression == 0 || compression == 3) && width > 0 && bits > 0) {
        // Each row is rounded up to 4 bytes. Example: width 10 at 24 bits gives (240 + 31) / 32 *
        // 4 = 32 bytes; with height 5 and offset 54, 214 bytes are needed.
        const qint64 rows = mulAdd((width * bits + 31) / 32 * 4, height, offset);
        needed = rows < 0 ? -1 : qMax(needed, rows);
    } else if (imageBytes > 0) {
        // Both fields are at most 32 bits, so this sum cannot overflow qint64.
        needed = qMax(needed, offset + imageBytes);
    }
    if (needed >= 0 && fileSize >= needed)
        return true;
    *why = needed >= 0 ? QStringLiteral("%1 of its %2 bytes").arg(fileSize).arg(needed)
                       : QStringLiteral("%1 bytes; its header claims more than a file can hold").arg(fileSize);
    return false;
}

bool BitmapFileComplete(const QString& path, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return BitmapComplete(file.read(kHeaderBytes), file.size(), why);
}
