// The area page over camera slots on the simulated bus: its combos, which
// controls each source shows, the detection it opens on, the source,
// camera and detection choices (the alarm output, access to the template
// source, "All Camera", the refusals and the automatic area), the stored
// picture browser, the recent NG frames and the column on the screen.
#include "checkbox.h"
#include "choosebox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "drawroiwidget.h"
#include "globalsguard.h"
#include "messages.h"
#include "sharedboxes.h"
#include "slotrig.h"
#include "warnbox.h"

#include <QLayout>
#include <QtTest>

#include <memory>

namespace {

// Frame size reported by every simulated camera; the same values go into the device descriptions
// and into the rig build, so the two always agree.
constexpr int kW = 64;
constexpr int kH = 40;
constexpr double kShowA = 10.0;   // a 640 x 400 screen: the small layout

// Returns one description object per camera, with serials CAM0 upwards, joined by commas and with
// no surrounding brackets; a count of 3 gives three objects and a count of 0 gives an empty
// string.
QString devices(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("{\"family\":\"mindvision\",\"serial\":\"CAM%1\",\"width\":%2,\"height\":%3,\"fps\":30}")
                    .arg(i)
                    .arg(kW)
                    .arg(kH);
    return list.join(QLatin1Char(','));
}

// Collects item texts in index order so a whole combo can be compared against one expected list in
// a single QCOMPARE; an empty combo gives an empty list.
QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// A tiny JPEG of the given size.
void writeJpeg(const QString& path, int w, int h)
{
    // QImage::save does not create folders, so the parent path is made first.
    QDir().mkpath(QFileInfo(path).path());
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    // QVERIFY returns only from this helper, so a failed save is recorded but the calling test
    // keeps running.
    QVERIFY(picture.save(path, "JPG"));
}

}   // namespace

// QtTest calls init before and cleanup after each private slot, so every test starts from a
// freshly built three-camera rig with no page; each _data slot feeds its same-named test one row
// at a time.
class TestDrawROIWidget : public QObject {
    Q_OBJECT
private slots:
    // Runs once for the whole run, before any Msg lookup such as the tool switch caption check.
    void initTestCase() { FillMessageTable(); }
    void init();
    void cleanup();

    void combos_data();
    void combos();
    void visibility_data();
    void visibility();
    void columnOnScreen_data();
    void columnOnScreen();
    void openingEditDetect_data();
    void openingEditDetect();
    void openingDiscardsEdits();
    void cavityBoxesShowTheOpenedSet();
    void dockSideMovesTheViewControls();
    void closing();
    void alarmSourceChange();
    void refusedTemplateAccess_data();
    void refusedTemplateAccess();
    void allCamerasOnlyLive();
    void detectionRefusals_data();
    void detectionRefusals();
    void automaticArea_data();
    void automaticArea();
    void liveTempSwitch();
    void help();
    void storedPictures();
    void storedPicturesMissingOrBroken();
    void recentNgStepping_data();
    void recentNgStepping();

private:
    // These shortcuts reach into the rig, so they are valid only between init and cleanup; slot(c)
    // takes 0 to 2 because init builds three cameras.
    FakeAreaPageHost& host() { return rig_->host; }
    ViewState& view() { return rig_->host.view; }
    CammerWidget* slot(int c) { return rig_->slot[c]; }
    DrawROIWidget* makePage();
    QList<int> messages() const;
    // Each modal box raised by the page consumes the next scripted answer in order.
    void scriptAnswers(std::vector<int> answers) { rig_->env.modalAnswers = std::move(answers); }

    // Owns the window; the page is its child, so resetting the rig deletes the page as well.
    std::unique_ptr<SlotRig> rig_;
    DrawROIWidget* page_ = nullptr;   // a child of the rig's window
    // Made in init and destroyed first in cleanup, before the rig it may depend on.
    std::unique_ptr<SharedBoxes> boxes_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// The globals are set before the rig is built, and the numCamera check confirms that all three
// described devices were registered.
void TestDrawROIWidget::init()
{
    rig_ = std::make_unique<SlotRig>();
    gTempNum = 3;
    gDNum = 2;
    gLan = LanEnglish;
    QVERIFY(rig_->build(devices(3), kW, kH, kShowA, 3));
    QCOMPARE(numCamera, 3);
    boxes_ = std::make_unique<SharedBoxes>();
    // Every saved set starts with no areas in any detection; the automatic area test relies on
    // this to get its prompt.
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < kDetections; ++d)
            slot(c)->savedSet->roiCount[d] = 0;
    // Standard mode with both detections and product detection in use; individual tests override
    // these values before they open the page.
    WizardPara& p = host().para;
    p.systemMode = SystemModeStandard;
    p.detectEnabled[0] = 1;
    p.detectEnabled[1] = 1;
    p.productDetectEnabled = 1;
    // Area mode with no source, so opening the page picks the template source itself.
    host().pageMode = PageModeArea;
    gSource = PictureSourceNone;
    // The window must be exposed for isVisible checks after opening and for the mapTo geometry in
    // the layout tests to mean anything.
    rig_->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig_->window.get()));
}

// The page is a child of the rig's window, so both pointers to it are cleared before the rig, and
// with it the window, is destroyed.
void TestDrawROIWidget::cleanup()
{
    boxes_.reset();
    host().page = nullptr;
    page_ = nullptr;
    rig_.reset();
}

// The page is registered with the host so that host-side calls reach it. It starts hidden, which
// lets tests check that Reset is what shows it.
DrawROIWidget* TestDrawROIWidget::makePage()
{
    page_ = new DrawROIWidget(&host(), rig_->window.get());
    host().page = page_;
    page_->hide();   // as the main window does at start-up
    return page_;
}

