// Automatic area generation from the difference of the base templates of
// detections 0 and 1.
#include "autogeneration.h"
#include "enginerig.h"
#include "globalsguard.h"
#include "synth.h"

#include <QtTest>

namespace {

// Each centre gets a filled disc of grey 200 and radius r on a fresh synth::ground() picture, so
// an absdiff against plain ground is nonzero exactly on the disc pixels.
cv::Mat withDiscs(const std::vector<cv::Point>& centres, int r = 25)
{
    cv::Mat m = synth::ground();
    for (const cv::Point& c : centres)
        cv::circle(m, c, r, cv::Scalar(200), cv::FILLED, cv::LINE_8);
    return m;
}

// Every differing pixel lies inside the generated area's mask.
bool maskCovers(const CammerSingleton& set, const cv::Mat& mask, int d, const cv::Mat& diff)
{
    // The mask is stored relative to the area's image rectangle, so pixel (x, y) is read at (y -
    // r.y, x - r.x). The contains test runs first so that this lookup never leaves the mask. Only
    // area 0 of detection d is checked, and an all-zero diff returns true.
    const cv::Rect r = set.AreaImageRect(d, 0);
    for (int y = 0; y < diff.rows; ++y) {
        for (int x = 0; x < diff.cols; ++x) {
            if (!diff.at<uchar>(y, x))
                continue;
            if (!r.contains({x, y}) || !mask.at<uchar>(y - r.y, x - r.x))
                return false;
        }
    }
    return true;
}

}   // namespace

