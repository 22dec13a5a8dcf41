// Accuracy of the engine on generated mould scenes: positioning residuals,
// no false NG on clean frames, every clear defect found, exact distances.
#include "enginerig.h"
#include "findshape.h"
#include "occluderscenes.h"
#include "residualpose.h"
#include "rotationscenes.h"
#include "synth.h"

#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <vector>

namespace {

constexpr int kW = 320;
constexpr int kH = 240;
const cv::Point2f kCentre(160, 120);   // reference point of the default model

// The two large occlusion tables take half an hour each under the address or
// race checker (whose point is the memory and threads of the same code, not
// more poses): there they run every fourth row, which still has every
// scene, picture, cover, occluder, part size and angle range in it.  The
// normal build runs every row.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kLargeTableStep = 4;
#else
constexpr int kLargeTableStep = 1;
#endif

// The defect areas of the scene: a grid covering most of the frame, default
// parameters, plus one similarity area with its default limit.
void addSceneAreas(EngineRig& rig, int d)
{
    for (int gy = 0; gy < 3; ++gy)
        for (int gx = 0; gx < 4; ++gx)
            rig.addRect(d, cv::Rect(10 + gx * 75, 10 + gy * 74, 75, 74), AreaFuncDefect, 3, 45, 100);
    rig.addRect(d, cv::Rect(110, 80, 100, 80), AreaFuncSimilarity, 0, 80, 0);
}

// The benchmark's model of a reference picture: its 200 x 200 window,
// searched over +-angleRange degrees.
bool createModel(FindShape& f, const cv::Mat& ref, int angleRange)
{
    namespace rs = rotationscenes;
    return f.CreateShape(ref(rs::kModel), 0.0, 0, angleRange, rs::refPoint().x, rs::refPoint().y, false,
                         255, cv::Mat(), 5, 0);
}

// One frame searched: its outcome, and what was found against what was
// wanted (in the search window).
struct FrameOutcome {
    occluderscenes::Outcome outcome;
    QString found;
};

FrameOutcome searchFrame(const FindShape& f, const occluderscenes::Frame& fr)
{
    namespace rs = rotationscenes;
    int x = 0, y = 0;
    double score = 0, angle = 0;
    const bool found = f.Find(fr.search, 0, x, y, score, angle);
    const cv::Point want = rs::expectedShift(fr.pose);
    return {occluderscenes::judge(found, x, y, angle, fr.pose),
            QStringLiteral("found %1 at (%2, %3) %4 deg, score %5, want (%6, %7) %8 deg")
                .arg(found)
                .arg(x - rs::searchRect().x)
                .arg(y - rs::searchRect().y)
                .arg(angle)
                .arg(score)
                .arg(want.x)
                .arg(want.y)
                .arg(fr.pose.angle)};
}

}   // namespace

class TestAccuracy : public QObject {
    Q_OBJECT
private slots:
    void shiftRecovered_data();
    void shiftRecovered();
    void rotationRecovered_data();
    void rotationRecovered();
    void occludedRotationRecovered_data();
    void occludedRotationRecovered();
    void occludedSetsNotFooled_data();
    void occludedSetsNotFooled();
    void occluderKindsNotFooled_data();
    void occluderKindsNotFooled();
    void occludedPoseNotHeldOff_data();
    void occludedPoseNotHeldOff();
    void photographFramesOnceGross_data();
    void photographFramesOnceGross();
    void cleanFramesPass_data();
    void cleanFramesPass();
    void clearDefectsFound_data();
    void clearDefectsFound();
    void distanceExactOnSharpEdges_data();
    void distanceExactOnSharpEdges();
};

void TestAccuracy::shiftRecovered_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::newRow("none") << 0.0 << 0.0;
    QTest::newRow("small") << 5.0 << -3.0;
    QTest::newRow("medium") << -20.0 << 12.0;
    QTest::newRow("near the margin") << 45.0 << -40.0;
    QTest::newRow("at the margin") << -50.0 << 50.0;
    QTest::newRow("fractional") << 7.4 << -12.6;
}

