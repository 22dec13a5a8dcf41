// Training: the inspection mask from ignore points and ignore areas, the
// matchers fed from the template library, and the distance reference.
#include "enginerig.h"
#include "globalsguard.h"
#include "synth.h"

#include <QtTest>

// Every test builds its own EngineRig, so the only state that can outlive a test is the process
// globals, such as gisGrayHue, which the guard member restores.
class TestTraining : public QObject {
    Q_OBJECT
private slots:
    void templatesInSlotOrderUpToCount();
    void noAreasInvertsIgnoreImage();
    void ignoreAreaAddsItsShape();
    void changedFunctionLeavesNoMatcher();
    void unusableMaskIsSkipped_data();
    void unusableMaskIsSkipped();
    void ignoreAreaWithoutMaskIgnoresItsRectangle_data();
    void ignoreAreaWithoutMaskIgnoresItsRectangle();
    void distanceReference_data();
    void distanceReference();
    void colourTemplatesAreKeptApart();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// Slots 1, 3 and 4 stay empty, so the count of 3 must be reached by skipping empty slots and
// taking 0, 2 and 5 in slot order, then stopping before the valid slots 6 to 9.
void TestTraining::templatesInSlotOrderUpToCount()
{
    EngineRig rig(320, 240, false, 10);
    const cv::Mat ground = synth::ground();
    cv::Mat t2 = ground.clone();
    t2(cv::Rect(100, 100, 30, 30)).setTo(200);
    cv::Mat t5 = ground.clone();
    t5(cv::Rect(100, 100, 30, 30)).setTo(20);
    rig.setTemplate(0, 0, ground);
    rig.setTemplate(0, 2, t2);
    rig.setTemplate(0, 5, t5);
    // Poisoned slots beyond the count: would open the envelope completely.
    cv::Mat poison(240, 320, CV_8UC1);
    // A per-pixel checkerboard of 0 and 255 spans the whole grey range at every spot, so taking
    // any of these slots would let almost any frame pass.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            poison.at<uchar>(y, x) = (x + y) % 2 ? 255 : 0;
    for (int t = 6; t < 10; ++t) {
        // A grey 320 x 240 slot holds one byte per pixel, so poison.total() is exactly the 76800
        // bytes the first TemplateBuffer call allocates.
        std::memcpy(rig.slot.TemplateBuffer(0, t), poison.data, poison.total());
        rig.slot.templateValid[0][static_cast<size_t>(t)] = 1;
    }
    rig.slot.templateCount[0] = 3;
    rig.host.values.detectEnabled[0] = 1;
    const int i = rig.addRect(0, cv::Rect(40, 40, 200, 150), AreaFuncDefect, 3, 10, 100);
    rig.build();
    QVERIFY(rig.engine->grayMatch[0][i].IsValid());
    QCOMPARE(rig.engine->grayMatch[0][i].templateCount(), 3);

    // Both learned variants pass; a defect elsewhere does not.
    for (const cv::Mat& frame : {t2, t5}) {
        rig.setFrame(frame);
        rig.engine->Run(0, 0);
        QCOMPARE(int(rig.slot.isOK), 1);
    }
    cv::Mat bad = ground.clone();
    bad(cv::Rect(180, 120, 20, 20)).setTo(255);
    rig.setFrame(bad);
    rig.engine->Run(0, 0);
    QCOMPARE(int(rig.slot.isOK), 0);
    // The bright square is 20 x 20 = 400 pixels, and 400 - 4 = 396.
    QCOMPARE(rig.slot.roiValue[0][i], 396);   // the 3 x 3 opening trims the four corners
}

void TestTraining::noAreasInvertsIgnoreImage()
{
    EngineRig rig;
    cv::Mat ignore = rig.slot.PlaneView(rig.slot.ignoreMask[3]);
    ignore(cv::Rect(10, 10, 5, 5)).setTo(255);
    rig.setTemplate(3, 0, synth::mould(320, 240));
    rig.build();
    rig.engine->VarTrain(3);
    cv::Mat expected;
    cv::bitwise_not(ignore, expected);
    // The != comparison gives 255 wherever the masks differ, so a count of zero means they are
    // equal pixel for pixel.
    QCOMPARE(cv::countNonZero(rig.engine->inspectMask[3] != expected), 0);
    // With no area added, no area index may hold either matcher.
    for (int i = 0; i < kAreas; ++i) {
        QVERIFY(!rig.engine->grayMatch[3][i].IsValid());
        QVERIFY(!rig.engine->surf[3][i].IsValid());
    }
}

void TestTraining::ignoreAreaAddsItsShape()
{
    EngineRig rig;
    cv::Mat ignore = rig.slot.PlaneView(rig.slot.ignoreMask[0]);
    ignore.at<uchar>(81, 81) = 255;   // inside the circle's box, outside the circle
    rig.setTemplate(0, 0, synth::mould(320, 240));
    rig.addCircle(0, cv::Point(110, 110), 30, 0, AreaFuncIgnore);
    // A later overlapping ignore area must not bring points back.
    rig.addRect(0, cv::Rect(120, 120, 40, 40), AreaFuncIgnore);
    rig.build();
    rig.engine->VarTrain(0);
    const cv::Mat& m = rig.engine->inspectMask[0];
    QCOMPARE(int(m.at<uchar>(81, 81)), 0);      // ignore point kept
    QCOMPARE(int(m.at<uchar>(110, 110)), 0);    // circle centre
    QCOMPARE(int(m.at<uchar>(125, 125)), 0);    // overlap of both areas
    // at() takes row then column. (82, 138) lies 28 pixels from the centre on both axes, about
    // 39.6 > 30, so it is outside the circle. Its row is below 120, so it is also outside the
    // rectangle.
    QCOMPARE(int(m.at<uchar>(82, 138)), 255);   // other corner of the box: inspected
    // The rectangle covers rows and columns 120 to 159, and the circle ends at 140.
    QCOMPARE(int(m.at<uchar>(155, 155)), 0);    // rectangle
    QCOMPARE(int(m.at<uchar>(200, 200)), 255);
}

void TestTraining::changedFunctionLeavesNoMatcher()
{
    EngineRig rig;
    rig.setTemplate(0, 0, synth::mould(320, 240));
    rig.host.values.detectEnabled[0] = 1;
    const int i = rig.addRect(0, cv::Rect(40, 40, 100, 100), AreaFuncDefect, 3, 45, 100);
    const int j = rig.addRect(0, cv::Rect(160, 40, 100, 100), AreaFuncSimilarity, 0, 80, 0);
    rig.build();
    QVERIFY(rig.engine->grayMatch[0][i].IsValid());
    QVERIFY(rig.engine->surf[0][j].IsValid());
    rig.saved.roiMethod[0][i] = AreaFuncSpot;
    rig.saved.roiMethod[0][j] = AreaFuncWhiteArea;
    // VarTrain rebuilds from the saved methods, so an area that is no longer a defect or
    // similarity area must lose the matcher built for its old function.
    rig.engine->VarTrain(0);
    QVERIFY(!rig.engine->grayMatch[0][i].IsValid());
    QVERIFY(!rig.engine->surf[0][j].IsValid());
}

void TestTraining::unusableMaskIsSkipped_data()
{
    // The error column is the last number of the expected record. Ignored is 30 x 30 = 900 while
    // the ignore area's rectangle still lies in the image, and 0 once it is moved out.
    QTest::addColumn<int>("fault");   // 0 empty mask, 1 mask of another size, 2 rectangle outside the image
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("ignored");   // pixels the ignore area takes out
    QTest::newRow("empty mask") << 0 << -1 << 30 * 30;
    QTest::newRow("mask of another size") << 1 << -1 << 30 * 30;
    QTest::newRow("outside the image") << 2 << -3 << 0;
}

void TestTraining::unusableMaskIsSkipped()
{
    QFETCH(int, fault);
    QFETCH(int, error);
    QFETCH(int, ignored);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::mould(320, 240));
    const int i = rig.addRect(0, cv::Rect(40, 40, 100, 100), AreaFuncDefect, 3, 45, 100);
    const int k = rig.addRect(0, cv::Rect(10, 10, 30, 30), AreaFuncIgnore);
    // The defect area and the ignore area get the same fault, so both kinds of area meet it in one
    // training.
    for (int a : {i, k}) {
        if (fault == 0)
            rig.slot.liveMask[0][a] = cv::Mat();
        if (fault == 1)
            rig.slot.liveMask[0][a] = cv::Mat(7, 9, CV_8UC1, cv::Scalar(255));
        if (fault == 2) {
            ClustomRect& r = rig.saved.roiRect[0][a];
            // Moving both horizontal edges by 1000 keeps the width but puts the rectangle past the
            // 320-pixel image.
            r.imgLeft += 1000;
            r.imgRight += 1000;
        }
    }
    rig.build();
    rig.engine->VarTrain(0);   // must not throw
    QVERIFY(!rig.engine->grayMatch[0][i].IsValid());
    // For example, an empty mask leaves 76800 - 900 = 75900 inspected pixels.
    QCOMPARE(cv::countNonZero(rig.engine->inspectMask[0]), 320 * 240 - ignored);
    rig.setFrame(synth::mould(320, 240));
    rig.engine->Run(0, 0);
    // The defect area has no matcher, so the run fails and writes one record.
    QCOMPARE(int(rig.slot.isOK), 0);
    QCOMPARE(rig.host.records.value(0), QStringLiteral("REG RUN ERROR = 2, 0, %1").arg(error));
}

