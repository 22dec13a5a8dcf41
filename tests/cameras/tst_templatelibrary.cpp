// Template library of one camera slot: browsing, deleting the shown
// template, adding (free slot, full library by file age, files left by a
// larger library, stray names), emptying, and the refused file operations,
// which must leave memory, files and reports as they were.
#include "cameraglobals.h"
#include "globalsguard.h"
#include "messages.h"
#include "readonlyfolder.h"
#include "relaylink.h"
#include "slotpictures.h"
#include "templatefolders.h"
#include "templatelibrary.h"
#include "testenv.h"

#include <QtTest>

#include <map>

namespace {

// kW and kH size every slot in this file: each rig, the reread state in addIntoFreeSlot and the
// second camera in deleteAll allocate kW x kH, so their buffers compare byte for byte, and
// browsing passes the same size to RgbaToDetectionPlane.
constexpr int kW = 8;
constexpr int kH = 4;
// The relay commands and record texts below name this camera "2" and its folders "cammer2…", one
// above the index held in slot.camIndex.
constexpr int kCam = 1;   // folders "cammer2<d + 1>"
// The detection every single-detection test acts on; by the folder rule above its files land in
// "cammer22".
constexpr int kD = 1;
// Follows from kCam and kD by the rule on kCam: detection 1 of camera index 1 gives "cammer2" plus
// 1 + 1.
const QString kFolder = QStringLiteral("cammer22");

// Base of every file time: store and strayFile date a file kEpoch plus the given minutes, so
// minutes = 5 gives 08:05:00 on that day, which browsing then reads back through gTempTime.
const QDateTime kEpoch(QDate(2026, 3, 1), QTime(8, 0, 0));

// The valid slots of the test's detection.
std::vector<int> validList(const CameraSlotState& slot, int d = kD) { return validSlots(slot, d); }

// A uniform buffer of colorLen bytes, each equal to value; the tests tell templates apart only by
// that byte, e.g. slot n is stored as 10 + n, so slot 2 holds all 12s.
std::vector<uchar> picture(int colorLen, int value)
{
    return std::vector<uchar>(static_cast<size_t>(colorLen), static_cast<uchar>(value));
}

// A slot of kW x kH with slotCount template slots, the relay, the record and the
// retrain requests kept.
struct LibraryRig {
    // Points gpNet at the recording relay and sets English so the record texts match the English
    // literals below; the reports hooks append to records and retrains, which quiet() and the
    // tests read afterwards.
    explicit LibraryRig(int slotCount, bool color = false)
    {
        gpNet = &relay;
        gLan = LanEnglish;
        slot.AllocateSlotBuffers(kW, kH, color, slotCount);
        slot.camIndex = kCam;
        reports.netEnabled = true;
        reports.insertRecord = [this](const QString& text) { records << text; };
        reports.retrainLater = [this](int camIndex) { retrains << camIndex; };
    }
    // Copies are removed because the hook lambdas capture this and gpNet points at relay, so a
    // copy would keep reporting into the original rig.
    LibraryRig(const LibraryRig&) = delete;
    LibraryRig& operator=(const LibraryRig&) = delete;

    // Template n of detection d in memory (bytes value) and, unless memoryOnly,
    // on disk with its file dated kEpoch + minutes.
    void store(int n, int value, int minutes = 0, int d = kD, bool memoryOnly = false)
    {
        // Fills the memory buffer first; the valid flag and count change only when the slot was
        // empty, so storing twice into one slot leaves templateCount right.
        const std::vector<uchar> pixels = picture(slot.colorLen, value);
        std::copy(pixels.begin(), pixels.end(), slot.TemplateBuffer(d, n));
        if (!slot.templateValid[d][n]) {
            slot.templateValid[d][n] = 1;
            ++slot.templateCount[d];
        }
        // With memoryOnly the slot stays valid in memory with no file, the state
        // templateTimeOfMissingFile, the "-1" rows of addToFullLibrary and deleteAll without a
        // base need.
        if (!memoryOnly) {
            QVERIFY(WriteTemplateFile(slot, kCam, d, n, pixels.data()));
            setTime(TemplateFile(kCam, d, n), minutes);
        }
    }
    // Any file, dated kEpoch + minutes.
    void strayFile(const QString& name, int minutes, const QString& folder = kFolder)
    {
        // Writes the text "stray" under any name, in kFolder or another detection's folder; names
        // such as "template7.bmp" stand for files a library with more slots left behind.
        env.writeFile(folder + QLatin1Char('/') + name, "stray");
        setTime(folder + QLatin1Char('/') + name, minutes);
    }
    // The file is opened read-write because setFileTime works only on an open file; a failure
    // stops the calling test through QVERIFY.
    static void setTime(const QString& path, int minutes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(kEpoch.addSecs(60 * minutes), QFileDevice::FileModificationTime));
    }
    // A fresh TemplateLibrary over the rig's slot and reports each time; the tests call it once
    // per operation, so no state carries between calls beyond slot and reports.
    TemplateLibrary library() { return TemplateLibrary(slot, reports); }
    // True only when no relay command, record or retrain request happened; every refused or empty
    // operation must leave all three untouched.
    bool quiet() const { return relay.calls().isEmpty() && records.isEmpty() && retrains.isEmpty(); }