// Lists the message ids of the modal boxes raised so far, in order; the scripted answers are not
// included.
QList<int> TestDrawROIWidget::messages() const
{
    QList<int> ids;
    for (const ModalRequest& r : rig_->env.modalRequests)
        ids << r.messageId;
    return ids;
}

// ------------------------------------------------------------ combos

void TestDrawROIWidget::combos_data()
{
    // mode is the raw system mode number; detectItems is the full expected detection combo content
    // for that mode.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QStringList>("cameraItems");
    QTest::addColumn<QStringList>("detectItems");

    // With more than one camera the camera combo gains a fourth item, "All Camera".
    const QStringList one{"Camera 1"};
    const QStringList three{"Camera 1", "Camera 2", "Camera 3", "All Camera"};
    QTest::newRow("standard, one camera") << 0 << 1 << one << QStringList{"Prod", "Mold"};
    QTest::newRow("standard, three cameras") << 0 << 3 << three << QStringList{"Prod", "Mold"};
    QTest::newRow("two colour") << 1 << 3 << three << QStringList{"Left prod", "Left mold", "Right prod", "Right mold"};
    QTest::newRow("turntable") << 2 << 1 << one << QStringList{"Left prod", "Left mold", "Right prod", "Right mold"};
    QTest::newRow("auto parts") << 3 << 3 << three << QStringList{"Prod", "Mold"};
    // The multi-detection row gets three items because the test sets multiDetectCount to 3.
    QTest::newRow("multi detection, 3") << 4 << 3 << three << QStringList{"1st", "2nd", "3rd"};
    // An unrecognised mode (7) leaves the detection combo empty.
    QTest::newRow("unknown mode") << 7 << 3 << three << QStringList{};
}

void TestDrawROIWidget::combos()
{
    QFETCH(int, mode);
    QFETCH(int, cameras);
    QFETCH(QStringList, cameraItems);
    QFETCH(QStringList, detectItems);
    // The mode and camera count are set before makePage because the test checks the combos right
    // after construction.
    host().para.systemMode = mode;
    host().para.multiDetectCount = 3;
    numCamera = cameras;
    DrawROIWidget* page = makePage();

    // The source combo holds the same five items in every mode; elsewhere its index is compared
    // directly with gSource.
    QCOMPARE(comboTexts(page->sourceCombo),
             (QStringList{"Template", "Live Image", "Recent NG", "OK Record", "NG Record"}));
    QCOMPARE(comboTexts(page->cameraCombo), cameraItems);
    QCOMPARE(comboTexts(page->detectCombo), detectItems);

    // The settings page changes the number of detections.
    page->ChangeDetectNum(5);
    // Every row, including the unknown mode, ends with these five ordinal items, so the count
    // alone decides the list here.
    QCOMPARE(comboTexts(page->detectCombo), (QStringList{"1st", "2nd", "3rd", "4th", "5th"}));

    // With one camera the camera choice never shows.
    page->Reset(false);
    for (int source = PictureSourceTemplate; source <= PictureSourceNGRecord; ++source) {
        page->setSource(source);
        // With three cameras the camera combo is shown for every source in the range.
        QCOMPARE(!page->cameraCombo->isHidden(), cameras > 1);
    }
}

// ------------------------------------------------------------ visibility

void TestDrawROIWidget::visibility_data()
{
    // source is the raw gSource value, where -1 means no source. tools is copied into
    // areaToolsShown.
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<int>("tools");
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QStringList>("shown");   // beside "Disp Switching"
    // When it is not -1, switchCaption is the message id the tool switch button must show.
    QTest::addColumn<int>("switchCaption");   // -1: not checked

    // With the drawing tools shown on the template source, the drawing buttons take the place of
    // previous, next and deleteTemp.
    const QStringList drawing{"source", "camera", "detect", "return", "switch", "rect", "circle",
                              "polygon", "hand", "copy", "delete", "deleteAll"};
    const QStringList browsing{"source", "camera", "detect", "return", "switch", "previous", "next", "deleteTemp"};
    // Each row built in this loop expects the same controls whether the page is in area or alarm
    // mode.
    for (int mode : {PageModeArea, PageModeAlarm}) {
        const char* m = mode == PageModeArea ? "area" : "alarm";
        QTest::addRow("template, drawing tools, %s", m) << 0 << mode << 1 << 3 << drawing << 52;
        // Source 2 shows stepping and addTemp but no tool switch, whatever the tools flag.
        QTest::addRow("template, recent NG, %s", m) << 2 << mode << 0 << 3
                                                    << QStringList{"source", "camera", "detect", "return", "previous",
                                                                   "next", "addTemp"}
                                                    << -1;
        for (int source : {3, 4})
            QTest::addRow("stored pictures %d, %s", source, m)
                << source << mode << 1 << 3
                << QStringList{"source", "camera", "detect", "return", "previous", "next"} << -1;
        // With no source, every listed control is hidden and only the show/hide button remains.
        QTest::addRow("none, %s", m) << -1 << mode << 1 << 3 << QStringList{} << -1;
    }
    // With the tools hidden the caption is 50, against 52 when they are shown; only the alarm mode
    // adds autoChange.
    QTest::newRow("template, browsing, area") << 0 << int(PageModeArea) << 0 << 3 << browsing << 50;
    QTest::newRow("template, browsing, alarm")
        << 0 << int(PageModeAlarm) << 0 << 3 << (QStringList(browsing) << "autoChange") << 50;
    QTest::newRow("template, one camera")
        << 0 << int(PageModeArea) << 0 << 1
        << QStringList{"source", "detect", "return", "switch", "previous", "next", "deleteTemp"} << 50;
    QTest::newRow("live, alarm") << 1 << int(PageModeAlarm) << 0 << 3
                                 << QStringList{"source", "camera", "noCheck", "reCheck", "help", "autoChange",
                                                "addTemp"}
                                 << -1;
    // The tools flag is 1 here, yet the set matches the three-camera live alarm row minus the
    // camera combo, so live ignores the flag.
    QTest::newRow("live, alarm, one camera")
        << 1 << int(PageModeAlarm) << 1 << 1
        << QStringList{"source", "noCheck", "reCheck", "help", "autoChange", "addTemp"} << -1;
    QTest::newRow("live, area") << 1 << int(PageModeArea) << 1 << 3 << QStringList{"source", "camera", "return"}
                                << -1;
}

