// The relay's manual-stop record and production statistics: what each send
// puts in its body and file, how the files are read back, and the limits
// that keep damaged files and large counters from corrupting the figures.
#include "cntrecords.h"
#include "cyclecounters.h"
#include "globalsguard.h"
#include "readonlyfolder.h"
#include "relayhost.h"
#include "screenstates.h"
#include "testenv.h"
#include "wizardpara.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <limits>

namespace {

// The fixed moment that init sets the test clock to; its 14:05 is the start of every expected
// "14:05..." time slot below.
const QDateTime kMorning(QDate(2026, 3, 2), QTime(14, 5));

// A stub host whose run state, cycle time and camera count the test sets; every other query
// answers 0 or null, so capture reads only those three from it.
struct FakeRelayHost : RelayHost {
    int state = RunStateDetecting;
    int cycle = 0;
    int cameras = 1;
    int runState() const override { return state; }
    int failImageState(int, int) const override { return 0; }
    int cycleTime() const override { return cycle; }
    int currentDetect() const override { return 0; }
    int numCamera() const override { return cameras; }
    const CammerSingleton* savedSet(int) const override { return nullptr; }
};

// Fills every field but the counters with fixed values, so a test varies only the time and the run
// state; numCamera 1 and mold cavity 4 are the factors behind the expected statistics figures.
RecordInputs inputs(const QDateTime& now, int runState = RunStateDetecting)
{
    RecordInputs in;
    in.deviceId = QStringLiteral("panel-7");
    in.now = now;
    in.runState = runState;
    in.numCamera = 1;
    in.productName = QStringLiteral("cap");
    in.productSerial = 12;
    in.productNum = 5000;
    in.productMoldCavity = 4;
    in.operatorName = QStringLiteral("Li");
    return in;
}

// const, so that members chain: parse(b)["camera"]["ng"][0].
const QJsonObject parse(const QByteArray& body)
{
    // On a parse error the warning names the failure and the body's start, and doc.object() is
    // then empty, so every later lookup yields an undefined value and the comparison fails rather
    // than crashes.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << body.left(200);
    return doc.object();
}

// One alarm area as the statistics file stores it; the loader checks its number and result, so the
// algorithm type is fixed.
QJsonObject areaJson(int num, int result)
{
    return {{"alarm_area_num", num}, {"alarm_algorithm_type", "----"}, {"alarm_result", result}};
}

// The per-detection figures are fixed at 1 to 7 so that loader rows differ only in time and areas.
QJsonObject detectJson(int time, const QJsonArray& areas)
{
    return {{"time", time}, {"ng_sum", 1}, {"produce", 2}, {"monitor_times", 3}, {"ok_num", 4}, {"ok_rate", 5}, {"not_ok_num", 6}, {"not_ok_rate", 7}, {"alarm", areas}};
}

// The camera id is a string, as in the file; the loader rows use "0", "9" and "x" to test its
// range check.
QJsonObject cameraJson(const QString& id, const QJsonArray& detects)
{
    return {{"camera_id", id}, {"disalarm_timeout_time", 1}, {"last_monitor_period", 2}, {"now_monitor_period", 3}, {"average_monitor_period", 4}, {"ng_monitors", detects}};
}

// A complete statistics file with the given cameras.
QJsonObject statisticsJson(const QJsonArray& cameras)
{
    // product_name "lid" and total_stop_alarm_timelen 5000 differ from the record's defaults, so
    // the loader tests use them to tell whether the file's figures were taken.
    return {{"device_id", "panel-7"}, {"state", 0}, {"product_name", "lid"}, {"product_serial", "9"}, {"products_num", 700}, {"start_utc", 1767225600000.0}, {"real_produce", 88}, {"utc_watch_total", 1000}, {"total_stop_alarm_timelen", 5000}, {"watch_count_total", 30}, {"ng_count_total", 3}, {"ng_notification_rate", 1000}, {"watch_circle", 1200}, {"utc", 1767225600000.0}, {"ng_image", "null"}, {"camera", QJsonObject{{"ng", cameras}}}};
}

// QJsonDocument's indented layout, not the tab layout the records write, so the loaders are tested
// on text they did not produce.
QByteArray text(const QJsonObject& o)
{
    return QJsonDocument(o).toJson();
}

// stop_check_timelen 12 and reason "mould change" differ from the defaults 0 and "--", which shows
// what the loader took.
QJsonObject manualStopJson()
{
    return {{"device_id", "panel-7"}, {"state", 1}, {"utc", 1767225600000.0}, {"stop_check_timeslot", "08:00---:--"}, {"stop_check_timelen", 12}, {"timeout_time", 3}, {"operator_id", "Wang"}, {"disalarm_operator_id", "Wang"}, {"stop_check_reason", "mould change"}};
}

// Relative to the environment's folder; the tests resolve them with env_->path before touching the
// files.
const char* kManualStopFile = "cnt_net/data/ManualStop";
const char* kStatisticsFile = "cnt_net/data/Statistics";

}   // namespace

