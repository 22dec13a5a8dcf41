// The MindVision stand-in's automatic exposure: where it settles for a
// scene, that it gets there the same way every time, and that it stands
// still once switched off.
#include "mindvisionsdk.h"
#include "simcamerabus.h"
#include "testenv.h"

#include <QImage>
#include <QtTest>

#include <cmath>

namespace mv = simsdk::mv;

namespace {

// Snapshot of the two values the automatic exposure changes. Both fields are compared exactly,
// doubles included, so two cameras count as equal only when they took identical steps.
struct State {
    double exposureUs = 0;
    int gain = 0;
    bool operator==(const State& o) const { return exposureUs == o.exposureUs && gain == o.gain; }
};

// A camera on a uniform grey scene, open and streaming.
class GreyCamera {
public:
    // Writes a 64 x 48 PNG of the given grey into the current directory, named after the serial.
    // It registers a simulated MindVision device that replays that one file at 500 fps, then opens
    // and starts the enumerated camera with that serial. A non-empty gainRange "min,max" overrides
    // AnalogGain with min given twice and then max, so the gain starts at min.
    GreyCamera(const QString& serial, int grey, const QString& gainRange = {})
    {
        const QString file = QDir::current().absoluteFilePath(serial + QStringLiteral(".png"));
        QImage scene(64, 48, QImage::Format_Grayscale8);
        scene.fill(qRgb(grey, grey, grey));
        scene.save(file);
        camsim::DeviceConfig c;
        c.family = camsim::Family::MindVision;
        c.serial = serial;
        c.width = 64;
        c.height = 48;
        c.fps = 500;
        c.source = QStringLiteral("files");
        c.files = {file};
        if (!gainRange.isEmpty()) {
            const QStringList r = gainRange.split(QLatin1Char(','));
            c.featureOverrides.push_back({QStringLiteral("AnalogGain"), {r[0].toDouble(), r[0].toDouble(), r[1].toDouble()}});
        }
        camsim::bus().addDevice(c);
        // n goes in as the capacity of list and comes back as the number of devices found.
        mv::DeviceInfo list[8];
        int n = 8;
        mv::CameraEnumerateDevice(list, &n);
        // Only the device whose serial matches is opened; if none matches or CameraInit fails, ok
        // stays false and h stays 0.
        for (int i = 0; i < n; ++i)
            if (QString::fromLatin1(list[i].serial) == serial)
                ok = mv::CameraInit(&list[i], -1, -1, &h) == 0;
        if (ok) {
            // The output format is set to MONO8 before CameraPlay, so frames are single-channel.
            mv::CameraSetIspOutFormat(h, mv::CAMERA_MEDIA_TYPE_MONO8);
            ok = mv::CameraPlay(h) == 0;
        }
    }
    // The handle is released only when the constructor reported success in ok.
    ~GreyCamera()
    {
        if (ok)
            mv::CameraUnInit(h);
    }

    // Takes one frame (one step of the automatic exposure).
    bool take()
    {
        mv::FrameHead head;
        uint8_t* raw = nullptr;
        // Up to 20 tries of 200 ms each. The buffer is handed back at once, because only the
        // exposure step that each frame triggers matters here.
        for (int tries = 0; tries < 20; ++tries)
            if (mv::CameraGetImageBuffer(h, &head, &raw, 200) == 0) {
                mv::CameraReleaseImageBuffer(h, raw);
                return true;
            }
        return false;
    }

    State state() const
    {
        State s;
        // The getters' return codes are not checked, so a failed read leaves the zero defaults of
        // State.
        mv::CameraGetExposureTime(h, &s.exposureUs);
        mv::CameraGetAnalogGain(h, &s.gain);
        return s;
    }

    // Stays 0 until CameraInit fills it in.
    mv::CameraHandle h = 0;
    bool ok = false;
};

}   // namespace

class TestMindVisionAe : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void settles_data();
    void settles();
    void standsStillWhenOff();
    void settingsReadBackAndFactoryDefaults();

private:
    std::unique_ptr<TestEnv> env_;
};

void TestMindVisionAe::init()
{
    env_ = std::make_unique<TestEnv>();
    // The bus is cleared before and after each test, so enumeration only sees this test's devices
    // and the same serials can be used again.
    camsim::bus().clear();
}

