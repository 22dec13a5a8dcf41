// Camera settings: range mapping per kind, which parameter copy is read,
// the UVC filter text and the restore-defaults read-back.
#include "cameraprobe.h"
#include "fakecamerahost.h"
#include "paths.h"
#include "testenv.h"

#include <QtTest>

namespace {
// Builds the bus JSON for one device with serial CAM0000001 and 50 fps; "ueye" gets 1280x1024 and
// every other family 64x48. A non-empty extra is joined with a leading comma after fps, inside the
// same device object. For example, oneDevice("dvp") yields
// {"devices":[{"family":"dvp","serial":"CAM0000001","width":64,"height":48,"fps":50}]}, and an
// empty extra adds nothing.
QByteArray oneDevice(const QString& family, const QString& extra = {})
{
    return QStringLiteral("{\"devices\":[{\"family\":\"%1\",\"serial\":\"CAM0000001\",\"width\":%2,\"height\":%3,\"fps\":50%4}]}")
        .arg(family)
        .arg(family == "ueye" ? 1280 : 64)
        .arg(family == "ueye" ? 1024 : 48)
        .arg(extra.isEmpty() ? QString() : QStringLiteral(",") + extra)
        .toUtf8();
}

// UVC source that does no capture: open always succeeds and readGrey returns 0. It records each
// filter string passed to setFilters, in order, into a list owned by the caller, so a test can
// inspect the last filter built.
class FilterRecorder : public UvcSource {
public:
    explicit FilterRecorder(QStringList* out) : out_(out) {}
    bool open(const QString&) override { return true; }
    int readGrey(uint8_t*, int, int) override { return 0; }
    int setFilters(const std::string& d) override
    {
        out_->append(QString::fromStdString(d));
        return 0;
    }
    void close() override {}
private:
    QStringList* out_;
};
}

// Each slot runs with a fresh TestEnv and a cleared simulated bus from init(). cleanup() undoes
// the global state that open() and uvcFilterText change.
class TestCameraSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mapping_data();
    void mapping();
    void editCopyWhileDialogShown();
    void ignoredSwitches_data();
    void ignoredSwitches();
    void galaxyContrast_data();
    void galaxyContrast();
    void uvcFilterText();
    void restoreDefaults_data();
    void restoreDefaults();
    void mindVisionRestoreRestartsAllCameras();

private:
    void open(const QString& family, const QString& extra = {});
    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<FakeCameraHost> host_;
};

void TestCameraSettings::init()
{
    // A new environment per test, so files written by one test, such as the fake proc/devices,
    // don't reach the next.
    env_ = std::make_unique<TestEnv>();
    // Camera detection state from a previous test would otherwise decide which kind CheckCameraID
    // reports.
    resetCameraGlobals();
    camsim::bus().clear();
}

void TestCameraSettings::cleanup()
{
    // The host is destroyed before the bus is cleared. The UVC factory and paths are then reset so
    // later tests don't reuse this test's recorder or temporary file locations.
    host_.reset();
    camsim::bus().clear();
    setUvcSourceFactory({});
    paths() = Paths{};
    env_.reset();
}

// Shared open sequence: load one device, detect the camera kind, apply geometry, then build the
// host's slots, which opens camera 0. A failed QVERIFY here returns only from this helper, so the
// calling test keeps running after the failure is recorded.
void TestCameraSettings::open(const QString& family, const QString& extra)
{
    QVERIFY(camsim::bus().loadJson(oneDevice(family, extra)));
    CheckCameraID();
    applyGeometry();
    host_ = std::make_unique<FakeCameraHost>();
    host_->buildSlots();
    QVERIFY(host_->cameraOpened[0]);
}