// Each test function, and each data row, runs with a fresh environment whose clock stands at
// kMorning.
class TestCntRecords : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void manualStopOpensAndClosesAStop();
    void manualStopBodyIsExact();
    void manualStopStateNumbers_data();
    void manualStopStateNumbers();
    void clockSetBackAddsNothing();
    void manualStopLoader_data();
    void manualStopLoader();

    void ngAreasAreCountedPerArea();
    void outOfRangeAreasAreNotCounted();
    void statisticsFigures_data();
    void statisticsFigures();
    void watchTotalNeverNegativeAfterReset();
    void durationsAreBoundedAndAveragedIn64Bits();
    void keyOutOfRangeStopsTheSend();

    void statisticsLoader_data();
    void statisticsLoader();
    void missingMemberDeletesTheFileKeepsWhatWasRead();
    void loadKeepsCameraTableAndCycleFigures();
    void sentStatisticsReadBackUnchanged();

    void switchedOffChangesNothing();
    void readOnlyFolderKeepsOldFileAndStillSends();
    void failedReplaceLeavesNoOtherFile();
    void captureCopiesTheProgramState();

private:
    // Held by pointer so that init can build a new one and cleanup can end it before the next
    // test.
    std::unique_ptr<TestEnv> env_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestCntRecords::init()
{
    // The clock is set after the environment exists so that RelayRecords reads kMorning as now;
    // loadKeepsCameraTableAndCycleFigures expects start_utc to equal it.
    env_ = std::make_unique<TestEnv>();
    env_->clock->set(kMorning);
}

// Each environment restores the seams it replaced, so one ends before the
// next begins.
void TestCntRecords::cleanup()
{
    env_.reset();
}

// Stop at 14:05, resume at 14:32: the open stop, then the closed one with
// its 27 minutes; the file holds the last body.
void TestCntRecords::manualStopOpensAndClosesAStop()
{
    RelayRecords r;
    // A total from earlier stops, so the resume must add to it: 10 + 27 = 37.
    r.manualStopRecord.stop_check_timelen = 10;
    const QByteArray stop = r.CNT_SendManualStop(inputs(kMorning, RunStateStopped), true);
    QCOMPARE(parse(stop)["stop_check_timeslot"].toString(), QStringLiteral("14:05---:--"));
    QCOMPARE(parse(stop)["utc"].toDouble(), double(kMorning.toMSecsSinceEpoch()));
    // The file holds exactly the body that the call returned.
    QCOMPARE(env_->readFile(kManualStopFile), stop);

    // 27 min 59 s later is 14:32:59; only whole minutes count, so 27 minutes are added and the
    // slot ends at 14:32.
    const QByteArray resume = r.CNT_SendManualStop(inputs(kMorning.addSecs(27 * 60 + 59)), true);
    const QJsonObject o = parse(resume);
    QCOMPARE(o["stop_check_timeslot"].toString(), QStringLiteral("14:05-14:32"));
    QCOMPARE(o["stop_check_timelen"].toInt(), 37);
    // Both operator fields take the operator of the resuming send.
    QCOMPARE(o["operator_id"].toString(), QStringLiteral("Li"));
    QCOMPARE(o["disalarm_operator_id"].toString(), QStringLiteral("Li"));
    QCOMPARE(env_->readFile(kManualStopFile), resume);

    // Resuming again without an open stop adds nothing; stopping twice
    // restarts the open stop at the second time.
    const QByteArray again = r.CNT_SendManualStop(inputs(kMorning.addSecs(3600)), true);
    QCOMPARE(parse(again)["stop_check_timeslot"].toString(), QStringLiteral("14:05-14:32"));
    QCOMPARE(parse(again)["stop_check_timelen"].toInt(), 37);
    // A stop at 16:05 and another at 16:06; the second replaces the open start, so the slot starts
    // at 16:06.
    r.CNT_SendManualStop(inputs(kMorning.addSecs(7200), RunStateStopped), true);
    const QByteArray second = r.CNT_SendManualStop(inputs(kMorning.addSecs(7260), RunStateStopped), true);
    QCOMPARE(parse(second)["stop_check_timeslot"].toString(), QStringLiteral("16:06---:--"));
}

// Keys in order, cJSON's tab layout, a 13-digit time printed whole, and
// UTF-8 for a Chinese operator.
void TestCntRecords::manualStopBodyIsExact()
{
    RelayRecords r;
    RecordInputs in = inputs(kMorning, RunStateStopped);
    in.operatorName = QString::fromUtf8("王工");
    const QByteArray body = r.CNT_SendManualStop(in, true);
    // Printed as whole digits, as QByteArray::number gives a qint64, so the expected text carries
    // no exponent or fraction.
    const QByteArray ms = QByteArray::number(kMorning.toMSecsSinceEpoch());
    // A fresh record gives timelen and timeout 0 and reason "--"; the operator name is expected as
    // raw UTF-8 bytes, not escaped.
    const QByteArray expected = "{\n"
                                "\t\"device_id\":\t\"panel-7\",\n"
                                "\t\"state\":\t1,\n"
                                "\t\"utc\":\t"
        + ms + ",\n"
               "\t\"stop_check_timeslot\":\t\"14:05---:--\",\n"
               "\t\"stop_check_timelen\":\t0,\n"
               "\t\"timeout_time\":\t0,\n"
               "\t\"operator_id\":\t\"\xe7\x8e\x8b\xe5\xb7\xa5\",\n"
               "\t\"disalarm_operator_id\":\t\"\xe7\x8e\x8b\xe5\xb7\xa5\",\n"
               "\t\"stop_check_reason\":\t\"--\"\n"
               "}";
    QCOMPARE(body, expected);
}

