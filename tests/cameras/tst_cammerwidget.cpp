// The camera slot as the main window builds it on the simulated bus: which
// slots are built whole, what they load and how unusable pictures are told,
// the hidden controls, the NG blink,
// the touch navigation, the pointer read-out and the live-video share.
#include "colorbutton.h"
#include "combobox.h"
#include "checkbox.h"
#include "globalsguard.h"
#include "messages.h"
#include "numberinput.h"
#include "projectmessages.h"
#include "slider.h"
#include "slotpictures.h"
#include "slotrig.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The picture is 64 x 48 pixels; at the show scale of 10 each picture pixel covers a 10 x 10 block
// of screen pixels, which is how pointerReadOut turns screen positions into picture positions.
constexpr int kW = 64;
constexpr int kH = 48;
constexpr double kShowA = 10.0;   // a 640 x 480 screen

// Builds one device record for the simulated bus with the picture size above; callers join records
// with commas, and an empty string leaves the bus with no cameras.
QString dev(const QString& serial)
{
    return QStringLiteral("{\"family\":\"mindvision\",\"serial\":\"%1\",\"width\":%2,\"height\":%3,\"fps\":30}")
        .arg(serial)
        .arg(kW)
        .arg(kH);
}

// A camera of the saved set: two areas in detection 0, one in detection 1.
std::unique_ptr<CammerSingleton> fixtureSet(int camera)
{
    // Detection 0 gets two default areas and detection 1 gets one, so detection 1 has a mask for
    // its first area but none for a second.
    auto set = std::make_unique<CammerSingleton>(camera);
    set->roiCount[0] = 2;
    set->SetDefaultArea(0, 0);
    set->SetDefaultArea(0, 1);
    // Area 1 of detection 0 gets its own rectangle and method 3 so it differs from a default area;
    // a load that dropped these values would fail the comparison in savedSetLoadedWithMasks.
    // setImageRect is called after the rectangle is replaced.
    set->roiRect[0][1] = ClustomRect(QRect(100, 120, 200, 60));
    set->roiRect[0][1].setImageRect();
    set->roiMethod[0][1] = 3;
    set->roiCount[1] = 1;
    set->SetDefaultArea(1, 0);
    return set;
}

}   // namespace

// Each test builds its own rig in init, so slots, globals and simulated hardware never carry over
// between tests or data rows.
class TestCammerWidget : public QObject {
    Q_OBJECT
private slots:
    // The message table is filled once for the whole run; every Msg(...) comparison below depends
    // on it.
    void initTestCase() { FillMessageTable(); }
    void init();
    void cleanup();
    void construction_data();
    void construction();
    void savedSetLoadedWithMasks();
    void unusablePicturesToldForWhatTheyAre_data();
    void unusablePicturesToldForWhatTheyAre();
    void blink();
    void deselectEndsGesturesAndSelection();
    void pressWithSideBarHidden();
    void gridPress_data();
    void gridPress();
    void pressOutsideUsedSlots();
    void doubleClickIsAPress();
    void panning_data();
    void panning();
    void pointerReadOut_data();
    void pointerReadOut();
    void liveShare_data();
    void liveShare();

private:
    // Loads the bus, probes and builds the eight slots as the main window does.
    // Cameras of failOpen are found by the probe but fail every later open.
    void build(const QString& devicesJson, int slotCount = kCameraSlots, const QStringList& failOpen = {});
    void showGrid();
    std::unique_ptr<SlotRig> rig_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// gDNum is set below kDetections, so construction can check that detections past it still get
// their template and buffers.
void TestCammerWidget::init()
{
    rig_ = std::make_unique<SlotRig>();
    gTempNum = 4;
    gDNum = 2;
}

// Dropping the rig destroys the window and slots after each row; the guarded globals are put back
// by globals_ when the test object ends.
void TestCammerWidget::cleanup() { rig_.reset(); }

void TestCammerWidget::build(const QString& devicesJson, int slotCount, const QStringList& failOpen)
{
    QVERIFY(rig_->build(devicesJson, kW, kH, kShowA, slotCount, failOpen));
}

void TestCammerWidget::showGrid()
{
    // Two columns of cells, as the grid lays them out.
    for (int k = 0; k < kCameraSlots; ++k)
        if (rig_->slot[k]) {
            // Slot k goes to column k % 2 and row k / 2, each cell half the screen wide and a
            // quarter high; on the 640 x 480 screen slot 3 sits at (320, 120), 320 x 120. Clicks
            // at (5, 5) are in the slot's own coordinates, so they land inside whichever cell is
            // pressed.
            rig_->slot[k]->setGeometry((k % 2) * gShowW / 2, (k / 2) * gShowH / 4, gShowW / 2, gShowH / 4);
            rig_->slot[k]->show();
        }
    // QTest mouse events only reach shown widgets, so the window must be exposed before any press.
    rig_->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig_->window.get()));
}

