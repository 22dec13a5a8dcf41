// The BMP completeness check on headers as files carry them: whole files
// pass, files cut short fail with the reason, and header fields of any size
// (a crafted file) give a verdict without overflow.
#include "bitmapheader.h"

#include <QDataStream>
#include <QtTest>

#include <limits>

namespace {

// A BITMAPINFOHEADER file header of the given fields.
QByteArray header(quint32 declared, quint32 offset, qint32 w, qint32 h, quint16 bits, quint32 compression,
                  quint32 imageBytes)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // BMP fields are little-endian; without this, QDataStream would write every number big-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    // writeRawData puts the two magic bytes alone; operator<< on a char pointer would put a length
    // before them.
    out.writeRawData("BM", 2);
    // File header: declared file size, a zero reserved word, then the offset where the pixels
    // start. Together with the magic this makes 14 bytes.
    out << declared << quint32(0) << offset;
    // The 40-byte info header follows, so every header() result is 54 bytes. One plane is written,
    // and the compression and image-size fields are the caller's.
    out << quint32(40) << w << h << quint16(1) << bits << compression << imageBytes << qint32(2835) << qint32(2835)
        << quint32(0) << quint32(0);
    return data;
}

constexpr qint32 kMaxI32 = std::numeric_limits<qint32>::max();
constexpr qint32 kMinI32 = std::numeric_limits<qint32>::min();

}   // namespace

class TestBitmapHeader : public QObject {
    Q_OBJECT
private slots:
    void verdicts_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<bool>("complete");
        // 32-pixel rows at 8 bits are 32 bytes, which is already a multiple of 4. So the 9 rows
        // end exactly at 1078 + 288.
        const QByteArray grey = header(1078 + 32 * 9, 1078, 32, 9, 8, 0, 0);
        QTest::newRow("8-bit, whole") << grey << qint64(1078 + 32 * 9) << true;
        QTest::newRow("8-bit, one byte short") << grey << qint64(1078 + 32 * 9 - 1) << false;
        // Declared size 0 leaves the rows to decide. 30 bytes pad to 32, so the file needs 1078 +
        // 288 but gets only 1078 + 270.
        QTest::newRow("width 30: rows padded to 32") << header(0, 1078, 30, 9, 8, 0, 0) << qint64(1078 + 30 * 9)
                                                     << false;
        // A negative height is 3 top-down rows. Each row is 4 px × 4 bytes = 16, so the pixels
        // take 48 bytes after offset 54.
        QTest::newRow("top-down rows") << header(0, 54, 4, -3, 32, 0, 0) << qint64(54 + 48) << true;
        // The rows fit (one pixel padded to 4 bytes ends at 58), but the declared 5000 exceeds the
        // 4999 bytes present.
        QTest::newRow("declared size beyond the file") << header(5000, 54, 1, 1, 8, 0, 0) << qint64(4999) << false;
        // With compression set, the image-size field stands in for the rows: 1078 + 4000 = 5078.
        QTest::newRow("compressed, image size kept") << header(0, 1078, 64, 64, 8, 1, 4000) << qint64(5078) << true;
        QTest::newRow("compressed, image size beyond") << header(0, 1078, 64, 64, 8, 1, 4000) << qint64(5077)
                                                       << false;
        // Begins with BM but is shorter than the 54 header bytes.
        QTest::newRow("shorter than a header") << QByteArray("BM\x10\x00") << qint64(4) << false;
        // Without the BM magic the data is not judged: complete, and no reason is given.
        QTest::newRow("not a BMP") << QByteArray("\x89PNG\r\n\x1a\n") << qint64(8) << true;
        // Crafted fields: rows times height far beyond 64 bits.
        QTest::newRow("largest width and height, 32 bits")
            << header(60, 54, kMaxI32, kMaxI32, 32, 0, 0) << std::numeric_limits<qint64>::max() << false;
        QTest::newRow("largest width, most negative height, 65535 bits")
            << header(60, 54, kMaxI32, kMinI32, 0xFFFF, 3, 0) << std::numeric_limits<qint64>::max() << false;
        // The offset alone is about 4 GiB. 65536 rows of 65536 × 4 bytes add 2^34 more, against a
        // file of one byte.
        QTest::newRow("largest offset and rows") << header(0xFFFFFFFF, 0xFFFFFFFF, 65536, 65536, 32, 0, 0)
                                                 << qint64(1) << false;
    }

    void verdicts()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, fileSize);
        QFETCH(bool, complete);
        QString why;
        QCOMPARE(BitmapComplete(head, fileSize, &why), complete);
        // A reason must be given exactly when the verdict is incomplete.
        QCOMPARE(why.isEmpty(), complete);
    }
};

QTEST_GUILESS_MAIN(TestBitmapHeader)
#include "tst_bitmapheader.moc"
