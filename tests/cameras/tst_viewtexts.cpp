// The camera view's texts and its choices of what to draw, as tables over
// the state they depend on (English message texts).
#include "cammersingleton.h"
#include "fakeslothost.h"
#include "globalsguard.h"
#include "messages.h"
#include "screenstates.h"
#include "slotcases.h"
#include "testenv.h"
#include "viewtexts.h"
#include "wizardpara.h"

#include <QtTest>

#include <memory>

namespace {

// Expected flags per picture source, in this order, as "0"/"1" characters.
constexpr int kSources[] = {PictureSourceNone, PictureSourceTemplate, PictureSourceLive,
                            PictureSourceRecentNG, PictureSourceOKRecord, PictureSourceNGRecord};
// Counts kSources from the array itself, so each expected "painted" string in
// areaLayerPainted_data must have exactly one character per entry, six here.
constexpr int kSourceCount = int(sizeof(kSources) / sizeof(kSources[0]));

}   // namespace

// Table-driven checks of the view's text builders and drawing choices: each _data slot fills rows
// that QtTest runs through its paired slot, comparing one call's result with the expected text,
// colour or flag.
class TestViewTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void detectionName_data();
    void detectionName();
    void areaLabel_data();
    void areaLabel();
    void countdown_data();
    void countdown();
    void countdownOfFirstRunningTimer();
    void counterLines();
    void statusLine_data();
    void statusLine();

    void areaLayerPainted_data();
    void areaLayerPainted();
    void areasDrawn_data();
    void areasDrawn();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestViewTexts::initTestCase()
{
    // The message table is filled once for the whole run and the language set to English, since
    // every expected string below is an English message text.
    FillMessageTable();
    gLan = LanEnglish;
}

void TestViewTexts::detectionName_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("d");
    QTest::addColumn<QString>("name");

    // Standard mode names detections 0 and 1 only, two-colour and turntable name four detections,
    // and multi-detect gives ordinals from "1st" to "8th"; an index past a mode's names, a
    // negative index or the unknown mode 5 must give an empty string.
    QTest::newRow("standard 0") << int(SystemModeStandard) << 0 << "Prod";
    QTest::newRow("standard 1") << int(SystemModeStandard) << 1 << "Mold";
    QTest::newRow("standard 2: none") << int(SystemModeStandard) << 2 << "";
    QTest::newRow("auto parts 1") << int(SystemModeAutoParts) << 1 << "Mold";
    QTest::newRow("two colour 0") << int(SystemModeTwoColor) << 0 << "Left prod";
    QTest::newRow("two colour 3") << int(SystemModeTwoColor) << 3 << "Right mold";
    QTest::newRow("turntable 2") << int(SystemModeTurntable) << 2 << "Right prod";
    // Message 376 would read "Left mold" again.
    QTest::newRow("two colour 4: none") << int(SystemModeTwoColor) << 4 << "";
    QTest::newRow("multi 0") << int(SystemModeMultiDetect) << 0 << "1st";
    QTest::newRow("multi 7") << int(SystemModeMultiDetect) << 7 << "8th";
    QTest::newRow("multi 8: none") << int(SystemModeMultiDetect) << 8 << "";
    QTest::newRow("negative: none") << int(SystemModeStandard) << -1 << "";
    QTest::newRow("unknown mode: none") << 5 << 0 << "";
}

void TestViewTexts::detectionName()
{
    QFETCH(int, mode);
    QFETCH(int, d);
    QFETCH(QString, name);
    QCOMPARE(DetectionName(mode, d), name);
}