    // Declared so that the program directory outlives the rest.
    TestEnv env;
    GlobalsGuard globals;
    // Collects each command sent through gpNet; calls() gives them in sending order, which the
    // tests compare exactly.
    RecordingRelayLink relay;
    CameraSlotState slot;
    TemplateReports reports;
    // Filled by reports.insertRecord, one entry per record text.
    QStringList records;
    // Filled by reports.retrainLater with the camera index asked to retrain.
    QList<int> retrains;
};

// The library of one detection as memory holds it.
struct LibraryMemory {
    // A copy of detection d's memory state: valid flags, count, every template buffer and the
    // shown index; operator== compares all four, so a refused operation that touches any of them
    // fails.
    std::vector<int> valid;
    int count = 0;
    std::vector<std::vector<uchar>> buffers;
    int shown = 0;

    // Copies the vectors rather than referring to them, so a snapshot taken before an operation
    // still holds the old values afterwards.
    explicit LibraryMemory(const CameraSlotState& slot, int d = kD)
        : valid(slot.templateValid[d]), count(slot.templateCount[d]), buffers(slot.templates[d]), shown(slot.tempShown)
    {
    }
    bool operator==(const LibraryMemory& o) const
    {
        return valid == o.valid && count == o.count && buffers == o.buffers && shown == o.shown;
    }
};

}   // namespace

class TestTemplateLibrary : public QObject {
    Q_OBJECT
private slots:
    // Runs once before every test; the warning numbers and record texts checked below come through
    // this table.
    void initTestCase() { FillMessageTable(); }

    void singleSlotRefusesAdding();
    void browsing_data();
    void browsing();
    void templateTimeOfMissingFile();
    void deleteShown_data();
    void deleteShown();
    void baseTemplateIsNotDeleted();
    void addIntoFreeSlot();
    void addToFullLibrary_data();
    void addToFullLibrary();
    void emptyRecentNgAddsNothing();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void deleteAll_data();
    void deleteAll();
};

// With a library of one slot only the base slot 0 exists, so add has nowhere to go: it must return
// warning 258, report no change and leave memory, the single file and all reports as they were.
void TestTemplateLibrary::singleSlotRefusesAdding()
{
    LibraryRig rig(1);
    rig.store(0, 10);
    const LibraryMemory before(rig.slot);

    const TemplateOutcome outcome = rig.library().add(kD, picture(rig.slot.colorLen, 99));

    QCOMPARE(outcome.warning, 258);
    QVERIFY(!outcome.changed);
    QVERIFY(LibraryMemory(rig.slot) == before);
    QCOMPARE(folderNames(kFolder), QStringList{"template0.bmp"});
    QVERIFY(rig.quiet());
}

// Each row starts the shown index at from, steps once by direction (+1 next, -1 previous) and
// expects the next valid slot, skipping empty ones and wrapping at both ends; the colour row
// repeats a skip with RGBA buffers.
void TestTemplateLibrary::browsing_data()
{
    QTest::addColumn<bool>("color");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("expected");

    // Slots 0, 2 and 5 of 7 hold pictures.
    QTest::newRow("next skips 1") << false << 0 << 1 << 2;
    QTest::newRow("next skips 3 and 4") << false << 2 << 1 << 5;
    QTest::newRow("next skips 6 and wraps") << false << 5 << 1 << 0;
    QTest::newRow("previous wraps past 6") << false << 0 << -1 << 5;
    QTest::newRow("previous skips 3 and 4") << false << 5 << -1 << 2;
    QTest::newRow("previous skips 1") << false << 2 << -1 << 0;
    QTest::newRow("colour next") << true << 2 << 1 << 5;
}

