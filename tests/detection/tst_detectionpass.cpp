// The detection pass: per-method values and verdicts, area errors, boxes,
// the result image and the result records.
#include "enginerig.h"
#include "synth.h"

#include <QtTest>

namespace {

// Spans x 40..239 and y 40..189, so it holds the square that withSquare draws at (100, 100) for
// every side these tests use.
const cv::Rect kArea(40, 40, 200, 150);

// Ground of grey bg with a side x side square of grey at (100, 100). A side of 0 or less leaves
// the plain ground, which the clean rows rely on.
cv::Mat withSquare(int side, int grey, int bg = 100)
{
    cv::Mat m = synth::ground(bg);
    if (side > 0)
        m(cv::Rect(100, 100, side, side)).setTo(grey);
    return m;
}

}   // namespace

class TestDetectionPass : public QObject {
    Q_OBJECT
private slots:
    void noAreasIsOk();
    void grayMethods_data();
    void grayMethods();
    void filterSizesAreClamped_data();
    void filterSizesAreClamped();
    void whiteCount_data();
    void whiteCount();
    void manyBlobsSumAllBoxNinetyNine();
    void similarity_data();
    void similarity();
    void direction_data();
    void direction();
    void directionBoxesStopAtNinetyNine();
    void distance_data();
    void distance();
    void areaErrors_data();
    void areaErrors();
    void areasThatJudgeNothingAreErrors_data();
    void areasThatJudgeNothingAreErrors();
    void unmaskedMethodsJudgeUnderIgnoredPixels_data();
    void unmaskedMethodsJudgeUnderIgnoredPixels();
    void invalidMatcherStillPasses();
    void areaReachingOutIsClipped();
    void laterAreaWinsInResultImage();
    void resultRecords_data();
    void resultRecords();
    void recordLimits_data();
    void recordLimits();
};

void TestDetectionPass::noAreasIsOk()
{
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.host.values.detectEnabled[0] = 1;
    rig.build();
    // The result image is prefilled with 9, so a zero count after Run shows the pass rewrote it
    // even with no areas.
    rig.slot.PlaneView(rig.slot.resultImage).setTo(9);
    rig.setFrame(synth::mould(320, 240));
    rig.engine->Run(0, 0);
    QCOMPARE(int(rig.slot.isOK), 1);
    QCOMPARE(cv::countNonZero(rig.result()), 0);
}

void TestDetectionPass::grayMethods_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("side");   // square in the frame
    QTest::addColumn<int>("grey");
    QTest::addColumn<int>("details");   // showAlgorithmDetails
    QTest::addColumn<int>("ngTemplate");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");

    // Defect: 3 x 3 opening trims the corners of a square.
    QTest::newRow("defect clean") << 0 << 3 << 45 << 0 << 0 << 0 << 0 << 0 << 0 << true;
    // A 20 x 20 square of 200 measures 396 pixels. With details 0 and C 0 this fails, while the
    // own-limit row, with details 1 and C 500, passes at the same value.
    QTest::newRow("defect over limit") << 0 << 3 << 45 << 0 << 20 << 200 << 0 << 0 << 396 << false;
    // A 10 x 10 square with A 1 measures all 100 pixels, equal to C 100, and still passes, so the
    // limit itself is allowed.
    QTest::newRow("defect at limit passes") << 0 << 1 << 45 << 100 << 10 << 200 << 1 << 0 << 100 << true;
    QTest::newRow("defect own limit") << 0 << 3 << 45 << 500 << 20 << 200 << 1 << 0 << 396 << true;
    // With templateIsNg set, a clean frame measuring 0 is NG, while the at-limit row still passes.
    QTest::newRow("NG template: below limit") << 0 << 3 << 45 << 0 << 0 << 0 << 0 << 1 << 0 << false;
    QTest::newRow("NG template: at limit") << 0 << 1 << 45 << 100 << 10 << 200 << 1 << 1 << 100 << true;
    // Spot: gray bounds in the two low bytes of A, either order; inclusive.
    QTest::newRow("spot in range") << 1 << (170 | 190 << 8) << 1 << 1000 << 20 << 180 << 0 << 0 << 400 << true;
    QTest::newRow("spot bytes reversed") << 1 << (190 | 170 << 8) << 1 << 1000 << 20 << 180 << 0 << 0 << 400 << true;
    QTest::newRow("spot bound inclusive") << 1 << (180 | 180 << 8) << 1 << 1000 << 20 << 180 << 0 << 0 << 400 << true;
    // The count of 400 is below the minimum B 500 here and above the maximum C 300 in the next
    // row.
    QTest::newRow("spot below minimum") << 1 << (170 | 190 << 8) << 500 << 1000 << 20 << 180 << 0 << 0 << 400 << false;
    QTest::newRow("spot above maximum") << 1 << (170 | 190 << 8) << 1 << 300 << 20 << 180 << 0 << 0 << 400 << false;
    // No square gives a count of 0, which is below B 1.
    QTest::newRow("spot B=1 and no pixel") << 1 << (170 | 190 << 8) << 1 << 1000 << 0 << 0 << 0 << 0 << 0 << false;
    // Black area counts pixels at or below B. The square of grey 20 gives 400, which is over C 300
    // here, yet B 20 with C 400 passes in the next row.
    QTest::newRow("black area over") << 4 << 0 << 50 << 300 << 20 << 20 << 0 << 0 << 400 << false;
    QTest::newRow("black area bound inclusive") << 4 << 0 << 20 << 400 << 20 << 20 << 0 << 0 << 400 << true;
    // White area counts pixels at or above B, and 400 against C 399 fails by one.
    QTest::newRow("white area over") << 5 << 0 << 150 << 399 << 20 << 180 << 0 << 0 << 400 << false;
    QTest::newRow("white area bound inclusive") << 5 << 0 << 200 << 400 << 20 << 200 << 0 << 0 << 400 << true;
    // B 406 has the low byte 150, so it behaves like the first white row.
    QTest::newRow("white area uses low byte") << 5 << 0 << (256 + 150) << 399 << 20 << 180 << 0 << 0 << 400 << false;
}