// Each row names a device family, optional extra device JSON, a feature on the simulated device
// and the value expected after opening. Exposure shows the unit per kind: 10 ms is written as 10
// for ueye and as 10000 for the mindvision, hikvision and dvp exposure features.
void TestCameraSettings::mapping_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("feature");
    QTest::addColumn<double>("expected");
    // Values: exposure 10 ms, gain 32, sharpness 50, contrast 150, gamma 40.
    QTest::newRow("galaxy exposure truncated") << "galaxy"
                                               << ""
                                               << "0x20000BC1" << 100018.0;
    QTest::newRow("galaxy gain truncated") << "galaxy"
                                           << ""
                                           << "0x20001393" << 12.0;
    QTest::newRow("galaxy sharpness truncated") << "galaxy"
                                                << ""
                                                << "0x2000178B" << 1.0;
    // Expected value is computed, not truncated: 0.1 + 3.9 / 250 * 40 = 0.1 + 0.624 = 0.724.
    QTest::newRow("galaxy gamma not truncated") << "galaxy"
                                                << ""
                                                << "0x20001397" << 0.1 + 3.9 / 250 * 40;
    QTest::newRow("ueye exposure") << "ueye"
                                   << ""
                                   << "Exposure" << 10.0;
    QTest::newRow("ueye gain") << "ueye"
                               << ""
                               << "Gain" << 32.0;
    QTest::newRow("ueye gamma") << "ueye"
                                << ""
                                << "Gamma" << 40.0;
    QTest::newRow("mindvision exposure us") << "mindvision"
                                            << ""
                                            << "ExposureTime" << 10000.0;
    QTest::newRow("mindvision gain") << "mindvision"
                                     << ""
                                     << "AnalogGain" << 72.0;
    QTest::newRow("mindvision sharpness whole step") << "mindvision"
                                                     << ""
                                                     << "Sharpness" << 50.0;
    QTest::newRow("mindvision contrast whole step") << "mindvision"
                                                    << ""
                                                    << "Contrast" << 150.0;
    QTest::newRow("mindvision gamma whole step") << "mindvision"
                                                 << ""
                                                 << "Gamma" << 160.0;
    // The features override gives Sharpness the triple [7,7,57]. The row expects 7, the value
    // shared by its first two entries, instead of the 50 written with the default range.
    QTest::newRow("mindvision narrow range writes min")
        << "mindvision"
        << "\"features\":{\"Sharpness\":[7,7,57]}"
        << "Sharpness" << 7.0;
    QTest::newRow("hikvision exposure") << "hikvision"
                                        << ""
                                        << "ExposureTime" << 10000.0;
    QTest::newRow("hikvision gain") << "hikvision"
                                    << ""
                                    << "Gain" << 8.5;
    QTest::newRow("hikvision sharpness") << "hikvision"
                                         << ""
                                         << "Sharpness" << 50.0;
    QTest::newRow("hikvision gamma") << "hikvision"
                                     << ""
                                     << "Gamma" << 0.64;
    QTest::newRow("dvp exposure us") << "dvp"
                                     << ""
                                     << "Exposure" << 10000.0;
    QTest::newRow("dvp gain") << "dvp"
                              << ""
                              << "AnalogGain" << 8.5;
    QTest::newRow("dvp sharpness") << "dvp"
                                   << ""
                                   << "Sharpness" << 50.0;
    QTest::newRow("dvp contrast") << "dvp"
                                  << ""
                                  << "Contrast" << 50.0;
    QTest::newRow("dvp gamma truncated") << "dvp"
                                         << ""
                                         << "Gamma" << 160.0;
}

// Opening alone writes every setting, so no setter is called before the device value is read.
void TestCameraSettings::mapping()
{
    QFETCH(QString, family);
    QFETCH(QString, extra);
    QFETCH(QString, feature);
    QFETCH(double, expected);
    open(family, extra);   // the open sequence applies every setting
    const double got = camsim::bus().find("CAM0000001")->value(feature);
    // Compared with a 1e-4 tolerance because expected values like the galaxy gamma are computed
    // doubles. The message shows both numbers when the check fails.
    QVERIFY2(qAbs(got - expected) < 1e-4, qPrintable(QString("%1 != %2").arg(got).arg(expected)));
}

// Which copy a setter reads depends on settingsVisible. While it is true, the edit copy (20 ms)
// reaches the device as 20000; once it is false, the live copy (5 ms) gives 5000.
void TestCameraSettings::editCopyWhileDialogShown()
{
    open("dvp");
    auto d = camsim::bus().find("CAM0000001");
    host_->edit[0].exposure = 20;
    host_->live[0].exposure = 5;
    host_->settingsVisible = true;
    host_->cams[0]->SetExposeTime();
    QCOMPARE(d->value("Exposure"), 20000.0);
    host_->settingsVisible = false;
    host_->cams[0]->SetExposeTime();
    QCOMPARE(d->value("Exposure"), 5000.0);
    // Closed slot: nothing happens.
    host_->cams[0]->CameraStop();
    host_->cams[0]->CameraClose();
    // After stop and close, a new live value of 7 must leave the device at 5000.
    host_->live[0].exposure = 7;
    host_->cams[0]->SetExposeTime();
    QCOMPARE(d->value("Exposure"), 5000.0);
}