// Slot n is stored with its file dated n minutes after kEpoch, so the file time shown must equal
// kEpoch plus the expected slot number: stepping to 5 must show 08:05:00.
void TestTemplateLibrary::browsing()
{
    QFETCH(bool, color);
    QFETCH(int, from);
    QFETCH(int, direction);
    QFETCH(int, expected);
    // Seven slots, so wrapping must pass slot 6 and, backwards, slots 6, 4 and 3.
    LibraryRig rig(7, color);
    rig.store(0, 10, 0);
    rig.store(2, 12, 2);
    rig.store(5, 15, 5);
    rig.slot.tempShown = from;

    QVERIFY(rig.library().stepShown(kD, direction));

    QCOMPARE(rig.slot.tempShown, expected);
    // The shown frame must be a copy of the chosen template's bytes, not of the slot it came from.
    QVERIFY(rig.slot.shownFrame == rig.slot.templates[kD][expected]);
    QCOMPARE(gTempTime, kEpoch.addSecs(60 * expected).toString("yyyy-MM-dd hh.mm.ss"));
    // In colour the slot also keeps a single detection plane; it must match the conversion of the
    // chosen template computed here, imageLen bytes long.
    if (color) {
        std::vector<uchar> plane(static_cast<size_t>(rig.slot.imageLen));
        RgbaToDetectionPlane(rig.slot.templates[kD][expected].data(), kW, kH, plane.data());
        QVERIFY(rig.slot.grayPlane == plane);
    }
    QVERIFY(rig.quiet());
}

// Slot 1 is valid in memory but has no file; stepping onto it must still move the shown index and
// must clear the file time, which is preset to "old" to prove it is overwritten and not left over.
void TestTemplateLibrary::templateTimeOfMissingFile()
{
    LibraryRig rig(3);
    rig.store(0, 10, 0);
    rig.store(1, 11, 0, kD, true);   // in memory, its file gone
    gTempTime = QStringLiteral("old");

    QVERIFY(rig.library().stepShown(kD, 1));

    QCOMPARE(rig.slot.tempShown, 1);
    QVERIFY(gTempTime.isEmpty());
}

// Each row deletes the shown slot and names the slot shown afterwards: the next valid one above
// it, or, past the last valid one, the base slot 0, e.g. deleting 4 with 5 empty wraps to 0.
void TestTemplateLibrary::deleteShown_data()
{
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("next");

    // Slots 0, 1, 2 and 4 of 6 hold pictures.
    QTest::newRow("middle, next valid") << 2 << 4;
    QTest::newRow("first after base") << 1 << 2;
    QTest::newRow("last valid, wraps to base") << 4 << 0;
}

// Slot n is stored with value 10 + n and dated n minutes; after the deletion three files and three
// valid slots remain, with a relay command naming the deleted file, one record counting from 1 and
// one retrain request for kCam.
void TestTemplateLibrary::deleteShown()
{
    QFETCH(int, shown);
    QFETCH(int, next);
    LibraryRig rig(6);
    for (int n : {0, 1, 2, 4})
        rig.store(n, 10 + n, n);
    rig.slot.tempShown = shown;

    const TemplateOutcome outcome = rig.library().deleteShown(kD);

    QVERIFY(outcome.changed);
    QCOMPARE(outcome.warning, TemplateOutcome::kNoWarning);
    QVERIFY(!QFile::exists(TemplateFile(kCam, kD, shown)));
    QCOMPARE(folderNames(kFolder).size(), 3);
    QCOMPARE(rig.slot.templateCount[kD], 3);
    QCOMPARE(rig.slot.templateValid[kD][shown], 0);
    QCOMPARE(rig.slot.tempShown, next);
    QVERIFY(rig.slot.shownFrame == rig.slot.templates[kD][next]);
    QCOMPARE(rig.relay.calls(), QStringList{QStringLiteral("deltemppic 2 2 template%1.bmp").arg(shown)});
    QCOMPARE(rig.records, QStringList{QStringLiteral("Camera 2 has deleted the %1 template ").arg(shown + 1)});
    QCOMPARE(rig.retrains, QList<int>{kCam});
}