void TestDetectionPass::grayMethods()
{
    QFETCH(int, method);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, side);
    QFETCH(int, grey);
    QFETCH(int, details);
    QFETCH(int, ngTemplate);
    QFETCH(int, value);
    QFETCH(bool, ok);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.host.values.detectEnabled[0] = 1;
    rig.host.values.showAlgorithmDetails = details;
    rig.host.values.templateIsNg = ngTemplate;
    const int i = rig.addRect(0, kArea, method, a, b, c);
    rig.build();
    rig.setFrame(withSquare(side, grey));
    rig.engine->Run(0, 0);
    QCOMPARE(rig.slot.roiValue[0][i], value);
    QCOMPARE(int(rig.slot.roiOK[0][i]), ok ? 1 : 0);
    QCOMPARE(int(rig.slot.isOK), ok ? 1 : 0);
    // The result image marks exactly the measured pixels, so its nonzero count equals the value.
    QCOMPARE(cv::countNonZero(rig.result()), value);
    if (value > 0) {
        QCOMPARE(rig.slot.roiAlarm[0][i].boxCount(), 1);
        // Boxes are read from index 1. The single box must sit on the square's corner and have the
        // square's width.
        const cv::Rect box = rig.slot.roiAlarm[0][i].box(1);
        QCOMPARE(box.x, 100);
        QCOMPARE(box.y, 100);
        QCOMPARE(box.width, side);
    }
}

void TestDetectionPass::filterSizesAreClamped_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("size");
    QTest::newRow("defect 0") << 0 << 0;
    QTest::newRow("defect negative") << 0 << -5;
    QTest::newRow("defect huge") << 0 << 100000;
    QTest::newRow("spot 0") << 1 << 0;
    QTest::newRow("spot huge") << 1 << 100000;
    QTest::newRow("white count negative") << 7 << -3;
    QTest::newRow("white count huge") << 7 << 100000;
}

void TestDetectionPass::filterSizesAreClamped()
{
    QFETCH(int, method);
    QFETCH(int, size);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.host.values.detectEnabled[0] = 1;
    rig.host.values.showAlgorithmDetails = 1;
    rig.host.values.minSpot = size;
    rig.host.values.minimumSize = size;
    // Spot keeps its gray bounds in A, so only the other methods also get the tested size through
    // A. minSpot and minimumSize get it for every method.
    const int a = method == AreaFuncSpot ? (170 | 190 << 8) : size;
    // B 150 is the white count threshold, and the other methods use 45. C 100000 is far above any
    // count that a 40 x 30 area can give.
    rig.addRect(0, cv::Rect(90, 90, 40, 30), method, a, method == AreaFuncWhiteCount ? 150 : 45, 100000);
    rig.build();
    rig.setFrame(withSquare(20, 180));
    rig.engine->Run(0, 0);   // must neither assert nor stall
    // Only a non-negative value is checked, whatever size the clamp picks.
    QVERIFY(rig.slot.roiValue[0][0] >= 0);
}

void TestDetectionPass::whiteCount_data()
{
    QTest::addColumn<int>("discs");
    QTest::addColumn<int>("limitLow");
    QTest::addColumn<int>("limitHigh");
    QTest::addColumn<bool>("ok");
    QTest::newRow("120 within 100..200") << 120 << 100 << 200 << true;
    // C packs the two limits as low | high << 16. The reversed row shows that either order works,
    // and the 5..5 row shows that both ends are inclusive.
    QTest::newRow("120 within 200..100") << 120 << 200 << 100 << true;
    QTest::newRow("120 below 121") << 120 << 121 << 200 << false;
    QTest::newRow("5 exactly") << 5 << 5 << 5 << true;
    QTest::newRow("5 above 4") << 5 << 0 << 4 << false;
    QTest::newRow("none") << 0 << 0 << 3 << true;
}

