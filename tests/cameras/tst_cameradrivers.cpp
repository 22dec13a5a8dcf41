// Open, start, stop and close per camera kind on the simulated bus, the
// grab side and the frame hand-over.
#include "cameraprobe.h"
#include "camerathread.h"
#include "fakecamerahost.h"
#include "family_dvp.h"
#include "globalsguard.h"
#include "imageconvert.h"
#include "testenv.h"

#include <QImage>
#include <QtTest>

namespace {
// The longest wait for a grab thread's frames: uEye's frames are processed
// at 1280 x 1024, which a sanitizer build on a loaded machine does slowly.
constexpr int kFrameWait = 20000;

// Wraps comma-joined device entries in the {"devices":[...]} document that the simulated bus
// loads.
QByteArray devices(const QString& body)
{
    return QStringLiteral("{\"devices\":[%1]}").arg(body).toUtf8();
}

// The arg calls fill the lowest placeholder still free. Family and serial take %1 and %2, w and h
// take %3 and %4, extra takes %5 and fps takes %6. So extra lands after fps with its own comma:
// dev("dvp","X",64,48,"\"a\":1") gives ...,"fps":400,"a":1}.
QString dev(const QString& family, const QString& serial, int w, int h, const QString& extra = {}, int fps = 400)
{
    // uEye always processes 1280 x 1024: its devices need at least that sensor.
    if (family == QLatin1String("ueye")) {
        w = std::max(w, 1280);
        h = std::max(h, 1024);
        // Caps the uEye frame rate at 60, even when a caller asks for the default 400.
        fps = std::min(fps, 60);
    }
    return QStringLiteral("{\"family\":\"%1\",\"serial\":\"%2\",\"width\":%3,\"height\":%4,\"fps\":%6%5}")
        .arg(family, serial)
        .arg(w)
        .arg(h)
        .arg(extra.isEmpty() ? QString() : QStringLiteral(",") + extra)
        .arg(fps);
}

// True when the lines appear in this order (other lines may come between).
bool inOrder(const QStringList& log, const QStringList& expected, QString* missing)
{
    // at only moves forward, so each expected line must be matched after the previous match.
    int at = 0;
    for (const QString& e : expected) {
        while (at < log.size() && log[at] != e)
            ++at;
        // Reports the first expected line that has no later match; callers use it as the failure
        // message.
        if (at == log.size()) {
            *missing = e;
            return false;
        }
        // Stepping past the match stops one log line from satisfying two equal expectations, such
        // as the repeated GXSendCommand.
        ++at;
    }
    return true;
}
}

class TestCameraDrivers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openSequence_data();
    void openSequence();
    void openBySerialOrIndex_data();
    void openBySerialOrIndex();
    void slotsAboveFoundStayClosed();
    void startStopClose_data();
    void startStopClose();
    void dvpOpenFailureIsNoCamera();
    void invalidDvpStartsNothing();
    void handOverNewestWinsWithoutTearing_data();
    void handOverNewestWinsWithoutTearing();
    void dvpDecimation();
    void greyExpandedForColourProcessing_data();
    void greyExpandedForColourProcessing();
    void colourFramesInImageLibraryLayout_data();
    void colourFramesInImageLibraryLayout();
    void wrongSizeFramesDropped_data();
    void wrongSizeFramesDropped();
    void staticSceneStillCountsFrames();
    void triggerChangeDropsPendingFrame();
    void externalTriggerDeliversOnTrigger();

private:
    bool start(const QByteArray& json, int isColor = 0);
    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<FakeCameraHost> host_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// Each test starts with a fresh environment, reset camera globals and an empty bus.
void TestCameraDrivers::init()
{
    env_ = std::make_unique<TestEnv>();
    resetCameraGlobals();
    camsim::bus().clear();
}

void TestCameraDrivers::cleanup()
{
    // The host goes first, while the bus still holds the devices its slots opened; then the bus
    // and the environment are cleared.
    host_.reset();
    camsim::bus().clear();
    env_.reset();
}

