// Template library and ignore-point masks of a camera slot: which files load,
// the synthesized base template, exact rows at widths with padded file rows,
// and the ignore-mask write (folder, atomic replace, failure, relay offer).
#include "globals.h"
#include "globalsguard.h"
#include "readonlyfolder.h"
#include "relaylink.h"
#include "slotcases.h"
#include "slotpictures.h"
#include "testenv.h"
#include "wizardpara.h"

#include <QtTest>

namespace {

// Kinds of file that writePicture can put at a path. The Cut kinds first write a whole Grey8 or
// Rgb32 picture and then shorten the file. Grey8WrongSize is one row taller than the slot.
enum FileKind { NoFile,
                Grey8,
                Rgb24,
                Rgb32,
                Grey8WrongSize,
                NotAPicture,
                Grey8Cut55,
                Grey8CutByOne,
                Rgb32Cut55 };

// Gives each pixel and channel its own byte, so a row that is shifted, padded or has swapped
// channels does not compare equal. The cast wraps modulo 256; for example x 1, y 2 gives 7 + 26 +
// 1 = 34 in channel 0 and 34 + 58 = 92 in channel 2.
uchar pattern(int x, int y, int channel = 0)
{
    return static_cast<uchar>(x * 7 + y * 13 + channel * 29 + 1);
}

// Writes a BMP of 32 bits per pixel (BI_RGB, rows bottom-up), which Qt's
// writer never makes: it stores 32-bit images with 24 bits.
void writeBmp32(const QString& path, const QImage& rgb32)
{
    const int w = rgb32.width();
    const int h = rgb32.height();
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 pixelBytes = quint32(4 * w * h);
    out.writeRawData("BM", 2);
    // File header: total size 54 + pixel bytes, the reserved field 0, and pixel data starting at
    // offset 54, right after the 14-byte file header and the 40-byte info header.
    out << quint32(54 + pixelBytes) << quint32(0) << quint32(54);
    // Info header: a positive height (rows stored bottom-up), one plane, 32 bits, compression 0,
    // and the size of the pixel data.
    out << quint32(40) << qint32(w) << qint32(h) << quint16(1) << quint16(32) << quint32(0) << pixelBytes
        << qint32(2835) << qint32(2835) << quint32(0) << quint32(0);
    // Writes the last scanline first to match the bottom-up order. Each row is 4 * w bytes,
    // already a multiple of four, so no padding is needed.
    for (int y = h - 1; y >= 0; --y)
        out.writeRawData(reinterpret_cast<const char*>(rgb32.constScanLine(y)), 4 * w);
    QFile file(path);
    // QVERIFY returns from this void helper when it fails, so the data is not written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Writes a picture of the kind at path and returns the bytes a slot of
// w x h must hold after loading it (rows packed).
QByteArray writePicture(const QString& path, FileKind kind, int w, int h)
{
    // Creates the cammer folder first, because a save cannot create a file in a missing directory.
    QDir().mkpath(QFileInfo(path).path());
    // Stays empty for NoFile and NotAPicture, since no pixels are expected from them.
    QByteArray expected;
    switch (kind) {
    case NoFile:
        break;
    case NotAPicture: {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("BM not a picture");
        break;
    }
    case Grey8Cut55:
    case Grey8CutByOne:
    case Rgb32Cut55: {
        // Qt's reader gives a whole picture for these without an error.
        expected = writePicture(path, kind == Rgb32Cut55 ? Rgb32 : Grey8, w, h);
        QFile file(path);
        file.resize(kind == Grey8CutByOne ? file.size() - 1 : file.size() * 55 / 100);
        break;
    }
    case Grey8:
    case Grey8WrongSize: {
        // Grey8WrongSize writes h + 1 rows, so its expected bytes are w * (h + 1) long and can
        // never match a w x h slot.
        const int fileH = kind == Grey8 ? h : h + 1;
        QImage picture(w, fileH, QImage::Format_Indexed8);
        picture.setColorTable(QVector<QRgb>(256));   // indices are the data, whatever the palette
        for (int y = 0; y < fileH; ++y)
            for (int x = 0; x < w; ++x) {
                picture.scanLine(y)[x] = pattern(x, y);
                // Expected rows are packed w bytes each. In the BMP file an 8-bit row is padded to
                // a multiple of four, so width 30 takes 32 bytes per row there.
                expected.append(char(pattern(x, y)));
            }
        picture.save(path, "bmp");
        break;
    }
    case Rgb24:
    case Rgb32: {
        QImage picture(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // qRgb takes red, green and blue, so red comes from channel 2 and blue from
                // channel 0. Expected holds each 32-bit value's four bytes in memory order, the
                // same bytes the scanline holds.
                const QRgb value = qRgb(pattern(x, y, 2), pattern(x, y, 1), pattern(x, y, 0));
                reinterpret_cast<QRgb*>(picture.scanLine(y))[x] = value;
                expected.append(reinterpret_cast<const char*>(&value), 4);
            }
        if (kind == Rgb24)
            picture.save(path, "bmp");   // Qt stores 32-bit images with 24 bits
        else
            writeBmp32(path, picture);
        break;
    }
    }
    return expected;
}

QByteArray bytesOf(const std::vector<uchar>& buffer)
{
    // Copies the vector's bytes so a slot buffer can be compared with the QByteArray that
    // writePicture returned.
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // Returns an empty array when the file is missing or unreadable; the write-failure test uses
    // this to check that an old file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}   // namespace

// Lets FileKind be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(FileKind)

class TestSlotPictures : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void synthesizedBaseTemplate_data();
    void synthesizedBaseTemplate();
    void templateFiles_data();
    void templateFiles();
    void ignoreRoundTripMakesFolder();
    void ignoreUnusableFile_data();
    void ignoreUnusableFile();
    void ignoreWriteFailureKeepsOldFile();
    void ignoreSending_data();
    void ignoreSending();
    void ignoreSaveRewritesOnlyItsDetection();

private:
    void allocate(int w, int h, bool color, int slotCount = 4);
    void fillMask(int d, int seed);

    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<CameraSlotState> slot_;
    RecordingRelayLink relay_;
    // Emplaced in init before the globals are set and reset first in cleanup.
    std::optional<GlobalsGuard> globals_;
};

void TestSlotPictures::init()
{
    env_ = std::make_unique<TestEnv>();
    slot_ = std::make_unique<CameraSlotState>();
    relay_.clear();
    relay_.open = true;
    relay_.alive = true;
    globals_.emplace();
    // Points the global relay at relay_, so whatever SaveIgnorePoint offers shows up in
    // relay_.calls().
    gpNet = &relay_;
    gDNum = 1;   // files of the detections beyond the count load all the same
}

void TestSlotPictures::cleanup()
{
    // Tears down in the reverse order of init.
    globals_.reset();
    slot_.reset();
    env_.reset();
}

void TestSlotPictures::allocate(int w, int h, bool color, int slotCount)
{
    slot_->AllocateSlotBuffers(w, h, color, slotCount);
}

void TestSlotPictures::fillMask(int d, int seed)
{
    // Sets every third byte to 255, and the seed shifts which ones. For example, seed 1 sets
    // indices 2, 5 and 8, so masks filled with different seeds give different files.
    auto& mask = slot_->ignoreMask[d];
    for (int i = 0; i < int(mask.size()); ++i)
        mask[size_t(i)] = ((i + seed) % 3 == 0) ? 255 : 0;
}

void TestSlotPictures::synthesizedBaseTemplate_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<bool>("color");
    QTest::newRow("grey 1280x1024") << 1280 << 1024 << false;
    QTest::newRow("colour 30x10, first plane only") << 30 << 10 << true;
}

void TestSlotPictures::synthesizedBaseTemplate()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(bool, color);
    allocate(w, h, color, 10);
    // No template files exist here, so every detection should get only the synthesized base
    // template.
    LoadTemplateLibrary(*slot_, 2);