void TestViewTexts::areaLabel_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("details");
    QTest::addColumn<int>("areas");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("edges");
    QTest::addColumn<QString>("label");

    // Labels begin with the one-based area number; with up to 10 areas the method's limit follows,
    // then a slash, the value and a trailing space, while 11 areas drop the limit and the space,
    // so index 2 of 11 reads "3: 120".
    const int defect = AreaFuncDefect;
    QTest::newRow("defect, minimum area, 10 areas") << defect << 45 << 800 << 0 << 10 << 2 << 120 << 0 << "3: 500 / 120 ";
    QTest::newRow("defect, 11 areas drop the limit") << defect << 45 << 800 << 0 << 11 << 2 << 120 << 0 << "3: 120";
    QTest::newRow("defect with details: C") << defect << 45 << 800 << 1 << 3 << 0 << 120 << 0 << "1: 800 / 120 ";
    QTest::newRow("similarity: B") << int(AreaFuncSimilarity) << 45 << 800 << 0 << 3 << 0 << 97 << 0 << "1: 45 / 97 ";
    QTest::newRow("spot: B--C") << int(AreaFuncSpot) << 10 << 20 << 0 << 3 << 0 << 7 << 0 << "1: 10--20 / 7 ";
    // White count splits C into 16-bit halves: 131073 is 2 * 65536 + 1, so the low half 1 and the
    // high half 2 show as "1--2".
    QTest::newRow("white count: low--high of C") << int(AreaFuncWhiteCount) << 45 << 131073 << 0 << 3 << 0 << 5 << 0
                                                 << "1: 1--2 / 5 ";
    // 0xFFFF0003 is negative as an int, yet its high half must read as the unsigned 65535 and its
    // low half as 3.
    QTest::newRow("white count, high limit above 32767") << int(AreaFuncWhiteCount) << 0 << int(0xFFFF0003u) << 0 << 3
                                                         << 0 << 5 << 0 << "1: 3--65535 / 5 ";
    // Distance shows C, then the edge count and the value joined by a comma: C 100, edges 2 and
    // value 37 give "100 / 2, 37 ".
    QTest::newRow("distance: edges, value") << int(AreaFuncDistance) << 0 << 100 << 0 << 3 << 0 << 37 << 2
                                            << "1: 100 / 2, 37 ";
    QTest::newRow("distance, 11 areas") << int(AreaFuncDistance) << 0 << 100 << 0 << 11 << 10 << 37 << 1 << "11: 1, 37";
    QTest::newRow("black area: C") << int(AreaFuncBlackArea) << 45 << 300 << 0 << 3 << 1 << 9 << 0 << "2: 300 / 9 ";
}

void TestViewTexts::areaLabel()
{
    QFETCH(int, method);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, details);
    QFETCH(int, areas);
    QFETCH(int, index);
    QFETCH(int, value);
    QFETCH(int, edges);
    QFETCH(QString, label);

    TestEnv env;
    const int d = 3;
    AreaLabelCase area(d, areas, index, method, b, c, details);
    // The minimum size of the tested area is fixed at 3 on the set before the label is built, so
    // every row sees the same value.
    area.set->roiMinSize[d][index] = 3;

    QCOMPARE(AreaLabel(*area.set, d, index, value, edges, *area.para), label);
}

void TestViewTexts::countdown_data()
{
    QTest::addColumn<float>("seconds");   // as the cycle hands it over
    QTest::addColumn<QString>("text");

    // Values with one decimal print as given, 123.4 loses its fraction to "123", 0.021 keeps all
    // three decimals, and 0.02 and 0 both yield an empty text.
    QTest::newRow("1.5") << 1.5f << "1.5";
    QTest::newRow("12.3") << 12.3f << "12.3";
    QTest::newRow("0.1") << 0.1f << "0.1";
    QTest::newRow("three digits") << 123.4f << "123";
    QTest::newRow("just above 0.02") << 0.021f << "0.021";
    QTest::newRow("0.02 not shown") << 0.02f << "";
    QTest::newRow("none running") << 0.0f << "";
}

void TestViewTexts::countdown()
{
    QFETCH(float, seconds);
    QFETCH(QString, text);
    QCOMPARE(CountdownText(seconds), text);
}