// Each row expects a feature to keep its manual or continuous value even though every switch is
// turned on in the test.
void TestCameraSettings::ignoredSwitches_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("feature");
    QTest::addColumn<double>("expected");
    // Every switch on: automatic exposure, automatic shading, external trigger.
    QTest::newRow("hikvision exposure stays manual") << "hikvision"
                                                     << "ExposureAuto" << 0.0;
    QTest::newRow("hikvision exposure time written") << "hikvision"
                                                     << "ExposureTime" << 10000.0;
    QTest::newRow("galaxy trigger stays off") << "galaxy"
                                              << "0x30000BBD" << 0.0;
    QTest::newRow("galaxy acquisition continuous") << "galaxy"
                                                   << "0x30000BB8" << 2.0;
}

void TestCameraSettings::ignoredSwitches()
{
    QFETCH(QString, family);
    QFETCH(QString, feature);
    QFETCH(double, expected);
    open(family);
    host_->liveSwitches.autoExposure = 1;
    host_->liveSwitches.autoShading = 1;
    host_->liveSwitches.externalTrigger = 1;
    host_->cams[0]->SetExposeTime();
    host_->cams[0]->CameraChangeTrig(true);
    // The -1 passed to value() differs from every expected value in these rows.
    QCOMPARE(camsim::bus().find("CAM0000001")->value(feature, -1), expected);
}

// The rows fit the software contrast being the camera contrast minus 50, capped at 100. For
// example, 1 gives -49 and 50 gives 0, while both 150 and 151 give 100.
void TestCameraSettings::galaxyContrast_data()
{
    QTest::addColumn<int>("contrast");
    QTest::addColumn<int>("software");
    QTest::newRow("1") << 1 << -49;
    QTest::newRow("150") << 150 << 100;
    QTest::newRow("151") << 151 << 100;
    QTest::newRow("50") << 50 << 0;
}

void TestCameraSettings::galaxyContrast()
{
    QFETCH(int, contrast);
    QFETCH(int, software);
    open("galaxy");
    host_->live[0].contrast = contrast;
    host_->cams[0]->SetContrast();
    // The result is read from the global gContrast for slot 0, not from the simulated device.
    QCOMPARE(gContrast[0], software);
}

// A fake input-device list naming "USB Camera" makes CheckCameraID pick the UVC kind. The factory
// hands out recorders sharing the local filters list.
void TestCameraSettings::uvcFilterText()
{
    env_->writeFile("proc/devices", "N: Name=\"USB Camera\"\n");
    paths().procInputDevices = env_->path("proc/devices");
    paths().videoDevice = env_->path("dev/video%1");
    QStringList filters;
    setUvcSourceFactory([&] { return std::make_unique<FilterRecorder>(&filters); });
    CheckCameraID();
    QCOMPARE(gCameraID, int(CameraKindUvc));
    applyGeometry();
    host_ = std::make_unique<FakeCameraHost>();
    // Sharpness is set to 0 before buildSlots, so the first filter already carries unsharp amount
    // 0.000000.
    host_->live[0].sharpness = 0;
    host_->buildSlots();
    QVERIFY(!filters.isEmpty());
    QCOMPARE(filters.last(), QString("eq=contrast=1.000000:gamma=1.684000,unsharp=5:5:0.000000"));
    host_->live[0].contrast = 100;
    host_->cams[0]->SetContrast();
    // Live contrast 100 changes only the eq contrast term, from 1.000000 to 0.000000.
    QCOMPARE(filters.last(), QString("eq=contrast=0.000000:gamma=1.684000,unsharp=5:5:0.000000"));

    // Restoring defaults shows the values at once; the picture follows with
    // the next contrast, gamma or sharpness setting.
    host_->live[0].gamma = 100;
    host_->live[0].sharpness = 80;
    host_->cams[0]->SetGamma();
    // The filter count is taken here so the size check after the restore shows that the restore
    // itself pushed no filter.
    const int built = filters.size();
    host_->cams[0]->RestoreDefaultSettings();
    QCOMPARE(host_->edit[0].contrast, 140);
    QCOMPARE(host_->edit[0].gamma, 40);
    QCOMPARE(host_->edit[0].sharpness, 0);
    QCOMPARE(filters.size(), built);
    host_->settingsVisible = true;   // the dialog shows the restored values
    host_->cams[0]->SetSharp();
    // With the dialog visible the edit copy is read, so the restored contrast 140 appears as eq
    // contrast 0.800000.
    QCOMPARE(filters.last(), QString("eq=contrast=0.800000:gamma=1.684000,unsharp=5:5:0.000000"));
}