void TestDrawROIWidget::visibility()
{
    QFETCH(int, source);
    QFETCH(int, pageMode);
    QFETCH(int, tools);
    QFETCH(int, cameras);
    QFETCH(QStringList, shown);
    QFETCH(int, switchCaption);
    numCamera = cameras;
    DrawROIWidget* page = makePage();
    // The mode, source and tools flag are set directly and applied by SlotChangePage without
    // Reset, because Reset would choose the source itself.
    host().pageMode = pageMode;
    gSource = source;
    page->areaToolsShown = tools;

    page->SlotChangePage();

    const std::pair<const char*, QWidget*> controls[] = {
        {"source", page->sourceCombo},
        {"camera", page->cameraCombo},
        {"detect", page->detectCombo},
        {"return", page->returnButton},
        {"switch", page->toolSwitchButton},
        {"rect", page->drawRectButton},
        {"circle", page->drawCircleButton},
        {"polygon", page->drawPolygonButton},
        {"hand", page->drawHandButton},
        {"copy", page->copyButton},
        {"delete", page->deleteButton},
        {"deleteAll", page->deleteAllButton},
        {"noCheck", page->noCheckButton},
        {"reCheck", page->reCheckButton},
        {"help", page->helpButton},
        {"autoChange", page->autoChangeButton},
        {"previous", page->previousButton},
        {"next", page->nextButton},
        {"deleteTemp", page->deleteTempButton},
        {"addTemp", page->addTempButton},
    };
    // isHidden reads each widget's own flag, so these checks hold even though makePage left the
    // page itself hidden.
    QVERIFY(!page->showHideButton->isHidden());
    for (const auto& [name, widget] : controls)
        QVERIFY2(widget->isHidden() != shown.contains(QLatin1String(name)), name);
    if (switchCaption >= 0)
        QCOMPARE(page->toolSwitchButton->text(), Msg(switchCaption));

    // Docked right by default (the small page is 120 wide), left on request.
    QCOMPARE(page->pos(), QPoint(gShowW - 120, 0));
    // Toggling from the default right side sets pageAtLeft and moves the page to x 0; isVisibleTo
    // ignores the hidden page and checks only the button's own state.
    page->SlotShowHide();
    QVERIFY(page->pageAtLeft);
    QCOMPARE(page->pos(), QPoint(0, 0));
    QVERIFY2(page->showHideButton->isVisibleTo(page), "Disp Switching stays");
}

// ------------------------------------------------------------ the column on the screen

void TestDrawROIWidget::columnOnScreen_data()
{
    // right is showW minus width: for example 1280 - 240 = 1040 and 1024 - 120 = 904.
    QTest::addColumn<int>("showW");
    QTest::addColumn<int>("showH");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("right");   // x of the page docked right

    QTest::newRow("1280 x 800, large") << 1280 << 800 << 240 << 1040;
    QTest::newRow("1024 x 600, small") << 1024 << 600 << 120 << 904;
    QTest::newRow("1920 x 1080, large") << 1920 << 1080 << 240 << 1680;
}

void TestDrawROIWidget::columnOnScreen()
{
    QFETCH(int, showW);
    QFETCH(int, showH);
    QFETCH(int, width);
    QFETCH(int, right);
    // The screen globals and window size are set before the page is made, so the page sees the
    // intended screen from the start.
    gShowW = showW;
    gShowH = showH;
    rig_->window->resize(showW, showH);
    DrawROIWidget* page = makePage();
    page->show();
    // The nominal control height is 81 px in the 240-wide layout and 45 px in the 120-wide one.
    const int nominal = width == 240 ? 81 : 45;

    struct State {
        int source, pageMode, tools;
    };
    // The states cover template drawing, template browsing in alarm, live in alarm and area,
    // recent NG and NG record; each is tried docked on both sides.
    const State states[] = {{0, PageModeArea, 1}, {0, PageModeAlarm, 0}, {1, PageModeAlarm, 0}, {1, PageModeArea, 0}, {2, PageModeArea, 0}, {4, PageModeArea, 0}};
    for (const State& s : states) {
        for (bool left : {false, true}) {
            gSource = s.source;
            host().pageMode = s.pageMode;
            page->areaToolsShown = s.tools;
            page->pageAtLeft = left;
            page->SlotChangePage();
            // Activating the layout applies geometry immediately rather than on the next event
            // loop pass, so the sizes and positions read below are current.
            page->layout()->activate();
            QCOMPARE(page->width(), width);
            QCOMPARE(page->pos(), left ? QPoint(0, 0) : QPoint(right, 0));
            // Only direct children are checked, and hidden ones are skipped; r is each child's
            // rectangle in window coordinates.
            for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w->isHidden())
                    continue;
                const QRect r(page->mapTo(rig_->window.get(), QPoint(0, 0)) + w->pos(), w->size());
                const QString where = QStringLiteral("source %1 mode %2 at (%3, %4) %5 x %6")
                                          .arg(s.source)
                                          .arg(s.pageMode)
                                          .arg(r.x())
                                          .arg(r.y())
                                          .arg(r.width())
                                          .arg(r.height());
                QVERIFY2(r.top() >= 0 && r.bottom() < showH, qPrintable(where));
                // Whole on the screen (the large page once overhung it by 10 px).
                QVERIFY2(r.left() >= 0 && r.right() < showW, qPrintable(where));
                // Every visible control spans the full column width.
                QCOMPARE(r.width(), width);
                // Lowered only as far as the screen needs, and still a finger's height.
                QVERIFY2(r.height() <= nominal && r.height() >= 45, qPrintable(where));
                // Exact height is required only when thirteen rows plus 12 px fit. At 1920 x 1080
                // that is 13 x 81 + 12 = 1065, which fits, and at 1024 x 600 it is 13 x 45 + 12 =
                // 597, which also fits. At 1280 x 800 it is 1065 > 800, so only the range check
                // applies.
                if (showH >= 13 * nominal + 12)
                    QCOMPARE(r.height(), nominal);
            }
        }
    }
}