void TestCntRecords::manualStopStateNumbers_data()
{
    QTest::addColumn<int>("runState");
    QTest::addColumn<int>("state");
    // Stopped 1, detecting 0, training 2; both the stop body and the statistics body must use this
    // one mapping.
    QTest::newRow("stopped") << int(RunStateStopped) << 1;
    QTest::newRow("detecting") << int(RunStateDetecting) << 0;
    QTest::newRow("training") << int(RunStateTraining) << 2;
}

void TestCntRecords::manualStopStateNumbers()
{
    QFETCH(int, runState);
    QFETCH(int, state);
    RelayRecords r;
    QCOMPARE(parse(r.CNT_SendManualStop(inputs(kMorning, runState), true))["state"].toInt(), state);
    QCOMPARE(parse(r.CNT_SendStatistics("null", inputs(kMorning, runState), true))["state"].toInt(), state);
}

// The clock set back during a stop closes it without negative minutes; an
// alarm "released before it started" adds no duration.
void TestCntRecords::clockSetBackAddsNothing()
{
    RelayRecords r;
    // With a total of 5, a resume an hour before the stop must leave it at 5 rather than add -60
    // minutes.
    r.manualStopRecord.stop_check_timelen = 5;
    r.CNT_SendManualStop(inputs(kMorning, RunStateStopped), true);
    const QJsonObject o = parse(r.CNT_SendManualStop(inputs(kMorning.addSecs(-3600)), true));
    QCOMPARE(o["stop_check_timelen"].toInt(), 5);
    // The slot still shows the times as read, the end before the start.
    QCOMPARE(o["stop_check_timeslot"].toString(), QStringLiteral("14:05-13:05"));

    // A negative duration of -60000 ms is dropped: it adds neither to the total nor to the list.
    r.CNT_AddNgTimes(-60000);
    QCOMPARE(r.statisticsRecord.total_stop_alarm_timelen, 0);
    QVERIFY(r.ngDurations.isEmpty());
}

void TestCntRecords::manualStopLoader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("timelen");
    QTest::addColumn<QString>("reason");

    // Without operator_id the record reads as damaged; it is read after stop_check_timelen, so the
    // row expects timelen 12 kept and the reason left at "--".
    QJsonObject noOperator = manualStopJson();
    noOperator.remove("operator_id");
    QJsonObject wrongKind = manualStopJson();
    // A string where a number is expected is treated like a missing member.
    wrongKind["timeout_time"] = "3";
    QTest::newRow("complete") << text(manualStopJson()) << true << true << 12 << "mould change";
    QTest::newRow("member missing: removed, earlier ones kept") << text(noOperator) << false << false << 12 << "--";
    QTest::newRow("member of another kind counts as missing") << text(wrongKind) << false << false << 12 << "--";
    // Text that does not parse leaves the file in place and the record valid with its defaults.
    QTest::newRow("not JSON: kept, defaults") << QByteArray("{\"utc\": 5,") << true << true << 0 << "--";
    // The fixture is the full record, then a NUL and garbage; reading ends at the NUL, so the
    // record loads whole.
    QTest::newRow("text ends at a NUL") << text(manualStopJson()) + QByteArray("\0garbage", 8) << true << true
                                        << 12 << "mould change";
}

void TestCntRecords::manualStopLoader()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, kept);
    QFETCH(bool, valid);
    QFETCH(int, timelen);
    QFETCH(QString, reason);
    env_->writeFile(kManualStopFile, file);
    RelayRecords r;
    // InitManualStop reads the file; the row then checks whether it deleted it and what the record
    // holds.
    r.InitManualStop();
    QCOMPARE(QFile::exists(env_->path(kManualStopFile)), kept);
    QCOMPARE(r.manualStopRecord.valid, valid);
    QCOMPARE(r.manualStopRecord.stop_check_timelen, timelen);
    QCOMPARE(r.manualStopRecord.stop_check_reason, reason);
}