void TestCameraSettings::restoreDefaults_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QList<int>>("expected");   // exposure, gain, sharpness, contrast, gamma
    QTest::newRow("mindvision") << "mindvision"
                                << "" << QList<int>{10, 0, 0, 100, 25};
    // A range narrower than its divisor reads back as 0 instead of dividing by zero.
    QTest::newRow("mindvision narrow") << "mindvision"
                                       << "\"features\":{\"Gamma\":[5,0,100],\"AnalogGain\":[16,16,16]}"
                                       << QList<int>{10, 0, 0, 100, 0};
    // The hikvision row expects contrast 150 and gamma 43 after the restore.
    QTest::newRow("hikvision") << "hikvision"
                               << "" << QList<int>{10, 0, 0, 150, 43};
    // Gain [3,3,3] and Sharpness [0,0,0] leave the same read-back as the default hikvision row,
    // with gain and sharpness at 0.
    QTest::newRow("hikvision empty ranges") << "hikvision"
                                            << "\"features\":{\"Gain\":[3,3,3],\"Sharpness\":[0,0,0]}"
                                            << QList<int>{10, 0, 0, 150, 43};
    QTest::newRow("dvp") << "dvp"
                         << "" << QList<int>{10, 1, 0, 0, 100};
    // Galaxy reads back exactly the values opened with: exposure 10, gain 32, sharpness 50,
    // contrast 150, gamma 40.
    QTest::newRow("galaxy keeps") << "galaxy"
                                  << "" << QList<int>{10, 32, 50, 150, 40};
}

// The restore writes into the edit copy. The camera must still be open and streaming afterwards.
void TestCameraSettings::restoreDefaults()
{
    QFETCH(QString, family);
    QFETCH(QString, extra);
    QFETCH(QList<int>, expected);
    open(family, extra);
    host_->cams[0]->RestoreDefaultSettings();
    const CameraValues& v = host_->edit[0];
    QCOMPARE((QList<int>{v.exposure, v.gain, v.sharpness, v.contrast, v.gamma}), expected);
    QVERIFY(host_->cameraOpened[0]);
    QVERIFY(camsim::bus().find("CAM0000001")->streaming());
}

// Two mindvision devices are opened so a restore on camera 0 can be seen touching both.
void TestCameraSettings::mindVisionRestoreRestartsAllCameras()
{
    QVERIFY(camsim::bus().loadJson(
        "{\"devices\":[{\"family\":\"mindvision\",\"serial\":\"CAM0000001\",\"width\":64,\"height\":48,\"fps\":50},"
        "{\"family\":\"mindvision\",\"serial\":\"CAM0000002\",\"width\":64,\"height\":48,\"fps\":50}]}"));
    CheckCameraID();
    applyGeometry();
    host_ = std::make_unique<FakeCameraHost>();
    host_->buildSlots();
    QCOMPARE(numCamera, 2);
    // The log is cleared after opening, so only calls made by the restore are counted.
    camsim::bus().log().clear();
    host_->cams[0]->RestoreDefaultSettings();
    // Its own camera around the load, then every camera for the frame rate.
    QCOMPARE(camsim::bus().log().linesStartingWith("CameraStop").size(), 3);
    QCOMPARE(camsim::bus().log().linesStartingWith("CameraPlay").size(), 3);
    QVERIFY(camsim::bus().find("CAM0000001")->streaming());
    QVERIFY(camsim::bus().find("CAM0000002")->streaming());
}

// Runs the tests without a GUI application object. The .moc include is needed because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestCameraSettings)
#include "tst_camerasettings.moc"
