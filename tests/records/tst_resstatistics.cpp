// The hourly statistics store: days that turn at 08:00 as the clock moves,
// the files it keeps, damaged and refusing files, and the writer behind it.
#include "cameraglobals.h"
#include "globalsguard.h"
#include "projectmessages.h"
#include "readonlyfolder.h"
#include "recordsfixture.h"
#include "recordsseam.h"
#include "recordswriter.h"
#include "resstatisticsparam.h"
#include "smalltmpfs.h"
#include "testenv.h"
#include "wizardpara.h"

#include <QDir>
#include <utility>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <glog/logging.h>

#include <memory>

namespace {

// Entered before main, while the process has one thread.
const bool kPrivateMounts = smalltmpfs::enter();

// Collects the text of ERROR-severity glog messages while it lives: it adds itself as a sink when
// made and removes itself when destroyed.
class GlogErrors : public google::LogSink {
public:
    GlogErrors() { google::AddLogSink(this); }
    ~GlogErrors() override { google::RemoveLogSink(this); }
    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
              const char* message, size_t length) override
    {
        // Other severities are dropped, so a test counts errors only.
        if (severity == google::GLOG_ERROR)
            lines << QString::fromUtf8(message, int(length));
    }
    QStringList lines;
};

// The live store file, relative to the program directory; archived days go to
// ResStatistics/<date>.db.
const QString kFile = QStringLiteral("ResStatistics.db");

// One store over the test's program directory, driven by script lines.
struct Rig {
    TestEnv& env;
    std::unique_ptr<RecordsWriter> writer = std::make_unique<RecordsWriter>(50);
    std::unique_ptr<ResStatisticsParam> store;

    explicit Rig(TestEnv& e) : env(e) {}
    // Ends the store before the writer it writes through.
    ~Rig() { store.reset(); }

    // Each open builds a new store on the same writer.
    void open() { store = std::make_unique<ResStatisticsParam>(*writer); }

    // "clock <instant>", "open", "restart", "ok|ng <camera> <detection>"
    // (at the clock), "okAt <date> <time> <camera> <detection>".
    void run(const QStringList& steps)
    {
        for (const QString& step : steps) {
            const QStringList w = step.split(QLatin1Char(' '));
            if (w[0] == QLatin1String("clock")) {
                env.clock->set(at(w[1] + QLatin1Char(' ') + w[2]));
            } else if (w[0] == QLatin1String("open")) {
                open();
            } else if (w[0] == QLatin1String("restart")) {
                // restart ends the old store before the new one opens, so two stores never hold
                // the file at once.
                store.reset();
                open();
            } else if (w[0] == QLatin1String("ok") || w[0] == QLatin1String("ng")) {
                store->Add(env.clock->now(), w[0] == QLatin1String("ok"), w[1].toInt(), w[2].toInt());
            } else if (w[0] == QLatin1String("okAt")) {
                // okAt gives the verdict its own instant apart from the clock, as the 07:59:59.999
                // row needs.
                store->Add(at(w[1] + QLatin1Char(' ') + w[2]), true, w[3].toInt(), w[4].toInt());
            } else {
                // An unknown step fails the test, so a mistyped script cannot pass unnoticed.
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
    }
};

// "<file> <row> ok|ng <hour> <value>" holds in file's row (file relative to
// the program directory).
void checkFileCounts(const QStringList& expected)
{
    // Each expectation names a file, a row, OK or NG, an hour and a count: "ResStatistics.db C0_D0
    // ok 8 1" reads value1 of row C0_D0 and wants 1 at hour 8.
    for (const QString& e : expected) {
        const QStringList w = e.split(QLatin1Char(' '));
        const QStringList rows =
            selectRows(w[0], QStringLiteral("select value1, value2 from resstatistics where name='%1'").arg(w[1]));
        // The row must exist exactly once.
        QVERIFY2(rows.size() == 1, qPrintable(e));
        // selectRows joins the columns with '|': the first is value1 (OK), the second value2 (NG).
        const QString text = rows[0].split(QLatin1Char('|'))[w[2] == QLatin1String("ok") ? 0 : 1];
        // Stored rows are indexed by clock hour 0..23, not by the column order of the export.
        QCOMPARE(parseStatisticsRow(text)[w[3].toInt()], w[4].toInt());
    }
}

QStringList archives()
{
    // Sorted by name, so dated archives come in date order and a _2 file after its plain one.
    return QDir(QStringLiteral("ResStatistics")).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}

}   // namespace

class TestResStatistics : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void clockScripts_data();
    void clockScripts();
    void shiftsAndSeries();
    void dayStartFile_data();
    void dayStartFile();
    void rowsInUseAndAggregates();
    void outOfRangeVerdictsChangeNothing();
    void dayTurnsAtEightOnDaylightSavingDay();