// Sets the colour flag before probing. It returns false only when the JSON does not load, and then
// builds no host.
bool TestCameraDrivers::start(const QByteArray& json, int isColor)
{
    gisColor = isColor;
    if (!camsim::bus().loadJson(json))
        return false;
    CheckCameraID();
    applyGeometry();
    host_ = std::make_unique<FakeCameraHost>();
    // The probe's calls are cleared after the host is made, so the log holds only what buildSlots
    // sends.
    camsim::bus().log().clear();
    host_->buildSlots();
    return true;
}

void TestCameraDrivers::openSequence_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QStringList>("expected");
    // Only relative order is checked, and other calls may come between. The two GXSendCommand
    // 0x70000BB9 entries need two separate log lines.
    QTest::newRow("galaxy") << "galaxy" << QStringList{"GXOpenDeviceByIndex 1", "GXSetInt 0x10000BBB 0", "GXSetInt 0x100003EC 0", "GXSetInt 0x100003ED 0", "GXSetInt 0x100003EE 640", "GXSetInt 0x100003EF 480", "GXSetEnum 0x3000178A 1", "GXSetBool 0x40001395 1", "GXSendCommand 0x70000BBA", "GXSetEnum 0x30000BB8 2", "GXSetEnum 0x30000BBD 0", "GXSendCommand 0x70000BB9", "GXSendCommand 0x70000BB9"};
    // 1280 1024 comes from dev()'s uEye clamp, although 640 × 480 was asked for.
    QTest::newRow("ueye") << "ueye" << QStringList{"is_InitCamera 0x8001", "is_SetColorMode 6", "is_AllocImageMem 1280 1024 8", "is_SetImageMem 1", "is_AOI 5 1280 1024", "is_SetAutoParameter 0x8800 0", "is_SetAutoParameter 0x8802 0", "is_SetHardwareGamma 1", "is_PixelClock 6 5", "is_CaptureVideo 1"};
    QTest::newRow("mindvision") << "mindvision" << QStringList{"CameraInit CAM0000001 -1 -1", "CameraSetImageResolution 255 0 0 640 480", "CameraSetIspOutFormat 0x01080001", "CameraSetMonochrome 0", "CameraSetFrameSpeed 0", "CameraSetConnectionStatusCallback", "CameraCommonCall set_online_detect_interval(500)", "CameraSetTriggerMode 0", "CameraPlay"};
    QTest::newRow("hikvision") << "hikvision" << QStringList{"MV_CC_CreateHandle CAM0000001", "MV_CC_OpenDevice 1 0", "MV_CC_SetEnumValue UserSetSelector 0", "MV_CC_SetCommandValue UserSetLoad", "MV_CC_SetBoolValue SharpnessEnable 1", "MV_CC_SetBoolValue GammaEnable 1", "MV_CC_SetIntValue GevHeartbeatTimeout 500", "MV_CC_RegisterImageCallBack", "MV_CC_RegisterExceptionCallBack", "MV_CC_SetEnumValue PixelFormat 17301505", "MV_CC_SetEnumValue TriggerMode 0", "MV_CC_StartGrabbing"};
    QTest::newRow("dvp") << "dvp" << QStringList{"dvpEnum 0", "dvpOpenByName CAM0000001 0x21", "dvpSetGammaState 1", "dvpSetContrastState 1", "dvpSetSharpnessState 1", "dvpSetTargetFormat 30", "dvpSetConfigString HdrEnable false", "dvpSetAeOperation 0", "dvpSetTriggerSource 1", "dvpSetRoi 0 0 640 480", "dvpRegisterStreamCallback 2", "dvpSetTriggerState 0", "dvpStart"};
}

void TestCameraDrivers::openSequence()
{
    QFETCH(QString, family);
    QFETCH(QStringList, expected);
    QVERIFY(start(devices(dev(family, "CAM0000001", 640, 480))));
    QVERIFY(host_->cameraOpened[0]);
    QCOMPARE(numCamera, 1);
    QString missing;
    QVERIFY2(inOrder(camsim::bus().log().lines(), expected, &missing), qPrintable(missing));
}

