// The statistics workbook: the table of sheets and cells a store's days
// give, the same table read back from the written .xlsx (Python's zipfile
// and xml), and the export dialogue with a folder standing in for the disk.
#include "cameraglobals.h"
#include "globalsguard.h"
#include "myxls.h"
#include "readonlyfolder.h"
#include "recordsfixture.h"
#include "recordswriter.h"
#include "statisticsexport.h"
#include "testenv.h"
#include "folderdisk.h"
#include "usbmount.h"
#include "wizardpara.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <QSqlDatabase>
#include <QtTest>

#include <future>
#include <memory>

namespace {

// Reads an .xlsx with the standard library only: sheet names in order, every
// cell as text or number, and how many cells carry a format of their own.
const char* const kReader = R"PY(
import sys, zipfile, json, re
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
z = zipfile.ZipFile(sys.argv[1])
wb = ET.fromstring(z.read('xl/workbook.xml'))
names = [s.get('name') for s in wb.iter(M + 'sheet')]
sst = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).iter(M + 'si'):
        sst.append(''.join(t.text or '' for t in si.iter(M + 't')))
out = []
for i, name in enumerate(names):
    ws = ET.fromstring(z.read('xl/worksheets/sheet%d.xml' % (i + 1)))
    cells, styled = {}, 0
    for c in ws.iter(M + 'c'):
        m = re.match(r'([A-Z]+)(\d+)$', c.get('r'))
        col = 0
        for ch in m.group(1):
            col = col * 26 + ord(ch) - 64
        key = '%d,%d' % (int(m.group(2)) - 1, col - 1)
        v = c.find(M + 'v')
        cells[key] = sst[int(v.text)] if c.get('t') == 's' else float(v.text)
        if c.get('s') not in (None, '0'):
            styled += 1
    out.append({'name': name, 'cells': cells, 'styled': styled})
print(json.dumps(out))
)PY";

// The written file as the builder's table; styled counts formatted cells.
XlsWorkbook readBack(const QString& file, int* styled)
{
    // Runs the reader script with python3 -c; the file path follows the script, so the script sees
    // it as sys.argv[1].
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kReader), file});
    // Waits up to 30 s. If python3 is missing, fails or times out, stdout is empty, the JSON array
    // is empty and the returned workbook has no sheets, so the caller's comparisons fail.
    p.waitForFinished(30000);
    const QJsonArray sheets = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    XlsWorkbook book;
    *styled = 0;
    for (const QJsonValue& v : sheets) {
        const QJsonObject o = v.toObject();
        XlsSheet sheet{o.value("name").toString(), {}};
        const QJsonObject cells = o.value("cells").toObject();
        for (auto it = cells.begin(); it != cells.end(); ++it) {
            // Keys are zero-based "row,col", as the reader builds them from the cell reference: B3
            // gives column letter B → 2 and row 3, so the key is "2,1".
            const QStringList rc = it.key().split(',');
            // Numbers come back as JSON doubles and are cut to int, so a written 1 reads as 1 and
            // compares equal to the builder's int cells; text stays text.
            const QVariant value = it.value().isString() ? QVariant(it.value().toString())
                                                         : QVariant(int(it.value().toDouble()));
            sheet.cells.insert({rc[0].toInt(), rc[1].toInt()}, value);
        }
        *styled += o.value("styled").toInt();
        book.append(sheet);
    }
    return book;
}

QString cellText(const XlsWorkbook& book, const QString& sheet, int row, int col)
{
    for (const XlsSheet& s : book)
        if (s.name == sheet)
            return s.cells.value({row, col}, QStringLiteral("<none>")).toString();
    return QStringLiteral("<no sheet>");
}