    void damagedFileKeptAsideCountingGoesOn_data();
    void damagedFileKeptAsideCountingGoesOn();
    void missingTemplateMadeAndDamagedFileKept();
    void templateWithoutRowsGetsThem();
    void refusedArchiveKeepsTheOldDay();
    void flushedFileEqualsMemory();
    void flushAllLeavesNothingUnwritten();
    void pageToldOfVerdictsAndNewDays();
    void failingSavesAreToldOnceAndCatchUp_data();
    void failingSavesAreToldOnceAndCatchUp();
    void damagedFileThatCannotBeSetAsideIsNotWrittenInto();
    void fileLockedAtTheStartIsToldAsNotWritten();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestResStatistics::initTestCase()
{
    pinTimeZone();
}

void TestResStatistics::init()
{
    // Two cameras and two detections; rows for other indices exist in the file but are not in use.
    numCamera = 2;
    gDNum = 2;
}

void TestResStatistics::clockScripts_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("archives");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("dayStart");
    QTest::addColumn<QStringList>("fileCounts");   // after a flush

    // The day turns at 08:00. 07:59:59 lands in hour 7 of the day begun 2024-01-01 08:00; the
    // verdict at 08:00 archives that day as 2024-01-01.db and counts in hour 8 of the new one.
    QTest::newRow("07:59:59 is hour 7 of the day before; 08:00 archives it")
        << QStringList{"clock 2024-01-02 07:00:00", "open", "clock 2024-01-02 07:59:59", "ok 0 0",
                       "clock 2024-01-02 08:00:00", "ok 0 0"}
        << QStringList{"2024-01-01.db"} << "2024-01-02"
        << "2024-01-02 08:00"
        << QStringList{"ResStatistics/2024-01-01.db C0_D0 ok 7 1", "ResStatistics/2024-01-01.db C0_D0 ok 8 0",
                       "ResStatistics.db C0_D0 ok 8 1", "ResStatistics.db C0_D0 ok 7 0"};
    // The verdict's instant decides, not the clock: 07:59:59.999 stays in the old day, so nothing
    // is archived although the clock is past 08:00.
    QTest::newRow("07:59:59.999 with the clock past 08:00 stays in its day")
        << QStringList{"clock 2024-01-02 07:00:00", "open", "clock 2024-01-02 08:00:00.001",
                       "okAt 2024-01-02 07:59:59.999 0 0"}
        << QStringList{} << "2024-01-01"
        << "2024-01-01 08:00"
        << QStringList{"ResStatistics.db C0_D0 ok 7 1", "ResStatistics.db C0_D0 ok 8 0"};
    // Reopened at 06:00 on the 5th, the store archives the day of the 1st and takes the day begun
    // 2024-01-04 08:00 as current; the 07:00 NG goes to its hour 7, and the old hour-9 count is
    // gone from the live file.
    QTest::newRow("start at 06:00 after three days off")
        << QStringList{"clock 2024-01-01 09:00:00", "open", "ok 0 0", "clock 2024-01-05 06:00:00", "restart",
                       "clock 2024-01-05 07:00:00", "ng 1 1"}
        << QStringList{"2024-01-01.db"} << "2024-01-04"
        << "2024-01-04 08:00"
        << QStringList{"ResStatistics/2024-01-01.db C0_D0 ok 9 1", "ResStatistics.db C1_D1 ng 7 1",
                       "ResStatistics.db C0_D0 ok 9 0"};
    // The first verdict after 08:00 on the 5th archives the 4th together with that NG.
    QTest::newRow("then the first verdict after 08:00 rolls")
        << QStringList{"clock 2024-01-01 09:00:00", "open", "ok 0 0", "clock 2024-01-05 06:00:00", "restart",
                       "clock 2024-01-05 07:00:00", "ng 1 1", "clock 2024-01-05 08:00:05", "ok 0 1"}
        << QStringList{"2024-01-01.db", "2024-01-04.db"} << "2024-01-05"
        << "2024-01-05 08:00"
        << QStringList{"ResStatistics/2024-01-04.db C1_D1 ng 7 1", "ResStatistics.db C0_D1 ok 8 1"};
    // Five days on, one verdict archives only the day that held counts; the days between get no
    // file.
    QTest::newRow("forward five days: one archive, no files for the days between")
        << QStringList{"clock 2024-01-01 09:00:00", "open", "ok 0 0", "clock 2024-01-06 10:00:00", "ok 0 0"}
        << QStringList{"2024-01-01.db"} << "2024-01-06"
        << "2024-01-06 08:00"
        << QStringList{"ResStatistics/2024-01-01.db C0_D0 ok 9 1", "ResStatistics.db C0_D0 ok 10 1"};
    // Setting the clock before dayStart archives the current day and opens the earlier one: 01-02
    // is archived at the first step back, 01-01 on the way forward, and 01-02 again at the second
    // step back, where the name is taken and so gets _2.
    QTest::newRow("set back before dayStart, twice: the second archive is _2")
        << QStringList{"clock 2024-01-02 09:00:00", "open", "ok 0 0", "clock 2024-01-01 09:00:00", "ok 0 0",
                       "clock 2024-01-02 10:00:00", "ok 0 0", "clock 2024-01-01 11:00:00", "ok 0 0"}
        << QStringList{"2024-01-01.db", "2024-01-02.db", "2024-01-02_2.db"} << "2024-01-01"
        << "2024-01-01 08:00"
        << QStringList{"ResStatistics/2024-01-02.db C0_D0 ok 9 1", "ResStatistics/2024-01-02.db C0_D0 ok 10 0",
                       "ResStatistics/2024-01-02_2.db C0_D0 ok 10 1", "ResStatistics/2024-01-01.db C0_D0 ok 9 1",
                       "ResStatistics.db C0_D0 ok 11 1"};
    // 15:00 and then 09:00 both follow the same 08:00 start: both are counted, nothing is
    // archived.
    QTest::newRow("set back within the same statistics day: nothing happens")
        << QStringList{"clock 2024-01-02 15:00:00", "open", "ok 0 0", "clock 2024-01-02 09:00:00", "ok 0 0"}
        << QStringList{} << "2024-01-02"
        << "2024-01-02 08:00"
        << QStringList{"ResStatistics.db C0_D0 ok 15 1", "ResStatistics.db C0_D0 ok 9 1"};
}