void TestDetectionPass::whiteCount()
{
    QFETCH(int, discs);
    QFETCH(int, limitLow);
    QFETCH(int, limitHigh);
    QFETCH(bool, ok);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground(0));
    rig.host.values.detectEnabled[0] = 1;
    // A whole-frame area with threshold 128 on black ground, so each drawn disc is one white blob.
    const int i = rig.addRect(0, cv::Rect(0, 0, 320, 240), AreaFuncWhiteCount, 1, 128,
                              limitLow | (limitHigh << 16));
    rig.build();
    rig.setFrame(synth::discs(320, 240, discs, 3, 14));
    rig.engine->Run(0, 0);
    // The value is the blob count, and boxes are listed for at most 99 of the blobs.
    QCOMPARE(rig.slot.roiValue[0][i], discs);
    QCOMPARE(rig.slot.roiAlarm[0][i].boxCount(), std::min(discs, 99));
    QCOMPARE(int(rig.slot.roiOK[0][i]), ok ? 1 : 0);
}

void TestDetectionPass::manyBlobsSumAllBoxNinetyNine()
{
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.host.values.detectEnabled[0] = 1;
    rig.host.values.minimumSize = 1;
    const int i = rig.addRect(0, cv::Rect(0, 0, 320, 240), AreaFuncDefect, 1, 45, 100);
    rig.build();
    cv::Mat frame = synth::ground();
    // 25 squares per row at a 12-pixel pitch in six rows, each 3 x 3 and grey 250, give 150 blobs
    // of 9 pixels.
    for (int k = 0; k < 150; ++k)
        frame(cv::Rect(5 + (k % 25) * 12, 5 + (k / 25) * 12, 3, 3)).setTo(250);
    rig.setFrame(frame);
    rig.engine->Run(0, 0);
    // The value sums all 150 blobs, 1350 pixels, even though only 99 boxes are kept.
    QCOMPARE(rig.slot.roiValue[0][i], 150 * 9);
    QCOMPARE(rig.slot.roiAlarm[0][i].boxCount(), 99);
    // Boxes: right = left + width.
    QCOMPARE(rig.slot.roiAlarm[0][i].entry[1][0], 5);
    // The first square starts at x 5 with width 3, so its right edge reads 8.
    QCOMPARE(rig.slot.roiAlarm[0][i].entry[1][2], 8);
}

void TestDetectionPass::similarity_data()
{
    QTest::addColumn<bool>("trained");
    QTest::addColumn<int>("b");
    QTest::addColumn<bool>("sameScene");
    QTest::addColumn<bool>("ok");
    QTest::newRow("same scene") << true << 80 << true << true;
    QTest::newRow("other scene") << true << 80 << false << false;
    QTest::newRow("no matcher, B 0") << false << 0 << true << true;
    QTest::newRow("no matcher, B 1") << false << 1 << true << false;
}

void TestDetectionPass::similarity()
{
    QFETCH(bool, trained);
    QFETCH(int, b);
    QFETCH(bool, sameScene);
    QFETCH(bool, ok);
    EngineRig rig;
    const cv::Mat scene = synth::mould(320, 240, 4);
    rig.setTemplate(0, 0, scene);
    rig.host.values.detectEnabled[0] = 1;
    // Untrained rows build the area as Spot, so no similarity matcher exists once the method is
    // switched below.
    const int i = rig.addRect(0, kArea, trained ? AreaFuncSimilarity : AreaFuncSpot, 0, b, 0);
    rig.build();
    rig.saved.roiMethod[0][i] = AreaFuncSimilarity;   // changed without retraining
    cv::Mat mirrored;
    // A horizontal flip of the scene serves as a different scene for the trained matcher.
    cv::flip(scene, mirrored, 1);
    rig.setFrame(sameScene ? scene : mirrored);
    rig.engine->Run(0, 0);
    // Without a matcher the value is 0, so only B decides: B 0 passes and B 1 fails.
    if (!trained)
        QCOMPARE(rig.slot.roiValue[0][i], 0);
    if (trained && sameScene)
        QVERIFY(rig.slot.roiValue[0][i] >= 99);
    QCOMPARE(int(rig.slot.roiOK[0][i]), ok ? 1 : 0);
}

void TestDetectionPass::direction_data()
{
    QTest::addColumn<QList<bool>>("arrows");   // true points right
    QTest::addColumn<int>("side");             // A
    QTest::addColumn<int>("marked");
    QTest::newRow("all right, side 1") << QList<bool>{true, true, true} << 1 << 0;
    QTest::newRow("one left, side 1") << QList<bool>{true, false, true} << 1 << 1;
    // In these rows A 1 marks arrows pointing left and A 0 marks arrows pointing right. One left
    // arrow gives 1, and three right arrows with A 0 give 3.
    QTest::newRow("all right, side 0") << QList<bool>{true, true, true} << 0 << 3;
}