// A store driven like the statistics tests: "clock <instant>", "open",
// "ok|ng <camera> <detection>" at the clock, "okAt <instant> <c> <d>".
struct StoreRig {
    TestEnv& env;
    // Declared before store, so the store built on it is destroyed first.
    RecordsWriter writer{20};
    // Empty until an "open" step; a verdict step before it would dereference null.
    std::unique_ptr<ResStatisticsParam> store;
    explicit StoreRig(TestEnv& e) : env(e) {}
    void run(const QStringList& steps)
    {
        for (const QString& step : steps) {
            // Words are split on single spaces, so "clock" and "okAt" join words 1 and 2 back into
            // one date-and-time text.
            const QStringList w = step.split(' ');
            // Any first word other than clock, open and okAt is a verdict: "ok" counts OK, every
            // other word counts NG, with camera and detection from words 1 and 2.
            if (w[0] == "clock")
                env.clock->set(at(w[1] + ' ' + w[2]));
            else if (w[0] == "open")
                store = std::make_unique<ResStatisticsParam>(writer);
            else if (w[0] == "okAt")
                store->Add(at(w[1] + ' ' + w[2]), true, w[3].toInt(), w[4].toInt());
            else
                store->Add(env.clock->now(), w[0] == "ok", w[1].toInt(), w[2].toInt());
        }
    }
};

// The exports on the disk.
QStringList diskFiles()
{
    // Sorted by name, so two exports of the same second list the plain name before the _2 one ('.'
    // sorts before '_').
    return QDir(paths().mountPoint).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
}

QStringList localExports()
{
    // QDir() is the current directory; an export that does not reach the disk is left here.
    return QDir().entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
}

// Counts every modal request with the id, so a box asked twice counts 2.
int shown(const TestEnv& env, int id)
{
    int n = 0;
    for (const ModalRequest& r : env.modalRequests)
        n += r.messageId == id;
    return n;
}

}   // namespace

class TestMyxls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void workbook_data();
    void workbook();
    void headerText();
    void oneRowOfOneFile();

    void noAtAskShowsThePage();
    void noDiskAsksAgain();
    void exportReachesTheDisk();
    void diskFailureKeepsTheLocalFile_data();
    void diskFailureKeepsTheLocalFile();
    void workLeavesTheGuiThread();
    void twoExportsTwoFiles();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// Pinned once for all tests, since every instant below is given as local date-and-time text.
void TestMyxls::initTestCase() { pinTimeZone(); }

void TestMyxls::init()
{
    // Defaults before each test: one camera, two detections. workbook sets its own from the data,
    // and globals_ puts the values back.
    numCamera = 1;
    gDNum = 2;
}