void TestResStatistics::clockScripts()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, archives);
    QFETCH(QString, date);
    QFETCH(QString, dayStart);
    QFETCH(QStringList, fileCounts);

    TestEnv env;
    QDir().mkpath(QStringLiteral("ResStatistics"));
    Rig rig(env);
    rig.run(steps);
    // The file counts are only checked after this flush.
    rig.store->flush();
    // ::archives is the helper; the fetched column of the same name hides it here.
    QCOMPARE(::archives(), archives);
    QCOMPARE(rig.store->statisticsDate, date);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(rig.store->dayStart);
    QCOMPARE(start.toString(QStringLiteral("yyyy-MM-dd hh:mm")), dayStart);
    // restime.txt holds dayStart as decimal epoch seconds.
    QCOMPARE(env.readFile(QStringLiteral("restime.txt")), QByteArray::number(rig.store->dayStart));
    checkFileCounts(fileCounts);
}

void TestResStatistics::shiftsAndSeries()
{
    TestEnv env;
    Rig rig(env);
    // Hours 8, 19, 20, 7 and 7: morning covers 8..19, night 20..23 and 0..7.
    rig.run({"clock 2024-01-02 09:00:00", "open", "okAt 2024-01-02 08:30:00 0 0", "okAt 2024-01-02 19:59:00 0 0",
             "okAt 2024-01-02 20:00:00 0 0", "okAt 2024-01-03 07:59:59 0 0", "okAt 2024-01-03 07:10:00 0 0"});
    // One NG of camera 1 detection 1 in the morning.
    rig.store->Add(at("2024-01-02 19:00:00"), false, 1, 1);
    rig.store->setFindCount();
    ResStatisticsParam& s = *rig.store;
    QCOMPARE(s.getCount(ShiftMorning, true, 0, 0), 2);   // hours 8 and 19
    QCOMPARE(s.getCount(ShiftNight, true, 0, 0), 3);     // hours 20 and 7 (twice)
    QCOMPARE(s.getCount(ShiftWholeDay, true, 0, 0), 5);
    // Index 8 for camera and detection reads the sum over all: here that one NG.
    QCOMPARE(s.getCount(ShiftMorning, false, 8, 8), 1);
    // Camera 8 with detection 0 sums detection 0 over the cameras: the same five OKs.
    QCOMPARE(s.getCount(ShiftWholeDay, true, 8, 0), 5);
    // 3 is a value of the type but names no shift (-1 is no value of it:
    // making one is undefined).
    QCOMPARE(s.getCount(ShiftType(3), true, 0, 0), 0);
    QVERIFY(s.getRes(ShiftType(3), true, 0, 0).isEmpty());

    const QList<int> morning = s.getRes(ShiftMorning, true, 0, 0);
    // A shift series starts at the shift's first hour: index 0 is 8:00, index 11 is 19:00.
    QCOMPARE(morning, (QList<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));   // 8 .. 19
    const QList<int> night = s.getRes(ShiftNight, true, 0, 0);
    // Night: index 0 is 20:00, index 11 is 7:00 with its two verdicts.
    QCOMPARE(night, (QList<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}));   // 20 .. 23, 0 .. 7
    QCOMPARE(s.getRes(ShiftWholeDay, true, 0, 0).size(), 24);
    // The whole-day series is indexed by clock hour, so [7] is 07:00.
    QCOMPARE(s.getRes(ShiftWholeDay, true, 0, 0)[7], 2);
}

void TestResStatistics::dayStartFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("present");
    // restime.txt empty, unreadable, zero or absent: each case must fall back the same way.
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("garbled") << QByteArray("17x04abc") << true;
    QTest::newRow("zero") << QByteArray("0") << true;
    QTest::newRow("missing") << QByteArray() << false;
}

void TestResStatistics::dayStartFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    TestEnv env;
    {
        Rig first(env);
        first.run({"clock 2024-01-02 12:00:00", "open", "ok 0 0"});
    }
    // The file was last written on 2 January; the day start is lost.
    QFile::remove(QStringLiteral("restime.txt"));
    if (present)
        env.writeFile(QStringLiteral("restime.txt"), content);
    // The modification time is set on the open file: 2024-01-02 12:00:01, inside the day begun on
    // the 2nd at 08:00.
    QFile db(kFile);
    QVERIFY(db.open(QIODevice::ReadWrite));
    QVERIFY(db.setFileTime(at("2024-01-02 12:00:01"), QFileDevice::FileModificationTime));
    db.close();

    Rig rig(env);
    // Opening on the 3rd at 20:00 archives the old day as 2024-01-02.db, the day the modification
    // time falls in, and writes the new start, 2024-01-03 08:00.
    rig.run({"clock 2024-01-03 20:00:00", "open"});
    rig.store->flush();
    QCOMPARE(::archives(), QStringList{"2024-01-02.db"});
    checkFileCounts({"ResStatistics/2024-01-02.db C0_D0 ok 12 1"});
    QCOMPARE(rig.store->statisticsDate, QStringLiteral("2024-01-03"));
    QCOMPARE(env.readFile(QStringLiteral("restime.txt")),
             QByteArray::number(at("2024-01-03 08:00:00").toSecsSinceEpoch()));
}