// Two alarms on area 3 of detection 1 of camera 0: one camera "1", one
// detection with time 2, one area numbered 4 counted twice.
void TestCntRecords::ngAreasAreCountedPerArea()
{
    RelayRecords r;
    // Keys are zero-based (camera 0, detection 1, area 3); the body numbers them from 1, hence
    // camera "1", time 2 and area 4, and the two calls give alarm_result 2.
    r.ChkandAddStaticticsItem(0, 1, 3);
    r.ChkandAddStaticticsItem(0, 1, 3);
    const QJsonArray cameras = parse(r.CNT_SendStatistics("null", inputs(kMorning), true))["camera"]["ng"].toArray();
    QCOMPARE(cameras.size(), 1);
    QCOMPARE(cameras[0]["camera_id"].toString(), QStringLiteral("1"));
    const QJsonArray detects = cameras[0]["ng_monitors"].toArray();
    QCOMPARE(detects.size(), 1);
    QCOMPARE(detects[0]["time"].toInt(), 2);
    const QJsonArray areas = detects[0]["alarm"].toArray();
    QCOMPARE(areas.size(), 1);
    QCOMPARE(areas[0]["alarm_area_num"].toInt(), 4);
    QCOMPARE(areas[0]["alarm_algorithm_type"].toString(), QStringLiteral("----"));
    QCOMPARE(areas[0]["alarm_result"].toInt(), 2);
}

void TestCntRecords::outOfRangeAreasAreNotCounted()
{
    RelayRecords r;
    // Camera keys run 0 to 7, so 8 and -1 are refused; detection 8 and area 50 are out of range as
    // well, and no camera entry is made.
    r.ChkandAddStaticticsItem(8, 0, 0);
    r.ChkandAddStaticticsItem(-1, 0, 0);
    r.ChkandAddStaticticsItem(0, 8, 0);
    r.ChkandAddStaticticsItem(0, 0, 50);
    QVERIFY(r.statisticsRecord.cameras.isEmpty());
    // With nothing counted the send still produces a body.
    QVERIFY(!r.CNT_SendStatistics("null", inputs(kMorning), true).isEmpty());
}

void TestCntRecords::statisticsFigures_data()
{
    QTest::addColumn<int>("numCamera");
    QTest::addColumn<QList<int>>("all");
    QTest::addColumn<QList<int>>("fail");
    QTest::addColumn<int>("watch");
    QTest::addColumn<int>("ng");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("realProduce");
    QTest::addColumn<int>("okRate");   // of camera 0's detections
    QTest::addColumn<int>("notOkRate");

    // One camera, 200 watched, 5 NG: rate 5 * 10000 / 200 = 250, real produce (200 - 5) * 4
    // cavities = 780, ok rate 195 * 10000 / 200 = 9750.
    QTest::newRow("one camera 200/5") << 1 << QList<int>{200} << QList<int>{5} << 200 << 5 << 250
                                      << qint64(195 * 4) << 9750 << 250;
    // Totals are maxima over the cameras: watch 200, NG 9, rate 9 * 10000 / 200 = 450, produce
    // (200 - 9) * 4 = 764; the detections carry camera 0's own 200/5.
    QTest::newRow("maxima over two cameras") << 2 << QList<int>{200, 150} << QList<int>{5, 9} << 200 << 9 << 450
                                             << qint64(191 * 4) << 9750 << 250;
    // 250000 * 10000 exceeds 32 bits; the expected 8333 and 1666 are the exact quotients
    // truncated, so the products must be formed in 64 bits.
    QTest::newRow("counters beyond 32-bit products") << 1 << QList<int>{300000} << QList<int>{250000} << 300000
                                                     << 250000 << 8333 << qint64(50000 * 4) << 1666 << 8333;
    // Zero watched must give zero rates, not a division by zero.
    QTest::newRow("nothing counted yet") << 1 << QList<int>{0} << QList<int>{0} << 0 << 0 << 0 << qint64(0) << 0 << 0;
    // numCamera is 1, so the 900/900 of camera 1 enter no total: 10/1 gives rate 1000 and produce
    // 9 * 4 = 36.
    QTest::newRow("camera beyond those in use ignored") << 1 << QList<int>{10, 900} << QList<int>{1, 900} << 10 << 1
                                                        << 1000 << qint64(9 * 4) << 9000 << 1000;
}

// The totals are maxima over the cameras in use; every detection carries
// its own camera's counters.
void TestCntRecords::statisticsFigures()
{
    QFETCH(int, numCamera);
    QFETCH(QList<int>, all);
    QFETCH(QList<int>, fail);
    RecordInputs in = inputs(kMorning);
    in.numCamera = numCamera;
    // A cycle time of 35 comes out as watch_circle 3500.
    in.cycleTime = 35;
    for (int c = 0; c < all.size(); ++c) {
        in.allNum[c] = all[c];
        in.failNum[c] = fail[c];
    }
    RelayRecords r;
    // Two detections on camera 0, each expected to repeat the camera's counters.
    r.ChkandAddStaticticsItem(0, 0, 0);
    r.ChkandAddStaticticsItem(0, 5, 7);
    const QJsonObject o = parse(r.CNT_SendStatistics("null", in, true));
    QTEST(o["watch_count_total"].toInt(), "watch");
    QTEST(o["ng_count_total"].toInt(), "ng");
    QTEST(o["ng_notification_rate"].toInt(), "rate");
    QTEST(qint64(o["real_produce"].toDouble()), "realProduce");
    QCOMPARE(o["watch_circle"].toInt(), 3500);
    QCOMPARE(o["product_name"].toString(), QStringLiteral("cap"));
    // The serial is sent as a string.
    QCOMPARE(o["product_serial"].toString(), QStringLiteral("12"));
    QCOMPARE(o["products_num"].toInt(), 5000);
    const QJsonArray detects = o["camera"]["ng"][0]["ng_monitors"].toArray();
    QCOMPARE(detects.size(), 2);
    for (const QJsonValue d : detects) {
        QCOMPARE(d["monitor_times"].toInt(), all[0]);
        QCOMPARE(d["ng_sum"].toInt(), fail[0]);
        QCOMPARE(d["not_ok_num"].toInt(), fail[0]);
        QCOMPARE(d["ok_num"].toInt(), all[0] - fail[0]);
        QCOMPARE(d["produce"].toInt(), 5000);
        QTEST(d["ok_rate"].toInt(), "okRate");
        QTEST(d["not_ok_rate"].toInt(), "notOkRate");
    }
}