// completeSlots counts from slot 0: complete slots follow the number of cameras found by the
// probe, or 4 when nothing is found, not the number that opened.
void TestCammerWidget::construction_data()
{
    QTest::addColumn<QString>("devices");
    QTest::addColumn<QStringList>("failOpen");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("expectedCameras");
    QTest::addColumn<int>("completeSlots");   // slots 0 .. n - 1 complete, the rest minimal

    const QString two = dev("CAM01") + "," + dev("CAM02");
    QTest::newRow("two found, both open") << two << QStringList() << int(CameraKindMindVision) << 2 << 2;
    // CAM02 is found but fails to open: only one camera counts, yet both slots are still complete.
    QTest::newRow("slot 1 fails to open") << two << QStringList{"CAM02"} << int(CameraKindMindVision) << 1 << 2;
    // An empty bus gives kind None with four cameras counted and four complete slots.
    QTest::newRow("nothing on the bus") << QString() << QStringList() << int(CameraKindNone) << 4 << 4;
    QTest::newRow("all fail to open") << two << QStringList{"CAM01", "CAM02"} << int(CameraKindMindVision) << 0
                                      << 2;
}

void TestCammerWidget::construction()
{
    QFETCH(QString, devices);
    QFETCH(QStringList, failOpen);
    QFETCH(int, kind);
    QFETCH(int, expectedCameras);
    QFETCH(int, completeSlots);

    build(devices, kCameraSlots, failOpen);
    QCOMPARE(gCameraID, kind);
    QCOMPARE(numCamera, expectedCameras);
    // Opened cameras can never exceed the cameras the probe found.
    QVERIFY(numCamera <= gFindCamera);

    for (int k = 0; k < kCameraSlots; ++k) {
        const CammerWidget* s = rig_->slot[k];
        QCOMPARE(s->camIndex, k);
        QVERIFY(s->isHidden());
        QCOMPARE(s->viewImage.size(), QSize(kW, kH));
        // The view image wraps the slot's own RGBA buffer rather than holding a copy; liveShare
        // expects that same address to be registered with the server.
        QCOMPARE(s->viewImage.constBits(), s->viewRGBA);
        QCOMPARE(s->selRoi, -1);
        QCOMPARE(s->lastSelRoi, -1);
        const bool complete = k < completeSlots;
        QCOMPARE(s->complete(), complete);
        if (!complete) {
            // Minimal slots have no recognizer, no sets, no alarm timer, no controls and no
            // template or frame buffers.
            QVERIFY(!s->recong && !s->savedSet && !s->workSet && !s->alarmTimer && !s->moveUpButton);
            for (int d = 0; d < kDetections; ++d)
                QVERIFY(s->templates[d].empty());
            QVERIFY(s->procFrame.empty());
            continue;
        }
        QVERIFY(s->recong && s->savedSet && s->workSet);
        QCOMPARE(s->recong->savedSet, s->savedSet);
        QCOMPARE(s->isOK, uchar(1));
        QCOMPARE(s->alarmShow, 0);
        QCOMPARE(s->moveMode, int(MoveModeShowPanel));
        QVERIFY(!s->paraSwitch);
        // The alarm timer is owned by the slot through Qt parenthood, so it is deleted with it.
        QCOMPARE(s->alarmTimer->parent(), s);
        // Every detection, including those beyond gDNum, has its base template
        // and its buffers.
        for (int d = 0; d < kDetections; ++d) {
            QCOMPARE(s->templateCount[d], 1);
            QCOMPARE(s->templateValid[d][0], 1);
            // One mask byte per picture pixel: 64 * 48 = 3072.
            QCOMPARE(s->ignoreMask[d].size(), size_t(kW * kH));
        }
        // Controls exist, hidden, with the small layout's geometry.
        const QWidget* controls[] = {s->minSizeSlider, s->sensibilitySlider, s->maxAreaSlider, s->funcLabel,
                                     s->funcButton, s->paraSwitchButton, s->outputCombo, s->adjustPartButton,
                                     s->add10Button, s->add1Button, s->sub1Button, s->sub10Button,
                                     s->roiSwitchButton, s->moveUpButton, s->moveDownButton, s->moveLeftButton,
                                     s->moveRightButton, s->moveModeButton};
        for (const QWidget* c : controls) {
            QVERIFY(c);
            QVERIFY(c->isHidden());
        }
        for (const CheckBox* b : s->cavityBox)
            QVERIFY(b && b->isHidden());
        // The small layout's row, moved left to end at the 640-pixel edge.
        QCOMPARE(s->moveUpButton->geometry(), QRect(350, gShowH - 35, 50, 30));
        QCOMPARE(s->moveModeButton->geometry(), QRect(570, gShowH - 35, 70, 30));
        // The cavity boxes right above the move row, two rows 40 px high.
        QCOMPARE(s->cavityBox[0]->geometry().bottom(), gShowH - 35 - 40 - 5 - 1);   // rows a finger high
        QCOMPARE(s->cavityBox[7]->geometry().right(), 639);
        QCOMPARE(s->cavityBox[8]->geometry().top(), s->cavityBox[0]->geometry().bottom() + 1);
        // Step and move buttons repeat while held; the mode button changes once per click.
        QVERIFY(s->add10Button->autoRepeat());
        QVERIFY(s->moveUpButton->autoRepeat());
        QVERIFY(!s->moveModeButton->autoRepeat());
        // The output combo has four entries, and the last carries 3 as its data.
        QCOMPARE(s->outputCombo->count(), 4);
        QCOMPARE(s->outputCombo->itemData(3).toInt(), 3);
    }
}