void TestMyxls::workbook_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("detections");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("exportAt");
    QTest::addColumn<QStringList>("sheets");
    // Header: column 0 is the date label and column c of 1..24 is hour (c + 7) mod 24, so 1 is
    // 8:00, 16 is 23:00, 17 is 0:00 and 24 is 7:00. The 02:00 verdict belongs to the day begun
    // 2024-01-02 08:00, so it lands in that day's OK row 1 at column 19 (2 + 17). Row 3 is empty
    // because no day was archived.
    QTest::addColumn<QStringList>("cells");   // "<sheet>|<row>|<col>|<text>"

    QTest::newRow("header, and a verdict at 02:00 by detection 1 of camera 0")
        << 1 << 2 << QStringList{"clock 2024-01-02 09:00:00", "open", "okAt 2024-01-03 02:00:00 0 1"}
        << "2024-01-03 03:00:00" << QStringList{"Camera0"}
        << QStringList{"Camera0|0|0|日期", "Camera0|0|1|8:00", "Camera0|0|16|23:00", "Camera0|0|17|0:00",
                       "Camera0|0|24|7:00", "Camera0|1|0|2024-01-02-ok", "Camera0|2|0|2024-01-02-ng",
                       "Camera0|1|19|1", "Camera0|1|18|0", "Camera0|2|19|0", "Camera0|3|0|<none>"};
    // 07:30 is before 08:00, so the day begun 2024-01-01 08:00 is still current; the 10:00 verdict
    // sits in column 3 (10 − 7).
    QTest::newRow("at 07:30 the current day is the statistics date")
        << 1 << 2 << QStringList{"clock 2024-01-01 10:00:00", "open", "ok 0 0"} << "2024-01-02 07:30:00"
        << QStringList{"Camera0"} << QStringList{"Camera0|1|0|2024-01-01-ok", "Camera0|1|3|1"};
    // The store opened on the 1st first looks at the clock at 09:00 on the 2nd through checkDate:
    // the old day moves to rows 3 and 4, after an empty current day in rows 1 and 2.
    QTest::newRow("no verdict since 08:00: the old day is archived first")
        << 1 << 2 << QStringList{"clock 2024-01-01 10:00:00", "open", "ok 0 0"} << "2024-01-02 09:00:00"
        << QStringList{"Camera0"}
        << QStringList{"Camera0|1|0|2024-01-02-ok", "Camera0|1|3|0", "Camera0|3|0|2024-01-01-ok",
                       "Camera0|4|0|2024-01-01-ng", "Camera0|3|3|1"};
    // Archived days follow the current one in date order, two rows each: 01-01 in rows 3 and 4,
    // 01-02 (an NG at 10:00) in rows 5 and 6, nothing after.
    QTest::newRow("two archives, oldest first")
        << 1 << 2
        << QStringList{"clock 2024-01-01 10:00:00", "open", "ok 0 0", "clock 2024-01-02 10:00:00", "ng 0 0",
                       "clock 2024-01-03 10:00:00", "ok 0 1"}
        << "2024-01-03 11:00:00" << QStringList{"Camera0"}
        << QStringList{"Camera0|1|0|2024-01-03-ok", "Camera0|1|3|1", "Camera0|3|0|2024-01-01-ok",
                       "Camera0|4|0|2024-01-01-ng", "Camera0|3|3|1", "Camera0|5|0|2024-01-02-ok",
                       "Camera0|6|0|2024-01-02-ng", "Camera0|6|3|1", "Camera0|7|0|<none>"};
    // One sheet per camera: camera 2's NG in its row 2, camera 1's OK in its row 1, camera 0 all
    // zero.
    QTest::newRow("three cameras, three sheets")
        << 3 << 2 << QStringList{"clock 2024-01-01 10:00:00", "open", "ng 2 0", "ok 1 1"}
        << "2024-01-01 11:00:00" << QStringList{"Camera0", "Camera1", "Camera2"}
        << QStringList{"Camera2|2|3|1", "Camera1|1|3|1", "Camera0|1|3|0", "Camera2|0|0|日期"};
    // A camera's sheet sums its detections: four OKs at 10:00 on the archived day show as 4.
    QTest::newRow("four detections: the aggregate counts all four")
        << 1 << 4
        << QStringList{"clock 2024-01-01 10:00:00", "open", "ok 0 0", "ok 0 1", "ok 0 2", "ok 0 3",
                       "clock 2024-01-02 10:00:00", "ok 0 3"}
        << "2024-01-02 11:00:00" << QStringList{"Camera0"}
        << QStringList{"Camera0|1|3|1", "Camera0|3|3|4"};
}