void TestCameraDrivers::openBySerialOrIndex_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("opened");
    // Serial lengths 8, 9, 19 and 20. In the rows below, uEye opens by serial only for 9 and 19;
    // at 8 and 20 it opens the first device, "A", by index.
    const QString s8 = "UEYE0002", s9 = "UEYE00002", s19 = "UEYE000000000000002", s20 = "UEYE0000000000000002";
    QTest::newRow("ueye 8 by index") << "ueye" << s8 << "A";
    QTest::newRow("ueye 9 by serial") << "ueye" << s9 << s9;
    QTest::newRow("ueye 19 by serial") << "ueye" << s19 << s19;
    QTest::newRow("ueye 20 by index") << "ueye" << s20 << "A";
    QTest::newRow("mindvision by serial") << "mindvision" << s9 << s9;
    QTest::newRow("hikvision gige by serial") << "hikvision" << s9 << s9;
    QTest::newRow("galaxy by serial") << "galaxy" << s9 << s9;
}

void TestCameraDrivers::openBySerialOrIndex()
{
    QFETCH(QString, family);
    QFETCH(QString, stored);
    QFETCH(QString, opened);
    // qstrncpy copies at most kSerialTextSize - 1 characters and always ends the slot's text with
    // a NUL.
    qstrncpy(gSerialNB[0], stored.toLatin1().constData(), kSerialTextSize);
    // Device "A" comes first; the second device carries the stored serial.
    QVERIFY(start(devices(dev(family, "A", 64, 48) + "," + dev(family, stored, 64, 48))));
    QVERIFY(host_->cameraOpened[0]);
    QVERIFY(camsim::bus().find(opened)->isOpen());
}

void TestCameraDrivers::slotsAboveFoundStayClosed()
{
    // A USB Hikvision camera has no serial in its entry: it opens by index.
    QVERIFY(start(devices(dev("hikvision", "USB0000001", 64, 48, "\"transport\":\"usb\"") + "," + dev("hikvision", "USB0000002", 64, 48, "\"transport\":\"usb\""))));
    QCOMPARE(numCamera, 2);
    // Starting from "x" shows that readSerial really cleared the value, rather than left it alone.
    QByteArray serial("x");
    QVERIFY(host_->cams[0]->driver()->readSerial(&serial));
    QCOMPARE(serial, QByteArray());
    // Only two devices exist, so every slot from 2 up stays closed, and starting one returns 0.
    for (int k = 2; k < kCameraSlots; ++k) {
        QVERIFY(!host_->cameraOpened[k]);
        QCOMPARE(host_->cams[k]->CameraStart(), 0);
    }
}

void TestCameraDrivers::startStopClose_data()
{
    QTest::addColumn<QString>("family");
    for (const char* f : {"galaxy", "ueye", "mindvision", "hikvision", "dvp"})
        QTest::newRow(f) << QString(f);
}