// tempShown stays at its initial value; deleteShown must refuse with warning 68, report no change
// and leave memory, both files and all reports as they were.
void TestTemplateLibrary::baseTemplateIsNotDeleted()
{
    LibraryRig rig(3);
    rig.store(0, 10);
    rig.store(1, 11);
    const LibraryMemory before(rig.slot);

    const TemplateOutcome outcome = rig.library().deleteShown(kD);

    QCOMPARE(outcome.warning, 68);
    QVERIFY(!outcome.changed);
    QVERIFY(LibraryMemory(rig.slot) == before);
    QCOMPARE(folderNames(kFolder), (QStringList{"template0.bmp", "template1.bmp"}));
    QVERIFY(rig.quiet());
}

// Slots 0, 1 and 3 of 5 are valid, so slots 2 and 4 are free; the new picture must go into slot 2,
// the lower one, without touching any other slot.
void TestTemplateLibrary::addIntoFreeSlot()
{
    LibraryRig rig(5);
    for (int n : {0, 1, 3})
        rig.store(n, 10 + n, n);
    const std::vector<uchar> ng = picture(rig.slot.colorLen, 77);

    const TemplateOutcome outcome = rig.library().add(kD, ng);

    QVERIFY(outcome.changed);
    QCOMPARE(outcome.slot, 2);
    QCOMPARE(validList(rig.slot), (std::vector<int>{0, 1, 2, 3}));
    QCOMPARE(rig.slot.templateCount[kD], 4);
    QVERIFY(rig.slot.templates[kD][2] == ng);
    // The file holds the picture.
    CameraSlotState reread;
    reread.AllocateSlotBuffers(kW, kH, false, 5);
    LoadTemplateLibrary(reread, kCam);
    QVERIFY(reread.templates[kD][2] == ng);
    // The relay gets the absolute path of the new file; no retrain is asked for, as the message
    // states.
    QCOMPARE(rig.relay.calls(), QStringList{"temppic " + absolute(TemplateFile(kCam, kD, 2))});
    QCOMPARE(rig.records, QStringList{"Camerar 2 added a template"});
    QVERIFY2(rig.retrains.isEmpty(), "the page retrains after an addition");
}

// Every row fills all four slots, so add must replace one; minutes dates each slot's file, and
// removed lists files deleted first, named as in the relay command without ".bmp".
void TestTemplateLibrary::addToFullLibrary_data()
{
    QTest::addColumn<QStringList>("strays");   // "name@minutes"
    QTest::addColumn<QList<int>>("minutes");   // file time of slots 0..3; -1 no file
    QTest::addColumn<int>("replaced");
    QTest::addColumn<QStringList>("removed");   // relay names of removed files

    // Traces: {0, 30, 10, 20} leaves base slot 0 alone and picks slot 2 at minute 10; {5, 30, 40,
    // 1} picks slot 3 at minute 1; {0, 9, 9, 9} ties and picks the lowest, slot 1.
    QTest::newRow("base oldest: second oldest") << QStringList{} << QList<int>{0, 30, 10, 20} << 2 << QStringList{};
    QTest::newRow("oldest other than base") << QStringList{} << QList<int>{5, 30, 40, 1} << 3 << QStringList{};
    QTest::newRow("same time: lower name") << QStringList{} << QList<int>{0, 9, 9, 9} << 1 << QStringList{};
    // "template7.bmp" at minute 1 is the oldest file; it must be deleted and reported, and slot 3
    // replaced.
    QTest::newRow("left by a larger library")
        << QStringList{"template7.bmp@1"} << QList<int>{0, 30, 10, 20} << 3 << QStringList{"template7"};
    // Names that look like template files but are not "template<n>.bmp" for a slot must be ignored
    // even at minute 0, so the choice is slot 2 as in the first row.
    QTest::newRow("stray names never pick the base")
        << QStringList{"template_old.bmp@0", "template00.bmp@0", "template-1.bmp@0", "templatex.bmp@0"}
        << QList<int>{1, 30, 10, 20} << 2 << QStringList{};
    // Slots without a file are still valid in memory; with no files or only template0.bmp, slot 3
    // is expected.
    QTest::newRow("only template0 on disk") << QStringList{} << QList<int>{0, -1, -1, -1} << 3 << QStringList{};
    QTest::newRow("no file at all") << QStringList{} << QList<int>{-1, -1, -1, -1} << 3 << QStringList{};
}