// Stopped minutes from before a reset exceed the time watched since it.
void TestCntRecords::watchTotalNeverNegativeAfterReset()
{
    RelayRecords r;
    // 100 stopped minutes, 6000000 ms, far more than the 60000 ms that pass after InitStatistics
    // sets start_utc to now.
    r.manualStopRecord.stop_check_timelen = 100;
    r.InitStatistics();
    env_->clock->advanceMs(60000);
    const QJsonObject o = parse(r.CNT_SendStatistics("null", inputs(env_->clock->now()), true));
    // The watched time, elapsed minus stopped, is floored at 0 instead of going negative.
    QCOMPARE(o["utc_watch_total"].toInt(), 0);

    r.manualStopRecord.stop_check_timelen = 1;
    // 360000 ms elapsed less 1 stopped minute gives 300000.
    const QJsonObject later = parse(r.CNT_SendStatistics("null", inputs(env_->clock->now().addSecs(300)), true));
    QCOMPARE(later["utc_watch_total"].toInt(), 5 * 60000);
}

// The list trims one per send above 100, and never holds more than 1000;
// sums and totals do not wrap at 32 bits, and the int fields saturate.
void TestCntRecords::durationsAreBoundedAndAveragedIn64Bits()
{
    RelayRecords r;
    // 101 durations, 1 to 101; the send trims one, the oldest, so 100 remain and the first is 2.
    for (int i = 1; i <= 101; ++i)
        r.CNT_AddNgTimes(i);
    QCOMPARE(r.ngDurations.size(), 101);
    r.CNT_SendStatistics("null", inputs(kMorning), true);
    QCOMPARE(r.ngDurations.size(), 100);
    QCOMPARE(r.ngDurations.first(), 2);

    // 2000 more pushes the list to its bound, dropping every small value; the total is 5151, the
    // sum of 1 to 101, plus 2000 * 2000000000, about 4e12.
    for (int i = 0; i < 2000; ++i)
        r.CNT_AddNgTimes(2000000000);
    QCOMPARE(r.ngDurations.size(), RelayRecords::kMaxNgDurations);
    QCOMPARE(r.ngDurations.first(), 2000000000);
    QCOMPARE(r.statisticsRecord.total_stop_alarm_timelen, qint64(5151) + qint64(2000) * 2000000000);

    r.ChkandAddStaticticsItem(0, 0, 0);
    const QJsonObject camera = parse(r.CNT_SendStatistics("null", inputs(kMorning), true))["camera"]["ng"][0].toObject();
    // The average of values all 2000000000 is 2000000000 only if the sum is not cut to 32 bits.
    QCOMPARE(camera["average_monitor_period"].toInt(), 2000000000);
    QCOMPARE(camera["now_monitor_period"].toInt(), 2000000000);
    // This int field is expected to saturate at the int maximum rather than wrap.
    QCOMPARE(camera["last_monitor_period"].toInt(), std::numeric_limits<int>::max());
    QCOMPARE(camera["disalarm_timeout_time"].toInt(), 1);
}

// A key outside 0..7 in the table stops the send: file deleted, figures
// reset; the bad entry goes, so the next send works again.
void TestCntRecords::keyOutOfRangeStopsTheSend()
{
    RelayRecords r;
    r.CNT_SendStatistics("null", inputs(kMorning), true);
    QVERIFY(QFile::exists(env_->path(kStatisticsFile)));
    r.ChkandAddStaticticsItem(1, 0, 0);
    // Writes detection key 9 directly, a key ChkandAddStaticticsItem would refuse, to reach the
    // send's own range check.
    r.statisticsRecord.cameras[1].detects[9].time = 10;
    r.statisticsRecord.total_stop_alarm_timelen = 77;
    // The send returns nothing, deletes the file and resets the figures to their defaults, such as
    // product_name "no set".
    QVERIFY(r.CNT_SendStatistics("null", inputs(kMorning), true).isEmpty());
    QVERIFY(!QFile::exists(env_->path(kStatisticsFile)));
    QCOMPARE(r.statisticsRecord.total_stop_alarm_timelen, 0);
    QCOMPARE(r.statisticsRecord.product_name, QStringLiteral("no set"));

    // The bad key has gone; camera 1 keeps only the detection added with key 0.
    const QJsonArray cameras = parse(r.CNT_SendStatistics("null", inputs(kMorning), true))["camera"]["ng"].toArray();
    QCOMPARE(cameras.size(), 1);
    QCOMPARE(cameras[0]["ng_monitors"].toArray().size(), 1);
}