void TestDetectionPass::direction()
{
    QFETCH(QList<bool>, arrows);
    QFETCH(int, side);
    QFETCH(int, marked);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground(0));
    rig.host.values.detectEnabled[0] = 1;
    const std::vector<bool> dirs(arrows.begin(), arrows.end());
    const cv::Mat shapes = synth::arrowShapes(dirs, 60);
    cv::Mat frame = synth::ground(0);
    shapes.copyTo(frame(cv::Rect(20, 50, shapes.cols, shapes.rows)));
    const int i = rig.addRect(0, cv::Rect(10, 40, 300, 80), AreaFuncDirection, side, 5000, 100);
    rig.build();
    rig.setFrame(frame);
    rig.engine->Run(0, 0);
    // Value, box count and result image all follow the number of marked arrows, and the area
    // passes only when none is marked.
    QCOMPARE(rig.slot.roiValue[0][i], marked);
    QCOMPARE(rig.slot.roiAlarm[0][i].boxCount(), marked);
    QCOMPARE(int(rig.slot.roiOK[0][i]), marked == 0 ? 1 : 0);
    QCOMPARE(cv::countNonZero(rig.result()) > 0, marked > 0);
}

void TestDetectionPass::directionBoxesStopAtNinetyNine()
{
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground(0));
    rig.host.values.detectEnabled[0] = 1;
    cv::Mat frame = synth::ground(0);
    // Six rows of 20 right-pointing arrows, each row 16 pixels high, make 120 shapes that side 0
    // marks.
    const cv::Mat row = synth::arrowShapes(std::vector<bool>(20, true), 16);
    for (int r = 0; r < 6; ++r)
        row.copyTo(frame(cv::Rect(0, 20 + r * 16, 320, 16)));
    // Plus a symmetric diamond: its centroid lies exactly on the half width.
    std::vector<cv::Point> diamond{{180, 150}, {200, 130}, {220, 150}, {200, 170}};
    cv::fillConvexPoly(frame, diamond, cv::Scalar(255), cv::LINE_8);
    const int i = rig.addRect(0, cv::Rect(0, 0, 320, 240), AreaFuncDirection, 0, 10, 5000);
    rig.build();
    rig.setFrame(frame);
    rig.engine->Run(0, 0);
    // 120 counts the arrows alone, so the diamond is not counted, and the boxes stop at 99.
    QCOMPARE(rig.slot.roiValue[0][i], 120);
    QCOMPARE(rig.slot.roiAlarm[0][i].boxCount(), 99);
    QCOMPARE(int(rig.result().at<uchar>(150, 200)), 0);   // diamond not marked
}

void TestDetectionPass::distance_data()
{
    QTest::addColumn<QList<int>>("trainedEdges");
    QTest::addColumn<QList<int>>("frameEdges");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");
    // Trained edges sit at 60 and 240, and the value is the gap between the two found edges. 240 -
    // 70 = 170 is within C 180, and 240 - 50 = 190 is beyond it.
    QTest::newRow("two edges within C") << QList<int>{60, 240} << QList<int>{70, 240} << 180 << 170 << true;
    QTest::newRow("two edges beyond C") << QList<int>{60, 240} << QList<int>{50, 240} << 180 << 190 << false;
    // With only one edge found, the value is that edge's x, 150, and the area fails whatever C is.
    // With no edge found, the value is 0.
    QTest::newRow("trained two, one found") << QList<int>{60, 240} << QList<int>{150} << 5000 << 150 << false;
    QTest::newRow("none found") << QList<int>{60, 240} << QList<int>{} << 5000 << 0 << false;
    // For one trained edge, the found x must lie within C of it. 153 is 3 away and passes at C 3,
    // while 154 is 4 away and fails.
    QTest::newRow("one edge near reference") << QList<int>{150} << QList<int>{153} << 3 << 153 << true;
    QTest::newRow("one edge too far") << QList<int>{150} << QList<int>{154} << 3 << 154 << false;
    // Two edges found against one trained edge give their gap, 180, and the area fails.
    QTest::newRow("trained one, two found") << QList<int>{150} << QList<int>{60, 240} << 5000 << 180 << false;
}