void TestAccuracy::shiftRecovered()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    EngineRig rig;
    const cv::Mat tmpl = synth::mould(kW, kH, 11);
    rig.setTemplate(0, 0, tmpl);
    rig.host.values.motionCorrection = 0;
    rig.host.values.maxOffset = 50;
    rig.host.values.detectEnabled[0] = 1;
    rig.build();
    rig.setFrame(synth::noise(synth::transform(tmpl, dx, dy, 0, kCentre), 2.0));
    rig.engine->ShapeMatch(0);
    const cv::Mat aligned = rig.aligned();
    const cv::Point residual = residualpose::of(tmpl, aligned, kCentre, cv::Rect(56, 56, kW - 112, kH - 112), 3).shift;
    QVERIFY2(std::abs(residual.x) <= 1 && std::abs(residual.y) <= 1,
             qPrintable(QStringLiteral("residual %1, %2").arg(residual.x).arg(residual.y)));
}

void TestAccuracy::rotationRecovered_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::newRow("-8") << -8.0 << 4.0 << -6.0;
    QTest::newRow("-3") << -3.0 << -10.0 << 2.0;
    QTest::newRow("2.5") << 2.5 << 0.0 << 0.0;
    QTest::newRow("7") << 7.0 << 12.0 << 9.0;
}

void TestAccuracy::rotationRecovered()
{
    QFETCH(double, angle);
    QFETCH(double, dx);
    QFETCH(double, dy);
    EngineRig rig;
    const cv::Mat tmpl = synth::mould(kW, kH, 12);
    rig.setTemplate(0, 0, tmpl);
    rig.host.values.motionCorrection = 0;
    rig.host.values.maxOffset = 30;
    rig.host.values.rotationAngle = 10;
    rig.host.values.detectEnabled[0] = 1;
    rig.build();
    rig.setFrame(synth::transform(tmpl, dx, dy, angle, kCentre));
    rig.engine->ShapeMatch(0);
    const cv::Mat aligned = rig.aligned();
    const residualpose::Residual r =
        residualpose::of(tmpl, aligned, kCentre, cv::Rect(80, 60, kW - 160, kH - 120), 2, 0.25, 8);
    const double bestAngle = r.angle;
    const cv::Point bestShift = r.shift;
    QVERIFY2(std::abs(bestAngle) <= 0.5, qPrintable(QStringLiteral("residual angle %1").arg(bestAngle)));
    QVERIFY2(std::abs(bestShift.x) <= 1 && std::abs(bestShift.y) <= 1,
             qPrintable(QStringLiteral("residual %1, %2").arg(bestShift.x).arg(bestShift.y)));
}

// A leftover part over 12 % of a 200 x 200 positioning model, the frame
// turned up to 10 degrees and moved up to 30 px, sharp or blurred with noise
// and a gain change: every pose is found within a pixel, and the angle
// within 0.1 degree on a sharp frame without a part, within 1 degree
// otherwise (blur takes the finest steps of the angle).
void TestAccuracy::occludedRotationRecovered_data()
{
    QTest::addColumn<int>("occluder");   // index into rotationscenes::occluders(), -1 none
    QTest::addColumn<double>("blur");
    QTest::addColumn<double>("noise");
    QTest::addColumn<double>("gain");
    const int n = static_cast<int>(rotationscenes::occluders().size());
    for (int k = -1; k < n; ++k) {
        QTest::addRow("part %d, sharp", k) << k << 0.0 << 0.0 << 1.0;
        QTest::addRow("part %d, blur, noise, gain 0.8", k) << k << 1.0 << 3.0 << 0.8;
        QTest::addRow("part %d, blur, noise, gain 1.2", k) << k << 1.0 << 3.0 << 1.2;
    }
}