// The fixture is written to the "param" database before the slot is built, so the slot loads it
// during construction; a second set loaded from the same database serves as the reference.
void TestCammerWidget::savedSetLoadedWithMasks()
{
    const auto fixture = fixtureSet(0);
    QVERIFY(fixture->SaveDatatoFile(QSqlDatabase::database(QStringLiteral("param")), false));
    build(dev("CAM01"), 1);
    const CammerWidget* s = rig_->slot[0];
    CammerSingleton stored(0);
    QVERIFY(stored.LoadDatafromFile(QSqlDatabase::database(QStringLiteral("param")), nullptr));
    QCOMPARE(s->savedSet->roiCount[0], 2);
    // The slot's saved set must match a direct load, and each existing area has a live mask as
    // wide as its image rectangle.
    QVERIFY(*s->savedSet == stored);
    QCOMPARE(s->liveMask[0][1].cols, stored.AreaImageRect(0, 1).width);
    // Detection 1 has one area, so only its first mask exists.
    QVERIFY(!s->liveMask[1][0].empty());
    QVERIFY(s->liveMask[1][1].empty());
    // The work set stays empty until the area page copies the saved set in.
    QCOMPARE(s->workSet->roiCount[0], 0);
}

// Each row plants one unusable picture for camera 0 and expects exactly one message. A sound
// picture of the wrong size is blamed on the set-aside parameters only when PARAM.db was set
// aside; a damaged file is reported as unusable either way.
void TestCammerWidget::unusablePicturesToldForWhatTheyAre_data()
{
    QTest::addColumn<bool>("ignorePoints");   // else a template
    QTest::addColumn<bool>("damaged");        // else a sound picture of another size
    QTest::addColumn<bool>("setAside");       // PARAM.db set aside at this start
    QTest::addColumn<int>("told");
    QTest::newRow("template of another size") << false << false << false << kMsgTemplatesUnusable;
    QTest::newRow("template of another size, PARAM.db set aside")
        << false << false << true << kMsgTemplatesOfUnloadedParams;
    QTest::newRow("damaged template, PARAM.db set aside") << false << true << true << kMsgTemplatesUnusable;
    QTest::newRow("ignore points of another size") << true << false << false << kMsgIgnorePointsUnusable;
    QTest::newRow("ignore points of another size, PARAM.db set aside")
        << true << false << true << kMsgIgnorePointsOfUnloadedParams;
    QTest::newRow("damaged ignore points, PARAM.db set aside") << true << true << true << kMsgIgnorePointsUnusable;
}