void TestCameraDrivers::startStopClose()
{
    QFETCH(QString, family);
    QVERIFY(start(devices(dev(family, "CAM0000001", 64, 48))));
    CameraBackend& b = *host_->cams[0];
    QTRY_VERIFY_WITH_TIMEOUT(b.framesDelivered() > 0, kFrameWait);
    b.CameraStop();
    // Stop must leave the grab thread not running, not merely asked to stop.
    QVERIFY(!b.grabThread()->isRunning());
    const uint64_t n = b.framesDelivered();
    // A 50 ms pause gives any late frame time to arrive before the count is compared.
    QTest::qWait(50);
    QCOMPARE(b.framesDelivered(), n);   // nothing after stop
    QCOMPARE(b.CameraStart(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(b.framesDelivered() > n, kFrameWait);
    b.CameraStop();
    b.CameraClose();
    QVERIFY(!host_->cameraOpened[0]);
    // Close also destroys the grab thread, unlike stop.
    QVERIFY(b.grabThread() == nullptr);
    QVERIFY(!camsim::bus().find("CAM0000001")->isOpen());
    b.CameraClose();   // closed: nothing
    // Starting a closed slot returns 0 instead of reopening it.
    QCOMPARE(b.CameraStart(), 0);
}

void TestCameraDrivers::dvpOpenFailureIsNoCamera()
{
    // The second device fails its open with code -7, so only slot 0 opens and numCamera counts 1,
    // not 2.
    QVERIFY(start(devices(dev("dvp", "CAM0000001", 64, 48) + "," + dev("dvp", "CAM0000002", 64, 48, "\"faults\":{\"openFail\":-7}"))));
    QVERIFY(host_->cameraOpened[0]);
    QVERIFY(!host_->cameraOpened[1]);
    QCOMPARE(numCamera, 1);
}

void TestCameraDrivers::invalidDvpStartsNothing()
{
    QVERIFY(start(devices(dev("dvp", "CAM0000001", 64, 48))));
    CameraBackend& b = *host_->cams[0];
    b.CameraStop();
    // Unplugging after the stop makes the restart find no device. Start then returns 0 and leaves
    // the existing grab thread idle; stop and close still run on that slot.
    camsim::bus().find("CAM0000001")->setPlugged(false);
    QCOMPARE(b.CameraStart(), 0);
    QVERIFY(!b.grabThread()->isRunning());
    b.CameraStop();
    b.CameraClose();
    QVERIFY(!host_->cameraOpened[0]);
}

void TestCameraDrivers::handOverNewestWinsWithoutTearing_data()
{
    QTest::addColumn<QString>("family");
    for (const char* f : {"galaxy", "ueye", "mindvision", "hikvision", "dvp"})
        QTest::newRow(f) << QString(f);
}

void TestCameraDrivers::handOverNewestWinsWithoutTearing()
{
    QFETCH(QString, family);
    // The sequence source makes frames whose bytes all equal a frame number. The loop below relies
    // on this to spot mixing and reordering.
    QVERIFY(start(devices(dev(family, "CAM0000001", 320, 240, "\"source\":{\"kind\":\"sequence\"}"))));
    CameraBackend& b = *host_->cams[0];
    // Time the run from the first frame: the grab thread settles 300 ms first.
    QTRY_VERIFY_WITH_TIMEOUT(b.framesDelivered() > 0, kFrameWait);
    // gColorLen bytes is the size of one frame as TakeNewFrame copies it out.
    std::vector<uint8_t> proc(static_cast<size_t>(gColorLen));
    if (family == "galaxy") {
        // Software contrast 0 passes the frame numbers unchanged; frames made
        // with the old contrast are flushed before the run.
        host_->live[0].contrast = 50;
        // Contrast is set, and two newer frames are awaited, before the run starts. The extra take
        // then discards whatever frame is pending.
        b.SetContrast();
        const uint64_t n = b.framesDelivered();
        QTRY_VERIFY_WITH_TIMEOUT(b.framesDelivered() > n + 1, kFrameWait);
        TakeNewFrame(&b, proc.data());
    }
    int taken = 0;
    int last = -1;
    QElapsedTimer t;
    t.start();
    // At least 400 ms of frames, and at least six of them however slowly
    // they come.
    while (t.elapsed() < 400 || (taken <= 5 && t.elapsed() < kFrameWait)) {
        if (!TakeNewFrame(&b, proc.data())) {
            // Polls every 200 µs when no new frame is pending.
            QThread::usleep(200);
            continue;
        }
        ++taken;
        const uint8_t v = proc[0];
        // Any byte that differs from the first means two frames were mixed in one hand-over.
        for (size_t i = 1; i < proc.size(); ++i)
            if (proc[i] != v)
                QFAIL(qPrintable(QString("torn frame at byte %1").arg(i)));
        if (last >= 0)
            QVERIFY2(((v - last) & 0xFF) < 128 && v != last, "frame numbers went back");
        last = v;
    }
    QVERIFY(taken > 5);
}

void TestCameraDrivers::dvpDecimation()
{
    // An 8 × 4 grey image makes a frame 32 bytes, the size the callback below is fed.
    gImageW = 8;
    gImageH = 4;
    gisColor = 0;
    applyGeometry();
    FakeCameraHost host;
    // The camera kind is set before the backend is made; the dynamic_cast checks that a DvpDriver
    // came out.
    gCameraID = CameraKindDvp;
    CameraBackend b(&host, 0);
    auto* dvp = dynamic_cast<DvpDriver*>(b.driver());
    QVERIFY(dvp);
    for (int skip : {0, 3}) {
        dvp->setCaptureSpeed(skip);
        // Resetting the count makes each pass start from frame 1.
        dvp->restartDecimation();
        QList<int> kept;
        // Taking a frame after each callback means every frame is either handed over or dropped;
        // none is overwritten by the next.
        for (int n = 1; n <= 12; ++n) {
            std::vector<uint8_t> frame(32, static_cast<uint8_t>(n));
            simsdk::dvp::Frame info{simsdk::dvp::FORMAT_MONO8, 8, 4, 32, static_cast<uint64_t>(n)};
            // Calls the stream callback directly, with the driver as its context, and with no bus
            // or grab thread involved.
            DvpDriver::dvpStreamCallback(0, 2, dvp, &info, frame.data());
            std::vector<uint8_t> out(32);
            if (TakeNewFrame(&b, out.data()))
                kept << out[0];
        }
        if (skip == 0)
            QCOMPARE(kept.size(), 12);
        else
            QCOMPARE(kept, (QList<int>{4, 8, 12}));
    }
}

void TestCameraDrivers::greyExpandedForColourProcessing_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("model");
    QTest::newRow("hikvision mono") << "hikvision"
                                    << "MV-CA013-20GM";
    QTest::newRow("galaxy") << "galaxy"
                            << "";
    QTest::newRow("ueye") << "ueye"
                          << "";
    QTest::newRow("dvp mono") << "dvp"
                              << "";
}

void TestCameraDrivers::greyExpandedForColourProcessing()
{
    QFETCH(QString, family);
    QFETCH(QString, model);
    QVERIFY(start(devices(dev(family, "CAM0000001", 64, 48,
                              QString("\"model\":\"%1\",\"mono\":true,\"source\":{\"kind\":\"sequence\"}").arg(model))),
                  1));
    // Colour processing with a mono camera gives 4 bytes per pixel.
    QCOMPARE(gColorLen, 4 * gImageW * gImageH);
    std::vector<uint8_t> proc(static_cast<size_t>(gColorLen), 0);
    bool got = false;   // TakeNewFrame consumes: evaluate it once per try
    // The short-circuit stops TakeNewFrame from being called again once it has succeeded, so a
    // re-check cannot replace the frame taken.
    QTRY_VERIFY_WITH_TIMEOUT(got = got || TakeNewFrame(host_->cams[0].get(), proc.data()), kFrameWait);
    const uint8_t v = proc[0];
    for (size_t i = 0; i < proc.size(); i += 4) {
        QCOMPARE(proc[i], v);
        QCOMPARE(proc[i + 1], v);
        QCOMPARE(proc[i + 2], v);
        // Each grey pixel becomes three equal bytes followed by 255.
        QCOMPARE(proc[i + 3], uint8_t(255));
    }
}

void TestCameraDrivers::colourFramesInImageLibraryLayout_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("model");
    QTest::newRow("mindvision rgb") << "mindvision"
                                    << "";
    QTest::newRow("hikvision bayer") << "hikvision"
                                     << "MV-CA013-20GC";
    QTest::newRow("dvp rgb") << "dvp"
                             << "";
}