    // Only the first w * h bytes form the rectangle; for a colour slot the rest of colorLen stays
    // zero. For example, at 30 x 10 the white area covers x 7..21 and y 2..6.
    QByteArray expected(slot_->colorLen, 0);
    for (int y = h / 4; y <= 3 * (h / 4); ++y)
        for (int x = w / 4; x <= 3 * (w / 4); ++x)
            expected[y * w + x] = char(255);
    if (w == 1280) {   // the worked example: x 320..960, y 256..768 inclusive
        QCOMPARE(uchar(expected[256 * w + 320]), uchar(255));
        QCOMPARE(uchar(expected[768 * w + 960]), uchar(255));
        QCOMPARE(uchar(expected[768 * w + 961]), uchar(0));
        QCOMPARE(uchar(expected[769 * w + 960]), uchar(0));
        QCOMPARE(uchar(expected[255 * w + 320]), uchar(0));
        QCOMPARE(uchar(expected[256 * w + 319]), uchar(0));
    }
    // Every detection is checked, not only the gDNum in use.
    for (int d = 0; d < kDetections; ++d) {
        QCOMPARE(slot_->templateCount[d], 1);
        QCOMPARE(slot_->templateValid[d][0], 1);
        QVERIFY(bytesOf(slot_->templates[d][0]) == expected);
        for (int t = 1; t < 10; ++t) {
            QCOMPARE(slot_->templateValid[d][size_t(t)], 0);
            QVERIFY2(slot_->templates[d][size_t(t)].empty(), "an empty slot takes no memory");
        }
    }
}