class TestAutogeneration : public QObject {
    Q_OBJECT
private slots:
    void identicalTemplatesGiveNothing();
    void differencesGiveOneConvexPolygon_data();
    void differencesGiveOneConvexPolygon();
    void parametersAndSensitivity();
    void refusedWhenAreasExist();
    void colourTemplatesAreConverted();
    void sensitivityEdgeCases();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestAutogeneration::identicalTemplatesGiveNothing()
{
    EngineRig rig;
    rig.setTemplate(0, 0, withDiscs({{100, 100}}));
    rig.setTemplate(1, 0, withDiscs({{100, 100}}));
    // Identical templates leave no difference to outline, so the call fails and no area is added.
    // After the slot come the detection index and two values that parametersAndSensitivity reads
    // back as roiMinSize and roiMaxArea.
    QVERIFY(!AutogenerationRegion(rig.slot, 0, 3, 100));
    QCOMPARE(rig.work.roiCount[0], 0);
    // Too small to survive the 30 x 30 opening.
    rig.setTemplate(1, 0, withDiscs({{100, 100}}, 8));
    // The disc is now only in template 1 while template 0 is plain, the same order the passing
    // cases use, so only the disc size makes this call fail.
    rig.setTemplate(0, 0, synth::ground());
    QVERIFY(!AutogenerationRegion(rig.slot, 0, 3, 100));
}

void TestAutogeneration::differencesGiveOneConvexPolygon_data()
{
    QTest::addColumn<QList<QPoint>>("centres");
    QTest::addColumn<double>("showAW");
    QTest::addColumn<double>("showAH");
    QTest::newRow("one difference") << QList<QPoint>{{150, 110}} << 1.0 << 1.0;
    QTest::newRow("two differences") << QList<QPoint>{{80, 80}, {240, 170}} << 1.0 << 1.0;
    QTest::newRow("scaled view") << QList<QPoint>{{150, 110}} << 1.5 << 1.25;
    QTest::newRow("scaled view, two") << QList<QPoint>{{80, 80}, {240, 170}} << 1.5 << 1.25;
}

void TestAutogeneration::differencesGiveOneConvexPolygon()
{
    QFETCH(QList<QPoint>, centres);
    QFETCH(double, showAW);
    QFETCH(double, showAH);
    EngineRig rig;
    // The view scale comes from the data row. The point checks below compare against gShowW and
    // gShowH, so they stay valid for every scale.
    setTestGeometry(320, 240, showAW, showAH);
    std::vector<cv::Point> pts;
    for (const QPoint& p : centres)
        pts.emplace_back(p.x(), p.y());
    const cv::Mat t1 = withDiscs(pts);
    rig.setTemplate(0, 0, synth::ground());
    rig.setTemplate(1, 0, t1);
    QVERIFY(AutogenerationRegion(rig.slot, 0, 3, 100));
    const CammerSingleton& set = rig.work;
    QCOMPARE(set.roiCount[0], 1);
    QCOMPARE(set.roiShape[0][0], int(RoiShapePolygon));
    QCOMPARE(set.roiMethod[0][0], int(AreaFuncDefect));
    QVERIFY(set.roiPolygon[0][0].IsSelected());
    QVERIFY(set.roiPolygon[0][0].count() > 4);   // not a rectangle
    // The outline is in view coordinates: every point within the view.
    for (const QPoint& p : set.roiPolygon[0][0].points()) {
        QVERIFY(p.x() >= 0 && p.x() < gShowW);
        QVERIFY(p.y() >= 0 && p.y() < gShowH);
    }
    // The mask in workMask has the size of the area's image rectangle, which maskCovers relies on
    // when it offsets into it.
    const cv::Mat& mask = rig.slot.workMask[0][0];
    QCOMPARE(mask.size(), set.AreaImageRect(0, 0).size());
    cv::Mat diff;
    cv::absdiff(t1, synth::ground(), diff);
    QVERIFY(maskCovers(set, mask, 0, diff));
    // Convex: the mask is its own convex hull (up to the raster).
    std::vector<std::vector<cv::Point>> contours;
    // A clone is passed so findContours cannot change the slot's mask. With two discs, a single
    // external contour shows that both differences were joined into one region.
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    QCOMPARE(int(contours.size()), 1);
    std::vector<cv::Point> hull;
    cv::convexHull(contours[0], hull);
    // The gap between hull area and contour area must stay under 3% of the hull, which leaves room
    // only for raster steps along the outline.
    QVERIFY(cv::contourArea(hull) - cv::contourArea(contours[0]) < 0.03 * cv::contourArea(hull));
}

void TestAutogeneration::parametersAndSensitivity()
{
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.setTemplate(1, 0, withDiscs({{150, 110}}));
    QVERIFY(AutogenerationRegion(rig.slot, 5, 7, 321));
    const CammerSingleton& set = rig.work;
    QCOMPARE(set.roiCount[5], 1);
    QCOMPARE(set.roiCount[0], 0);
    QCOMPARE(set.roiMinSize[5][0], 7);
    QCOMPARE(set.roiMaxArea[5][0], 321);
    // B: one fifth of the mean difference over the differing pixels.
    const cv::Rect r = set.AreaImageRect(5, 0);
    cv::Mat diff;
    cv::absdiff(withDiscs({{150, 110}}), synth::ground(), diff);
    const cv::Mat sub = diff(r);
    const int n = cv::countNonZero(sub);
    // The cast truncates the mean before the multiply, and the long long keeps the product from
    // overflowing. Example: a mean of 40.3 over a 100 x 100 rectangle with 4000 differing pixels
    // gives 40 * 10000 / 4000 = 100, and one fifth of that is 20.
    const int expected = int(0.2 * double((long long)(int)cv::mean(sub)[0] * r.width * r.height / n));
    QCOMPARE(set.roiSensibility[5][0], expected);
    QVERIFY(expected >= 15 && expected <= 20);
}

void TestAutogeneration::refusedWhenAreasExist()
{
    EngineRig rig;
    rig.setTemplate(0, 0, synth::ground());
    rig.setTemplate(1, 0, withDiscs({{150, 110}}));
    rig.work.roiCount[2] = 1;
    // Detection 2 already holds an area, so the call is refused and its count stays 1. A
    // default-built CameraSlotState and detection index 8 are refused as well.
    QVERIFY(!AutogenerationRegion(rig.slot, 2, 3, 100));
    QCOMPARE(rig.work.roiCount[2], 1);
    CameraSlotState bare;
    QVERIFY(!AutogenerationRegion(bare, 0, 3, 100));   // no work set, no buffers
    QVERIFY(!AutogenerationRegion(rig.slot, 8, 3, 100));
}

void TestAutogeneration::colourTemplatesAreConverted()
{
    EngineRig rig(320, 240, true, 2);
    gisGrayHue = 1;
    rig.setTemplate(0, 0, synth::ground());
    rig.setTemplate(1, 0, withDiscs({{150, 110}}));
    // The rig here is built with other constructor options and with gisGrayHue set. The area must
    // still cover the disc difference.
    QVERIFY(AutogenerationRegion(rig.slot, 0, 3, 100));
    cv::Mat diff;
    cv::absdiff(withDiscs({{150, 110}}), synth::ground(), diff);
    QVERIFY(maskCovers(rig.work, rig.slot.workMask[0][0], 0, diff));
    const cv::Rect r = rig.work.AreaImageRect(0, 0);
    QVERIFY(r.width < 160 && r.height < 160);   // around the disc, not the whole picture
}

void TestAutogeneration::sensitivityEdgeCases()
{
    // An all-zero difference has no differing pixel to average, and the function then returns 45.
    // In the next check every pixel differs by 255, so the mean is 255 and one fifth is 51, while
    // the sum 3000 * 4000 * 255 = 3,060,000,000 is above INT_MAX.
    QCOMPARE(AutogenerationSensitivity(cv::Mat::zeros(40, 40, CV_8UC1)), 45);
    // 12 megapixels of difference 255: the sum does not fit 32 bits.
    QCOMPARE(AutogenerationSensitivity(cv::Mat(3000, 4000, CV_8UC1, cv::Scalar(255))), 51);
}

QTEST_GUILESS_MAIN(TestAutogeneration)
#include "tst_autogeneration.moc"