void TestAccuracy::occludedRotationRecovered()
{
    namespace rs = rotationscenes;
    QFETCH(int, occluder);
    QFETCH(double, blur);
    QFETCH(double, noise);
    QFETCH(double, gain);
    EngineRig rig(rs::kW, rs::kH);
    const cv::Mat ref = rs::reference();
    rig.setTemplate(0, 0, ref);
    rig.host.values.motionCorrection = 0;
    rig.host.values.maxOffset = rs::kMargin;
    rig.host.values.rotationAngle = rs::kAngleRange;
    rig.host.values.detectEnabled[0] = 1;
    rig.addRect(0, rs::kModel, AreaFuncPosition, 5);
    rig.build();
    QVERIFY(rig.engine->findShape[0].IsValid());
    const cv::Rect sr = rig.engine->searchRect[0];
    QVERIFY(sr == rs::searchRect());
    const cv::Rect part = occluder < 0 ? cv::Rect() : rs::occluders()[static_cast<size_t>(occluder)];
    const double maxAngleError = occluder < 0 && blur == 0 ? 0.1 : 1.0;
    QStringList misses;
    uint64_t seed = 1;
    for (const rs::Pose& pose : rs::poses()) {
        const cv::Mat frame = rs::frame(ref, pose, part, {blur, noise, gain}, seed++);
        int x = 0, y = 0;
        double score = 0, angle = 0;
        const bool found = rig.engine->findShape[0].Find(frame(sr).clone(), 0, x, y, score, angle);
        const cv::Point want = rs::expectedShift(pose);
        if (!found || std::abs(x - sr.x - want.x) > 1 || std::abs(y - sr.y - want.y) > 1
            || std::abs(angle - pose.angle) > maxAngleError)
            misses << QStringLiteral("pose %1 (%2, %3): found %4 at (%5, %6) %7 deg")
                          .arg(pose.angle)
                          .arg(pose.dx)
                          .arg(pose.dy)
                          .arg(found)
                          .arg(x - sr.x)
                          .arg(y - sr.y)
                          .arg(angle);
    }
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QStringLiteral("; "))));
}

// One leftover part over 12 % or 20 % of the model, of every grey from
// black to white, textured or a cut of the picture itself, anywhere in the
// model (its centre too), the frames sharp or blurred, noisy and relit by
// +-20 %, for shift-only, +-10 and +-30 degree models, on the generated
// mould and on a picture with a photograph's spectrum: a wrong pose
// reported as found in at most one frame of a set, and no more frames "not
// found" than full-resolution matchTemplate (knowing the angle) misses.  A
// sample of each set: two places of the part under the eight poses for each
// degradation (the benchmark runs whole sets of 96).
void TestAccuracy::occludedSetsNotFooled_data()
{
    namespace rs = rotationscenes;
    QTest::addColumn<int>("scene");
    QTest::addColumn<int>("cover");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("angleRange");
    int row = 0;
    for (rs::Scene scene : {rs::Scene::Mould, rs::Scene::Photo})
        for (int percent : {12, 20})
            for (rs::Cover c : rs::covers())
                for (int range : {0, 10, 30})
                    if (row++ % kLargeTableStep == 0)
                        QTest::addRow("%s, %s, %d %%, +-%d deg", scene == rs::Scene::Mould ? "mould" : "photo",
                                      rs::coverName(c), percent, range)
                            << int(scene) << int(c) << percent << range;
}