// ------------------------------------------------------------ opening

void TestDrawROIWidget::openingEditDetect_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("productInUse");   // detectEnabled[0]
    QTest::addColumn<int>("same");           // moldSameAsProduct
    QTest::addColumn<int>("moldSelect");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("pageMode");
    // expected is view().editDetect after opening. For example, in two colour with left pair
    // current 0 and moldSelect 1 the page opens on 2, while with moldSelect 2 it opens on 0.
    QTest::addColumn<int>("expected");

    const int area = PageModeArea;
    QTest::newRow("standard, product not in use") << 0 << 0 << 1 << 0 << 0 << area << 1;
    QTest::newRow("standard, same parameters") << 0 << 1 << 1 << 0 << 1 << area << 0;
    QTest::newRow("standard, kept") << 0 << 1 << 0 << 0 << 1 << area << 1;
    QTest::newRow("auto parts, product not in use") << 3 << 0 << 0 << 0 << 0 << area << 1;
    QTest::newRow("auto parts, same parameters") << 3 << 1 << 1 << 0 << 1 << area << 0;
    QTest::newRow("multi, 0 not in use") << 4 << 0 << 0 << 0 << 0 << area << 1;
    QTest::newRow("multi, 0 in use") << 4 << 1 << 0 << 0 << 0 << area << 0;
    QTest::newRow("multi, 2 kept") << 4 << 0 << 1 << 0 << 2 << area << 2;
    QTest::newRow("two colour, left pair, right mould") << 1 << 1 << 0 << 1 << 0 << area << 2;
    QTest::newRow("two colour, left pair, left mould") << 1 << 1 << 0 << 0 << 1 << area << 1;
    QTest::newRow("two colour, left pair, both") << 1 << 1 << 0 << 2 << 0 << area << 0;
    QTest::newRow("two colour, right, same, left mould") << 1 << 1 << 1 << 0 << 3 << area << 1;
    QTest::newRow("two colour, right, same, right mould") << 1 << 1 << 1 << 1 << 3 << area << 2;
    QTest::newRow("turntable, right, left mould") << 2 << 1 << 0 << 0 << 3 << area << 1;
    QTest::newRow("turntable, right, right mould") << 2 << 1 << 0 << 1 << 3 << area << 3;
    QTest::newRow("turntable, right, both") << 2 << 1 << 0 << 2 << 2 << area << 2;
    QTest::newRow("turntable, product not in use") << 2 << 0 << 0 << 0 << 0 << area << 1;
    QTest::newRow("turntable, not in use, right mould") << 2 << 0 << 0 << 1 << 0 << area << 3;
    QTest::newRow("two colour, not in use, same") << 1 << 0 << 1 << 0 << 2 << area << 1;
    // A current detection of 5 lies beyond the four detections and comes back as 0.
    QTest::newRow("two colour, outside the detections") << 1 << 1 << 0 << 0 << 5 << area << 0;
    QTest::newRow("unknown mode kept") << 7 << 0 << 1 << 1 << 1 << area << 1;
    // In alarm mode the current detection 0 is kept even though the product is not in use, a case
    // that gives 1 in area mode.
    QTest::newRow("alarm keeps the current detection") << 0 << 0 << 1 << 0 << 0 << int(PageModeAlarm) << 0;
}

void TestDrawROIWidget::openingEditDetect()
{
    QFETCH(int, mode);
    QFETCH(int, productInUse);
    QFETCH(int, same);
    QFETCH(int, moldSelect);
    QFETCH(int, current);
    QFETCH(int, pageMode);
    QFETCH(int, expected);
    WizardPara& p = host().para;
    p.systemMode = mode;
    p.multiDetectCount = 4;
    p.detectEnabled[0] = productInUse;
    p.moldSameAsProduct = same;
    p.moldSelect = moldSelect;
    // gDNum follows the detection combo size: two items in modes 0 and 3, four otherwise,
    // including the unknown mode.
    gDNum = mode == 0 || mode == 3 ? 2 : 4;
    host().currentDetect = current;
    host().pageMode = pageMode;
    DrawROIWidget* page = makePage();

    page->Reset(false);

    QCOMPARE(view().editDetect, expected);
    QVERIFY(page->isVisible());
    // Opening picks live in alarm mode and template otherwise, and the source combo index equals
    // gSource.
    QCOMPARE(gSource, pageMode == PageModeAlarm ? int(PictureSourceLive) : int(PictureSourceTemplate));
    QCOMPARE(page->sourceCombo->currentIndex(), gSource);
    // Choosing the opening detection never raises a modal box.
    QVERIFY(messages().isEmpty());
}