// A sound picture made for the parameters that were set aside is not told as
// damaged; a damaged one is, whatever the parameters.
void TestCammerWidget::unusablePicturesToldForWhatTheyAre()
{
    QFETCH(bool, ignorePoints);
    QFETCH(bool, damaged);
    QFETCH(bool, setAside);
    QFETCH(int, told);
    const QString file = ignorePoints ? IgnorePointFile(0, 0) : TemplateFile(0, 0, 0);
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    if (damaged) {
        // The file starts with the BMP signature followed by filler bytes, so it looks like a
        // bitmap but cannot be decoded.
        rig_->env.writeFile(file, QByteArray("BM") + QByteArray(200, '\x5a'));
    } else {
        // Half the picture size, 32 x 24, decodes fine but does not fit a 64 x 48 camera.
        QImage picture(kW / 2, kH / 2, QImage::Format_Grayscale8);
        picture.fill(90);
        QVERIFY(picture.save(file, "BMP"));
    }
    rig_->host.setAside = setAside;
    build(dev("CAM01"), 1);
    // The message arrives through the event loop after construction, so QTRY_COMPARE waits for it;
    // the 50 ms wait afterwards checks that it is not repeated.
    QTRY_COMPARE(int(rig_->env.modalRequests.size()), 1);
    QCOMPARE(rig_->env.modalRequests[0].messageId, told);
    QCOMPARE(rig_->env.modalRequests[0].text, Msg(told) + QLatin1Char('\n') + file);
    QTest::qWait(50);
    QCOMPARE(int(rig_->env.modalRequests.size()), 1);
}

// While isOK is 0 each tick flips alarmShow (0 to 1, 1 to 0, 0 to 1) and the timer keeps running;
// once isOK is 1 the next tick clears alarmShow and stops the timer.
void TestCammerWidget::blink()
{
    build(dev("CAM01"), 1);
    CammerWidget* s = rig_->slot[0];
    s->isOK = 0;
    s->alarmTimer->start(1000);
    const int phases[] = {1, 0, 1};
    for (int phase : phases) {
        s->TimerShowAlarm();
        QCOMPARE(s->alarmShow, phase);
        QVERIFY(s->alarmTimer->isActive());
    }
    s->isOK = 1;   // the camera passed: the first tick ends the blink
    s->TimerShowAlarm();
    QCOMPARE(s->alarmShow, 0);
    QVERIFY(!s->alarmTimer->isActive());
}

// The slot is left mid-gesture, with a five-point polygon being drawn and the host in draw mode 2.
// Besides clearing the selection, DeselectROI must undo all of this, the host's draw mode
// included.
void TestCammerWidget::deselectEndsGesturesAndSelection()
{
    build(dev("CAM01"), 1);
    CammerWidget* s = rig_->slot[0];
    *s->workSet = *fixtureSet(0);
    rig_->host.view.editDetect = 0;
    rig_->host.view.drawMode = 2;
    s->workSet->roiRect[0][1].SetSelected(true);
    s->selRoi = 1;
    s->editor.editAction = EditActionDraw;
    s->editor.polyGesture = true;
    s->editor.polyCount = 5;

    s->DeselectROI();
    QCOMPARE(s->selRoi, -1);
    QVERIFY(!s->workSet->roiRect[0][1].IsSelected());
    QCOMPARE(s->editor.editAction, int(EditActionNone));
    QVERIFY(!s->editor.polyGesture);
    QCOMPARE(s->editor.polyCount, 0);
    QCOMPARE(rig_->host.view.drawMode, 0);
}

// With the side bar hidden, a press on a cell only brings the bar back with a 120000 ms timer and
// hides the number pad; the view stays on the grid.
void TestCammerWidget::pressWithSideBarHidden()
{
    build(dev("CAM01") + "," + dev("CAM02"), 2);
    showGrid();
    NumberInput pad;
    // gpNumPad is a global that globals_ puts back, so the pointer to this local pad does not
    // outlive the test.
    gpNumPad = &pad;
    pad.show();
    rig_->host.sideBarShown = false;
    rig_->host.view.viewCamera = numCamera;   // the grid
    rig_->host.events.clear();

    QTest::mousePress(rig_->slot[1], Qt::LeftButton, {}, QPoint(5, 5));
    // The two events must arrive in this order, timer first.
    QCOMPARE(rig_->host.events, QStringList({"side bar timer 120000", "show side bar"}));
    QVERIFY(pad.isHidden());
    QCOMPARE(rig_->host.view.viewCamera, numCamera);
}

// Only the alarm page with the live source sets the area page camera, and only plain monitoring
// unfolds the side bar.
void TestCammerWidget::gridPress_data()
{
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<int>("source");
    QTest::addColumn<bool>("setsPageCamera");
    QTest::newRow("monitoring") << int(PageModeNone) << int(PictureSourceNone) << false;
    QTest::newRow("alarm, live") << int(PageModeAlarm) << int(PictureSourceLive) << true;
    QTest::newRow("alarm, template") << int(PageModeAlarm) << int(PictureSourceTemplate) << false;
    QTest::newRow("area page, live") << int(PageModeArea) << int(PictureSourceLive) << false;
}