void TestMyxls::workbook()
{
    QFETCH(int, cameras);
    QFETCH(int, detections);
    QFETCH(QStringList, steps);
    QFETCH(QString, exportAt);
    QFETCH(QStringList, sheets);
    QFETCH(QStringList, cells);
    numCamera = cameras;
    gDNum = detections;
    TestEnv env;
    // The store's archived days go in this folder, relative to the current directory.
    QDir().mkpath("ResStatistics");
    StoreRig rig(env);
    rig.run(steps);
    // Moves the clock to the export instant and lets checkDate archive the day if its 08:00 end
    // has passed, as the third data row needs.
    env.clock->set(at(exportAt));
    rig.store->checkDate();

    Myxls xls;
    QString error;
    int progressCalls = 0;
    // ImportRes gets the current day from the live counts and the earlier days from the archive
    // folder; the progress callback is only counted.
    QVERIFY2(xls.ImportRes(
                 "out.xlsx", exportDayFromCounts(rig.store->statisticsDate, rig.store->liveCounts),
                 rig.store->archiveDir(), numCamera, [&](int, int) { ++progressCalls; }, &error),
             qPrintable(error));
    // One progress call per archived day, so none when nothing was archived.
    QCOMPARE(progressCalls, int(rig.store->archiveNames().size()));
    QStringList names;
    for (const XlsSheet& s : xls.workbook())
        names << s.name;
    QCOMPARE(names, sheets);
    for (const QString& c : cells) {
        const QStringList f = c.split('|');
        QCOMPARE(cellText(xls.workbook(), f[0], f[1].toInt(), f[2].toInt()), f[3]);
    }
    // Every sheet: the header row and two rows per day, 25 cells each.
    for (const XlsSheet& s : xls.workbook())
        QCOMPARE(s.cells.size(), 25 * (1 + 2 * (1 + int(rig.store->archiveNames().size()))));

    int styled = -1;
    // Reads the written file back through python3; sheet names, their order and every cell must
    // equal the builder's table, ints included.
    const XlsWorkbook back = readBack("out.xlsx", &styled);
    QCOMPARE(back.size(), xls.workbook().size());
    for (int k = 0; k < back.size(); ++k) {
        QCOMPARE(back[k].name, xls.workbook()[k].name);
        QCOMPARE(back[k].cells, xls.workbook()[k].cells);
    }
    // No cell of any sheet carries a style index other than 0.
    QCOMPARE(styled, 0);
}

void TestMyxls::headerText()
{
    // The header's mapping: column c is hour (c + 7) mod 24.
    QCOMPARE(statisticsHeaderText(1), QStringLiteral("8:00"));
    QCOMPARE(statisticsHeaderText(16), QStringLiteral("23:00"));
    QCOMPARE(statisticsHeaderText(17), QStringLiteral("0:00"));
    QCOMPARE(statisticsHeaderText(24), QStringLiteral("7:00"));
    // A file that does not open or lacks its rows gives zeros.
    TestEnv env;
    // 2048 bytes of 'x': no database.
    env.writeFile("ResStatistics/2023-12-31.db", QByteArray(2048, 'x'));
    // A real table with no rows.
    QVERIFY(execOn("ResStatistics/2023-12-30.db", {"CREATE TABLE resstatistics(name, value1, value2)"}));
    env.writeFile("ResStatistics/readme.txt", "x");
    // Only .db files are listed, by name, so readme.txt is left out and the 30th comes first.
    const auto list = statisticsArchives("ResStatistics");
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].first, QStringLiteral("2023-12-30"));
    StatisticsExportDay day;
    // A file with the table but no rows reads as success with zero counts.
    QVERIFY(readExportDay(list[0].second, list[0].first, 1, &day));
    QCOMPARE(day.okHours[0], HourCounts{});
    // The damaged file reads as failure; the same day object then shows its hours zeroed and its
    // label set to this file's day.
    QVERIFY(!readExportDay(list[1].second, list[1].first, 1, &day));
    QCOMPARE(day.ngHours[0], HourCounts{});
    QCOMPARE(day.label, QStringLiteral("2023-12-31"));
    // Reading leaves the damaged bytes as they were.
    QCOMPARE(env.readFile("ResStatistics/2023-12-31.db"), QByteArray(2048, 'x'));
}