void TestAccuracy::occludedSetsNotFooled()
{
    namespace rs = rotationscenes;
    QFETCH(int, scene);
    QFETCH(int, cover);
    QFETCH(int, percent);
    QFETCH(int, angleRange);
    const cv::Mat ref = rs::reference(rs::Scene(scene));
    FindShape f;
    QVERIFY(createModel(f, ref, angleRange));
    const std::vector<rs::Degradation> kinds{{0, 0, 1.0}, {1.0, 3.0, 0.8}, {1.0, 3.0, 1.2}};
    int wrong = 0, notFound = 0, yardstickMissed = 0, frames = 0;
    QStringList wrongPoses;
    for (size_t d = 0; d < kinds.size(); ++d) {
        rs::OcclusionSet set;
        set.scene = rs::Scene(scene);
        set.cover = rs::Cover(cover);
        set.percent = percent;
        set.angleRange = angleRange;
        set.deg = kinds[d];
        // Two places per degradation (the centre and one drawn from the seed).
        for (const rs::OccludedFrame& fr : rs::occludedFrames(ref, set, 2, d + 1)) {
            int x = 0, y = 0;
            double score = 0, angle = 0;
            const bool found = f.Find(fr.search, 0, x, y, score, angle);
            const rs::Outcome o = rs::judge(found, x, y, angle, fr.pose);
            ++frames;
            if (o == rs::Outcome::Wrong) {
                ++wrong;
                wrongPoses << QStringLiteral("pose %1 (%2, %3) found at (%4, %5) %6 deg, score %7")
                                  .arg(fr.pose.angle)
                                  .arg(fr.pose.dx)
                                  .arg(fr.pose.dy)
                                  .arg(x - rs::searchRect().x)
                                  .arg(y - rs::searchRect().y)
                                  .arg(angle)
                                  .arg(score);
            }
            if (o == rs::Outcome::NotFound)
                ++notFound;
            if (!rs::matchTemplateFinds(ref(rs::kModel), fr.search, fr.pose))
                ++yardstickMissed;
        }
    }
    QCOMPARE(frames, 48);
    QVERIFY2(wrong <= 1, qPrintable(QStringLiteral("%1 wrong poses reported as found: ").arg(wrong) + wrongPoses.join(QStringLiteral("; "))));
    QVERIFY2(notFound <= yardstickMissed,
             qPrintable(QStringLiteral("%1 not found, matchTemplate missed %2").arg(notFound).arg(yardstickMissed)));
}

// Things of every kind lying over 12-20 % of the model, drawn at random
// places, sizes, greys and shapes (a flat shape, the picture's own texture
// moved and turned, other texture, a specular highlight clipped at 255, a
// dark glove with soft edges, thin bars, several small blobs), on pictures
// of every kind (fine texture, large smooth bright areas, brushed metal with
// reflections, hard-edged high contrast), sharp and blurred, relit and
// noisy, for shift-only, +-10 and +-30 degree models: no pose reported as
// found more than 10 px or 3 degrees off, at most one more than 2 px or 1
// degree off, and no more frames "not found" than full-resolution
// matchTemplate (knowing the angle) misses.  A sample of each set: the eight
// poses sharp and the eight degraded (the benchmark runs sets of 96, and
// photographs).
void TestAccuracy::occluderKindsNotFooled_data()
{
    namespace os = occluderscenes;
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("occluder");
    QTest::addColumn<int>("angleRange");
    int row = 0;
    for (os::Picture p : os::pictures())
        for (os::Occluder o : os::occluders())
            for (int range : {0, 10, 30})
                if (row++ % kLargeTableStep == 0)
                    QTest::addRow("%s, %s, +-%d deg", os::pictureName(p), os::occluderName(o), range)
                        << int(p) << int(o) << range;
}