void TestDrawROIWidget::openingDiscardsEdits()
{
    CammerWidget* cam = slot(1);
    CammerSingleton& saved = *cam->savedSet;
    // The saved set gets one default area in detection 0, with its masks rebuilt into the live
    // masks.
    saved.roiCount[0] = 1;
    saved.SetDefaultArea(0, 0);
    saved.RebuildMasks(cam->liveMask);
    // Unsaved edits: an area added, ignore points changed, a mask replaced.
    *cam->workSet = saved;
    cam->workSet->roiCount[0] = 2;
    cam->workSet->SetDefaultArea(0, 1);
    // The ignore mask is filled with 255 for all imageLen bytes and one work mask is emptied, so
    // each kind of edit differs from the saved state.
    cam->ignoreWorkMask[0].assign(static_cast<size_t>(cam->imageLen), 255);
    cam->workMask[0][0] = cv::Mat();
    DrawROIWidget* page = makePage();
    page->areaToolsShown = 1;
    page->pageAtLeft = true;
    gSource = PictureSourceNone;

    page->Reset(false);

    // Opening copies the saved set back and clears the ignore mask.
    QVERIFY(*cam->workSet == saved);
    QVERIFY(cam->ignoreWorkMask[0].empty());
    // Comparing data pointers shows the work mask shares the live mask's buffer rather than
    // holding a separate copy.
    QCOMPARE(cam->workMask[0][0].data, cam->liveMask[0][0].data);
    // Opening also hides the drawing tools and docks the page on the right again.
    QCOMPARE(page->areaToolsShown, 0);
    QVERIFY(!page->pageAtLeft);
    QVERIFY2(!page->restoreOnTemplate, "the template source took the restore");
    QCOMPARE(gSource, int(PictureSourceTemplate));
    QVERIFY(page->isVisible());

    // Opening again while the combo already shows the template source still
    // runs the source change (the template view reloads).
    view().viewCamera = 1;
    // tempShown is set to 2 on the viewed camera, and the reload on reopening sets it back to 0.
    cam->tempShown = 2;
    page->Reset(false);
    QCOMPARE(cam->tempShown, 0);
}

void TestDrawROIWidget::cavityBoxesShowTheOpenedSet()
{
    host().para.showCavityNumbers = 1;
    CammerWidget* cam = slot(0);
    // An option value of 2 shows as a ticked box (value 1); clicking a box toggles the work option
    // between 2 and 0.
    cam->savedSet->detectOptions[1][3] = 2;
    DrawROIWidget* page = makePage();
    page->Reset(false);
    QVERIFY(!cam->cavityBox[3]->isHidden());
    QCOMPARE(cam->cavityBox[3]->value(), 1);
    QVERIFY(host().events.contains("hide status strip"));

    // An edit left unsaved, then the page opened again: the saved ticks show.
    cam->cavityBox[3]->click();
    cam->cavityBox[5]->click();
    // The clicks change only the work set; reopening shows the saved values again, so box 3 is
    // ticked and box 5 is not.
    QCOMPARE(cam->workSet->detectOptions[1][3], 0);
    QCOMPARE(cam->workSet->detectOptions[1][5], 2);
    page->Reset(false);
    QCOMPARE(cam->cavityBox[3]->value(), 1);
    QCOMPARE(cam->cavityBox[5]->value(), 0);

    // Other sources hide them and bring the status strip back.
    page->setSource(PictureSourceRecentNG);
    QVERIFY(cam->cavityBox[3]->isHidden());
    QVERIFY(host().statusStripShown);
}

void TestDrawROIWidget::dockSideMovesTheViewControls()
{
    gShowW = 1280;
    gShowH = 800;
    // 1280 x 800 selects the 240-wide layout, docked right from x 1040.
    rig_->window->resize(gShowW, gShowH);
    host().para.showCavityNumbers = 1;
    CammerWidget* cam = slot(0);
    DrawROIWidget* page = makePage();
    page->Reset(false);
    QVERIFY(!cam->cavityBox[0]->isHidden());
    // The column, docked right from x 1040 or left up to x 240.
    const auto clearOfColumn = [&](bool left) {
        // Each box is mapped into window coordinates. Docked left, any box starting before x 240
        // overlaps the column; docked right, any box ending at or past x 1040 does.
        for (const CheckBox* box : cam->cavityBox) {
            const QRect r(cam->mapTo(rig_->window.get(), box->pos()), box->size());
            if (left ? r.left() < 240 : r.right() >= 1040)
                return false;
        }
        return true;
    };
    QVERIFY(clearOfColumn(false));
    // Before the switch the boxes overlap where a left column would be, which proves that
    // switching sides has to move them.
    QVERIFY(!clearOfColumn(true));

    page->SlotShowHide();
    QVERIFY(page->pageAtLeft);
    QVERIFY(clearOfColumn(true));
    // After the move, at least sixteen boxes exist and the last one checked stays shown.
    QVERIFY(!cam->cavityBox[15]->isHidden());
    page->SlotShowHide();
    QVERIFY(clearOfColumn(false));
}

void TestDrawROIWidget::closing()
{
    DrawROIWidget* page = makePage();
    page->Reset(false);
    slot(0)->selRoi = 0;
    host().sideBarShown = false;
    host().events.clear();

    // Closing hides the page, sets the page mode to none, shows the side bar again and clears slot
    // 0's selected area to -1.
    page->Restart();

    QVERIFY(page->isHidden());
    QCOMPARE(host().pageMode, int(PageModeNone));
    QVERIFY(host().sideBarShown);
    QCOMPARE(slot(0)->selRoi, -1);
}

// ------------------------------------------------------------ source choice

