// The BMP completeness check over any header and any file size: no
// overflow (the sanitizer builds see it), a verdict for every input, and a
// file judged complete really holds the size its header declares.
#include "bitmapheader.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
quint32 le32(const QByteArray& h, int at)
{
    quint32 v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | uchar(h[at + k]);
    return v;
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // A claimed file size from the first 8 bytes, the header after them.
    qint64 claimed = 0;
    if (size >= 8)
        std::memcpy(&claimed, data, 8);
    const QByteArray header = bytes.mid(8, 54);
    QString why;
    const bool complete = BitmapComplete(header, claimed, &why);
    if (complete && header.size() >= 54 && header.startsWith("BM") && claimed < qint64(le32(header, 2)))
        std::abort();
    if (!complete && why.isEmpty())
        std::abort();

    // The file form agrees with the header form on the same bytes.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.bmp"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(bytes.mid(8));
    file.close();
    QString whyFile;
    if (BitmapFileComplete(path, &whyFile) != BitmapComplete(bytes.mid(8, 54), bytes.size() - qMin<qint64>(8, size), &why))
        std::abort();
    return 0;
}