void TestResStatistics::rowsInUseAndAggregates()
{
    TestEnv env;
    {
        Rig first(env);
        first.run({"clock 2024-01-02 09:00:00", "open"});
    }
    // Rows beyond the cameras and detections in use hold counts of an
    // earlier configuration; they are neither loaded nor overwritten.
    const QString five = QStringLiteral("5 ") + QStringLiteral("0 ").repeated(23);
    // Hour 0 set to 5 in the rows of camera 2 and of detection 2, neither in use with two cameras
    // and two detections.
    QVERIFY(execOn(kFile, {QStringLiteral("update resstatistics set value1='%1' where name in ('C2_D0','C0_D2')").arg(five)}));

    Rig rig(env);
    // Camera 3 and detection 5 are out of range, so two of the six verdicts count nowhere.
    rig.run({"clock 2024-01-02 09:00:00", "open", "ok 0 0", "ok 0 1", "ng 1 0", "ok 1 1", "ok 3 0", "ok 0 5"});
    // Camera 2's stored 5 was not loaded.
    QCOMPARE(rig.store->liveCounts.cameras[2].detects[0].okHour[0], 0);
    rig.store->flush();

    const QString zeros23 = QStringLiteral("0 ").repeated(23);
    // value1 and value2 joined by '#'; an absent row gives an empty text.
    const auto row = [](const QString& name) {
        return selectRows(QStringLiteral("ResStatistics.db"),
                          QStringLiteral("select value1 || '#' || value2 from resstatistics where name='%1'").arg(name))
            .value(0);
    };
    // Row texts hold 24 values, each followed by a space.
    const QString oneAtNine = QStringLiteral("0 ").repeated(9) + QStringLiteral("1 ") + QStringLiteral("0 ").repeated(14);
    const QString twoAtNine = QStringLiteral("0 ").repeated(9) + QStringLiteral("2 ") + QStringLiteral("0 ").repeated(14);
    const QString three = QStringLiteral("0 ").repeated(9) + QStringLiteral("3 ") + QStringLiteral("0 ").repeated(14);
    const QString zero = QStringLiteral("0 ").repeated(24);
    QCOMPARE(row("C0_D0"), oneAtNine + "#" + zero);
    // C0_D8 sums camera 0's detections: OKs at detections 0 and 1 make 2.
    QCOMPARE(row("C0_D8"), twoAtNine + "#" + zero);
    QCOMPARE(row("C1_D8"), oneAtNine + "#" + oneAtNine);
    // C8_D0 sums detection 0 over the cameras: camera 0's OK and camera 1's NG.
    QCOMPARE(row("C8_D0"), oneAtNine + "#" + oneAtNine);
    // C8_D1: the OKs of cameras 0 and 1 at detection 1.
    QCOMPARE(row("C8_D1"), twoAtNine + "#" + zero);
    // C3_D0 and C0_D5 are not in use: not counted, not written.
    QCOMPARE(row("C3_D0"), zero + "#" + zero);
    QCOMPARE(row("C0_D5"), zero + "#" + zero);
    QCOMPARE(row("C2_D0"), QStringLiteral("5 ") + zeros23 + "#" + zero);
    QCOMPARE(row("C0_D2"), QStringLiteral("5 ") + zeros23 + "#" + zero);
    // The all-camera total is the sum over everything counted.
    QCOMPARE(rig.store->liveCounts.total.total.okTotal, 3);
    // The sum over everything holds those three at hour 9.
    QVERIFY(row("C8_D8").startsWith(three));
    // HourCounts{1} sets hour 0 only; the text still carries all 24 values.
    QCOMPARE(statisticsRowText(HourCounts{1}), QStringLiteral("1 ") + zeros23);
}

void TestResStatistics::outOfRangeVerdictsChangeNothing()
{
    TestEnv env;
    Rig rig(env);
    rig.run({"clock 2024-01-02 09:00:00", "open", "ok 0 0"});
    const CountAllCamera before = rig.store->liveCounts;
    // Catches the ERROR lines the rejected verdicts log.
    GlogErrors errors;
    // Camera -1 is rejected; Add gives 1 for it.
    QCOMPARE(rig.store->Add(at("2024-01-02 09:00:00"), true, -1, 0), 1);
    // Index 8 names the sums in the file but is refused as a verdict's camera or detection.
    rig.store->Add(at("2024-01-02 09:00:00"), true, 8, 0);
    rig.store->Add(at("2024-01-02 09:00:00"), true, 0, 8);
    rig.store->Add(at("2024-01-02 09:00:00"), false, 0, -1);
    // One error line per rejected verdict.
    QCOMPARE(errors.lines.size(), 4);
    QCOMPARE(rig.store->liveCounts.total.total.okTotal, before.total.total.okTotal);
    QCOMPARE(rig.store->liveCounts.total.total.ngTotal, 0);
}