void TestCntRecords::statisticsLoader_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("loaded");     // the file's figures were taken
    QTest::addColumn<QString>("table");   // "camera:detection:area=result ..." after the load

    // In the expected tables keys are zero-based: camera "2", time 1, area 1 become "1:0:0".
    const QJsonArray oneArea{detectJson(1, {areaJson(1, 2)})};
    QTest::newRow("complete") << text(statisticsJson({cameraJson("2", oneArea)})) << true << "1:0:0=2";
    // Ids 0 and 9 and a non-number are refused; "8" is the highest kept, key 7.
    QTest::newRow("camera_id 0, 9 and x skipped")
        << text(statisticsJson({cameraJson("0", oneArea), cameraJson("9", oneArea), cameraJson("x", oneArea),
                                cameraJson("8", oneArea)}))
        << true << "7:0:0=2";
    // Times 0 and 9 and areas 0 and 51 are refused; time 3 with area 50 becomes "0:2:49".
    QTest::newRow("detection and area numbers out of range skipped")
        << text(statisticsJson({cameraJson("1", {detectJson(0, {areaJson(1, 1)}), detectJson(9, {areaJson(1, 1)}), detectJson(3, {areaJson(0, 1), areaJson(51, 1), areaJson(50, 4)})})}))
        << true << "0:2:49=4";
    QJsonObject noPeriod = cameraJson("3", oneArea);
    noPeriod.remove("now_monitor_period");
    // The camera missing now_monitor_period stops the reading, so the camera after it is not
    // loaded either.
    QTest::newRow("camera lacking a member ends the camera loop")
        << text(statisticsJson({cameraJson("1", oneArea), noPeriod, cameraJson("2", oneArea)})) << true << "0:0:0=2";
    QJsonObject noResult = areaJson(2, 1);
    noResult.remove("alarm_result");
    // Area 1 with result 5 is loaded; the area without a result stops that loop, so area 3 is
    // lost.
    QTest::newRow("area lacking a member ends the area loop")
        << text(statisticsJson({cameraJson("1", {detectJson(1, {areaJson(1, 5), noResult, areaJson(3, 1)})})}))
        << true << "0:0:0=5";
    QJsonObject noCamera = statisticsJson({});
    noCamera.remove("camera");
    QTest::newRow("no camera member") << text(noCamera) << true << "";
    QTest::newRow("not JSON") << QByteArray("{\"product_name\": \"lid\"") << false << "";

    // 2 cameras x 8 detections x 12 areas: well beyond the old 8 KiB limit.
    QJsonArray big;
    for (int c = 1; c <= 2; ++c) {
        QJsonArray detects;
        for (int d = 1; d <= 8; ++d) {
            QJsonArray areas;
            for (int a = 1; a <= 12; ++a)
                areas.append(areaJson(a, a));
            detects.append(detectJson(d, areas));
        }
        big.append(cameraJson(QString::number(c), detects));
    }
    const QByteArray bigFile = text(statisticsJson(big));
    // Stops the run if the fixture is too small to test the size.
    if (bigFile.size() < 20 * 1024)
        qFatal("fixture too small");
    QTest::newRow("20 KiB loads") << bigFile << true << "count 192";
    QByteArray huge = text(statisticsJson({cameraJson("2", oneArea)}));
    // Padding with spaces keeps the JSON valid, so only the size decides.
    huge.append(QByteArray(2 * 1024 * 1024 - huge.size(), ' '));
    QTest::newRow("2 MiB refused") << huge << false << "";
    // The file is read in pieces: the limit holds to the byte.
    QByteArray atLimit = text(statisticsJson({cameraJson("2", oneArea)}));
    // Filled to exactly kMaxFileBytes; the next row adds one byte.
    atLimit.append(QByteArray(int(RelayRecords::kMaxFileBytes) - atLimit.size(), ' '));
    QTest::newRow("exactly the limit loads") << atLimit << true << "count 1";
    QTest::newRow("one byte past the limit refused") << atLimit + ' ' << false << "";
}