void TestSlotPictures::templateFiles_data()
{
    QTest::addColumn<bool>("color");
    QTest::addColumn<int>("w");
    QTest::addColumn<FileKind>("kind");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("logged");
    QTest::newRow("8-bit on grey") << false << 32 << Grey8 << true << false;
    QTest::newRow("8-bit on grey, width 30") << false << 30 << Grey8 << true << false;
    QTest::newRow("24-bit on grey") << false << 32 << Rgb24 << false << true;
    QTest::newRow("wrong size on grey") << false << 32 << Grey8WrongSize << false << true;
    QTest::newRow("not a picture") << false << 32 << NotAPicture << false << true;
    QTest::newRow("32-bit on colour") << true << 32 << Rgb32 << true << false;
    QTest::newRow("32-bit on colour, width 30") << true << 30 << Rgb32 << true << false;
    QTest::newRow("8-bit on colour") << true << 32 << Grey8 << false << true;
    QTest::newRow("8-bit cut to 55 %") << false << 32 << Grey8Cut55 << false << true;
    QTest::newRow("8-bit, width 30, one byte short") << false << 30 << Grey8CutByOne << false << true;
    QTest::newRow("32-bit on colour cut to 55 %") << true << 32 << Rgb32Cut55 << false << true;
}

void TestSlotPictures::templateFiles()
{
    QFETCH(bool, color);
    QFETCH(int, w);
    QFETCH(FileKind, kind);
    QFETCH(bool, valid);
    QFETCH(bool, logged);
    const int h = 9;
    allocate(w, h, color, 4);
    // Detection 7 (beyond gDNum 1): a stored base template and the file under
    // test in slot 2.  Detection 3: the file under test as its base.
    const QByteArray base = writePicture(TemplateFile(1, 6, 0), color ? Rgb32 : Grey8, w, h);
    // The file under test goes into slot 2 of detection 7; the line after writes the same kind as
    // detection 3's base.
    const QByteArray expected = writePicture(TemplateFile(1, 6, 2), kind, w, h);
    writePicture(TemplateFile(1, 2, 0), kind, w, h);
    // Declared before the load, since ignoreMessage only matches warnings emitted after the call.
    if (logged) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cammer27/template2.bmp"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cammer23/template0.bmp"));
    }

    const QStringList unusable = LoadTemplateLibrary(*slot_, 1);

    // Every file that exists and is not used is named, to be told.
    QCOMPARE(unusable.size(), logged ? 2 : 0);
    QCOMPARE(slot_->templateValid[6][0], 1);
    QVERIFY(bytesOf(slot_->templates[6][0]) == base);
    // The valid rows include width 30 on grey, where the file's 32-byte rows must be cut to 30
    // bytes in the slot.
    QCOMPARE(slot_->templateValid[6][2], int(valid));
    if (valid)
        QVERIFY2(bytesOf(slot_->templates[6][2]) == expected, "rows copied exactly");
    else
        QVERIFY2(slot_->templates[6][2].empty(), "an invalid slot is no picture (reads as zero)");
    // Slot 1 is empty, so the count is the number of valid slots (2), not the highest index plus
    // one.
    QCOMPARE(slot_->templateCount[6], valid ? 2 : 1);

    // Detection 3's base: the file when valid, else the synthesized half.
    QCOMPARE(slot_->templateValid[2][0], 1);
    QCOMPARE(slot_->templateCount[2], 1);
    if (valid)
        QVERIFY(bytesOf(slot_->templates[2][0]) == expected);
    else
        QCOMPARE(slot_->templates[2][0][size_t((h / 2) * w + w / 2)], uchar(255));

    for (int d = 0; d < kDetections; ++d) {
        int validSlots = 0;
        for (int flag : slot_->templateValid[d])
            validSlots += flag;
        // Holds for every detection, including the one with a gap between its valid slots.
        QCOMPARE(slot_->templateCount[d], validSlots);
    }
}