void TestCammerWidget::gridPress()
{
    QFETCH(int, pageMode);
    QFETCH(int, source);
    QFETCH(bool, setsPageCamera);
    build(dev("CAM01") + "," + dev("CAM02"), 2);
    showGrid();
    rig_->host.pageMode = pageMode;
    gSource = source;
    rig_->host.view.viewCamera = numCamera;
    rig_->host.events.clear();

    QTest::mousePress(rig_->slot[1], Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(rig_->host.view.viewCamera, 1);
    QVERIFY(rig_->host.events.contains("change cammer 1"));
    QCOMPARE(rig_->host.events.contains("area page camera 1"), setsPageCamera);
    // Every row switches the view to camera 1 and posts "change cammer 1"; the other two events
    // depend on the row.
    QCOMPARE(rig_->host.events.contains("unfold side bar"), pageMode == PageModeNone);
}

// Three slots are built while one camera is found, so slot 2 cannot be shown; a press there must
// neither switch the view nor post a change.
void TestCammerWidget::pressOutsideUsedSlots()
{
    build(dev("CAM01"), 3);   // slot 2 stops early: one camera found
    showGrid();
    rig_->host.view.viewCamera = numCamera;
    rig_->host.events.clear();
    QTest::mousePress(rig_->slot[2], Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(rig_->host.view.viewCamera, numCamera);
    QVERIFY(!rig_->host.events.join(' ').contains("change cammer"));
}

void TestCammerWidget::doubleClickIsAPress()
{
    build(dev("CAM01") + "," + dev("CAM02"), 2);
    showGrid();
    rig_->host.view.viewCamera = numCamera;
    // sendEvent delivers the double click at once, with no press before it, so the switch must
    // come from the double click itself.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(rig_->slot[1], &dbl);
    QCOMPARE(rig_->host.view.viewCamera, 1);
    QVERIFY(rig_->host.events.contains("change cammer 1"));
}

// Only the row with every zoom button shown, zoom 2.0 and the left button alone pans; a lower
// zoom, another button or an extra button leaves the pan untouched.
void TestCammerWidget::panning_data()
{
    QTest::addColumn<int>("zoomButtonState");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("pans");
    QTest::newRow("all shown, zoomed, left") << 2 << 2.0 << int(Qt::LeftButton) << true;
    QTest::newRow("only enlarge shown") << 1 << 2.0 << int(Qt::LeftButton) << false;
    QTest::newRow("zoom 1.1") << 2 << 1.1 << int(Qt::LeftButton) << false;
    QTest::newRow("left and right") << 2 << 2.0 << int(Qt::LeftButton | Qt::RightButton) << false;
    QTest::newRow("right") << 2 << 2.0 << int(Qt::RightButton) << false;
    QTest::newRow("no button") << 2 << 2.0 << int(Qt::NoButton) << false;
}

void TestCammerWidget::panning()
{
    QFETCH(int, zoomButtonState);
    QFETCH(double, zoom);
    QFETCH(int, buttons);
    QFETCH(bool, pans);
    build(dev("CAM01"), 1);
    ViewState& v = rig_->host.view;
    v.viewCamera = 0;
    v.zoomButtonState = zoomButtonState;
    v.zoom = zoom;
    v.panX = -50;
    v.panY = -40;
    v.dragLastX = 100;
    v.dragLastY = 100;
    gSource = PictureSourceLive;

    // The pointer moves from the last drag point (100, 100) to (130, 90): +30 and -10 in screen
    // pixels.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 90), QPointF(130, 90), Qt::NoButton,
                     Qt::MouseButtons(buttons), Qt::NoModifier);
    QApplication::sendEvent(rig_->slot[0], &move);
    // Panning adds the screen move without scaling it by the zoom: -50 + 30 = -20 and -40 - 10 =
    // -50. The drag point follows the pointer only when the view pans.
    QCOMPARE(v.panX, pans ? -20.0 : -50.0);
    QCOMPARE(v.panY, pans ? -50.0 : -40.0);
    QCOMPARE(v.dragLastX, pans ? 130 : 100);
}

// The expected picture position is (screen - pan) / (zoom * 10), truncated toward zero: (100 -
// (-100)) / (2 * 10) = 10. In the last row (488 + 61.99997675...) / 11 is just under 50 in double
// precision, but the product is formed in single precision and yields 50.
void TestCammerWidget::pointerReadOut_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<double>("pan");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("imageX");
    QTest::addColumn<int>("imageY");
    // 64 x 48 picture on a 640 x 480 screen.
    QTest::newRow("unzoomed") << 100 << 50 << 0.0 << 1.0 << 10 << 5;
    // 109 / 10 = 10.9 truncates to 10.
    QTest::newRow("truncated") << 109 << 59 << 0.0 << 1.0 << 10 << 5;
    QTest::newRow("zoomed and panned") << 100 << 100 << -100.0 << 2.0 << 10 << 10;
    // (5 - 10) / 10 = -0.5 truncates to 0, so a point just left of the picture reads as column 0.
    QTest::newRow("left of the picture truncates toward zero") << 5 << 5 << 10.0 << 1.0 << 0 << 0;
    // (639 + 200) / 10 = 83.9 gives 83, past the 64 columns, and (20 + 200) / 10 = 22; positions
    // outside the picture are still reported.
    QTest::newRow("outside, right") << 639 << 20 << -200.0 << 1.0 << 83 << 22;
    // The numerator's product in single precision rounds up to 50.
    QTest::newRow("single-precision numerator") << 488 << 0 << -61.99997675277297 << 1.1 << 50 << 5;
}