namespace {
// Whether a verdict can be counted with an hour alone, apart from its
// instant.
template <class Store>
constexpr auto countsByHour(int) -> decltype(std::declval<Store&>().Add(10, true, 0, 0), true)
{
    // Chosen only when Add accepts an int hour in place of the instant: the decltype in the return
    // type forms only then.
    return true;
}
// Fallback through the ellipsis; the argument 0 prefers the overload above whenever that one
// forms.
template <class Store>
constexpr bool countsByHour(...)
{
    return false;
}
}   // namespace

// The hour and the roll-over come from one instant, the verdict's: an hour
// read a moment before 08:00 and counted after it can neither close the
// day early nor open the old day again.
static_assert(!countsByHour<ResStatisticsParam>(0), "a verdict is counted with its instant, never an hour alone");

void TestResStatistics::dayTurnsAtEightOnDaylightSavingDay()
{
    // A POSIX zone with daylight saving: standard time one hour ahead of UTC, summer time from the
    // last Sunday of March to the last Sunday of October at 03:00.
    pinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3");
    {
        TestEnv env;
        Rig rig(env);
        // 31 March 2024: the clocks go from 02:00 to 03:00.
        rig.run({"clock 2024-03-30 09:00:00", "open", "ok 0 0", "clock 2024-03-31 07:59:59", "ok 0 0"});
        // 07:59:59 on the 31st still belongs to the 30th's day, though that day is an hour short.
        QCOMPARE(rig.store->statisticsDate, QStringLiteral("2024-03-30"));
        rig.run({"clock 2024-03-31 08:00:00", "ok 0 0"});
        QCOMPARE(rig.store->statisticsDate, QStringLiteral("2024-03-31"));
        QCOMPARE(::archives(), QStringList{"2024-03-30.db"});
        QCOMPARE(QDateTime::fromSecsSinceEpoch(rig.store->dayStart).toString("yyyy-MM-dd hh:mm"),
                 QStringLiteral("2024-03-31 08:00"));
        // 08:00 CEST is 06:00 UTC: the new start is 08:00 local time, not 24 hours after the last
        // start (07:00 UTC, which would be 09:00 local).
        QCOMPARE(QDateTime::fromSecsSinceEpoch(rig.store->dayStart, Qt::UTC).time().hour(), 6);
        rig.store->flush();
        checkFileCounts({"ResStatistics/2024-03-30.db C0_D0 ok 7 1", "ResStatistics.db C0_D0 ok 8 1"});
    }
    // Back to the zone initTestCase set, after the scope has ended the store and env.
    pinTimeZone();
}

void TestResStatistics::damagedFileKeptAsideCountingGoesOn_data()
{
    QTest::addColumn<QString>("content");
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("another program's tables") << "create table photos(id integer, data blob)";
    // An SQLite file with the right table name but other columns.
    QTest::newRow("own table of other columns") << "create table resstatistics(id integer, data blob)";
}

void TestResStatistics::damagedFileKeptAsideCountingGoesOn()
{
    QFETCH(QString, content);
    TestEnv env;
    // 6900 bytes of text, no database.
    QByteArray garbage = QByteArray("this is not a database ").repeated(300);
    if (content != "garbage") {
        {
            // The real database is made through its own connection; the block ends the handle
            // before removeDatabase.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
            db.setDatabaseName(env.path("made.db"));
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(content));
            db.close();
        }
        QSqlDatabase::removeDatabase("maker");
        // The made file's bytes become the content written as the store file.
        garbage = env.readFile("made.db");
    }
    env.writeFile(kFile, garbage);
    Rig rig(env);
    rig.run({"clock 2024-01-02 09:00:00", "open", "ok 0 0", "ok 0 0"});
    rig.store->flush();
    const QStringList aside = QDir().entryList({QStringLiteral("ResStatistics.db.broken_*")});
    // Set aside exactly once, under the broken_ name, with its bytes unchanged.
    QCOMPARE(aside.size(), 1);
    QCOMPARE(env.readFile(aside[0]), garbage);
    int shown544 = 0;
    for (const ModalRequest& r : env.modalRequests)
        shown544 += r.messageId == 544;
    // One notice for the set-aside file.
    QCOMPARE(shown544, 1);
    // No reboot is asked for; counting goes on in a fresh file, both OKs at hour 9.
    QVERIFY(!env.runner->lines().join('\n').contains(QLatin1String("reboot")));
    checkFileCounts({"ResStatistics.db C0_D0 ok 9 2"});
}