void TestCntRecords::statisticsLoader()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, loaded);
    QFETCH(QString, table);
    env_->writeFile(kStatisticsFile, file);
    RelayRecords r;
    r.InitStatistics();
    // Every row leaves the file in place: nothing at the top level is missing.
    QCOMPARE(env_->readFile(kStatisticsFile), file);
    // The record stays valid even when the file's figures are not taken.
    QCOMPARE(r.statisticsRecord.valid, true);
    QCOMPARE(r.statisticsRecord.product_name, loaded ? QStringLiteral("lid") : QStringLiteral("no set"));
    // 5000 is the fixture's total_stop_alarm_timelen; refused files leave it at 0.
    QCOMPARE(r.statisticsRecord.total_stop_alarm_timelen, loaded ? 5000 : 0);

    QStringList got;
    int areas = 0;
    for (auto c = r.statisticsRecord.cameras.cbegin(); c != r.statisticsRecord.cameras.cend(); ++c)
        for (auto d = c->detects.cbegin(); d != c->detects.cend(); ++d)
            for (auto a = d->alarms.cbegin(); a != d->alarms.cend(); ++a) {
                ++areas;
                got << QStringLiteral("%1:%2:%3=%4").arg(c.key()).arg(d.key()).arg(a.key()).arg(a->alarm_result);
                // Each stored number is its key plus one, the mapping the load used.
                QCOMPARE(c->camera_id.toInt(), c.key() + 1);
                QCOMPARE(d->time, d.key() + 1);
                QCOMPARE(a->alarm_area_num, a.key() + 1);
            }
    // Large fixtures are checked by area count, not by listing.
    if (table.startsWith("count "))
        QCOMPARE(areas, table.mid(6).toInt());
    else
        QCOMPARE(got.join(' '), table);
}

// A file without watch_circle is deleted, but the members before it count.
void TestCntRecords::missingMemberDeletesTheFileKeepsWhatWasRead()
{
    QJsonObject o = statisticsJson({cameraJson("1", {detectJson(1, {areaJson(1, 1)})})});
    // The loader reads members in its own order and stops at the first missing one: product_name,
    // the rate and start_utc come before watch_circle and are kept, the camera table is not read.
    o.remove("watch_circle");
    env_->writeFile(kStatisticsFile, text(o));
    RelayRecords r;
    r.InitStatistics();
    QVERIFY(!QFile::exists(env_->path(kStatisticsFile)));
    QVERIFY(!r.statisticsRecord.valid);
    QCOMPARE(r.statisticsRecord.product_name, QStringLiteral("lid"));
    QCOMPARE(r.statisticsRecord.ng_notification_rate, 1000);
    QCOMPARE(r.statisticsRecord.start_utc, 1767225600000);
    QVERIFY(r.statisticsRecord.cameras.isEmpty());
}

// A reset reloads the figures but keeps what the file may not have.
void TestCntRecords::loadKeepsCameraTableAndCycleFigures()
{
    RelayRecords r;
    // With no file the reload takes defaults but must keep the camera table, real_produce and
    // watch_circle.
    r.ChkandAddStaticticsItem(4, 0, 0);
    r.statisticsRecord.real_produce = 11;
    r.statisticsRecord.watch_circle = 22;
    r.statisticsRecord.watch_count_total = 33;
    r.InitStatistics();
    QCOMPARE(r.statisticsRecord.cameras.keys(), QList<int>{4});
    QCOMPARE(r.statisticsRecord.real_produce, 11);
    QCOMPARE(r.statisticsRecord.watch_circle, 22);
    // watch_count_total returns to 0 and start_utc moves to now.
    QCOMPARE(r.statisticsRecord.watch_count_total, 0);
    QCOMPARE(r.statisticsRecord.start_utc, kMorning.toMSecsSinceEpoch());
}

// What one run sends, the next run reads back and sends unchanged.
void TestCntRecords::sentStatisticsReadBackUnchanged()
{
    RecordInputs in = inputs(kMorning);
    in.productName = QString::fromUtf8("瓶盖");
    in.numCamera = 2;
    in.allNum = {300000, 20};
    in.failNum = {250000, 3};
    QByteArray first;
    {
        RelayRecords r;
        // A start three days back that must survive the round trip.
        r.statisticsRecord.start_utc = kMorning.addDays(-3).toMSecsSinceEpoch();
        // Areas 0 and 49 are the range's ends; area 0 twice gives result 2.
        for (int a : {0, 0, 49, 17})
            r.ChkandAddStaticticsItem(1, 7, a);
        r.ChkandAddStaticticsItem(0, 2, 3);
        r.CNT_AddNgTimes(3000);
        first = r.CNT_SendStatistics("./RECORD/fail/1.jpg", in, true);
    }
    RelayRecords again;
    again.InitStatistics();
    // The loaded total already holds the first run's 3000; adding again for the duration list
    // would double it, so 3000 comes off.
    again.CNT_AddNgTimes(3000);
    again.statisticsRecord.total_stop_alarm_timelen -= 3000;
    QCOMPARE(again.CNT_SendStatistics("./RECORD/fail/1.jpg", in, true), first);
    // The product name is written as raw UTF-8, not as escapes.
    QVERIFY(first.contains("\xe7\x93\xb6\xe7\x9b\x96"));
}