// laodRecord: NG first, OK second, by hour; zeros without the row or file.
void TestMyxls::oneRowOfOneFile()
{
    TestEnv env;
    QVERIFY(QDir().mkpath(env.path("ResStatistics")));
    QStringList ok, ng;
    // OK values 1..24 and NG values 100..123, one per hour, so the two ends show which list came
    // back where.
    for (int h = 0; h < 24; ++h) {
        ok << QString::number(h + 1);
        ng << QString::number(100 + h);
    }
    // Camera 1 detection 1 gets full rows; camera 1 detection 0 gets one value on each side.
    QVERIFY(execOn("ResStatistics/2024-01-01.db",
                   {"CREATE TABLE resstatistics(name, value1, value2)",
                    QStringLiteral("INSERT INTO resstatistics VALUES('%1', '%2', '%3')")
                        .arg(statisticsRowName(1, 1), ok.join(' '), ng.join(' ')),
                    QStringLiteral("INSERT INTO resstatistics VALUES('%1', '7', '9')").arg(statisticsRowName(1, 0))}));
    Myxls xls;
    // Index 0 is the NG list from value2, index 1 the OK list from value1.
    const QList<QList<int>> row = xls.laodRecord("ResStatistics/2024-01-01.db", 1, 1);
    QCOMPARE(row.size(), 2);
    QCOMPARE(row[0].size(), 24);
    QCOMPARE(row[0].front(), 100);
    QCOMPARE(row[0].back(), 123);
    QCOMPARE(row[1].front(), 1);
    QCOMPARE(row[1].back(), 24);
    const QList<QList<int>> shortRow = xls.laodRecord("ResStatistics/2024-01-01.db", 1, 0);
    // A short row is padded with zeros: value1 "7" gives 7 and then 0.
    QCOMPARE(shortRow[1].mid(0, 2), (QList<int>{7, 0}));
    QCOMPARE(shortRow[0].mid(0, 2), (QList<int>{9, 0}));
    const QList<int> zeros(24, 0);
    // No row for camera 0 detection 1: two lists of 24 zeros.
    QCOMPARE(xls.laodRecord("ResStatistics/2024-01-01.db", 0, 1), (QList<QList<int>>{zeros, zeros}));
    QCOMPARE(xls.laodRecord("ResStatistics/missing.db", 1, 1), (QList<QList<int>>{zeros, zeros}));
    // Reading a missing file does not create it.
    QVERIFY(!QFileInfo::exists(env.path("ResStatistics/missing.db")));
    // The reader's connection is removed after each call.
    QVERIFY(!QSqlDatabase::connectionNames().join(',').contains(Myxls::kConnection));
}

void TestMyxls::noAtAskShowsThePage()
{
    TestEnv env;
    FolderDisk disk(env);
    StoreRig rig(env);
    rig.run({"clock 2024-01-01 10:00:00", "open"});
    QWidget page;
    page.show();
    StatisticsExport exporter(rig.store.get());
    StatisticsExport::Result result = StatisticsExport::Result::Done;
    exporter.onFinished = [&](StatisticsExport::Result r) { result = r; };
    // Answer 0 to the first question: the export is cancelled before any command runs, and the
    // page stays up.
    env.modalAnswers = {0};
    exporter.start(&page);
    QCOMPARE(result, StatisticsExport::Result::Cancelled);
    QVERIFY(page.isVisible());
    QVERIFY(env.runner->lines().isEmpty());
    QCOMPARE(env.modalRequests.at(0).messageId, 324);
}