void TestResStatistics::missingTemplateMadeAndDamagedFileKept()
{
    TestEnv env;
    // 4096 bytes of one repeated value: a damaged store file.
    env.writeFile(kFile, QByteArray(4096, '\x5a'));
    QVERIFY(!QFile::exists(QStringLiteral("ResStatisticsNULL.db")));
    Rig rig(env);
    rig.run({"clock 2024-01-02 09:00:00", "open", "ng 1 0"});
    rig.store->flush();
    // The template is made with 81 rows, cameras and detections 0..8 each, all zero on both sides.
    QCOMPARE(selectRows(QStringLiteral("ResStatisticsNULL.db"), "select count(*) from resstatistics"), QStringList{"81"});
    QCOMPARE(selectRows(QStringLiteral("ResStatisticsNULL.db"),
                        "select count(*) from resstatistics where value1 = value2 and value1 = '"
                            + QStringLiteral("0 ").repeated(24) + "'"),
             QStringList{"81"});
    QCOMPARE(QDir().entryList({QStringLiteral("ResStatistics.db.broken_*")}).size(), 1);
    checkFileCounts({"ResStatistics.db C1_D0 ng 9 1"});
}

void TestResStatistics::templateWithoutRowsGetsThem()
{
    TestEnv env;
    // A template with the table but only row C0_D0.
    QVERIFY(execOn(QStringLiteral("ResStatisticsNULL.db"),
                   {"CREATE TABLE resstatistics(name, value1, value2)",
                    "insert into resstatistics values ('C0_D0', '" + QStringLiteral("0 ").repeated(24) + "', '"
                        + QStringLiteral("0 ").repeated(24) + "')"}));
    Rig rig(env);
    rig.run({"clock 2024-01-02 09:00:00", "open", "ok 1 1", "ok 0 0"});
    rig.store->flush();
    // The store file still gets all 81 rows.
    QCOMPARE(selectRows(kFile, "select count(*) from resstatistics"), QStringList{"81"});
    // C8_D8 sums the OKs of camera 1 detection 1 and camera 0 detection 0.
    checkFileCounts({"ResStatistics.db C1_D1 ok 9 1", "ResStatistics.db C0_D0 ok 9 1", "ResStatistics.db C8_D8 ok 9 2"});

    // A file without the table at all gets it too.
    rig.store.reset();
    // The store was ended first, so no connection holds the file when it is replaced.
    QFile::remove(kFile);
    QVERIFY(execOn(kFile, {"CREATE TABLE other(x)"}));
    // The clock is still 2024-01-02 09:00, so the NG goes to hour 9.
    rig.run({"open", "ng 0 1"});
    rig.store->flush();
    checkFileCounts({"ResStatistics.db C0_D1 ng 9 1"});
}

void TestResStatistics::refusedArchiveKeepsTheOldDay()
{
    TestEnv env;
    QDir().mkpath(QStringLiteral("ResStatistics"));
    // Archiving into this folder is refused while it is read-only.
    auto readOnly = std::make_unique<ReadOnlyFolder>(env.path(QStringLiteral("ResStatistics")));
    if (!readOnly->ok())
        QSKIP("cannot make a folder read-only here");
    // The writer thread starts under the reduced rights of this thread.
    Rig rig(env);
    rig.run({"clock 2024-01-01 09:00:00", "open", "ok 0 0", "clock 2024-01-02 09:00:00", "ok 0 0"});
    rig.store->flush();
    QVERIFY(::archives().isEmpty());
    // The archive failed, so the old day stays current and the 2nd's verdict is counted into it: 2
    // at hour 9.
    QCOMPARE(rig.store->statisticsDate, QStringLiteral("2024-01-01"));
    QCOMPARE(QDateTime::fromSecsSinceEpoch(rig.store->dayStart).date(), QDate(2024, 1, 1));
    checkFileCounts({"ResStatistics.db C0_D0 ok 9 2"});

    // With write rights back, the next verdict archives the old day and starts the 2nd with itself
    // alone.
    readOnly.reset();
    rig.run({"ok 0 0"});
    rig.store->flush();
    QCOMPARE(::archives(), QStringList{"2024-01-01.db"});
    QCOMPARE(rig.store->statisticsDate, QStringLiteral("2024-01-02"));
    checkFileCounts({"ResStatistics/2024-01-01.db C0_D0 ok 9 2", "ResStatistics.db C0_D0 ok 9 1"});
}

void TestResStatistics::flushedFileEqualsMemory()
{
    TestEnv env;
    Rig rig(env);
    rig.run({"clock 2024-01-02 09:00:00", "open"});
    // Seeded, so the 500 verdicts are the same on each run: instants within the day from 08:00,
    // cameras and detections 0 or 1.
    QRandomGenerator rng(7);
    for (int i = 0; i < 500; ++i) {
        const QDateTime t = at("2024-01-02 08:00:00").addSecs(rng.bounded(86400));
        rig.store->Add(t, rng.bounded(2) == 0, rng.bounded(2), rng.bounded(2));
    }
    rig.store->flush();
    CountAllCamera fromFile;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(kFile);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Loads the in-use rows of the flushed file into a fresh count.
        QVERIFY(loadCount(fromFile, q, 2, 2));
    }
    QSqlDatabase::removeDatabase("check");
    clcCount(fromFile);
    // Index 8 included, so after clcCount the loaded copy's sums must match the live ones.
    for (int c : {0, 1, 8})
        for (int d : {0, 1, 8}) {
            QCOMPARE(selectCount(fromFile, c, d)->okHour, selectCount(rig.store->liveCounts, c, d)->okHour);
            QCOMPARE(selectCount(fromFile, c, d)->ngHour, selectCount(rig.store->liveCounts, c, d)->ngHour);
        }
    // Every verdict counted once: OK and NG totals make 500.
    QCOMPARE(fromFile.total.total.okTotal + fromFile.total.total.ngTotal, 500);
}