void TestDetectionPass::distance()
{
    QFETCH(QList<int>, trainedEdges);
    QFETCH(QList<int>, frameEdges);
    QFETCH(int, c);
    QFETCH(int, value);
    QFETCH(bool, ok);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::stepEdges(320, 240, {trainedEdges.begin(), trainedEdges.end()}, 100));
    rig.host.values.detectEnabled[0] = 1;
    const int i = rig.addRect(0, cv::Rect(20, 100, 280, 40), AreaFuncDistance, 0, 10, c);
    rig.build();
    rig.setFrame(synth::stepEdges(320, 240, {frameEdges.begin(), frameEdges.end()}, 100));
    rig.engine->Run(0, 0);
    QCOMPARE(rig.slot.roiValue[0][i], value);
    QCOMPARE(int(rig.slot.roiOK[0][i]), ok ? 1 : 0);
    // Found and reference edge counts both stop at 2.
    QCOMPARE(rig.slot.roiAlarm[0][i].edgeFoundCount(), std::min<int>(frameEdges.size(), 2));
    QCOMPARE(rig.slot.roiAlarm[0][i].edgeRefCount(), std::min<int>(trainedEdges.size(), 2));
    if (!frameEdges.isEmpty())
        QCOMPARE(rig.slot.roiAlarm[0][i].edgeFoundPoint1().x, frameEdges.first());
}

void TestDetectionPass::areaErrors_data()
{
    QTest::addColumn<int>("fault");   // 0 no mask, 1 untrained, 2 empty rectangle, 3 outside, 4 mask size
    QTest::addColumn<int>("code");
    QTest::newRow("no mask") << 0 << -1;
    QTest::newRow("never trained") << 1 << -2;
    QTest::newRow("empty rectangle") << 2 << -3;
    QTest::newRow("outside the image") << 3 << -3;
    QTest::newRow("mask of another size") << 4 << -1;
}

void TestDetectionPass::areaErrors()
{
    QFETCH(int, fault);
    QFETCH(int, code);
    EngineRig rig;
    rig.setTemplate(1, 0, synth::ground());
    // Fault 1 leaves detection 1 disabled, and that row expects code -2.
    rig.host.values.detectEnabled[1] = fault == 1 ? 0 : 1;
    rig.host.values.netEnabled = 1;
    const int i = rig.addRect(1, kArea, AreaFuncSpot, (170 | 190 << 8), 1, 1000);
    // An ignore area at (10, 10) lies outside kArea and is present in every row.
    rig.addRect(1, cv::Rect(10, 10, 20, 20), AreaFuncIgnore);
    ClustomRect& r = rig.saved.roiRect[1][i];
    if (fault == 0)
        rig.slot.liveMask[1][i] = cv::Mat();
    // imgRight one below imgLeft gives a zero-width rectangle.
    if (fault == 2)
        r.imgRight = r.imgLeft - 1;
    if (fault == 3) {
        r.imgLeft = 500;   // same size as its mask, but beyond the image
        r.imgRight = 699;
    }
    // A 3 x 3 mask no longer matches the area's size and is reported like a missing mask, with
    // code -1.
    if (fault == 4)
        rig.slot.liveMask[1][i] = cv::Mat(3, 3, CV_8UC1, cv::Scalar(255));
    rig.build();
    // Value and box count are preset, so the checks below show that an area error leaves them
    // untouched.
    rig.slot.roiValue[1][i] = 77;
    rig.slot.roiAlarm[1][i].boxCount() = 5;
    rig.setFrame(withSquare(20, 180));
    rig.engine->Run(1, 1);   // must not assert
    QCOMPARE(int(rig.slot.isOK), 0);
    QCOMPARE(int(rig.slot.roiOK[1][i]), 1);
    QCOMPARE(rig.slot.roiValue[1][i], 77);
    QCOMPARE(rig.slot.roiAlarm[1][i].boxCount(), 5);
    // The error line is the only record: its first number matches the cameraId 2 seen in the
    // result records, the second is the detection, then the code. No per-area records follow.
    QCOMPARE(rig.host.records, QStringList{QStringLiteral("REG RUN ERROR = 2, 1, %1").arg(code)});
    QVERIFY(g_listParamROI.isEmpty());
}

void TestDetectionPass::areasThatJudgeNothingAreErrors_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("code");
    const int spotA = 170 | 190 << 8;
    // Code -1 rows leave the area without a pixel to judge, and code -3 rows carry a parameter
    // outside what the method accepts.
    QTest::newRow("mask without a set pixel") << "zero mask" << 1 << spotA << 1 << 1000 << -1;
    QTest::newRow("ring stored as -1") << "ring -1" << 5 << 0 << 150 << 100 << -1;
    QTest::newRow("empty polygon") << "empty polygon" << 4 << 0 << 50 << 100 << -1;
    QTest::newRow("every pixel an ignore point") << "ignored" << 1 << spotA << 1 << 1000 << -1;
    QTest::newRow("inside an ignore area") << "ignore area" << 0 << 3 << 45 << 100 << -1;
    // Direction side 2 and -1 are rejected, as are a distance direction of 2 and a similarity
    // least score of -1 or 101.
    QTest::newRow("direction, side 2") << "" << 8 << 2 << 100 << 5000 << -3;
    QTest::newRow("direction, side -1") << "" << 8 << -1 << 100 << 5000 << -3;
    QTest::newRow("distance, direction 2") << "" << 9 << 2 << 10 << 100 << -3;
    QTest::newRow("similarity, least score -1") << "" << 6 << 0 << -1 << 0 << -3;
    QTest::newRow("similarity, least score 101") << "" << 6 << 0 << 101 << 0 << -3;
    QTest::newRow("spot, negative minimum") << "" << 1 << spotA << -5 << 1000 << -3;
    QTest::newRow("black area, negative limit") << "" << 4 << 0 << 50 << -1 << -3;
    // 40000 fits in the low 16 bits of C but is over 30000, so it is rejected.
    QTest::newRow("white count limit beyond 30000") << "" << 7 << 1 << 150 << 40000 << -3;
    QTest::newRow("defect, negative limit") << "" << 0 << 3 << 45 << -1 << -3;
    // Method numbers 12 and -1 name no method and are rejected too.
    QTest::newRow("unknown method") << "" << 12 << 0 << 0 << 0 << -3;
    QTest::newRow("negative method") << "" << -1 << 0 << 0 << 0 << -3;
}