void TestAccuracy::occluderKindsNotFooled()
{
    namespace os = occluderscenes;
    namespace rs = rotationscenes;
    QFETCH(int, picture);
    QFETCH(int, occluder);
    QFETCH(int, angleRange);
    const cv::Mat ref = os::picture(os::Picture(picture));
    FindShape f;
    QVERIFY(createModel(f, ref, angleRange));
    int wrong = 0, gross = 0, notFound = 0;
    QStringList wrongPoses;
    std::vector<os::Frame> all;
    for (bool degraded : {false, true}) {
        std::vector<os::Frame> frames = os::frames(ref, angleRange, true, os::Occluder(occluder), degraded, 8, 2);
        for (os::Frame& fr : frames) {
            int x = 0, y = 0;
            double score = 0, angle = 0;
            const bool found = f.Find(fr.search, 0, x, y, score, angle);
            const os::Outcome o = os::judge(found, x, y, angle, fr.pose);
            if (o == os::Outcome::Wrong || o == os::Outcome::Gross) {
                ++wrong;
                gross += o == os::Outcome::Gross;
                wrongPoses << QStringLiteral("pose %1 (%2, %3)%4 found at (%5, %6) %7 deg, score %8")
                                  .arg(fr.pose.angle)
                                  .arg(fr.pose.dx)
                                  .arg(fr.pose.dy)
                                  .arg(degraded ? QStringLiteral(" degraded") : QString())
                                  .arg(x - rs::searchRect().x)
                                  .arg(y - rs::searchRect().y)
                                  .arg(angle)
                                  .arg(score);
            }
            notFound += o == os::Outcome::NotFound;
            all.push_back(std::move(fr));
        }
    }
    // The yardstick only where something was not found (it costs as much
    // as the searches).
    int yardstickMissed = 0;
    if (notFound > 0)
        for (const os::Frame& fr : all)
            yardstickMissed += !rs::matchTemplateFinds(ref(rs::kModel), fr.search, fr.pose);
    const QString poses = wrongPoses.join(QStringLiteral("; "));
    QVERIFY2(gross == 0, qPrintable(QStringLiteral("%1 poses grossly wrong: ").arg(gross) + poses));
    QVERIFY2(wrong <= 1, qPrintable(QStringLiteral("%1 wrong poses reported as found: ").arg(wrong) + poses));
    QVERIFY2(notFound <= yardstickMissed,
             qPrintable(QStringLiteral("%1 not found, matchTemplate missed %2").arg(notFound).arg(yardstickMissed)));
}

// Frames of the occluder sets once found a few pixels or a degree off.
// Smooth bright model (blurred, relit, noisy): what lay over it held the
// pose off the place the model agrees with most; under the highlight and
// the glove the climb on the clear tiles once led the right pose (the
// start's, or the robust score's best place) 2-5 px and up to 2 degrees
// away to one the model agreed with far less.  Metallic model (streaks):
// found along its streaks with the correlation the true pose has, a pose
// the model agreed with surely never climbed on the agreement, or that
// climb stopped short of the truth a degree and a half away; streaks at a
// slant: the climb stopped 3-4 px off on a top of the ridge the agreement
// follows them by, the truth agreeing more further along it.
void TestAccuracy::occludedPoseNotHeldOff_data()
{
    namespace os = occluderscenes;
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("occluder");
    QTest::addColumn<int>("angleRange");
    QTest::addColumn<bool>("degraded");
    QTest::addColumn<int>("frame");   // from 1
    QTest::addColumn<int>("seed");    // the occluders' draw
    const os::Picture smooth = os::Picture::SmoothBright, streaks = os::Picture::Metallic;
    const struct {
        os::Picture picture;
        os::Occluder occluder;
        int range;
        bool degraded;
        int frame, seed;
    } rows[] = {{smooth, os::Occluder::Flat, 0, true, 6, 1}, {smooth, os::Occluder::Flat, 0, true, 13, 1}, {smooth, os::Occluder::Bars, 0, true, 14, 1}, {smooth, os::Occluder::Bars, 0, true, 23, 1}, {smooth, os::Occluder::Blobs, 0, true, 6, 1}, {smooth, os::Occluder::Glove, 10, true, 11, 1}, {smooth, os::Occluder::Glove, 10, true, 23, 1}, {smooth, os::Occluder::Specular, 10, true, 18, 1}, {smooth, os::Occluder::Specular, 10, true, 86, 1}, {smooth, os::Occluder::Glove, 30, true, 66, 1}, {smooth, os::Occluder::Glove, 30, true, 85, 1}, {streaks, os::Occluder::Specular, 10, true, 42, 1}, {streaks, os::Occluder::Flat, 30, true, 27, 2}, {streaks, os::Occluder::Blobs, 10, false, 95, 2}, {streaks, os::Occluder::Glove, 0, false, 26, 3}, {streaks, os::Occluder::Flat, 30, true, 30, 2}, {streaks, os::Occluder::Glove, 30, false, 66, 2}, {streaks, os::Occluder::Specular, 30, false, 34, 3}, {streaks, os::Occluder::Specular, 30, false, 58, 3}};
    for (const auto& r : rows)
        QTest::addRow("%s, %s%s, +-%d deg, frame %d, seed %d", os::pictureName(r.picture), os::occluderName(r.occluder),
                      r.degraded ? ", degraded" : "", r.range, r.frame, r.seed)
            << int(r.picture) << int(r.occluder) << r.range << r.degraded << r.frame << r.seed;
}