void TestResStatistics::flushAllLeavesNothingUnwritten()
{
    TestEnv env;
    env.clock->set(at("2024-01-02 09:00:00"));
    // A long batch interval: only the flush can have written the counts.
    RecordsSeam seam(60000);
    std::unique_ptr<QWidget> page(seam.openStatistics(QStringLiteral("./ResStatistics")));
    QVERIFY(page);
    QVERIFY(gpResStatisticsParam);
    // i % 3 == 0 for i = 0, 3, 6, 9, so 4 NG and 6 OK.
    for (int i = 0; i < 10; ++i)
        seam.statsSink()->Add(env.clock->now(), i % 3 != 0, 1, 0);
    // flushAll writes the held counts and closes the store's connection.
    seam.flushAll();
    checkFileCounts({"ResStatistics.db C1_D0 ok 9 6", "ResStatistics.db C1_D0 ng 9 4"});
    // The closed connection opens again for the next write.
    seam.statsSink()->Add(env.clock->now(), true, 1, 0);
    seam.flushAll();
    checkFileCounts({"ResStatistics.db C1_D0 ok 9 7"});
    // The page goes before the store it shows.
    page.reset();
    delete gpResStatisticsParam;
    gpResStatisticsParam = nullptr;
}

void TestResStatistics::pageToldOfVerdictsAndNewDays()
{
    // The page's side: what it is asked, and what the store holds then.
    struct Page : StatisticsObserver {
        bool currentDay = false;
        QStringList events;
        ResStatisticsParam* store = nullptr;
        bool showsCurrentDay() const override { return currentDay; }
        void checkUpdate() override
        {
            // Records the count the store gives at the moment of the redraw.
            events << QStringLiteral("redraw %1").arg(store->getCount(ShiftWholeDay, true, 8, 8));
        }
        void updateList() override
        {
            events << QStringLiteral("list %1 %2").arg(store->statisticsDate, store->archiveNames().join(','));
        }
    } page;
    TestEnv env;
    Rig rig(env);
    rig.run({"clock 2024-01-02 09:00:00", "open"});
    page.store = rig.store.get();
    rig.store->setObserver(&page);
    rig.run({"ok 0 0"});   // an archived day is shown: no redraw
    QVERIFY(page.events.isEmpty());
    // With only an archived day shown, the counts read are not refreshed: 0, though one OK is
    // live.
    QCOMPARE(rig.store->getCount(ShiftWholeDay, true, 8, 8), 0);
    page.currentDay = true;
    rig.run({"ok 0 1", "clock 2024-01-03 08:00:00", "ok 1 1"});
    // Once the current day is shown each verdict redraws after the counts are refreshed (2 after
    // ok 0 1); the 08:00 verdict first lists the new day with its archive, then redraws the new
    // day's 1.
    QCOMPARE(page.events, (QStringList{"redraw 2", "list 2024-01-03 2024-01-02.db", "redraw 1"}));
    // Detached so the store no longer calls into page.
    rig.store->setObserver(nullptr);
}

void TestResStatistics::failingSavesAreToldOnceAndCatchUp_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("read-only filesystem") << "read-only filesystem";
    QTest::newRow("full filesystem") << "full filesystem";
    QTest::newRow("locked by another connection") << "locked";
}