void TestMyxls::noDiskAsksAgain()
{
    TestEnv env;
    FolderDisk disk(env);
    disk.stick.setPresent(false);
    StoreRig rig(env);
    rig.run({"clock 2024-01-01 10:00:00", "open"});
    QWidget page;
    page.show();
    StatisticsExport exporter(rig.store.get());
    bool finished = false;
    StatisticsExport::Result result = StatisticsExport::Result::Done;
    exporter.onFinished = [&](StatisticsExport::Result r) {
        result = r;
        finished = true;
    };
    env.modalAnswers = {1, 1, 0};   // export? yes; no disk: again, then give up
    exporter.start(&page);
    // The page stays behind its question and the boxes that follow.
    QVERIFY(page.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
    QCOMPARE(result, StatisticsExport::Result::NoDisk);
    // One box per failed check, after "yes" and after "again"; blkid runs once per check.
    QCOMPARE(shown(env, 320), 2);
    QCOMPARE(env.runner->lines(), (QStringList{"blkid", "blkid"}));
    QVERIFY(page.isVisible());
    // Without a disk no workbook was written locally.
    QVERIFY(localExports().isEmpty());
}

void TestMyxls::exportReachesTheDisk()
{
    TestEnv env;
    FolderDisk disk(env);
    StoreRig rig(env);
    // The NG at 09:30 on the 2nd opens a new day and archives the 1st; the export is named for the
    // clock, 2024-01-02_09.30.00.
    rig.run({"clock 2024-01-01 10:00:00", "open", "ok 0 0", "clock 2024-01-02 09:30:00", "ng 0 1"});
    QWidget page;
    page.show();
    StatisticsExport exporter(rig.store.get());
    // The disk is released before the unmount begins (which waits for it).
    int holdersAtUnmount = -1;
    // Called with the name of each step; here it reads the lease count as the unmount step starts.
    exporter.stepHook = [&](const QString& step) {
        if (step == "unmount")
            holdersAtUnmount = MountLease::shared().holders();
    };
    bool finished = false;
    StatisticsExport::Result result = StatisticsExport::Result::Failure;
    exporter.onFinished = [&](StatisticsExport::Result r) {
        result = r;
        finished = true;
    };
    env.modalAnswers = {1};
    QVERIFY(exporter.start(&page));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
    QCOMPARE(result, StatisticsExport::Result::Done);
    QCOMPARE(diskFiles(), QStringList{"2024-01-02_09.30.00.xlsx"});
    // The local workbook is gone once the copy reached the disk.
    QVERIFY(localExports().isEmpty());
    QCOMPARE(holdersAtUnmount, 0);
    // Commands in order: disk check, mount, sync, unmount.
    QCOMPARE(env.runner->lines(),
             (QStringList{"blkid", FolderDisk::mountLine(), "sync", "umount " + paths().mountPoint}));
    QCOMPARE(shown(env, 147), 1);
    QVERIFY(page.isVisible());
    QCOMPARE(MountLease::shared().holders(), 0);
    int styled = 0;
    const XlsWorkbook back = readBack(paths().mountPoint + "/2024-01-02_09.30.00.xlsx", &styled);
    // The current day's NG at 09:00 sits in row 2, column 2 (9 − 7); the archived 10:00 OK in row
    // 3, column 3.
    QCOMPARE(cellText(back, "Camera0", 1, 0), QStringLiteral("2024-01-02-ok"));
    QCOMPARE(cellText(back, "Camera0", 2, 2), QStringLiteral("1"));
    QCOMPARE(cellText(back, "Camera0", 3, 3), QStringLiteral("1"));
}

void TestMyxls::diskFailureKeepsTheLocalFile_data()
{
    QTest::addColumn<bool>("vanish");
    QTest::newRow("read-only disk") << false;
    QTest::newRow("disk gone during the export") << true;
}

void TestMyxls::diskFailureKeepsTheLocalFile()
{
    // Two ways the copy fails: a mount folder that refuses writes, or one removed when the copy
    // step is reached.
    QFETCH(bool, vanish);
    TestEnv env;
    FolderDisk disk(env);
    StoreRig rig(env);
    rig.run({"clock 2024-01-01 10:00:00", "open", "ok 0 0"});
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (!vanish) {
        readOnly = std::make_unique<ReadOnlyFolder>(paths().mountPoint);
        if (!readOnly->ok())
            QSKIP("cannot make a folder read-only here");
    }
    QWidget page;
    page.show();
    StatisticsExport exporter(rig.store.get());
    if (vanish)
        exporter.stepHook = [](const QString& step) {
            if (step == "copy")
                QDir(paths().mountPoint).removeRecursively();
        };
    bool finished = false;
    StatisticsExport::Result result = StatisticsExport::Result::Done;
    exporter.onFinished = [&](StatisticsExport::Result r) {
        result = r;
        finished = true;
    };
    env.modalAnswers = {1, 0};   // export: yes; insert a disk and try again: no
    exporter.start(&page);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
    QCOMPARE(result, StatisticsExport::Result::DiskFailure);
    // No success box; one box asking to try again, answered no.
    QCOMPARE(shown(env, 147), 0);
    QCOMPARE(shown(env, 320), 1);
    // The workbook stays in the current directory under the clock's name.
    QCOMPARE(localExports(), QStringList{"2024-01-01_10.00.00.xlsx"});
    QVERIFY(diskFiles().isEmpty());
    QVERIFY(page.isVisible());
    // The lease is released on the failure path too.
    QCOMPARE(MountLease::shared().holders(), 0);
}

void TestMyxls::workLeavesTheGuiThread()
{
    TestEnv env;
    FolderDisk disk(env);
    StoreRig rig(env);
    rig.run({"clock 2024-01-01 10:00:00", "open", "ok 0 0"});
    QWidget page;
    StatisticsExport exporter(rig.store.get());
    std::mutex m;
    // Steps report from the worker thread, so the map is filled under the mutex.
    QMap<QString, QThread*> threads;
    std::promise<void> latch;
    // A shared future the copy step blocks on until the test sets the promise.
    std::shared_future<void> opened = latch.get_future().share();
    std::atomic<bool> inCopy{false};
    exporter.stepHook = [&](const QString& step) {
        {
            std::lock_guard<std::mutex> lock(m);
            threads.insert(step, QThread::currentThread());
        }
        // Tells the test, then holds the worker inside the copy step.
        if (step == "copy") {
            inCopy = true;
            opened.wait();
        }
    };
    bool finished = false;
    exporter.onFinished = [&](StatisticsExport::Result) { finished = true; };
    env.modalAnswers = {1};
    exporter.start(&page);
    QTRY_VERIFY_WITH_TIMEOUT(inCopy.load(), 10000);
    // While the copy waits, the GUI thread runs a queued call, and a second
    // export does nothing.
    bool queuedRan = false;
    // A queued call on the GUI thread runs while the worker is held, so the work is not on this
    // thread.
    QMetaObject::invokeMethod(
        &page, [&] { queuedRan = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(queuedRan, 5000);
    QVERIFY(exporter.running());
    const size_t asked = env.modalRequests.size();
    // A second start while one runs is refused without asking anything.
    QVERIFY(!exporter.start(&page));
    QCOMPARE(env.modalRequests.size(), asked);
    // With no archived day the progress text ends in "0 / 0".
    QVERIFY(exporter.progressText().endsWith(QLatin1String("0 / 0")));
    // Releases the copy step; until then the worker stays blocked.
    latch.set_value();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 10000);
    QVERIFY(threads.value("workbook") && threads.value("workbook") != QThread::currentThread());
    QVERIFY(threads.value("copy") && threads.value("copy") != QThread::currentThread());
    // Cleared once the export ends.
    QVERIFY(exporter.progressText().isEmpty());
}

void TestMyxls::twoExportsTwoFiles()
{
    TestEnv env;
    FolderDisk disk(env);
    StoreRig rig(env);
    rig.run({"clock 2024-01-01 10:00:00", "open", "ok 0 0"});
    QWidget page;
    StatisticsExport exporter(rig.store.get());
    int finished = 0;
    exporter.onFinished = [&](StatisticsExport::Result) { ++finished; };
    // Four yes answers, enough for both exports.
    env.modalAnswers = {1, 1, 1, 1};
    exporter.start(&page);
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 10000);
    exporter.start(&page);   // the same second
    QTRY_COMPARE_WITH_TIMEOUT(finished, 2, 10000);
    // The second export in the same second gets the _2 suffix instead of replacing the first.
    QCOMPARE(diskFiles(), (QStringList{"2024-01-01_10.00.00.xlsx", "2024-01-01_10.00.00_2.xlsx"}));
    int styled = 0;
    // Each file is a whole workbook with the one camera's sheet.
    for (const QString& f : diskFiles())
        QCOMPARE(readBack(paths().mountPoint + "/" + f, &styled).size(), 1);
}

QTEST_MAIN(TestMyxls)
#include "tst_myxls.moc"