void TestDrawROIWidget::alarmSourceChange()
{
    host().pageMode = PageModeAlarm;
    DrawROIWidget* page = makePage();
    page->Reset(false);
    QCOMPARE(gSource, int(PictureSourceLive));
    // In alarm mode the page opens on live and records no output event.
    QVERIFY2(!host().events.contains("out 2 0"), "opening on live leaves the alarm output");
    slot(0)->alarmShow = 1;

    host().events.clear();
    // Changing the combo index runs the source change through the combo's signal.
    page->sourceCombo->setCurrentIndex(PictureSourceRecentNG);
    QCOMPARE(gSource, int(PictureSourceRecentNG));
    const int out = int(host().events.indexOf("out 2 0"));
    QVERIFY(out >= 0);
    // The output event is followed immediately by the flash event.
    QCOMPARE(host().events.value(out + 1), QStringLiteral("flash"));
    QVERIFY2(!host().events.contains("check password"), "only the template source asks");

    // Back to live: the output stays as it is, the blink phase restarts.
    host().events.clear();
    page->sourceCombo->setCurrentIndex(PictureSourceLive);
    QVERIFY(!host().events.contains("out 2 0"));
    // Returning to live records no output event but resets alarmShow from 1 to 0.
    QCOMPARE(slot(0)->alarmShow, 0);

    // The template source asks for access first.
    host().events.clear();
    page->sourceCombo->setCurrentIndex(PictureSourceTemplate);
    // The access check is the first recorded event; here it succeeds, so the source switches and
    // the output event follows.
    QCOMPARE(host().events.value(0), QStringLiteral("check password"));
    QCOMPARE(gSource, int(PictureSourceTemplate));
    QVERIFY(host().events.contains("out 2 0"));
}

void TestDrawROIWidget::refusedTemplateAccess_data()
{
    QTest::addColumn<int>("from");
    QTest::newRow("from live") << int(PictureSourceLive);
    QTest::newRow("from recent NG") << int(PictureSourceRecentNG);
}

void TestDrawROIWidget::refusedTemplateAccess()
{
    QFETCH(int, from);
    host().pageMode = PageModeAlarm;
    DrawROIWidget* page = makePage();
    page->Reset(false);
    page->setSource(from);
    view().viewCamera = 0;
    CammerWidget* cam = slot(0);
    // The frame and template are filled with distinct values so that any reload of the view would
    // be detectable.
    cam->shownFrame.assign(cam->shownFrame.size(), 77);
    cam->templates[0][0].assign(cam->templates[0][0].size(), 5);
    view().copyAreaMode = true;
    // atLeft is true; it is used to check that the refusal leaves the docking side alone.
    const bool atLeft = page->pageAtLeft = true;
    // Access level 0 makes the template source refuse.
    host().passwordLevel = 0;
    host().events.clear();
    QSignalSpy sourceChanges(page->sourceCombo, &QComboBox::currentIndexChanged);

    page->sourceCombo->setCurrentIndex(PictureSourceTemplate);

    // The access check is the only event recorded, so nothing else ran after the refusal.
    QCOMPARE(host().events, QStringList{"check password"});
    QCOMPARE(gSource, from);
    QCOMPARE(page->sourceCombo->currentIndex(), from);
    QCOMPARE(int(sourceChanges.count()), 1);   // only the user's choice; the restore is silent
    QVERIFY2(std::all_of(cam->shownFrame.begin(), cam->shownFrame.end(), [](uchar v) { return v == 77; }),
             "the view still shows what it showed");
    QVERIFY(view().copyAreaMode);
    QCOMPARE(page->pageAtLeft, atLeft);
    // The tool switch button stays hidden because the page never entered the template view.
    QVERIFY(page->toolSwitchButton->isHidden());
    QVERIFY(messages().isEmpty());
}

void TestDrawROIWidget::allCamerasOnlyLive()
{
    DrawROIWidget* page = makePage();
    page->Reset(false);   // area mode: the template source
    // Three cameras plus "All Camera" give four items.
    QCOMPARE(page->cameraCombo->count(), 4);

    // "All Camera" with the template source shows the last camera.
    page->cameraCombo->setCurrentIndex(3);
    // On the template source, choosing item 3 falls back to the last camera, index 2.
    QCOMPARE(view().viewCamera, 2);
    QCOMPARE(page->cameraCombo->currentIndex(), 2);

    // The live source takes it.
    page->setSource(PictureSourceLive);
    page->cameraCombo->setCurrentIndex(3);
    // On live, view camera 3 stands for all cameras.
    QCOMPARE(view().viewCamera, 3);
    QCOMPARE(page->cameraCombo->currentIndex(), 3);

    // Leaving live with all cameras shown shows camera 0.
    host().events.clear();
    page->setSource(PictureSourceRecentNG);
    QCOMPARE(view().viewCamera, 0);
    QCOMPARE(page->cameraCombo->currentIndex(), 0);
    // The host is told about the switch back to camera 0.
    QVERIFY(host().events.contains("change cammer 0"));
}

// ------------------------------------------------------------ detection choice

void TestDrawROIWidget::detectionRefusals_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("productEnabled");
    QTest::addColumn<int>("same");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<int>("editDetect");
    // editDetect is the detection in use after the choice; comboItem is the index the combo ends
    // on, which can differ from it.
    QTest::addColumn<int>("comboItem");

    // 118: the combo goes to item 1, whose choice then runs.
    QTest::newRow("product not enabled") << 0 << 0 << 0 << 0 << QList<int>{118} << 1 << 1;
    QTest::newRow("right product not enabled") << 1 << 0 << 0 << 2 << QList<int>{118} << 1 << 1;
    // In this case the combo keeps item 1 while the detection in use stays 0.
    QTest::newRow("mould follows product") << 0 << 1 << 1 << 1 << QList<int>{119} << 0 << 1;
    QTest::newRow("right mould follows left") << 1 << 1 << 1 << 3 << QList<int>{371} << 0 << 3;
    // An empty message list means the choice is accepted as made.
    QTest::newRow("left mould with same parameters") << 1 << 1 << 1 << 1 << QList<int>{} << 1 << 1;
    QTest::newRow("mould without same parameters") << 0 << 1 << 0 << 1 << QList<int>{} << 1 << 1;
}