void TestTemplateLibrary::addToFullLibrary()
{
    QFETCH(QStringList, strays);
    QFETCH(QList<int>, minutes);
    QFETCH(int, replaced);
    QFETCH(QStringList, removed);
    LibraryRig rig(4);
    for (int n = 0; n < 4; ++n)
        rig.store(n, 10 + n, minutes[n], kD, minutes[n] < 0);
    for (const QString& stray : strays)
        rig.strayFile(stray.section('@', 0, 0), stray.section('@', 1).toInt());
    auto filesBefore = folderFiles(kFolder);
    const std::vector<uchar> ng = picture(rig.slot.colorLen, 77);

    const TemplateOutcome outcome = rig.library().add(kD, ng);

    QVERIFY(outcome.changed);
    QCOMPARE(outcome.slot, replaced);
    QCOMPARE(rig.slot.templateCount[kD], 4);
    QCOMPARE(validList(rig.slot), (std::vector<int>{0, 1, 2, 3}));
    for (int n = 0; n < 4; ++n)
        QVERIFY(rig.slot.templates[kD][n] == (n == replaced ? ng : picture(rig.slot.colorLen, 10 + n)));

    // Only the replaced file and the removed ones differ on disk.
    auto expectedFiles = filesBefore;
    for (const QString& name : removed)
        expectedFiles.erase(name + ".bmp");
    auto filesAfter = folderFiles(kFolder);
    const QString replacedName = QStringLiteral("template%1.bmp").arg(replaced);
    QVERIFY(filesAfter.count(replacedName));
    QVERIFY(filesAfter[replacedName] != filesBefore[replacedName]);
    filesAfter.erase(replacedName);
    expectedFiles.erase(replacedName);
    QVERIFY(filesAfter == expectedFiles);

    // Relay order matters: each removal first, then the new template's path.
    QStringList calls;
    for (const QString& name : removed)
        calls << "deltemppic 2 2 " + name;
    calls << "temppic " + absolute(TemplateFile(kCam, kD, replaced));
    QCOMPARE(rig.relay.calls(), calls);
}

// The rig never fills recentNG, so an untouched entry is passed; add must report no change and no
// warning, and write and send nothing.
void TestTemplateLibrary::emptyRecentNgAddsNothing()
{
    LibraryRig rig(4);
    rig.store(0, 10);
    const LibraryMemory before(rig.slot);

    const TemplateOutcome outcome = rig.library().add(kD, rig.slot.recentNG[kD][0]);

    QVERIFY(!outcome.changed);
    QCOMPARE(outcome.warning, TemplateOutcome::kNoWarning);
    QVERIFY(LibraryMemory(rig.slot) == before);
    QCOMPARE(folderNames(kFolder), QStringList{"template0.bmp"});
    QVERIFY(rig.quiet());
}

// Each row runs one operation on a write-protected kFolder and expects log to appear as a Qt
// warning logCount times; deleting all expects two such warnings.
void TestTemplateLibrary::readOnlyFolder_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("logCount");

    QTest::newRow("delete shown") << "delete"
                                  << "cannot remove template" << 1;
    QTest::newRow("add into free slot") << "add free"
                                        << "cannot write" << 1;
    QTest::newRow("add replacing the oldest") << "add full"
                                              << "cannot write" << 1;
    QTest::newRow("add over a larger library's file") << "add stray"
                                                      << "cannot remove template" << 1;
    QTest::newRow("delete all") << "delete all"
                                << "cannot remove template" << 2;
}

// Four slots for "add free" leave slot 3 free; the other rows use three full slots, so add must
// replace one.
void TestTemplateLibrary::readOnlyFolder()
{
    QFETCH(QString, operation);
    QFETCH(QString, log);
    QFETCH(int, logCount);
    LibraryRig rig(operation == "add free" ? 4 : 3);
    for (int n = 0; n < 3; ++n)
        rig.store(n, 10 + n, n);
    // template9.bmp dated five minutes before kEpoch is older than every template file, so add
    // first tries to delete it.
    if (operation == "add stray")
        rig.strayFile("template9.bmp", -5);
    rig.slot.tempShown = 2;
    const LibraryMemory before(rig.slot);
    const auto filesBefore = folderFiles(kFolder);
    TemplateOutcome outcome;
    {
        // The operation runs while readOnly lives; the checks after the block compare against the
        // snapshots taken before it.
        ReadOnlyFolder readOnly(kFolder);
        // A process that can ignore file permissions would still write into the folder, so the
        // test is skipped rather than failed.
        if (!readOnly.ok())
            QSKIP("cannot drop CAP_DAC_OVERRIDE, so a read-only folder stays writable");
        // Each call registers one expected warning matching log; it keeps the warning out of the
        // output and makes its absence a failure.
        for (int k = 0; k < logCount; ++k)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(log));
        TemplateLibrary library = rig.library();
        if (operation == "delete")
            outcome = library.deleteShown(kD);
        else if (operation == "delete all")
            outcome = DeleteAllTemplates({&rig.slot}, 2, rig.reports);
        else
            outcome = library.add(kD, picture(rig.slot.colorLen, 77));
    }

    // A refused operation must return warning 0, report no change and leave memory, files and
    // reports exactly as before.
    QCOMPARE(outcome.warning, 0);
    QVERIFY(!outcome.changed);
    QVERIFY(LibraryMemory(rig.slot) == before);
    QVERIFY(folderFiles(kFolder) == filesBefore);
    QVERIFY2(rig.quiet(), "nothing sent, recorded or retrained");
}