void TestAccuracy::occludedPoseNotHeldOff()
{
    namespace os = occluderscenes;
    QFETCH(int, picture);
    QFETCH(int, occluder);
    QFETCH(int, angleRange);
    QFETCH(bool, degraded);
    QFETCH(int, frame);
    QFETCH(int, seed);
    const cv::Mat ref = os::picture(os::Picture(picture));
    FindShape f;
    QVERIFY(createModel(f, ref, angleRange));
    const std::vector<os::Frame> frames =
        os::frames(ref, angleRange, true, os::Occluder(occluder), degraded, frame, uint64_t(seed));
    const FrameOutcome o = searchFrame(f, frames.back());
    QVERIFY2(o.outcome == os::Outcome::Right, qPrintable(o.found));
}

// Frames of the photographs' occluder sets once reported found far off:
// on the apple a copy of the model's most textured part beside the model
// carried a high score that the tiles did not bear out; on the house the
// model's own texture turned over it held the robust score at its angle.
// The photographs are the benchmark's (opencv-doc's apple.jpg and home.jpg),
// kept in photographs/ as the scenes use them: grey, 640 x 512 (see the
// README there).
void TestAccuracy::photographFramesOnceGross_data()
{
    QTest::addColumn<QString>("photograph");
    QTest::addColumn<int>("angleRange");
    QTest::addColumn<int>("frame");   // of the sharp set (seed 1), from 1
    QTest::newRow("apple, own texture, +-10 deg, frame 54") << QStringLiteral("apple.png") << 10 << 54;
    QTest::newRow("apple, own texture, +-10 deg, frame 57") << QStringLiteral("apple.png") << 10 << 57;
    QTest::newRow("house, own texture, +-30 deg, frame 71") << QStringLiteral("home.png") << 30 << 71;
}

void TestAccuracy::photographFramesOnceGross()
{
    namespace os = occluderscenes;
    QFETCH(QString, photograph);
    QFETCH(int, angleRange);
    QFETCH(int, frame);
    const QString path = QStringLiteral(MM_PHOTOGRAPHS_DIR "/") + photograph;
    const cv::Mat ref = cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
    QVERIFY2(ref.size() == cv::Size(rotationscenes::kW, rotationscenes::kH),
             qPrintable(path + QStringLiteral(" is missing or not 640 x 512")));
    FindShape f;
    QVERIFY(createModel(f, ref, angleRange));
    const std::vector<os::Frame> frames = os::frames(ref, angleRange, true, os::Occluder::OwnTexture, false, frame, 1);
    const FrameOutcome o = searchFrame(f, frames.back());
    QVERIFY2(o.outcome == os::Outcome::Right || o.outcome == os::Outcome::NotFound, qPrintable(o.found));
}

void TestAccuracy::cleanFramesPass_data()
{
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("shift");
    for (double sigma : {2.0, 3.0})
        for (double gain : {0.95, 1.0, 1.05})
            for (int shift : {0, 3})
                QTest::addRow("sigma %g gain %g shift %d", sigma, gain, shift) << sigma << gain << shift;
}