void TestCammerWidget::pointerReadOut()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(double, pan);
    QFETCH(double, zoom);
    QFETCH(int, imageX);
    QFETCH(int, imageY);
    build(dev("CAM01"), 1);
    CammerWidget* s = rig_->slot[0];
    // Each pixel holds its column plus 100, so the read-out value shows which column was sampled.
    for (int i = 0; i < kW * kH; ++i)
        s->shownFrame[static_cast<size_t>(i)] = static_cast<uchar>((i % kW) + 100);
    ViewState& v = rig_->host.view;
    v.panX = pan;
    v.panY = pan;
    v.zoom = zoom;
    // Starting at -1 shows that the read-out really writes 0 when the position is outside the
    // picture.
    v.pointerPixel = -1;

    s->MUpdateXYV(x, y);
    QCOMPARE(v.pointerImageX, imageX);
    QCOMPARE(v.pointerImageY, imageY);
    const bool inside = imageX >= 0 && imageY >= 0 && imageX < kW && imageY < kH;
    QCOMPARE(v.pointerPixel, inside ? imageX + 100 : 0);
}

// Only a camera share, with the camera open, the relay enabled and the server open, registers the
// slot's memory; every other row makes no such call.
void TestCammerWidget::liveShare_data()
{
    QTest::addColumn<int>("shareMode");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("netEnabled");
    QTest::addColumn<bool>("serverOpen");
    QTest::addColumn<bool>("registered");
    QTest::newRow("camera share") << int(VideoShareCamera) << true << 1 << true << true;
    QTest::newRow("screen share") << int(VideoShareScreen) << true << 1 << true << false;
    QTest::newRow("share off") << int(VideoShareOff) << true << 1 << true << false;
    QTest::newRow("camera not open") << int(VideoShareCamera) << false << 1 << true << false;
    QTest::newRow("relay off") << int(VideoShareCamera) << true << 0 << true << false;
    QTest::newRow("server closed") << int(VideoShareCamera) << true << 1 << false << false;
}

void TestCammerWidget::liveShare()
{
    QFETCH(int, shareMode);
    QFETCH(bool, opens);
    QFETCH(int, netEnabled);
    QFETCH(bool, serverOpen);
    QFETCH(bool, registered);
    rig_->host.para.videoShareMode = shareMode;
    rig_->host.para.netEnabled = netEnabled;
    rig_->net.open = serverOpen;
    rig_->net.alive = false;   // not needed for the share
    build(dev("CAM01"), 1, opens ? QStringList() : QStringList{"CAM01"});

    // The registration names slot 0, the picture size and the view buffer's address in hex.
    const QString expected = QStringLiteral("usememory 0 %1 %2 0x%3")
                                 .arg(kW)
                                 .arg(kH)
                                 .arg(reinterpret_cast<quintptr>(rig_->slot[0]->viewRGBA), 0, 16);
    QCOMPARE(rig_->net.calls().filter("usememory"), registered ? QStringList{expected} : QStringList{});
}

QTEST_MAIN(TestCammerWidget)
#include "tst_cammerwidget.moc"