void TestTemplateLibrary::deleteAll_data()
{
    QTest::addColumn<bool>("withBase");

    QTest::newRow("template0.bmp kept") << true;
    QTest::newRow("template0.bmp missing") << false;
}

// The rig's camera gets four templates in both detections plus three stray files per folder; a
// second camera at index 0 holds only its base template, and both slots go through one
// DeleteAllTemplates call.
void TestTemplateLibrary::deleteAll()
{
    QFETCH(bool, withBase);
    LibraryRig rig(4);
    CameraSlotState other;
    other.AllocateSlotBuffers(kW, kH, false, 4);
    other.camIndex = 0;
    for (int d : {0, 1}) {
        for (int n = 0; n < 4; ++n)
            rig.store(n, 10 + n, 10 - n, d, n == 0 && !withBase);
        rig.strayFile("template7.bmp", 0, QStringLiteral("cammer2%1").arg(d + 1));
        rig.strayFile("template_old.bmp", 0, QStringLiteral("cammer2%1").arg(d + 1));
        rig.strayFile("ignorepoint.bmp", 0, QStringLiteral("cammer2%1").arg(d + 1));
    }
    // Camera 1 holds only its base template in detection 0.
    std::copy_n(picture(other.colorLen, 5).begin(), other.colorLen, other.TemplateBuffer(0, 0));
    other.templateValid[0][0] = 1;
    other.templateCount[0] = 1;
    QVERIFY(WriteTemplateFile(other, 0, 0, 0, other.templates[0][0].data()));
    rig.slot.tempShown = 3;

    const TemplateOutcome outcome = DeleteAllTemplates({&rig.slot, &other}, 2, rig.reports);

    // Each folder must keep ignorepoint.bmp and, if it existed, template0.bmp; everything named
    // "template…" apart from the base must go.
    QVERIFY(outcome.changed);
    QCOMPARE(outcome.warning, TemplateOutcome::kNoWarning);
    QStringList kept{"ignorepoint.bmp"};
    if (withBase)
        kept << "template0.bmp";
    QStringList calls;
    for (int d : {0, 1}) {
        QCOMPARE(folderNames(QStringLiteral("cammer2%1").arg(d + 1)), kept);
        // Memory keeps only base slot 0 with its original bytes 10.
        QCOMPARE(rig.slot.templateCount[d], 1);
        QCOMPARE(validList(rig.slot, d), std::vector<int>{0});
        QVERIFY(rig.slot.templates[d][0] == picture(rig.slot.colorLen, 10));
        // Per detection, in this order, the relay gets a deletion of slots 1 to 3 and of both
        // strays.
        for (const char* name : {"template1.bmp", "template2.bmp", "template3.bmp", "template7.bmp",
                                 "template_old.bmp"})
            calls << QStringLiteral("deltemppic 2 %1 %2").arg(d + 1).arg(name);
    }
    // The other camera's folder and base template stay as they were; tempShown falls from 3 to 0,
    // and one record and one retrain request for kCam follow.
    QCOMPARE(folderNames(QStringLiteral("cammer11")), QStringList{"template0.bmp"});
    QCOMPARE(other.templateCount[0], 1);
    QCOMPARE(rig.slot.tempShown, 0);
    QCOMPARE(rig.relay.calls(), calls);
    QCOMPARE(rig.records, QStringList{"Delete all templates"});
    QCOMPARE(rig.retrains, QList<int>{kCam});
}

QTEST_MAIN(TestTemplateLibrary)
#include "tst_templatelibrary.moc"