void TestMindVisionAe::cleanup()
{
    camsim::bus().clear();
    env_.reset();
}

void TestMindVisionAe::settles_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<bool>("antiFlick");
    QTest::addColumn<QString>("gainRange");   // "min,max" (gain starts at min); empty: 16..128
    QTest::addColumn<double>("exposureUs");
    QTest::addColumn<int>("gain");
    // Start 10 ms at the minimum gain; target 120, exposure range 0..100 ms.
    // Effective exposure wanted: 10 ms x 120 / grey.
    QTest::newRow("half as bright: exposure doubles") << 60 << false << "" << 20000.0 << 16;
    // 10 ms x 120 / 240 = 5 ms at the unchanged minimum gain 16.
    QTest::newRow("brighter: exposure shortens") << 240 << false << "" << 5000.0 << 16;
    // Anti-flicker keeps whole 10 ms steps; the gain makes up the rest.
    QTest::newRow("anti-flicker: gain instead") << 60 << true << "" << 10000.0 << 32;
    // Wanted 10000 x 120 / 90 = 13333 us. Gain 21 gives 10000 x (1 + 5/16) = 13125 and gain 22
    // gives 13750, so it stops at 21, just below the target.
    QTest::newRow("anti-flicker, quantised gain") << 90 << true << "" << 10000.0 << 21;
    // Past the range's end the gain takes over, in whole gain steps.
    QTest::newRow("dark: longest exposure plus gain") << 5 << false << "" << 100000.0 << 38;
    // Grey 0 is treated as 1 below, so the wanted value (1.2 s) is out of reach and both exposure
    // and gain end at their maximum.
    QTest::newRow("black: everything at its end") << 0 << false << "" << 100000.0 << 128;
    // With gmin 0, gain 22 gives 100000 x (1 + 22/16) = 237500 against the wanted 240000.
    QTest::newRow("gain range from 0") << 5 << false << "0,64" << 100000.0 << 22;
}

void TestMindVisionAe::settles()
{
    QFETCH(int, grey);
    QFETCH(bool, antiFlick);
    QFETCH(QString, gainRange);
    QFETCH(double, exposureUs);
    QFETCH(int, gain);
    // Two cameras on the same scene go through the same values frame by frame.
    GreyCamera a(QStringLiteral("MVA000001"), grey, gainRange);
    GreyCamera b(QStringLiteral("MVB000001"), grey, gainRange);
    QVERIFY(a.ok && b.ok);
    for (GreyCamera* c : {&a, &b}) {
        QCOMPARE(mv::CameraSetAeTarget(c->h, 120), 0);
        QCOMPARE(mv::CameraSetAeExposureRange(c->h, 0, 100000), 0);
        QCOMPARE(mv::CameraSetAntiFlick(c->h, antiFlick ? 1 : 0), 0);
        QCOMPARE(mv::CameraSetAeState(c->h, 1), 0);
    }
    int gmin = 0, gmax = 0;
    mv::CameraGetAeAnalogGainRange(a.h, &gmin, &gmax);
    // std::max keeps the black scene from dividing by zero.
    const double want = 10000.0 * 120 / std::max(1, grey);
    // Model of the brightness: every 16 gain steps above the range's minimum add one more times
    // the exposure.
    auto effective = [gmin](const State& s) { return s.exposureUs * (1 + (s.gain - gmin) / 16.0); };
    // Distance before the first frame. It may only shrink or stay equal from here on.
    double lastDistance = std::abs(want - effective(a.state()));
    for (int frame = 0; frame < 40; ++frame) {
        QVERIFY(a.take());
        QVERIFY(b.take());
        const State sa = a.state();
        // The message prints both cameras' exposure/gain pairs for the first frame that differs.
        QVERIFY2(sa == b.state(), qPrintable(QString("frame %1: %2/%3 against %4/%5").arg(frame).arg(sa.exposureUs).arg(sa.gain).arg(b.state().exposureUs).arg(b.state().gain)));
        // Never away from the target.
        const double distance = std::abs(want - effective(sa));
        QVERIFY2(distance <= lastDistance, qPrintable(QString("frame %1: %2 after %3").arg(frame).arg(distance).arg(lastDistance)));
        lastDistance = distance;
        // The lower bound checked is 50 us even though the range was set from 0.
        QVERIFY(sa.exposureUs >= 50 && sa.exposureUs <= 100000);
        // Below 10 ms anti-flicker allows any exposure; at or above it, only whole multiples of 10
        // ms.
        if (antiFlick && sa.exposureUs >= 10000)
            QCOMPARE(std::fmod(sa.exposureUs, 10000.0), 0.0);
    }
    // Forty frames are enough for every row to reach the exact values in its table row.
    QCOMPARE(a.state().exposureUs, exposureUs);
    QCOMPARE(a.state().gain, gain);
}