// A switched-off type: no body, no record change, no file.
void TestCntRecords::switchedOffChangesNothing()
{
    RelayRecords r;
    r.ChkandAddStaticticsItem(0, 0, 0);
    r.CNT_AddNgTimes(5);
    r.CNT_AddNgTimes(7);
    r.manualStopRecord.stop_check_timeslot = QStringLiteral("13:00---:--");
    // Copies taken before the switched-off sends to show nothing moved.
    const CNT_Path_Statistics stats = r.statisticsRecord;
    const QList<int> durations = r.ngDurations;
    RecordInputs in = inputs(kMorning.addSecs(600));
    in.allNum[0] = 50;
    QVERIFY(r.CNT_SendStatistics("null", in, false).isEmpty());
    QVERIFY(r.CNT_SendManualStop(in, false).isEmpty());
    QCOMPARE(r.ngDurations, durations);
    QCOMPARE(r.statisticsRecord.watch_count_total, stats.watch_count_total);
    QCOMPARE(r.statisticsRecord.utc_watch_total, stats.utc_watch_total);
    QCOMPARE(r.statisticsRecord.product_name, stats.product_name);
    // A switched-off send leaves this camera figure at 0.
    QCOMPARE(r.statisticsRecord.cameras[0].disalarm_timeout_time, 0);
    QCOMPARE(r.manualStopRecord.stop_check_timeslot, QStringLiteral("13:00---:--"));
    QCOMPARE(r.manualStopRecord.operator_id, QStringLiteral("--"));
    QVERIFY(!QFile::exists(env_->path(kStatisticsFile)));
    QVERIFY(!QFile::exists(env_->path(kManualStopFile)));
}

void TestCntRecords::readOnlyFolderKeepsOldFileAndStillSends()
{
    env_->writeFile(kStatisticsFile, "old statistics");
    env_->writeFile(kManualStopFile, "old stop");
    RelayRecords r;
    QByteArray stats, stop;
    {
        // The folder is read-only only inside this block; both sends still return full bodies.
        ReadOnlyFolder folder(env_->path("cnt_net/data"));
        if (!folder.ok())
            QSKIP("cannot make the folder read-only here");
        stats = r.CNT_SendStatistics("null", inputs(kMorning), true);
        stop = r.CNT_SendManualStop(inputs(kMorning, RunStateStopped), true);
    }
    QVERIFY(parse(stats).contains("camera"));
    QVERIFY(parse(stop).contains("stop_check_reason"));
    QCOMPARE(env_->readFile(kStatisticsFile), QByteArray("old statistics"));
    QCOMPARE(env_->readFile(kManualStopFile), QByteArray("old stop"));
    // Only the two old files remain, so no replacement file is left behind.
    QCOMPARE(QDir(env_->path("cnt_net/data")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A record that cannot be replaced (a folder holds its name) is reported,
// and the file written for the replacement does not stay.
void TestCntRecords::failedReplaceLeavesNoOtherFile()
{
    // A folder at the record's path makes the replacement fail.
    QVERIFY(QDir().mkpath(env_->path(kStatisticsFile)));
    QVERIFY(!RelayRecords::SaveToFile(env_->path(kStatisticsFile), "{}"));
    QVERIFY(QFileInfo(env_->path(kStatisticsFile)).isDir());
    // The folder still holds only the name in the way.
    QCOMPARE(QDir(env_->path("cnt_net/data")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Statistics"});
    // The same save to a free name works and writes the exact text.
    QVERIFY(RelayRecords::SaveToFile(env_->path(kManualStopFile), "{}"));
    QCOMPARE(env_->readFile(kManualStopFile), QByteArray("{}"));
}

void TestCntRecords::captureCopiesTheProgramState()
{
    FakeRelayHost host;
    host.state = RunStateStopped;
    host.cycle = 42;
    // 12 cameras in the host, but the capture is expected to give 8, the number of camera slots.
    host.cameras = 12;
    WizardPara para;
    WizardPara::SetText(para.productName, QString::fromUtf8("瓶盖"));
    WizardPara::SetText(para.operatorName, QByteArray("Zh\xff"));
    para.productSerial = 3;
    para.productNum = 400;
    para.productMoldCavity = 8;
    // The global counters are set only around the capture and put back at once, so no later test
    // sees them.
    gAllNum[7] = 70;
    gFailNum[7] = 7;
    const RecordInputs in = RecordInputs::Capture(host, para, "host-1");
    gAllNum[7] = 0;
    gFailNum[7] = 0;
    QCOMPARE(in.deviceId, QStringLiteral("host-1"));
    // The time is the environment clock's, kMorning.
    QCOMPARE(in.now, kMorning);
    QCOMPARE(in.runState, int(RunStateStopped));
    QCOMPARE(in.cycleTime, 42);
    QCOMPARE(in.numCamera, 8);
    QCOMPARE(in.allNum[7], 70);
    QCOMPARE(in.failNum[7], 7);
    QCOMPARE(in.productName, QString::fromUtf8("瓶盖"));
    QCOMPARE(in.operatorName, QString::fromUtf8("Zh\xef\xbf\xbd"));
    QCOMPARE(in.productSerial, 3);
    QCOMPARE(in.productNum, 400);
    QCOMPARE(in.productMoldCavity, 8);
}

QTEST_GUILESS_MAIN(TestCntRecords)
#include "tst_cntrecords.moc"