void TestDrawROIWidget::detectionRefusals()
{
    QFETCH(int, mode);
    QFETCH(int, productEnabled);
    QFETCH(int, same);
    QFETCH(int, chosen);
    QFETCH(QList<int>, messages);
    QFETCH(int, editDetect);
    QFETCH(int, comboItem);
    WizardPara& p = host().para;
    p.systemMode = mode;
    // Everything is permitted while the page opens, so it opens on detection 0; the refusal
    // conditions are applied only afterwards.
    p.moldSameAsProduct = 0;
    gDNum = mode == 1 ? 4 : 2;
    for (int d = 0; d < gDNum; ++d)
        p.detectEnabled[d] = 1;
    DrawROIWidget* page = makePage();
    page->Reset(false);
    QCOMPARE(view().editDetect, 0);
    p.productDetectEnabled = productEnabled;
    p.moldSameAsProduct = same;
    // Modal requests raised while opening are cleared, so only the choice's messages are compared.
    rig_->env.modalRequests.clear();

    page->detectCombo->setCurrentIndex(chosen);
    if (chosen == 0)   // already shown: the slot runs directly
        page->SlotChangeDetect(chosen);

    QCOMPARE(this->messages(), messages);
    QCOMPARE(view().editDetect, editDetect);
    QCOMPARE(page->detectCombo->currentIndex(), comboItem);

    // Nothing happens on the live source.
    rig_->env.modalRequests.clear();
    page->setSource(PictureSourceLive);
    const int before = view().editDetect;
    // The test picks a detection different from the current one, 1 if it is 0 and 0 otherwise.
    page->SlotChangeDetect(before == 0 ? 1 : 0);
    QCOMPARE(view().editDetect, before);
    QVERIFY(this->messages().isEmpty());
}

void TestDrawROIWidget::automaticArea_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("withAreas");
    // answer is the scripted reply to the prompt: 1 yes, 0 no. withAreas gives saved detection 1
    // an area before opening.
    QTest::newRow("yes") << 1 << false;
    QTest::newRow("no") << 0 << false;
    QTest::newRow("detection has areas") << 1 << true;
}

void TestDrawROIWidget::automaticArea()
{
    QFETCH(int, answer);
    QFETCH(bool, withAreas);
    host().para.autoGenerateArea = 1;
    CammerWidget* cam = slot(0);
    if (withAreas) {
        cam->savedSet->roiCount[1] = 1;
        cam->savedSet->SetDefaultArea(1, 0);
    }
    DrawROIWidget* page = makePage();
    page->Reset(false);
    // The host hook writes one default area into detection d of the work set only, leaving the
    // saved set untouched.
    host().onAutogeneration = [cam](int d) {
        cam->workSet->roiCount[d] = 1;
        cam->workSet->SetDefaultArea(d, 0);
    };
    host().events.clear();
    scriptAnswers({answer});

    page->detectCombo->setCurrentIndex(1);

    QCOMPARE(view().editDetect, 1);
    // The prompt appears only for a detection with no areas.
    QCOMPARE(messages(), withAreas ? QList<int>{} : QList<int>{354});
    QCOMPARE(int(host().events.count("autogeneration 1")), answer && !withAreas ? 1 : 0);
    // The work count is 1 when generation ran or when opening copied the saved area. For the "no"
    // row, there is one prompt, no event and counts of 0 and 0.
    QCOMPARE(cam->workSet->roiCount[1], answer || withAreas ? 1 : 0);
    QCOMPARE(cam->savedSet->roiCount[1], withAreas ? 1 : 0);
}

// ------------------------------------------------------------ alarm buttons

void TestDrawROIWidget::liveTempSwitch()
{
    host().pageMode = PageModeAlarm;
    DrawROIWidget* page = makePage();
    page->Reset(false);
    view().viewCamera = 1;
    // Slot 0 is not OK and slot 1 is OK, so only slot 0's alarm timer should run on live.
    slot(0)->isOK = 0;
    slot(1)->isOK = 1;

    // The first click switches live to template and stops slot 0's timer.
    page->autoChangeButton->click();
    QCOMPARE(gSource, int(PictureSourceTemplate));
    QVERIFY(!slot(0)->alarmTimer->isActive());

    page->autoChangeButton->click();
    QCOMPARE(gSource, int(PictureSourceLive));
    QVERIFY(slot(0)->alarmTimer->isActive());
    // The second click returns to live and restarts slot 0's timer at 1000 ms, even though camera
    // 1 is the one viewed.
    QCOMPARE(slot(0)->alarmTimer->interval(), 1000);
    QVERIFY(!slot(1)->alarmTimer->isActive());

    // Not with all cameras shown, and not outside the alarm.
    view().viewCamera = 3;
    page->SlotAutoChange();
    QCOMPARE(gSource, int(PictureSourceLive));
    view().viewCamera = 0;
    host().pageMode = PageModeArea;
    page->SlotAutoChange();
    QCOMPARE(gSource, int(PictureSourceLive));
}

void TestDrawROIWidget::help()
{
    DrawROIWidget* page = makePage();
    // The page is never opened; the button still reports its index to the host.
    page->helpButton->click();
    QCOMPARE(host().helpIndex, 6);
}

// ------------------------------------------------------------ stored pictures