void TestMindVisionAe::standsStillWhenOff()
{
    GreyCamera c(QStringLiteral("MVA000001"), 60);
    QVERIFY(c.ok);
    // Off (the default): frames change nothing.
    for (int i = 0; i < 5; ++i)
        QVERIFY(c.take());
    QCOMPARE(c.state().exposureUs, 10000.0);
    mv::CameraSetAeState(c.h, 1);
    QVERIFY(c.take());
    QVERIFY(c.take());
    const State mid = c.state();
    // Two steps on the grey-60 scene take the exposure from 10 ms to 17.5 ms, part-way towards the
    // 20 ms it settles at.
    QCOMPARE(mid.exposureUs, 17500.0);
    QCOMPARE(mv::CameraSetAeState(c.h, 0), 0);
    for (int i = 0; i < 5; ++i)
        QVERIFY(c.take());
    QVERIFY(c.state() == mid);
    // A manual exposure holds while it is off.
    mv::CameraSetExposureTime(c.h, 30000);
    QVERIFY(c.take());
    QCOMPARE(c.state().exposureUs, 30000.0);
}

void TestMindVisionAe::settingsReadBackAndFactoryDefaults()
{
    GreyCamera c(QStringLiteral("MVA000001"), 60);
    QVERIFY(c.ok);
    QCOMPARE(mv::CameraSetAeTarget(c.h, 100), 0);
    QCOMPARE(mv::CameraSetAeExposureRange(c.h, 100, 50000), 0);
    QCOMPARE(mv::CameraSetAntiFlick(c.h, 1), 0);
    QCOMPARE(mv::CameraSetAeState(c.h, 1), 0);
    // The refused call leaves the earlier 100..50000 range in place, as the reads below show.
    QCOMPARE(mv::CameraSetAeExposureRange(c.h, 2000, 1000), mv::CAMERA_STATUS_FAILED);   // reversed: refused
    int v = 0;
    double lo = 0, hi = 0;
    mv::CameraGetAeTarget(c.h, &v);
    QCOMPARE(v, 100);
    mv::CameraGetAeExposureRange(c.h, &lo, &hi);
    QCOMPARE(lo, 100.0);
    QCOMPARE(hi, 50000.0);
    mv::CameraGetAntiFlick(c.h, &v);
    QCOMPARE(v, 1);
    mv::CameraGetAeState(c.h, &v);
    QCOMPARE(v, 1);
    // The bus log records the accepted call with its arguments as text.
    QVERIFY(camsim::bus().log().lines().contains(QStringLiteral("CameraSetAeExposureRange 100 50000")));
    // The factory defaults switch it off and bring the stand-in's defaults back.
    QCOMPARE(mv::CameraLoadParameter(c.h, mv::PARAMETER_TEAM_DEFAULT), 0);
    mv::CameraGetAeState(c.h, &v);
    QCOMPARE(v, 0);
    mv::CameraGetAeTarget(c.h, &v);
    QCOMPARE(v, 120);
    mv::CameraGetAntiFlick(c.h, &v);
    QCOMPARE(v, 0);
    mv::CameraGetAeExposureRange(c.h, &lo, &hi);
    QCOMPARE(lo, 50.0);
    QCOMPARE(hi, 1000000.0);
    // Unknown handles fail.
    QCOMPARE(mv::CameraSetAeTarget(9999, 1), mv::CAMERA_STATUS_FAILED);
    QCOMPARE(mv::CameraSetAeState(9999, 1), mv::CAMERA_STATUS_FAILED);
    QCOMPARE(mv::CameraSetAntiFlick(9999, 1), mv::CAMERA_STATUS_FAILED);
}

QTEST_GUILESS_MAIN(TestMindVisionAe)
#include "tst_mindvisionae.moc"