// The first running delay timer below the detection count gives the time,
// even when a later one has more left.
void TestViewTexts::countdownOfFirstRunningTimer()
{
    TestEnv env;
    FakeSlotHost host;
    // Timer 1 holds a countdown but is not marked running, so it never counts.
    host.delayCountdown[1] = 9.0f;   // not running
    host.delayTimerRunning[2] = true;
    host.delayCountdown[2] = 1.5f;
    host.delayTimerRunning[4] = true;
    host.delayCountdown[4] = 3.0f;
    // Timers 2 and 4 both run; the lower index wins even though timer 4 has more time left.
    QCOMPARE(FirstDelayCountdown(host, 8), 1.5f);
    // A limit of 2 looks only at timers 0 and 1, neither running, so the result is 0.
    QCOMPARE(FirstDelayCountdown(host, 2), 0.0f);
    host.delayTimerRunning[2] = false;
    QCOMPARE(FirstDelayCountdown(host, 8), 3.0f);
    // With timer 2 stopped, timer 4 answers for a limit of 8, while a limit of 4 covers timers 0
    // to 3 and finds none running.
    QCOMPARE(FirstDelayCountdown(host, 4), 0.0f);
}

void TestViewTexts::counterLines()
{
    // The template index prints one-based (2 becomes "Templates 3 / 10"), five spaces precede the
    // label, and an empty label leaves the spaces in place.
    QCOMPARE(TemplateCounterLine(2, 10, QStringLiteral("4: 120")), QStringLiteral("Templates 3 / 10     4: 120"));
    QCOMPARE(TemplateCounterLine(0, 1, QString()), QStringLiteral("Templates 1 / 1     "));
    QCOMPARE(CountLine(false, 5, 100, 30), QStringLiteral("NG 5 / Total 100      FPS 30"));
    // A first argument of true drops the "NG n / " part and keeps the total and the frame rate.
    QCOMPARE(CountLine(true, 5, 100, 30), QStringLiteral("Total 100      FPS 30"));
}

void TestViewTexts::statusLine_data()
{
    QTest::addColumn<int>("runState");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");

    // Colour follows the run state: green while detecting in any phase, cyan while training, red
    // when stopped; the skip line replaces the text and is red in every run state shown.
    const QColor green(Qt::green), red(Qt::red), cyan(Qt::cyan);
    QTest::newRow("counting down") << int(RunStateDetecting) << int(PhaseCountdown) << false << "Cam 2 Mold detecting" << green;
    QTest::newRow("detected") << int(RunStateDetecting) << int(PhaseDetected) << false << "Cam 2 Mold detected" << green;
    QTest::newRow("waiting") << int(RunStateDetecting) << int(PhaseShown) << false << "Cam 2 Mold Waiting" << green;
    QTest::newRow("resampling") << int(RunStateTraining) << int(PhaseShown) << false << "Cam 2 Mold resampling" << cyan;
    QTest::newRow("stopped") << int(RunStateStopped) << int(PhaseDetected) << false << "Cam 2 Mold stopping" << red;
    QTest::newRow("skip line") << int(RunStateDetecting) << int(PhaseShown) << true << "Cam 2 skip 4 times" << red;
    QTest::newRow("skip line while stopped") << int(RunStateStopped) << int(PhaseShown) << true << "Cam 2 skip 4 times" << red;
}

void TestViewTexts::statusLine()
{
    QFETCH(int, runState);
    QFETCH(int, phase);
    QFETCH(bool, skip);
    QFETCH(QString, text);
    QFETCH(QColor, color);

    // Camera index 1 is shown as "Cam 2" and the final 4 is the count printed in the skip line;
    // the name comes from DetectionName, so "Mold" matches its table.
    const StatusLine line = ViewStatusLine(1, DetectionName(SystemModeStandard, 1), runState, phase, skip, 4);
    QCOMPARE(line.text, text);
    QCOMPARE(line.color, color);
}