void TestTraining::ignoreAreaWithoutMaskIgnoresItsRectangle_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("shape");
    QTest::newRow("rectangle, empty mask") << "empty" << int(RoiShapeRect);
    QTest::newRow("rectangle, mask of another size") << "size" << int(RoiShapeRect);
    QTest::newRow("circle, empty mask") << "empty" << int(RoiShapeCircle);
    QTest::newRow("circle, mask of another size") << "size" << int(RoiShapeCircle);
}

// An ignore area whose shape cannot be cut out still leaves its rectangle
// out of judging: a spot under it does not fail the spot area around it.
void TestTraining::ignoreAreaWithoutMaskIgnoresItsRectangle()
{
    QFETCH(QString, fault);
    QFETCH(int, shape);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground(100));
    rig.host.values.detectEnabled[0] = 1;
    const int spot = rig.addRect(0, cv::Rect(40, 40, 200, 150), AreaFuncSpot, 0 | 60 << 8, 0, 50);
    // Both shapes share the bounding box of columns 105 to 154 and rows 85 to 134: the circle of
    // radius 25 at (130, 110) spans exactly the rectangle given here.
    const int k = shape == RoiShapeCircle ? rig.addCircle(0, cv::Point(130, 110), 25, 0, AreaFuncIgnore)
                                          : rig.addRect(0, cv::Rect(105, 85, 50, 50), AreaFuncIgnore);
    rig.slot.liveMask[0][k] = fault == QLatin1String("empty") ? cv::Mat() : cv::Mat(7, 9, CV_8UC1, cv::Scalar(255));
    rig.build();
    cv::Mat frame = synth::ground(100);
    // Columns 120 to 139 and rows 100 to 119 lie wholly inside that shared box.
    frame(cv::Rect(120, 100, 20, 20)).setTo(10);   // dark spot, under the ignore area only
    rig.setFrame(frame);
    rig.engine->Run(0, 0);
    QCOMPARE(rig.slot.roiValue[0][spot], 0);
    QCOMPARE(int(rig.slot.isOK), 1);
    QVERIFY(rig.host.records.isEmpty());
    // Outside the rectangle the spot area still judges.
    frame(cv::Rect(50, 50, 10, 10)).setTo(10);
    rig.setFrame(frame);
    rig.engine->Run(0, 0);
    // The 10 x 10 dark square counts 100 pixels.
    QCOMPARE(rig.slot.roiValue[0][spot], 100);
    QCOMPARE(int(rig.slot.isOK), 0);
}