void TestSlotPictures::ignoreRoundTripMakesFolder()
{
    allocate(30, 7, false);
    fillMask(4, 1);
    const std::vector<uchar> saved = slot_->ignoreMask[4];
    // The folder is absent before the save, so SaveIgnorePoint must create it.
    QVERIFY(!QFileInfo::exists("cammer35"));

    QVERIFY(SaveIgnorePoint(*slot_, 2, 4, false));
    QVERIFY(QFileInfo::exists("cammer35/ignorepoint.bmp"));
    const QImage file("cammer35/ignorepoint.bmp");
    QCOMPARE(file.format(), QImage::Format_Indexed8);
    QCOMPARE(file.size(), QSize(30, 7));
    QCOMPARE(file.color(255), qRgb(255, 255, 255));

    // Every byte is overwritten with 7, so the load must replace the whole mask for the round trip
    // to match.
    std::fill(slot_->ignoreMask[4].begin(), slot_->ignoreMask[4].end(), uchar(7));
    LoadIgnorePoint(*slot_, 2);
    QVERIFY2(slot_->ignoreMask[4] == saved, "width 30 round-trips exactly");
    for (int d = 0; d < kDetections; ++d) {
        QCOMPARE(slot_->ignoreMask[d].size(), size_t(30 * 7));
        // Detections without a file come back as all-zero masks of w * h bytes.
        if (d != 4)
            QCOMPARE(std::count(slot_->ignoreMask[d].begin(), slot_->ignoreMask[d].end(), 0), 30L * 7);
    }
}

void TestSlotPictures::ignoreUnusableFile_data()
{
    QTest::addColumn<FileKind>("kind");
    QTest::newRow("wrong size") << Grey8WrongSize;
    QTest::newRow("24-bit") << Rgb24;
    QTest::newRow("32-bit") << Rgb32;
    QTest::newRow("not a picture") << NotAPicture;
    QTest::newRow("cut to 55 %") << Grey8Cut55;
    QTest::newRow("one byte short") << Grey8CutByOne;
}