// An area that cannot judge anything makes the camera NG with an error
// record instead of passing on every frame.
void TestDetectionPass::areasThatJudgeNothingAreErrors()
{
    QFETCH(QString, fault);
    QFETCH(int, method);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, code);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.host.values.detectEnabled[0] = 1;
    rig.host.values.showAlgorithmDetails = 1;
    rig.host.values.templateIsNg = 1;
    rig.host.values.netEnabled = 1;
    int i = 0;
    if (fault == QLatin1String("ring -1")) {
        // r = 0xFFFFFFFF: both radii 65535.
        i = rig.addCircle(0, cv::Point(160, 120), 65535, 65535, method, a, b, c);
    } else if (fault == QLatin1String("empty polygon")) {
        i = rig.addPolygon(0, {}, method, a, b, c);
    } else {
        i = rig.addRect(0, kArea, method, a, b, c);
    }
    if (fault == QLatin1String("zero mask"))
        rig.slot.liveMask[0][i] = cv::Mat::zeros(kArea.size(), CV_8UC1);
    // Setting the ignore plane to 255 over kArea takes out every pixel of the area as an ignore
    // point.
    if (fault == QLatin1String("ignored"))
        rig.slot.PlaneView(rig.slot.ignoreMask[0])(kArea).setTo(255);
    // An ignore area 5 pixels larger on each side covers the whole area.
    if (fault == QLatin1String("ignore area"))
        rig.addRect(0, cv::Rect(kArea.x - 5, kArea.y - 5, kArea.width + 10, kArea.height + 10), AreaFuncIgnore);
    rig.build();
    rig.slot.roiValue[0][i] = 77;
    rig.setFrame(withSquare(20, 180));
    rig.engine->Run(0, 1);
    QCOMPARE(int(rig.slot.isOK), 0);
    QCOMPARE(int(rig.slot.roiOK[0][i]), 1);
    // The preset 77 survives, so the error path does not measure the area.
    QCOMPARE(rig.slot.roiValue[0][i], 77);
    QCOMPARE(rig.host.records, QStringList{QStringLiteral("REG RUN ERROR = 2, 0, %1").arg(code)});
    QVERIFY(g_listParamROI.isEmpty());
}

void TestDetectionPass::unmaskedMethodsJudgeUnderIgnoredPixels_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("cover");   // how the area's pixels are taken out
    QTest::addColumn<int>("shift");       // frame edges moved by this much
    // Two methods times two covers times two shifts give eight rows.
    for (int method : {int(AreaFuncDirection), int(AreaFuncDistance)}) {
        const QString name = method == AreaFuncDirection ? QStringLiteral("direction") : QStringLiteral("distance");
        for (const char* cover : {"ignore points", "ignore area"}) {
            for (int shift : {0, 40}) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(name, QLatin1String(cover), shift ? QStringLiteral("moved edges") : QStringLiteral("same edges"))))
                    << method << QString::fromLatin1(cover) << shift;
            }
        }
    }
}