void TestTraining::distanceReference_data()
{
    QTest::addColumn<QList<int>>("edges");
    QTest::addColumn<int>("refCount");
    QTest::addColumn<int>("value");
    QTest::addColumn<QPoint>("p1");
    QTest::addColumn<QPoint>("p2");
    // The area's middle row is 100 + 40 / 2 = 120. With three edges the reference takes the
    // outermost two, so the value is their distance, 240 - 60 = 180. A single edge gives its own
    // column, 150.
    QTest::newRow("no edge") << QList<int>{} << 0 << 0 << QPoint() << QPoint();
    QTest::newRow("one edge") << QList<int>{150} << 1 << 150 << QPoint(150, 120) << QPoint();
    QTest::newRow("three edges") << QList<int>{60, 150, 240} << 2 << 180 << QPoint(60, 120) << QPoint(240, 120);
}

void TestTraining::distanceReference()
{
    QFETCH(QList<int>, edges);
    QFETCH(int, refCount);
    QFETCH(int, value);
    QFETCH(QPoint, p1);
    QFETCH(QPoint, p2);
    EngineRig rig;
    rig.setTemplate(0, 0, synth::stepEdges(320, 240, std::vector<int>(edges.begin(), edges.end()), 100));
    const int i = rig.addRect(0, cv::Rect(20, 100, 280, 40), AreaFuncDistance, 0, 10, 500);
    rig.build();
    rig.engine->VarTrain(0);
    const RoiAlarm& a = rig.slot.roiAlarm[0][i];
    QCOMPARE(a.edgeRefCount(), refCount);
    QCOMPARE(rig.slot.roiValue[0][i], value);
    // A missing reference point is never compared, so the empty QPoint columns are left unread.
    if (refCount >= 1)
        QCOMPARE(QPoint(a.edgeRefPoint1().x, a.edgeRefPoint1().y), p1);
    if (refCount == 2)
        QCOMPARE(QPoint(a.edgeRefPoint2().x, a.edgeRefPoint2().y), p2);
}