void TestDrawROIWidget::storedPictures()
{
    // NG pictures of camera 2, detection 2, named by a running number.
    const QString folder = host().failImageDir(1, 1, 0);
    // The picture sizes identify which file is loaded. The names differ in their leading running
    // number.
    writeJpeg(folder + "/99_2026-03-01 08.00.00.jpg", 9, 9);
    writeJpeg(folder + "/100_2026-03-01 09.00.00.jpg", 10, 10);
    writeJpeg(folder + "/7_2026-02-01 08.00.00.jpg", 7, 7);
    // A non-picture file in the same folder must not be counted.
    rig_->env.writeFile(folder.mid(2) + "/notes.txt", "not a picture");
    DrawROIWidget* page = makePage();
    page->Reset(false);
    page->cameraCombo->setCurrentIndex(1);
    page->detectCombo->setCurrentIndex(1);

    page->setSource(PictureSourceNGRecord);

    RecordPictures& rec = page->records;
    QCOMPARE(&host().recordPictures(), &rec);
    // Three pictures are counted; the camera, detection and kind come from the combos and the NG
    // source.
    QCOMPARE(rec.recordCount, 3);
    QCOMPARE(rec.recordCamera, 1);
    QCOMPARE(page->recordDetect, 1);
    QCOMPARE(page->recordKind, 0);
    auto shows = [&](int index, const QString& name, int size) {
        QCOMPARE(rec.recordIndex, index);
        QCOMPARE(rec.recordName, name);
        QCOMPARE(rec.recordImage.size(), QSize(size, size));
    };
    // Pictures are ordered by their leading number in descending numeric order: 100, then 99, then
    // 7. A text sort would have put 7 before 100.
    shows(0, "100_2026-03-01 09.00.00", 10);
    page->nextButton->click();
    shows(1, "99_2026-03-01 08.00.00", 9);
    page->nextButton->click();
    shows(2, "7_2026-02-01 08.00.00", 7);
    // Next wraps from the last index, 2, back to 0.
    page->nextButton->click();
    shows(0, "100_2026-03-01 09.00.00", 10);
    page->previousButton->click();   // the newest's previous is the oldest
    shows(2, "7_2026-02-01 08.00.00", 7);

    // Not with all cameras shown (a source change brought one back).
    view().viewCamera = 3;
    page->SlotTempNext();
    shows(2, "7_2026-02-01 08.00.00", 7);
}

void TestDrawROIWidget::storedPicturesMissingOrBroken()
{
    // No OK folder at all; one unreadable NG picture.
    const QString ng = host().failImageDir(0, 0, 0);
    rig_->env.writeFile(ng.mid(2) + "/5_broken.jpg", "this is no JPEG");
    DrawROIWidget* page = makePage();
    page->Reset(false);

    page->setSource(PictureSourceOKRecord);
    // The OK source uses kind 1 and the NG source kind 0.
    QCOMPARE(page->recordKind, 1);
    // A missing folder gives zero pictures, an empty name and a null image.
    QCOMPARE(page->records.recordCount, 0);
    QVERIFY(page->records.recordName.isEmpty());
    QVERIFY(page->records.recordImage.isNull());
    // Stepping with no pictures leaves the index at 0 and the count at 0.
    page->nextButton->click();
    page->previousButton->click();
    QCOMPARE(page->records.recordIndex, 0);
    QCOMPARE(page->records.recordCount, 0);

    page->setSource(PictureSourceNGRecord);
    QCOMPARE(page->records.recordCount, 1);
    // The unreadable file still counts and is named without its extension, but its image stays
    // null.
    QCOMPARE(page->records.recordName, QStringLiteral("5_broken"));
    QVERIFY(page->records.recordImage.isNull());
}

// ------------------------------------------------------------ recent NG frames

void TestDrawROIWidget::recentNgStepping_data()
{
    QTest::addColumn<int>("stored");         // recentNGCount
    QTest::addColumn<QString>("clicks");     // n next, p previous
    QTest::addColumn<QList<int>>("shown");   // recentShown after each click

    // "none" and "one" never move from 0. "more than three stored" shows that previous from 0
    // lands on 2 and next from 2 lands on 0, so only three frames are stepped through even with
    // seven stored.
    QTest::newRow("none") << 0 << "npn" << QList<int>{0, 0, 0};
    QTest::newRow("one") << 1 << "npp" << QList<int>{0, 0, 0};
    QTest::newRow("three") << 3 << "nnnpp" << QList<int>{1, 2, 0, 2, 1};
    QTest::newRow("more than three stored") << 7 << "pn" << QList<int>{2, 0};
}

void TestDrawROIWidget::recentNgStepping()
{
    QFETCH(int, stored);
    QFETCH(QString, clicks);
    QFETCH(QList<int>, shown);
    CammerWidget* cam = slot(0);
    const int d = 1;
    // Up to three buffers are filled with 10 + i so the shown frame reveals its index; the count
    // itself may go above three.
    for (int i = 0; i < std::min(stored, 3); ++i) {
        uchar* frame = cam->RecentNGBuffer(d, i);
        std::fill(frame, frame + cam->colorLen, static_cast<uchar>(10 + i));
    }
    cam->recentNGCount[d] = stored;
    DrawROIWidget* page = makePage();
    page->Reset(false);
    page->detectCombo->setCurrentIndex(d);
    // recentShown is set to 2 so the test can confirm that switching to recent NG resets it to 0.
    cam->recentShown = 2;

    page->setSource(PictureSourceRecentNG);
    QCOMPARE(cam->recentShown, 0);

    // For "three", the clicks show frames 1, 2, 0, 2 and 1, filled with 11, 12, 10, 12 and 11.
    for (int i = 0; i < clicks.size(); ++i) {
        (clicks[i] == 'n' ? page->nextButton : page->previousButton)->click();
        QCOMPARE(cam->recentShown, shown[i]);
        // With nothing stored, the shown frame stays colorLen bytes long and is all zero.
        const uchar expected = stored ? static_cast<uchar>(10 + shown[i]) : 0;
        QCOMPARE(cam->shownFrame.size(), static_cast<size_t>(cam->colorLen));
        QVERIFY(std::all_of(cam->shownFrame.begin(), cam->shownFrame.end(),
                            [expected](uchar v) { return v == expected; }));
    }
}

// Because the test class is declared in this .cpp file, the moc output included below supplies its
// Q_OBJECT code. QTEST_MAIN creates the application object and runs the private slots in order.
QTEST_MAIN(TestDrawROIWidget)
#include "tst_drawroiwidget.moc"