// Direction and distance read the picture itself, not the effective mask:
// an area lying wholly in ignored pixels judges as it would without them
// (no area error on every clean cycle).
void TestDetectionPass::unmaskedMethodsJudgeUnderIgnoredPixels()
{
    QFETCH(int, method);
    QFETCH(QString, cover);
    QFETCH(int, shift);
    const cv::Rect area(20, 100, 280, 40);
    const std::vector<int> trained{60, 240};
    // Shift 40 moves the first found edge from 60 to 20, and shift 0 leaves the frame like the
    // template.
    const std::vector<int> found{60 - shift, 240};
    struct Outcome {
        int value, roiOk, isOk;
        QStringList records;
    };
    // Each call builds a fresh rig that differs only in whether the area's pixels are ignored, so
    // the two outcomes can be compared field by field.
    auto judge = [&](bool ignored) {
        EngineRig rig;
        rig.setTemplate(0, 0, synth::stepEdges(320, 240, trained, 100));
        rig.host.values.detectEnabled[0] = 1;
        // Distance judges the edge gap against C 180, and direction gets C 50000.
        const int i = method == AreaFuncDistance ? rig.addRect(0, area, method, 0, 10, 180)
                                                 : rig.addRect(0, area, method, 0, 10, 50000);
        if (ignored && cover == QLatin1String("ignore points"))
            rig.slot.PlaneView(rig.slot.ignoreMask[0])(area).setTo(255);
        if (ignored && cover == QLatin1String("ignore area"))
            rig.addRect(0, cv::Rect(area.x - 5, area.y - 5, area.width + 10, area.height + 10), AreaFuncIgnore);
        rig.build();
        rig.setFrame(synth::stepEdges(320, 240, found, 100));
        rig.engine->Run(0, 0);
        return Outcome{rig.slot.roiValue[0][i], int(rig.slot.roiOK[0][i]), int(rig.slot.isOK), rig.host.records};
    };
    const Outcome plain = judge(false);
    const Outcome under = judge(true);
    // No area error is recorded when the pixels are ignored.
    QCOMPARE(under.records, QStringList());
    QCOMPARE(under.value, plain.value);
    QCOMPARE(under.roiOk, plain.roiOk);
    QCOMPARE(under.isOk, plain.isOk);
    // With shift 40 the gap is 240 - 20 = 220, beyond C 180, so the camera is NG. With shift 0 the
    // gap is 180 and the camera passes.
    if (method == AreaFuncDistance)
        QCOMPARE(under.isOk, shift == 0 ? 1 : 0);   // the edges are still measured
}

// A defect area whose matcher is not valid (its library had no template)
// measures nothing and passes, as before.
void TestDetectionPass::invalidMatcherStillPasses()
{
    EngineRig rig;
    rig.host.values.detectEnabled[0] = 1;
    const int i = rig.addRect(0, kArea, AreaFuncDefect, 3, 45, 100);
    rig.build();
    // No template was set for detection 0, so the build leaves the defect matcher invalid.
    QVERIFY(!rig.engine->grayMatch[0][i].IsValid());
    rig.setFrame(withSquare(20, 200));
    rig.engine->Run(0, 0);
    QCOMPARE(rig.slot.roiValue[0][i], 0);
    QCOMPARE(int(rig.slot.isOK), 1);
    QVERIFY(rig.host.records.isEmpty());
}

void TestDetectionPass::areaReachingOutIsClipped()
{
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.host.values.detectEnabled[0] = 1;
    const int i = rig.addRect(0, cv::Rect(280, 100, 40, 40), AreaFuncWhiteArea, 0, 150, 5000);
    // Stored for a wider picture: 20 columns lie beyond the image.
    rig.saved.roiRect[0][i].imgRight = 339;
    // With imgRight 339 the stored rectangle spans x 280..339 and is 60 wide, and this 40 x 60
    // mask matches that size.
    rig.slot.liveMask[0][i] = cv::Mat(40, 60, CV_8UC1, cv::Scalar(255));
    rig.build();
    cv::Mat frame = synth::ground();
    // The 15 x 15 square at x 300..314 lies in the part kept after clipping to 320 columns.
    frame(cv::Rect(300, 110, 15, 15)).setTo(200);
    rig.setFrame(frame);
    rig.engine->Run(0, 0);
    QVERIFY(rig.host.records.isEmpty());
    // All 225 square pixels are counted and no error is recorded, unlike an area lying wholly
    // outside the image, which areaErrors reports as -3.
    QCOMPARE(rig.slot.roiValue[0][i], 225);
    QCOMPARE(int(rig.slot.isOK), 1);
    QCOMPARE(cv::countNonZero(rig.result()), 225);
}

void TestDetectionPass::laterAreaWinsInResultImage()
{
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.host.values.detectEnabled[0] = 1;
    rig.addRect(0, cv::Rect(80, 80, 60, 60), AreaFuncWhiteArea, 0, 150, 5000);
    // B 10 finds no dark pixel on ground 100 with a square of 200, so this area's output is empty.
    rig.addRect(0, cv::Rect(110, 110, 60, 60), AreaFuncBlackArea, 0, 10, 5000);
    rig.build();
    rig.setFrame(withSquare(30, 200));   // (100..129)
    rig.engine->Run(0, 0);
    const cv::Mat res = rig.result();
    // (105, 105) lies only in the white area, which marks the square there.
    QCOMPARE(int(res.at<uchar>(105, 105)), 255);
    QCOMPARE(int(res.at<uchar>(120, 120)), 0);   // overlap: the black area's empty output
}

void TestDetectionPass::resultRecords_data()
{
    QTest::addColumn<int>("trigger");
    QTest::addColumn<int>("net");
    QTest::addColumn<int>("records");
    QTest::newRow("collecting") << 1 << 1 << 3;
    // ~2 is another trigger value that still writes records. Trigger 0 or net off writes none.
    QTest::newRow("manual snapshot") << ~2 << 1 << 3;
    QTest::newRow("no trigger") << 0 << 1 << 0;
    QTest::newRow("net off") << 1 << 0 << 0;
}