void TestTraining::colourTemplatesAreKeptApart()
{
    EngineRig rig(320, 240, true, 4);
    // The guard member puts this global back after the test.
    gisGrayHue = 1;   // gray plane
    const cv::Mat ground = synth::ground();
    cv::Mat other = ground.clone();
    other(cv::Rect(60, 60, 40, 40)).setTo(220);
    rig.setTemplate(0, 0, ground);
    rig.setTemplate(0, 1, other);
    rig.host.values.detectEnabled[0] = 1;
    const int i = rig.addRect(0, cv::Rect(20, 20, 200, 160), AreaFuncDefect, 3, 20, 100);
    rig.build();
    QCOMPARE(rig.engine->grayMatch[0][i].templateCount(), 2);
    // The plane holds the last template converted.
    QCOMPARE(int(rig.slot.grayPlane[80 * 320 + 80]), 220);
    // Either template passes: the matcher kept both pictures.
    for (const cv::Mat& frame : {ground, other}) {
        // The rig is a colour rig, so frames are stored as RGBA and the engine reduces them to the
        // chosen plane.
        rig.setFrame(synth::toRGBA(frame));
        rig.engine->Run(0, 0);
        QCOMPARE(int(rig.slot.isOK), 1);
    }
    cv::Mat bad = ground.clone();
    // The dark square at columns 150 to 169 and rows 100 to 119 lies inside the defect area and
    // matches neither template.
    bad(cv::Rect(150, 100, 20, 20)).setTo(0);
    rig.setFrame(synth::toRGBA(bad));
    rig.engine->Run(0, 0);
    QCOMPARE(int(rig.slot.isOK), 0);
}

QTEST_GUILESS_MAIN(TestTraining)
#include "tst_training.moc"