void TestCameraDrivers::colourFramesInImageLibraryLayout()
{
    // A colour camera's frame must reach the engine in the words its
    // conversions read (RGB2RGBA's layout), or hue and grey come out wrong.
    QFETCH(QString, family);
    QFETCH(QString, model);
    QImage img(64, 48, QImage::Format_RGB888);
    img.fill(QColor(200, 100, 30));
    QVERIFY(img.save(env_->path("colour.png")));
    QVERIFY(start(devices(dev(family, "CAM0000001", 64, 48,
                              QString("\"model\":\"%1\",\"mono\":false,\"source\":{\"kind\":\"files\",\"files\":[\"%2\"]}")
                                  .arg(model, env_->path("colour.png")))),
                  1));
    // The probe must have seen the sensor as colour for this test to mean anything.
    QCOMPARE(gSensorColor, 1);
    std::vector<uint8_t> proc(static_cast<size_t>(gColorLen), 0);
    bool got = false;
    QTRY_VERIFY_WITH_TIMEOUT(got = got || TakeNewFrame(host_->cams[0].get(), proc.data()), kFrameWait);
    const uint8_t rgb[3] = {200, 100, 30};
    std::vector<uint8_t> expected(4);
    // The expected 4 bytes come from the library's own RGB2RGBA, so the test does not fix the byte
    // order itself.
    RGB2RGBA(expected.data(), rgb, 1, 1);
    // Byte offset of the middle pixel. With gImageW 64 and gImageH 48 this is 4 × (64 × 24 + 32) =
    // 6272.
    const size_t centre = 4 * (static_cast<size_t>(gImageW) * (gImageH / 2) + gImageW / 2);
    QCOMPARE(std::vector<uint8_t>(proc.begin() + centre, proc.begin() + centre + 4), expected);
    unsigned char grey = 0;
    RGBA2Gray(&grey, proc.data() + centre, 1, 1);
    // Weights per mille: (59800 + 58700 + 3420) / 1000 = 121, within 1.
    QVERIFY2(qAbs(grey - (200 * 299 + 100 * 587 + 30 * 114) / 1000) <= 1, qPrintable(QString::number(grey)));
}