void TestDetectionPass::resultRecords()
{
    QFETCH(int, trigger);
    QFETCH(int, net);
    QFETCH(int, records);
    EngineRig rig;
    rig.setTemplate(3, 0, synth::ground());
    rig.host.values.detectEnabled[3] = 1;
    rig.host.values.netEnabled = net;
    rig.addRect(3, cv::Rect(10, 10, 50, 50), AreaFuncSpot, (170 | 190 << 8), 0, 1000);       // passes
    rig.addRect(3, cv::Rect(90, 90, 50, 50), AreaFuncWhiteArea, 0, 150, 10);                 // fails
    // The position area gets no record, so the three records carry roiId 0, 1 and 3.
    rig.addRect(3, cv::Rect(200, 10, 20, 20), AreaFuncPosition, 50);                         // not judged
    rig.addRect(3, cv::Rect(200, 100, 50, 50), AreaFuncWhiteCount, 1, 150, 0 | (5 << 16));   // passes
    rig.build();
    rig.setFrame(withSquare(20, 180));
    rig.engine->Run(3, trigger);
    QCOMPARE(g_listParamROI.size(), records);
    if (records == 0)
        return;
    const param_roi& a = g_listParamROI[0];
    // cameraId 2 comes from the rig, and detectId from the detection that was run.
    QCOMPARE(a.cameraId, 2);
    QCOMPARE(a.detectId, 3);
    QCOMPARE(a.roiId, 0);
    QCOMPARE(a.algorithmType, int(AreaFuncSpot));
    QCOMPARE(a.algorithmPremin, 0);
    QCOMPARE(a.algorithmPremax, 1000);
    QCOMPARE(a.stageOk, 1);
    const param_roi& b = g_listParamROI[1];
    QCOMPARE(b.roiId, 1);
    // The white area counts the 400 square pixels against C 10 and fails.
    QCOMPARE(b.algorithmResult, 400);
    QCOMPARE(b.algorithmPremax, 10);
    QCOMPARE(b.stageOk, 0);
    const param_roi& c = g_listParamROI[2];
    QCOMPARE(c.roiId, 3);
    QCOMPARE(c.algorithmPremin, 0);
    // White count C 0 | 5 << 16 is reported as premin 0 and premax 5.
    QCOMPARE(c.algorithmPremax, 5);
    QCOMPARE(c.stageOk, 0);   // passed, but the camera already failed
}

void TestDetectionPass::recordLimits_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("premin");
    QTest::addColumn<int>("premax");
    QTest::newRow("defect, global limit") << int(AreaFuncDefect) << 45 << 500 << 0 << 500;
    QTest::newRow("spot") << int(AreaFuncSpot) << 7 << 300 << 7 << 300;
    QTest::newRow("black area") << int(AreaFuncBlackArea) << 50 << 300 << 0 << 300;
    QTest::newRow("white area") << int(AreaFuncWhiteArea) << 150 << 300 << 0 << 300;
    // Similarity records B as premin and -1 as premax, and direction records 0 and 0. The other
    // methods record 0 or B as premin and C as premax, as these rows give.
    QTest::newRow("similarity") << int(AreaFuncSimilarity) << 80 << 0 << 80 << -1;
    // This row packs 7 as low and 3 as high, yet the record gives premin 3 and premax 7, the
    // smaller limit first.
    QTest::newRow("white count") << int(AreaFuncWhiteCount) << 150 << (7 | 3 << 16) << 3 << 7;
    QTest::newRow("direction") << int(AreaFuncDirection) << 10 << 5000 << 0 << 0;
    QTest::newRow("distance") << int(AreaFuncDistance) << 10 << 123 << 0 << 123;
}

void TestDetectionPass::recordLimits()
{
    QFETCH(int, method);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, premin);
    QFETCH(int, premax);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.host.values.detectEnabled[0] = 1;
    rig.host.values.netEnabled = 1;
    const int i = rig.addRect(0, kArea, method, method == AreaFuncSpot ? (170 | 190 << 8) : 0, b, c);
    rig.build();
    rig.setFrame(withSquare(20, 180));
    rig.engine->Run(0, 1);
    QCOMPARE(g_listParamROI.size(), 1);
    const param_roi& r = g_listParamROI[0];
    QCOMPARE(r.algorithmType, method);
    // The record's result and stage flag must match the slot's value and verdict for the area.
    QCOMPARE(r.algorithmResult, rig.slot.roiValue[0][i]);
    QCOMPARE(r.algorithmPremin, premin);
    QCOMPARE(r.algorithmPremax, premax);
    QCOMPARE(r.stageOk, int(rig.slot.roiOK[0][i]));
}

QTEST_GUILESS_MAIN(TestDetectionPass)
#include "tst_detectionpass.moc"