void TestResStatistics::failingSavesAreToldOnceAndCatchUp()
{
    // The counts stay in memory while the file refuses them; the user is
    // told once (never for a lock another connection holds: the storage is
    // sound), and the first save that works writes them all.
    QFETCH(QString, trouble);
    TestEnv env;
    std::unique_ptr<SmallTmpfs> fs;
    // Filesystem trouble needs a small tmpfs of the test's own over the program directory.
    if (trouble.endsWith("filesystem")) {
        if (!SmallTmpfs::available())
            QSKIP("no mount namespace of our own here");
        fs = std::make_unique<SmallTmpfs>(env.dir(), 1024);
        QVERIFY(fs->ok());
    }
    {
        Rig first(env);
        // A first store writes one OK at hour 9 before any trouble starts.
        first.run({"clock 2024-01-02 09:00:00", "open", "ok 0 0"});
        first.store->flush();
    }
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (trouble == "read-only folder") {
        // Read-only before the store opens.
        readOnly = std::make_unique<ReadOnlyFolder>(env.dir());
        if (!readOnly->ok())
            QSKIP("cannot make a folder read-only here");
    }
    // The writer thread starts under the rights of this thread.
    Rig rig(env);
    rig.run({"open"});
    // These troubles begin only after the store has opened.
    if (trouble == "read-only filesystem")
        QVERIFY(fs->setReadOnly(true));
    else if (trouble == "full filesystem")
        QVERIFY(fs->fill());
    std::unique_ptr<QSqlQuery> hold;
    if (trouble == "locked") {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(env.path(kFile));
        QVERIFY(other.open());
        hold = std::make_unique<QSqlQuery>(other);
        // Another connection holds an exclusive transaction, so the store's saves cannot take the
        // file.
        QVERIFY(hold->exec("begin exclusive"));
    }
    // The bytes before the failing saves.
    const QByteArray frozen = env.readFile(kFile);
    // Three verdicts, each followed by a failing flush.
    for (int i = 0; i < 3; ++i) {
        rig.run({"ok 0 0"});
        rig.store->flush();
    }
    // A lock held by another connection gives no notice; each other trouble gives one.
    const int told = trouble == "locked" ? 0 : 1;
    if (told) {
        QTRY_COMPARE(int(env.modalRequests.size()), 1);
        QCOMPARE(env.modalRequests[0].messageId, kMsgStoreNotWritten);
    } else {
        QTest::qWait(50);   // a notice is queued to this thread's loop
        QCOMPARE(int(env.modalRequests.size()), 0);
    }
    // No failed save touched the file.
    QCOMPARE(env.readFile(kFile), frozen);

    // Each trouble is undone in turn.
    readOnly.reset();
    if (fs) {
        QVERIFY(fs->setReadOnly(false));
        fs->free();
    }
    if (hold) {
        QVERIFY(hold->exec("rollback"));
        hold.reset();
        // The query was reset first; the connection is closed and removed by name.
        QSqlDatabase::database("other", false).close();
        QSqlDatabase::removeDatabase("other");
    }
    rig.run({"ok 0 0"});
    rig.store->flush();
    // 1 from the first store, 3 held in memory and 1 more: 5.
    checkFileCounts({"ResStatistics.db C0_D0 ok 9 5"});
    QTest::qWait(50);
    // The save that works brings no further notice.
    QCOMPARE(int(env.modalRequests.size()), told);
}

void TestResStatistics::damagedFileThatCannotBeSetAsideIsNotWrittenInto()
{
    TestEnv env;
    {
        Rig first(env);
        first.run({"clock 2024-01-02 09:00:00", "open", "ok 0 0"});
        first.store->flush();
    }
    QByteArray bytes = env.readFile(kFile);
    // Overwrites one 4096-byte block at the multiple of 4096 just below half the size with one
    // repeated value; for 40960 bytes that is offset 20480.
    bytes.replace(bytes.size() / 2 / 4096 * 4096, 4096, QByteArray(4096, '\x5a'));
    // Then cut to 55%: 40960 bytes would become 22528.
    bytes.truncate(bytes.size() * 55 / 100);
    env.writeFile(kFile, bytes);
    // Read-only while the store opens, so the damaged file cannot be renamed aside.
    auto readOnly = std::make_unique<ReadOnlyFolder>(env.dir());
    if (!readOnly->ok())
        QSKIP("cannot make a folder read-only here");
    Rig rig(env);
    rig.run({"open"});
    readOnly.reset();   // the rename was refused; the file stays damaged
    rig.run({"ok 0 0", "ok 0 0"});
    rig.store->flush();
    // The file keeps its damaged bytes; the counts live only in memory.
    QCOMPARE(env.readFile(kFile), bytes);
    QVERIFY(QDir().entryList({QStringLiteral("ResStatistics.db.broken_*")}).isEmpty());
    QCOMPARE(rig.store->liveCounts.cameras[0].detects[0].okHour[9], 2);
}

// Held by another connection past the busy time-out at the start: sound,
// so nothing is set aside and no parameter group is asked for; the user is
// told it cannot be written, once.
void TestResStatistics::fileLockedAtTheStartIsToldAsNotWritten()
{
    TestEnv env;
    {
        Rig first(env);
        first.run({"clock 2024-01-02 09:00:00", "open", "ok 0 0", "ok 0 0"});
        first.store->flush();
    }
    const QByteArray before = env.readFile(kFile);
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
    other.setDatabaseName(env.path(kFile));
    QVERIFY(other.open());
    auto hold = std::make_unique<QSqlQuery>(other);
    // Held from before the store opens, so opening meets the lock.
    QVERIFY(hold->exec("begin exclusive"));
    Rig rig(env);
    rig.run({"open", "ok 0 0"});
    rig.store->flush();
    // Up to 20 s, since the notice comes only after the store stops waiting on the lock.
    QTRY_COMPARE_WITH_TIMEOUT(int(env.modalRequests.size()), 1, 20000);
    QCOMPARE(env.modalRequests[0].messageId, kMsgStoreNotWritten);
    // The notice names the file.
    QVERIFY(env.modalRequests[0].text.contains(kFile));
    QCOMPARE(env.readFile(kFile), before);
    // A locked file is sound: nothing is set aside.
    QVERIFY(QDir().entryList({QStringLiteral("ResStatistics.db.broken_*")}).isEmpty());
    QVERIFY(hold->exec("rollback"));
    hold.reset();
    other.close();
    other = QSqlDatabase();
    // The handle is cleared before removeDatabase.
    QSqlDatabase::removeDatabase("other");
    rig.run({"ok 0 0"});
    rig.store->flush();
    QTest::qWait(50);
    // Still one notice after the lock goes and a verdict is saved.
    QCOMPARE(int(env.modalRequests.size()), 1);
}

QTEST_MAIN(TestResStatistics)
#include "tst_resstatistics.moc"