void TestCameraDrivers::wrongSizeFramesDropped_data()
{
    QTest::addColumn<QString>("family");
    for (const char* f : {"galaxy", "ueye", "mindvision", "hikvision", "dvp"})
        QTest::newRow(f) << QString(f);
}

void TestCameraDrivers::wrongSizeFramesDropped()
{
    QFETCH(QString, family);
    QVERIFY(start(devices(dev(family, "CAM0000001", 64, 48, "\"faults\":{\"wrongFrameSize\":true}"))));
    // More than two frames dropped and none delivered shows that each wrong-size frame is
    // discarded and never marked as filled.
    QTRY_VERIFY_WITH_TIMEOUT(host_->cams[0]->framesDropped() > 2, kFrameWait);
    QCOMPARE(host_->cams[0]->framesDelivered(), uint64_t(0));
    QVERIFY(!isImageFill[0]);
}

void TestCameraDrivers::staticSceneStillCountsFrames()
{
    QImage img(64, 48, QImage::Format_Grayscale8);
    img.fill(0);   // a black, unchanging scene
    QVERIFY(img.save(env_->path("black.png")));
    QVERIFY(start(devices(dev("ueye", "CAM0000001", 64, 48,
                              QString("\"source\":{\"kind\":\"files\",\"files\":[\"%1\"]}").arg(env_->path("black.png"))))));
    // Identical black frames must still count as delivered.
    QTRY_VERIFY_WITH_TIMEOUT(host_->cams[0]->framesDelivered() > 5, kFrameWait);
}

void TestCameraDrivers::triggerChangeDropsPendingFrame()
{
    QVERIFY(start(devices(dev("mindvision", "CAM0000001", 64, 48))));
    CameraBackend& b = *host_->cams[0];
    QTRY_VERIFY_WITH_TIMEOUT(b.framesDelivered() > 0, kFrameWait);
    b.CameraStop();
    // After the stop, a delivered frame is still marked pending.
    QVERIFY(isImageFill[0]);
    b.CameraChangeTrig(false);
    // Changing the trigger mode clears the pending frame.
    QVERIFY(!isImageFill[0]);
}

void TestCameraDrivers::externalTriggerDeliversOnTrigger()
{
    QVERIFY(camsim::bus().loadJson(devices(dev("hikvision", "CAM0000001", 64, 48))));
    CheckCameraID();
    applyGeometry();
    host_ = std::make_unique<FakeCameraHost>();
    // The switch is set before buildSlots, which start() would run at once. That is why this test
    // repeats start's steps by hand.
    host_->liveSwitches.externalTrigger = 1;
    host_->buildSlots();
    CameraBackend& b = *host_->cams[0];
    // No frames arrive in 100 ms without a trigger; one soft trigger then gives exactly one frame.
    QTest::qWait(100);
    QCOMPARE(b.framesDelivered(), uint64_t(0));
    camsim::bus().find("CAM0000001")->softTrigger();
    QTRY_COMPARE_WITH_TIMEOUT(b.framesDelivered(), uint64_t(1), kFrameWait);
}

QTEST_GUILESS_MAIN(TestCameraDrivers)
#include "tst_cameradrivers.moc"