void TestSlotPictures::ignoreUnusableFile()
{
    QFETCH(FileKind, kind);
    allocate(30, 7, false);
    writePicture(IgnorePointFile(0, 5), kind, 30, 7);
    // The mask is made non-zero first, so the zero count below shows that the unusable file
    // cleared it.
    fillMask(5, 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cammer16/ignorepoint.bmp"));

    // Named, to be told: the detection goes on without its ignore points.
    QCOMPARE(LoadIgnorePoint(*slot_, 0), QStringList{IgnorePointFile(0, 5)});

    QCOMPARE(slot_->ignoreMask[5].size(), size_t(30 * 7));
    QCOMPARE(std::count(slot_->ignoreMask[5].begin(), slot_->ignoreMask[5].end(), 0), 30L * 7);
}

void TestSlotPictures::ignoreWriteFailureKeepsOldFile()
{
    allocate(30, 7, false);
    fillMask(1, 0);
    // The first save has net enabled and succeeds. The relay is cleared afterwards, so only the
    // failed attempt's calls are checked.
    QVERIFY(SaveIgnorePoint(*slot_, 0, 1, true));
    const QByteArray old = fileBytes("cammer12/ignorepoint.bmp");
    QVERIFY(!old.isEmpty());
    relay_.clear();

    bool saved = true;
    {
        ReadOnlyFolder readOnly(QStringLiteral("cammer12"));
        if (!readOnly.ok())
            QSKIP("cannot drop CAP_DAC_OVERRIDE, so a read-only folder stays writable");
        fillMask(1, 1);
        // The pattern also requires the warning to say that the old file is kept.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write ./cammer12/ignorepoint.bmp.*old file kept"));
        saved = SaveIgnorePoint(*slot_, 0, 1, true);
    }

    QVERIFY(!saved);
    QVERIFY(fileBytes("cammer12/ignorepoint.bmp") == old);
    // Hidden files are listed too, so no temporary file may be left next to the kept one.
    QCOMPARE(QDir("cammer12").entryList(QDir::Files | QDir::Hidden), QStringList{"ignorepoint.bmp"});
    QVERIFY2(relay_.calls().isEmpty(), "an unwritten file is not offered to the relay");
}

void TestSlotPictures::ignoreSending_data()
{
    addRelayOfferRows();
}

void TestSlotPictures::ignoreSending()
{
    QFETCH(bool, netEnabled);
    QFETCH(bool, serverOpen);
    QFETCH(bool, linkAlive);
    // The columns come from addRelayOfferRows. The save must succeed in every row, and the offer
    // depends on all three flags together.
    relay_.open = serverOpen;
    relay_.alive = linkAlive;
    allocate(30, 7, false);

    QVERIFY(SaveIgnorePoint(*slot_, 7, 0, netEnabled));

    // The offer is one "temppic" call with the file's absolute path, made only when net, server
    // and link are all true.
    const QStringList expected = netEnabled && serverOpen && linkAlive
        ? QStringList{"temppic " + QDir::current().absoluteFilePath("cammer81/ignorepoint.bmp")}
        : QStringList{};
    QCOMPARE(relay_.calls(), expected);
}

void TestSlotPictures::ignoreSaveRewritesOnlyItsDetection()
{
    allocate(30, 7, false);
    for (int d = 0; d < kDetections; ++d) {
        // Each detection's file gets its own seed pattern, so any rewrite of an unrelated file
        // would change its bytes.
        fillMask(d, d);
        QVERIFY(SaveIgnorePoint(*slot_, 3, d, false));
    }
    QByteArray before[kDetections];
    for (int d = 0; d < kDetections; ++d)
        before[d] = fileBytes(IgnorePointFile(3, d));

    // Every mask is set to 255, but only detection 2 is saved next, so its file alone should
    // change.
    for (int d = 0; d < kDetections; ++d)
        std::fill(slot_->ignoreMask[d].begin(), slot_->ignoreMask[d].end(), uchar(255));
    QVERIFY(SaveIgnorePoint(*slot_, 3, 2, false));

    for (int d = 0; d < kDetections; ++d) {
        if (d == 2)
            QVERIFY(fileBytes(IgnorePointFile(3, d)) != before[d]);
        else
            QVERIFY2(fileBytes(IgnorePointFile(3, d)) == before[d], qPrintable(QString("detection %1").arg(d + 1)));
    }
    LoadIgnorePoint(*slot_, 3);
    QCOMPARE(std::count(slot_->ignoreMask[2].begin(), slot_->ignoreMask[2].end(), 255), 30L * 7);
    // Detection 1 is reloaded from its untouched seed-1 file, so it cannot be all 255.
    QVERIFY(std::count(slot_->ignoreMask[1].begin(), slot_->ignoreMask[1].end(), 255) < 30L * 7);
}

// Runs the slots with a core application and no GUI; the pictures are read and written through
// QImage.
QTEST_GUILESS_MAIN(TestSlotPictures)
#include "tst_slotpictures.moc"