void TestAccuracy::cleanFramesPass()
{
    QFETCH(double, sigma);
    QFETCH(double, gain);
    QFETCH(int, shift);
    EngineRig rig;
    const cv::Mat tmpl = synth::mould(kW, kH, 21);
    rig.setTemplate(0, 0, tmpl);
    rig.host.values.motionCorrection = 0;   // with the default limits
    rig.host.values.minSpot = 3;
    rig.host.values.detectEnabled[0] = 1;
    addSceneAreas(rig, 0);
    rig.build();
    for (int seed = 1; seed <= 3; ++seed) {
        const cv::Mat moved = synth::transform(tmpl, shift, -shift, 0, kCentre);
        rig.setFrame(synth::noise(synth::lighting(moved, gain), sigma, static_cast<uint64_t>(seed)));
        rig.engine->ShapeMatch(0);
        rig.engine->Run(0, 0);
        QString values;
        for (int i = 0; i < rig.saved.roiCount[0]; ++i)
            values += QString::number(rig.slot.roiValue[0][i]) + QLatin1Char(' ');
        QVERIFY2(rig.slot.isOK == 1, qPrintable(values));
    }
}

void TestAccuracy::clearDefectsFound_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("shift");
    // Each defect lies inside one area of the grid.
    const QList<QPoint> places{{47, 47}, {122, 120}, {197, 195}, {272, 47}, {271, 195}};
    for (const QPoint& p : places)
        for (int area : {200, 400})
            for (int contrast : {60, 90})
                for (double gain : {0.95, 1.05})
                    QTest::addRow("(%d,%d) %d px contrast %d gain %g", p.x(), p.y(), area, contrast, gain)
                        << p << area << contrast << gain << (p.x() % 2 ? 0 : 3);
}

void TestAccuracy::clearDefectsFound()
{
    QFETCH(QPoint, at);
    QFETCH(int, area);
    QFETCH(int, contrast);
    QFETCH(double, gain);
    QFETCH(int, shift);
    EngineRig rig;
    const cv::Mat tmpl = synth::mould(kW, kH, 21);
    rig.setTemplate(0, 0, tmpl);
    rig.host.values.motionCorrection = 0;
    rig.host.values.detectEnabled[0] = 1;
    addSceneAreas(rig, 0);
    rig.build();
    cv::Mat frame = tmpl.clone();
    const synth::Defect defect = synth::injectDefect(frame, {at.x(), at.y()}, area, contrast);
    QVERIFY(defect.area >= area);
    frame = synth::transform(frame, shift, shift, 0, kCentre);
    rig.setFrame(synth::noise(synth::lighting(frame, gain), 2.0, 5));
    rig.engine->ShapeMatch(0);
    rig.engine->Run(0, 0);
    QCOMPARE(int(rig.slot.isOK), 0);
    // The NG lies where the defect is.
    const cv::Mat res = rig.result();
    QVERIFY(cv::countNonZero(res & defect.mask) > area / 2);
}

void TestAccuracy::distanceExactOnSharpEdges_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("vertical");
    QTest::newRow("across x") << 37 << 211 << false;
    QTest::newRow("across x, close") << 100 << 109 << false;
    QTest::newRow("across y") << 40 << 170 << true;
    QTest::newRow("across y, near the ends") << 23 << 215 << true;
}

void TestAccuracy::distanceExactOnSharpEdges()
{
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, vertical);
    EngineRig rig;
    const cv::Mat picture = synth::stepEdges(kW, kH, {first, second}, 80, 0, vertical);
    rig.setTemplate(0, 0, picture);
    rig.host.values.detectEnabled[0] = 1;
    const cv::Rect r = vertical ? cv::Rect(100, 20, 40, 200) : cv::Rect(20, 100, 280, 40);
    const int i = rig.addRect(0, r, AreaFuncDistance, vertical ? 1 : 0, 10, 5000);
    rig.build();
    QCOMPARE(rig.slot.roiValue[0][i], second - first);
    rig.setFrame(picture);
    rig.engine->Run(0, 0);
    QCOMPARE(rig.slot.roiValue[0][i], second - first);
    const RoiAlarm& a = rig.slot.roiAlarm[0][i];
    QCOMPARE(vertical ? a.edgeFoundPoint1().y : a.edgeFoundPoint1().x, first);
    QCOMPARE(vertical ? a.edgeFoundPoint2().y : a.edgeFoundPoint2().x, second);
    QCOMPARE(int(rig.slot.isOK), 1);
}

QTEST_GUILESS_MAIN(TestAccuracy)
#include "tst_accuracy.moc"