// painted: one character per source of kSources (idle, template, live,
// recent NG, OK record, NG record).
void TestViewTexts::areaLayerPainted_data()
{
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<bool>("liveRoiDisplay");
    QTest::addColumn<QString>("painted");

    // The template layer is painted in every row and the recent NG and record layers in none;
    // liveRoiDisplay changes only the monitoring page, where it adds the idle and live layers, the
    // alarm page paints live but not idle, and the area page paints the template alone.
    QTest::newRow("monitoring") << int(PageModeNone) << false << "010000";
    QTest::newRow("monitoring, live areas shown") << int(PageModeNone) << true << "111000";
    QTest::newRow("OK shown") << int(PageModeOKShown) << false << "111000";
    QTest::newRow("OK shown, live areas shown") << int(PageModeOKShown) << true << "111000";
    QTest::newRow("alarm") << int(PageModeAlarm) << false << "011000";
    QTest::newRow("alarm, live areas shown") << int(PageModeAlarm) << true << "011000";
    QTest::newRow("area page") << int(PageModeArea) << false << "010000";
    QTest::newRow("area page, live areas shown") << int(PageModeArea) << true << "010000";
}

void TestViewTexts::areaLayerPainted()
{
    QFETCH(int, pageMode);
    QFETCH(bool, liveRoiDisplay);
    QFETCH(QString, painted);

    QString got;
    // One character per source in kSources order, so a mismatch shows which source's layer
    // differs.
    for (int k = 0; k < kSourceCount; ++k)
        got += AreaLayerPainted(pageMode, kSources[k], liveRoiDisplay) ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(got, painted);
}

// drawn: one character per area 0..3 of a detection whose area 1 is a
// positioning area.
void TestViewTexts::areasDrawn_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("selRoi");
    QTest::addColumn<int>("moveMode");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<bool>("labelInCounterLine");

    // With the template shown, no selection draws every area and a selection draws only itself
    // under the show and hide panel modes, while MoveModeAll draws all; live and idle draw every
    // area but the positioning one and ignore the selection, and recent NG and NG record draw
    // none.
    QTest::newRow("template, none selected") << int(PictureSourceTemplate) << -1 << int(MoveModeShowPanel) << "1111" << false;
    QTest::newRow("template, 2 selected") << int(PictureSourceTemplate) << 2 << int(MoveModeShowPanel) << "0010" << true;
    QTest::newRow("template, positioning selected") << int(PictureSourceTemplate) << 1 << int(MoveModeHidePanel) << "0100" << true;
    QTest::newRow("template, 2 selected, all move") << int(PictureSourceTemplate) << 2 << int(MoveModeAll) << "1111" << true;
    QTest::newRow("live") << int(PictureSourceLive) << -1 << int(MoveModeShowPanel) << "1011" << false;
    QTest::newRow("live, selection ignored") << int(PictureSourceLive) << 2 << int(MoveModeShowPanel) << "1011" << false;
    QTest::newRow("idle") << int(PictureSourceNone) << -1 << int(MoveModeAll) << "1011" << false;
    QTest::newRow("recent NG") << int(PictureSourceRecentNG) << -1 << int(MoveModeShowPanel) << "0000" << false;
    QTest::newRow("NG record") << int(PictureSourceNGRecord) << 2 << int(MoveModeShowPanel) << "0000" << false;
}

void TestViewTexts::areasDrawn()
{
    QFETCH(int, source);
    QFETCH(int, selRoi);
    QFETCH(int, moveMode);
    QFETCH(QString, drawn);
    QFETCH(bool, labelInCounterLine);

    // Area 1 is the positioning area; areas 0, 2 and 3 take ordinary methods to compare against.
    const int methods[] = {AreaFuncDefect, AreaFuncPosition, AreaFuncSpot, AreaFuncDistance};
    QString got;
    for (int i = 0; i < 4; ++i)
        got += AreaDrawn(source, selRoi, moveMode, i, methods[i]) ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(got, drawn);
    // The label goes to the counter line only for the template with an area selected.
    QCOMPARE(LabelInCounterLine(source, selRoi), labelInCounterLine);
}

QTEST_MAIN(TestViewTexts)
#include "tst_viewtexts.moc"
