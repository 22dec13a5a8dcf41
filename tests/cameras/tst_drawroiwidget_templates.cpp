// The area page's template commands over camera slots on the simulated bus:
// browsing, "Delete Temp", "Add As Temp" (refusals, access, the recent NG
// frame, the full library, the alarm with its retraining and re-check), the
// re-sample's emptying of every library, and a folder that refuses writes.
#include "choosebox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "drawroiwidget.h"
#include "globalsguard.h"
#include "messages.h"
#include "modalhook.h"
#include "readonlyfolder.h"
#include "projectmessages.h"
#include "slotpictures.h"
#include "sharedboxes.h"
#include "slotrig.h"
#include "templatefolders.h"
#include "warnbox.h"

#include <QtTest>

#include <map>
#include <memory>

namespace {

// Frame width and height are shared by both device descriptions and the rig. Each template buffer
// that store fills holds the slot's colorLen bytes for this size.
constexpr int kW = 64;
constexpr int kH = 40;
constexpr double kShowA = 10.0;
constexpr int kD = 1;   // the page detection: folders "cammer<c + 1>2"

// The valid slots of the test's detection.
std::vector<int> validList(const CameraSlotState& slot, int d = kD) { return validSlots(slot, d); }

// Every template file time is counted from this moment. setTime adds whole minutes, so a template
// stored with minutes 3 is dated 180 seconds later, and gTempTime is checked against that.
const QDateTime kEpoch(QDate(2026, 3, 1), QTime(8, 0, 0));

// Builds one device description with serial CAM<i> and the test frame size. init joins two of them
// with a comma, so the rig finds two cameras.
QString dev(int i)
{
    return QStringLiteral("{\"family\":\"mindvision\",\"serial\":\"CAM%1\",\"width\":%2,\"height\":%3,\"fps\":30}")
        .arg(i)
        .arg(kW)
        .arg(kH);
}

// The one-based camera and detection numbers are joined as digits. For example, camera 0 and
// detection 1 give "cammer12", and camera 1 and detection 0 give "cammer21".
QString folderOf(int c, int d = kD)
{
    return QStringLiteral("cammer%1%2").arg(c + 1).arg(d + 1);
}

// The file must be open for setFileTime to work, hence ReadWrite. A failing QVERIFY here returns
// from this helper only; the test is already marked failed.
void setTime(const QString& path, int minutes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(kEpoch.addSecs(60 * minutes), QFileDevice::FileModificationTime));
}

}   // namespace

// Each test gets a fresh rig, page and shared boxes from init, and cleanup drops them. The helpers
// below put template libraries and files in place, open the page and read back what was asked,
// relayed or recorded.
class TestDrawROIWidgetTemplates : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any init, so Msg lookups and message ids resolve in every test.
    void initTestCase() { FillMessageTable(); }
    void init();
    void cleanup();

    void browsing_data();
    void browsing();
    void deleteShown_data();
    void deleteShown();
    void addRefusals_data();
    void addRefusals();
    void addFromRecentNg_data();
    void addFromRecentNg();
    void addToFullLibrary_data();
    void addToFullLibrary();
    void emptyRecentNgAddsNothing();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void restoredGroupWaitingKeepsTheFolders_data();
    void restoredGroupWaitingKeepsTheFolders();
    void deleteAll();
    void addInTheAlarm();
    void reCheckClickWhileAsking();

private:
    // These accessors reach into rig_, so they are valid only between init and cleanup.
    FakeAreaPageHost& host() { return rig_->host; }
    ViewState& view() { return rig_->host.view; }
    CammerWidget* slot(int c) { return rig_->slot[c]; }
    // Template n of camera c, detection d: memory (bytes value) and, unless
    // memoryOnly, its file dated kEpoch + minutes.
    void store(int c, int n, int value, int minutes = 0, int d = kD, bool memoryOnly = false);
    // Writes a file that store never wrote into camera c's detection-kD folder, dated kEpoch plus
    // minutes.
    void strayFile(int c, const QString& name, int minutes);
    // Returns the message ids of the modal requests the env recorded, in the order they were
    // asked.
    QList<int> messages() const;
    // Opens the page in pageMode on camera 0 and detection kD, then shows source.
    void open(int pageMode, int source);
    // Nothing reported: no relay message, record or retrain request.
    bool quiet() const;
    // Templates 0 and 1 of camera 0 stored, its detection kD NG in the alarm
    // on the live picture; with showTemplate1, template 1 shown.
    CammerWidget* openAlarmOnLibrary(bool showTemplate1);

    // page_ is created with the rig's window as its Qt parent, so it goes with that window;
    // cleanup only clears the pointers.
    std::unique_ptr<SlotRig> rig_;
    DrawROIWidget* page_ = nullptr;
    // Built after the rig in init and reset before it in cleanup.
    std::unique_ptr<SharedBoxes> boxes_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// The globals are set before the rig is built and before the page exists. globals_ restores them
// after the test.
void TestDrawROIWidgetTemplates::init()
{
    rig_ = std::make_unique<SlotRig>();
    gTempNum = 4;
    gDNum = 2;
    gLan = LanEnglish;
    // Two device descriptions are passed, so numCamera must come out as 2 or the rest of the
    // fixture means nothing.
    QVERIFY(rig_->build(dev(0) + "," + dev(1), kW, kH, kShowA, 2));
    QCOMPARE(numCamera, 2);
    boxes_ = std::make_unique<SharedBoxes>();
    // Standard mode with both detections, product detection and the network enabled, so the
    // commands run with all of them on.
    WizardPara& p = host().para;
    p.systemMode = SystemModeStandard;
    p.detectEnabled[0] = 1;
    p.detectEnabled[1] = 1;
    p.productDetectEnabled = 1;
    p.netEnabled = 1;
    // The page starts with no picture source; open then checks that gSource takes the source it
    // sets.
    gSource = PictureSourceNone;
    // The page is registered as host().page so the host can reach it. Only the window is shown,
    // and the wait makes sure clicks reach an exposed window.
    page_ = new DrawROIWidget(&host(), rig_->window.get());
    host().page = page_;
    page_->hide();
    rig_->window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig_->window.get()));
}

// The host's page pointer is cleared before rig_ is reset, so the host holds no pointer to a page
// that goes away with the window.
void TestDrawROIWidgetTemplates::cleanup()
{
    boxes_.reset();
    host().page = nullptr;
    page_ = nullptr;
    rig_.reset();
}

// Fills a whole colorLen buffer with value. The count rises only when the slot was not already
// valid, so storing the same slot twice still counts it once.
void TestDrawROIWidgetTemplates::store(int c, int n, int value, int minutes, int d, bool memoryOnly)
{
    CammerWidget* s = slot(c);
    const std::vector<uchar> pixels(static_cast<size_t>(s->colorLen), static_cast<uchar>(value));
    std::copy(pixels.begin(), pixels.end(), s->TemplateBuffer(d, n));
    if (!s->templateValid[d][n]) {
        s->templateValid[d][n] = 1;
        ++s->templateCount[d];
    }
    // With memoryOnly, nothing is written or dated, so the slot exists in memory but not on disk.
    if (!memoryOnly) {
        QVERIFY(WriteTemplateFile(*s, c, d, n, pixels.data()));
        setTime(TemplateFile(c, d, n), minutes);
    }
}

// The file always goes into the default detection kD folder of camera c.
void TestDrawROIWidgetTemplates::strayFile(int c, const QString& name, int minutes)
{
    const QString path = folderOf(c) + QLatin1Char('/') + name;
    rig_->env.writeFile(path, "stray");
    setTime(path, minutes);
}

QList<int> TestDrawROIWidgetTemplates::messages() const
{
    QList<int> ids;
    for (const ModalRequest& r : rig_->env.modalRequests)
        ids << r.messageId;
    return ids;
}

// pageMode must be set before Reset. The area page picks its detection through the combo box,
// while other modes write view().editDetect directly.
void TestDrawROIWidgetTemplates::open(int pageMode, int source)
{
    host().pageMode = pageMode;
    page_->Reset(false);
    if (pageMode == PageModeArea)
        page_->detectCombo->setCurrentIndex(kD);
    else
        view().editDetect = kD;
    page_->setSource(source);
    QCOMPARE(gSource, source);
    QCOMPARE(view().viewCamera, 0);
    QCOMPARE(view().editDetect, kD);
    // Everything the page did while opening is cleared here, so checks see only the effects of the
    // test's own command.
    rig_->env.modalRequests.clear();
    rig_->net.clear();
    host().events.clear();
    // Clears the pending-retrain flag of every camera.
    for (bool& r : page_->retrainPending)
        r = false;
}

// Access-check events are allowed. Only a pending retrain, an event starting with "record ", or
// any relay call breaks quiet.
bool TestDrawROIWidgetTemplates::quiet() const
{
    for (bool r : page_->retrainPending)
        if (r)
            return false;
    for (const QString& e : rig_->host.events)
        if (e.startsWith(QLatin1String("record ")))
            return false;
    return rig_->net.calls().isEmpty();
}

// ------------------------------------------------------------ browsing

void TestDrawROIWidgetTemplates::browsing_data()
{
    // One character per click; shown gives the tempShown expected after each click.
    QTest::addColumn<QString>("clicks");   // n next, p previous
    QTest::addColumn<QList<int>>("shown");

    // Slots 0, 1 and 3 of 4 hold pictures.
    QTest::newRow("next skips 2 and wraps") << "nnn" << QList<int>{1, 3, 0};
    // Previous from slot 0 wraps to 3, skips the empty slot 2 to reach 1, then returns to 0.
    QTest::newRow("previous wraps and skips 2") << "ppp" << QList<int>{3, 1, 0};
}

// Slots 0, 1 and 3 are stored with minutes equal to their slot, so showing slot k must set
// gTempTime to kEpoch plus k minutes.
void TestDrawROIWidgetTemplates::browsing()
{
    QFETCH(QString, clicks);
    QFETCH(QList<int>, shown);
    for (int n : {0, 1, 3})
        store(0, n, 10 + n, n);
    open(PageModeArea, PictureSourceTemplate);
    CammerWidget* cam = slot(0);
    QCOMPARE(cam->tempShown, 0);
    QVERIFY(cam->shownFrame == cam->templates[kD][0]);
    // Template 0 is dated minute 0, so its time is the epoch itself.
    QCOMPARE(gTempTime, kEpoch.toString("yyyy-MM-dd hh.mm.ss"));
    // The button labels are checked against the message table.
    QCOMPARE(page_->nextButton->text(), Msg(560));
    QCOMPARE(page_->previousButton->text(), Msg(559));

    for (int i = 0; i < clicks.size(); ++i) {
        (clicks[i] == 'n' ? page_->nextButton : page_->previousButton)->click();
        const int k = shown[i];
        QCOMPARE(cam->tempShown, k);
        QVERIFY(cam->shownFrame == cam->templates[kD][k]);
        QCOMPARE(gTempTime, kEpoch.addSecs(60 * k).toString("yyyy-MM-dd hh.mm.ss"));
    }
    QVERIFY(messages().isEmpty());
    QVERIFY(quiet());
}

// ------------------------------------------------------------ "Delete Temp"

void TestDrawROIWidgetTemplates::deleteShown_data()
{
    // answer is the modal reply fed to the question; messages holds the ids expected to be asked.
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<int>("next");   // -1: nothing deleted

    // Slots 0, 1 and 2 of 4 hold pictures.
    QTest::newRow("base template") << 0 << 1 << QList<int>{68} << -1;
    // The base template is asked about with a different message, and even a Yes deletes nothing.
    QTest::newRow("answered No") << 2 << 0 << QList<int>{69} << -1;
    // After slot 2 there is no later valid slot, so the shown slot wraps round to 0.
    QTest::newRow("slot 2, wraps to the base") << 2 << 1 << QList<int>{69} << 0;
    // Slot 1 is followed by the valid slot 2, which becomes the one shown.
    QTest::newRow("slot 1, next valid") << 1 << 1 << QList<int>{69} << 2;
}

// Slots 0 to 2 are stored, one shown slot is set, and the modal reply comes from the row. The
// check then covers both what was asked and the state on disk, in memory and on the relay.
void TestDrawROIWidgetTemplates::deleteShown()
{
    QFETCH(int, shown);
    QFETCH(int, answer);
    QFETCH(QList<int>, messages);
    QFETCH(int, next);
    for (int n : {0, 1, 2})
        store(0, n, 10 + n, n);
    open(PageModeArea, PictureSourceTemplate);
    CammerWidget* cam = slot(0);
    // The shown slot is set directly rather than by browsing.
    cam->tempShown = shown;
    rig_->env.modalAnswers = {answer};
    // Snapshot of the folder, compared only in the rows where nothing is deleted.
    const auto filesBefore = folderFiles(folderOf(0));

    page_->deleteTempButton->click();

    QCOMPARE(this->messages(), messages);
    if (next < 0) {
        QCOMPARE(cam->tempShown, shown);
        QCOMPARE(cam->templateCount[kD], 3);
        QVERIFY(folderFiles(folderOf(0)) == filesBefore);
        QVERIFY(quiet());
        return;
    }
    // Two of the three template files remain after one deletion.
    QVERIFY(!QFile::exists(TemplateFile(0, kD, shown)));
    QCOMPARE(folderNames(folderOf(0)).size(), 2);
    QCOMPARE(cam->templateCount[kD], 2);
    QCOMPARE(cam->templateValid[kD][shown], 0);
    QCOMPARE(cam->tempShown, next);
    QVERIFY(cam->shownFrame == cam->templates[kD][next]);
    // The relay names camera and detection one-based, so camera 0 and detection 1 give "1 2",
    // followed by the slot's file name.
    QCOMPARE(rig_->net.calls(), QStringList{QStringLiteral("deltemppic 1 2 template%1.bmp").arg(shown)});
    // The record uses the one-based slot, so slot 2 reads "the 3 template".
    QVERIFY(host().events.contains(QStringLiteral("record Camera 1 has deleted the %1 template ").arg(shown + 1)));
    // Only the camera that lost a template is marked for retraining.
    QVERIFY(page_->retrainPending[0]);
    QVERIFY(!page_->retrainPending[1]);
}

// ------------------------------------------------------------ "Add As Temp"

void TestDrawROIWidgetTemplates::addRefusals_data()
{
    // The situation keyword picks which single condition addRefusals changes.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QList<int>>("messages");
    QTest::addColumn<QString>("access");   // the access event, empty when none is asked

    // The first four rows are refused with a message and no access check. The two password rows
    // are refused silently after their check. The last two ask a question after access passes but
    // add nothing.
    QTest::newRow("one template slot") << "slots 1" << QList<int>{258} << "";
    QTest::newRow("alarm, camera passed") << "passed" << QList<int>{107} << "";
    QTest::newRow("alarm, all cameras shown") << "grid" << QList<int>{107} << "";
    QTest::newRow("alarm, door not opened") << "door" << QList<int>{195} << "";
    QTest::newRow("login refused") << "login refused" << QList<int>{} << "check password";
    QTest::newRow("own password refused") << "own refused" << QList<int>{} << "command password 1";
    QTest::newRow("answered No") << "no" << QList<int>{108} << "check password";
    QTest::newRow("area page on the template source") << "template" << QList<int>{108} << "check password";
}

// Camera 0 is NG with an aligned frame of 99s, and its detection kD fail state is 3, so the alarm
// rows have a frame to add. Each row then spoils one condition, and the test checks that nothing
// changed.
void TestDrawROIWidgetTemplates::addRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QList<int>, messages);
    QFETCH(QString, access);
    store(0, 0, 10);
    CammerWidget* cam = slot(0);
    cam->isOK = 0;
    cam->alignedFrame.assign(cam->alignedFrame.size(), 99);
    host().currentDetect = kD;
    host().failImageState[0][kD] = 3;
    WizardPara& p = host().para;
    // Only the "template" row uses the area page on the template source; every other row is the
    // alarm page on the live picture.
    const bool alarm = situation != "template";
    open(alarm ? PageModeAlarm : PageModeArea, alarm ? PictureSourceLive : PictureSourceTemplate);
    rig_->env.modalAnswers = {situation == "no" ? 0 : 1};
    if (situation == "slots 1")
        gTempNum = 1;
    if (situation == "passed")
        cam->isOK = 1;
    if (situation == "grid")
        view().viewCamera = numCamera;
    if (situation == "door") {
        p.safetyDoorClearsAlarm = 1;
        host().safeDoorOpened = false;
    }
    if (situation == "login refused")
        host().passwordLevel = 0;
    if (situation == "own refused") {
        p.addTemplatePassword = 1;
        host().commandPasswordOk[AreaPageCommandAddTemplate] = false;
    }
    const auto filesBefore = folderFiles(folderOf(0));
    const auto validBefore = validList(*cam);

    page_->SlotAddTemp();

    QCOMPARE(this->messages(), messages);
    // Only events containing "password" are compared, so an empty access means no check was made
    // at all.
    QStringList accessEvents;
    for (const QString& e : host().events)
        if (e.contains("password"))
            accessEvents << e;
    QCOMPARE(accessEvents, access.isEmpty() ? QStringList{} : QStringList{access});
    // Disk, memory, relay, retrain flags, camera judging and fail state must all be as before.
    QVERIFY(folderFiles(folderOf(0)) == filesBefore);
    QVERIFY(validList(*cam) == validBefore);
    QVERIFY(quiet());
    QCOMPARE(int(cam->skipMould[kD]), 0);
    QCOMPARE(host().failImageState[0][kD], 3);
    QVERIFY(!host().events.contains("re-detect held"));
}

// addTemplatePassword with passwordEnabled 0 asks the command password; with passwordEnabled 1 the
// login check is asked instead.
void TestDrawROIWidgetTemplates::addFromRecentNg_data()
{
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<int>("addTemplatePassword");
    QTest::addColumn<int>("passwordEnabled");
    QTest::addColumn<QString>("access");

    QTest::newRow("area page, login") << int(PageModeArea) << 0 << 0 << "check password";
    QTest::newRow("area page, own password") << int(PageModeArea) << 1 << 0 << "command password 1";
    QTest::newRow("area page, login wins") << int(PageModeArea) << 1 << 1 << "check password";
    QTest::newRow("alarm page") << int(PageModeAlarm) << 0 << 0 << "check password";
}

// Slots 0 and 2 are stored, leaving 1 as the lowest free slot. Two recent NG frames are filled
// with 60 and 61, and one click on Next shows frame 1, which holds 61.
void TestDrawROIWidgetTemplates::addFromRecentNg()
{
    QFETCH(int, pageMode);
    QFETCH(int, addTemplatePassword);
    QFETCH(int, passwordEnabled);
    QFETCH(QString, access);
    for (int n : {0, 2})
        store(0, n, 10 + n, n);
    CammerWidget* cam = slot(0);
    for (int i = 0; i < 2; ++i) {
        uchar* frame = cam->RecentNGBuffer(kD, i);
        std::fill(frame, frame + cam->colorLen, static_cast<uchar>(60 + i));
    }
    cam->recentNGCount[kD] = 2;
    host().currentDetect = 0;   // the page detection counts, not the cycle's
    host().para.addTemplatePassword = addTemplatePassword;
    host().para.passwordEnabled = passwordEnabled;
    open(pageMode, PictureSourceRecentNG);
    page_->nextButton->click();
    QCOMPARE(cam->recentShown, 1);
    rig_->env.modalAnswers = {1};

    page_->addTempButton->click();

    QCOMPARE(messages(), QList<int>{108});
    QVERIFY(host().events.contains(access));
    // The lowest free slot takes the frame shown.
    QCOMPARE(validList(*cam), (std::vector<int>{0, 1, 2}));
    QCOMPARE(cam->templateCount[kD], 3);
    QVERIFY(cam->templates[kD][1] == cam->recentNG[kD][1]);
    // A fresh state loaded from disk proves that the written file holds the same bytes as memory.
    CameraSlotState reread;
    reread.AllocateSlotBuffers(kW, kH, false, gTempNum);
    LoadTemplateLibrary(reread, 0);
    QVERIFY(reread.templates[kD][1] == cam->recentNG[kD][1]);
    // Only the added file's absolute path is relayed.
    QCOMPARE(rig_->net.calls(), QStringList{"temppic " + absolute(TemplateFile(0, kD, 1))});
    QVERIFY(host().events.contains("record Camerar 1 added a template"));
    // Retrained at the next save, not now.
    QVERIFY(page_->retrainPending[0]);
    QCOMPARE(int(cam->skipMould[kD]), 0);
    QVERIFY(!host().events.contains("re-detect held"));
}

// All four slots are full, so adding must replace one. The rows vary the file times and add stray
// files; replaced is the slot expected to get the new frame, and relay lists the file names
// expected to be deleted first.
void TestDrawROIWidgetTemplates::addToFullLibrary_data()
{
    QTest::addColumn<QStringList>("strays");   // "name@minutes"
    // -1 stores the slot in memory only, so it has no file and no time.
    QTest::addColumn<QList<int>>("minutes");   // file time of slots 0..3; -1 no file
    QTest::addColumn<int>("replaced");
    QTest::addColumn<QStringList>("relay");   // names removed

    QTest::newRow("oldest other than the base") << QStringList{} << QList<int>{0, 30, 10, 20} << 2 << QStringList{};
    QTest::newRow("file of a larger library")
        << QStringList{"template7.bmp@1"} << QList<int>{0, 30, 10, 20} << 3 << QStringList{"template7"};
    QTest::newRow("stray name never picks the base")
        << QStringList{"template_old.bmp@0"} << QList<int>{1, 30, 40, 20} << 3 << QStringList{};
    QTest::newRow("only template0 on disk") << QStringList{} << QList<int>{0, -1, -1, -1} << 3 << QStringList{};
}

void TestDrawROIWidgetTemplates::addToFullLibrary()
{
    QFETCH(QStringList, strays);
    QFETCH(QList<int>, minutes);
    QFETCH(int, replaced);
    QFETCH(QStringList, relay);
    for (int n = 0; n < 4; ++n)
        store(0, n, 10 + n, minutes[n], kD, minutes[n] < 0);
    for (const QString& stray : strays)
        strayFile(0, stray.section('@', 0, 0), stray.section('@', 1).toInt());
    CammerWidget* cam = slot(0);
    // A single recent NG frame of 77s, so the replaced slot's first byte reads 77 while the others
    // keep 10+n.
    uchar* frame = cam->RecentNGBuffer(kD, 0);
    std::fill(frame, frame + cam->colorLen, static_cast<uchar>(77));
    cam->recentNGCount[kD] = 1;
    open(PageModeArea, PictureSourceRecentNG);
    rig_->env.modalAnswers = {1};

    page_->addTempButton->click();

    QCOMPARE(cam->templateCount[kD], 4);
    for (int n = 0; n < 4; ++n)
        QCOMPARE(int(cam->templates[kD][n][0]), n == replaced ? 77 : 10 + n);
    QStringList calls;
    for (const QString& name : relay)
        calls << "deltemppic 1 2 " + name;
    calls << "temppic " + absolute(TemplateFile(0, kD, replaced));
    QCOMPARE(rig_->net.calls(), calls);
    for (const QString& name : relay)
        QVERIFY(!QFile::exists(folderOf(0) + "/" + name + ".bmp"));
    // The base file survives in every row.
    QVERIFY(QFile::exists(TemplateFile(0, kD, 0)));
    QVERIFY(page_->retrainPending[0]);
}

// With no recent NG frames, the question is still asked and answered Yes, yet the library, the
// folder and the relay stay untouched.
void TestDrawROIWidgetTemplates::emptyRecentNgAddsNothing()
{
    store(0, 0, 10);
    CammerWidget* cam = slot(0);
    open(PageModeArea, PictureSourceRecentNG);
    QCOMPARE(cam->recentNGCount[kD], 0);
    rig_->env.modalAnswers = {1};

    page_->addTempButton->click();

    QCOMPARE(messages(), QList<int>{108});
    QCOMPARE(validList(*cam), std::vector<int>{0});
    QCOMPARE(folderNames(folderOf(0)), QStringList{"template0.bmp"});
    QVERIFY(quiet());
}

// With showTemplate1, it switches to the template source and clicks Next to land on slot 1. It
// then clears events and relay calls so the browsing does not count.
CammerWidget* TestDrawROIWidgetTemplates::openAlarmOnLibrary(bool showTemplate1)
{
    for (int n : {0, 1})
        store(0, n, 10 + n, n);
    CammerWidget* cam = slot(0);
    cam->isOK = 0;
    cam->alignedFrame.assign(cam->alignedFrame.size(), 99);
    host().currentDetect = kD;
    host().failImageState[0][kD] = 3;
    open(PageModeAlarm, PictureSourceLive);
    if (showTemplate1) {
        page_->setSource(PictureSourceTemplate);
        page_->nextButton->click();
        host().events.clear();
        rig_->net.clear();
    }
    return cam;
}

void TestDrawROIWidgetTemplates::readOnlyFolder_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<int>>("messages");
    // Each list ends with id 0 after the command's own question; delete all asks no question
    // first.
    QTest::newRow("add") << "add" << QList<int>{108, 0};
    QTest::newRow("delete") << "delete" << QList<int>{69, 0};
    QTest::newRow("delete all") << "delete all" << QList<int>{0};
}

// The read-only state covers only the command's call. When the folder cannot be made read-only,
// the test is skipped rather than run on a writable folder.
void TestDrawROIWidgetTemplates::readOnlyFolder()
{
    QFETCH(QString, command);
    QFETCH(QList<int>, messages);
    CammerWidget* cam = openAlarmOnLibrary(command == "delete");
    QCOMPARE(cam->tempShown, command == "delete" ? 1 : 0);
    rig_->env.modalAnswers = {1};
    const auto filesBefore = folderFiles(folderOf(0));
    const auto validBefore = validList(*cam);
    // The slot 1 bytes are copied first, so memory can be compared after the failed command.
    const std::vector<uchar> template1 = cam->templates[kD][1];
    {
        ReadOnlyFolder readOnly(folderOf(0));
        if (!readOnly.ok())
            QSKIP("cannot drop CAP_DAC_OVERRIDE, so a read-only folder stays writable");
        if (command == "add")
            page_->SlotAddTemp();
        else if (command == "delete")
            page_->SlotTempDeleteCur();
        else
            page_->SlotTempDeleteAll();
    }

    QCOMPARE(this->messages(), messages);
    QVERIFY(folderFiles(folderOf(0)) == filesBefore);
    QVERIFY(validList(*cam) == validBefore);
    QVERIFY(cam->templates[kD][1] == template1);
    QVERIFY(rig_->net.calls().isEmpty());
    QVERIFY(!page_->retrainPending[0]);
    // No alarm change: the camera still judges, its picture state held.
    QCOMPARE(int(cam->skipMould[kD]), 0);
    QCOMPARE(host().failImageState[0][kD], 3);
    QVERIFY(!host().events.contains("re-detect held"));
    // Only delete all may leave a record event.
    for (const QString& e : host().events)
        QVERIFY2(!e.startsWith("record ") || command == "delete all", qPrintable(e));
}

void TestDrawROIWidgetTemplates::restoredGroupWaitingKeepsTheFolders_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("add") << "add";
    QTest::newRow("delete") << "delete";
    QTest::newRow("delete all") << "delete all";
    QTest::newRow("base template of an OK verdict") << "retrain image";
}

// Two Yes answers are queued in case questions come. The base file and the folder listing are
// taken before awaitsRestart is set, and then compared unchanged.
void TestDrawROIWidgetTemplates::restoredGroupWaitingKeepsTheFolders()
{
    // PARAM.db and the folders hold a restored group that the next start
    // loads: nothing of this run's library goes into them, and it is said.
    QFETCH(QString, command);
    CammerWidget* cam = openAlarmOnLibrary(command == "delete");
    QCOMPARE(cam->tempShown, command == "delete" ? 1 : 0);
    // The processed frame is filled with 77, so a retrain image written into the base file would
    // differ from the saved bytes.
    cam->procFrame.assign(size_t(cam->colorLen), 77);
    rig_->env.modalAnswers = {1, 1};
    const QByteArray base = rig_->env.readFile(TemplateFile(0, kD, 0));
    const auto filesBefore = folderFiles(folderOf(0));
    host().awaitsRestart = true;
    if (command == "add")
        page_->SlotAddTemp();
    else if (command == "delete")
        page_->SlotTempDeleteCur();
    else if (command == "delete all")
        page_->SlotTempDeleteAll();
    else
        cam->SaveReTrainImage(kD);

    QVERIFY(folderFiles(folderOf(0)) == filesBefore);
    QCOMPARE(rig_->env.readFile(TemplateFile(0, kD, 0)), base);
    QVERIFY(rig_->net.calls().isEmpty());
    // QTRY_VERIFY keeps the event loop running while it waits, so a message that arrives after the
    // call still counts.
    QTRY_VERIFY(messages().contains(kMsgGroupAwaitsRestart));
    // The retrain-image path may ask more than one thing, so the exact list is checked only for
    // the three commands.
    if (command != "retrain image") {
        QCOMPARE(messages(), QList<int>{kMsgGroupAwaitsRestart});   // refused before any question
        QVERIFY(!page_->retrainPending[0]);
        QCOMPARE(host().failImageState[0][kD], 3);
    }
}

// ------------------------------------------------------------ re-sampling empties every library

void TestDrawROIWidgetTemplates::deleteAll()
{
    // Camera 1: slots 0..2 on disk in detection kD, 0 and 3 in detection 0.
    for (int n : {0, 1, 2})
        store(0, n, 10 + n, n);
    // Detection 0 of camera 0 gets slots 0 and 3, and their files go into folder "cammer11".
    for (int n : {0, 3})
        store(0, n, 10 + n, n, 0);
    // Camera 2: template0.bmp missing, template1 and 3 and a stray file.
    store(1, 1, 11, 1);
    // Camera 1 has slots 1 and 3 in memory and on disk, but no slot 0.
    store(1, 3, 13, 3);
    strayFile(1, "template_old.bmp", 0);
    // Passes whether the file was removed or never existed.
    QVERIFY(QFile::remove(TemplateFile(1, kD, 0)) || !QFile::exists(TemplateFile(1, kD, 0)));
    // Set away from 0 to show that deleting all resets it.
    slot(0)->tempShown = 2;
    rig_->net.clear();

    // No answer is queued and no message is expected, so the command runs without asking.
    page_->SlotTempDeleteAll();

    // Folders keep only a base file they already had; camera 1's folder ends empty because it
    // never had one.
    QCOMPARE(folderNames(folderOf(0)), QStringList{"template0.bmp"});
    QCOMPARE(folderNames(folderOf(0, 0)), QStringList{"template0.bmp"});
    QCOMPARE(folderNames(folderOf(1)), QStringList{});
    for (int c : {0, 1}) {
        for (int d : {0, kD}) {
            // Every slot and detection ends with just slot 0 valid and a count of 1, including
            // camera 1, which never stored slot 0.
            QCOMPARE(slot(c)->templateCount[d], 1);
            QCOMPARE(validList(*slot(c), d), std::vector<int>{0});
        }
        QCOMPARE(slot(c)->tempShown, 0);
        QVERIFY(page_->retrainPending[c]);
    }
    // Relay order runs by camera, then detection, then name. Each non-base file is listed, the
    // stray included, and no template0 appears.
    QCOMPARE(rig_->net.calls(), (QStringList{"deltemppic 1 1 template3.bmp", "deltemppic 1 2 template1.bmp", "deltemppic 1 2 template2.bmp", "deltemppic 2 2 template1.bmp", "deltemppic 2 2 template3.bmp", "deltemppic 2 2 template_old.bmp"}));
    QCOMPARE(host().events.filter("record "), QStringList{"record Delete all templates"});
    QVERIFY(messages().isEmpty());
}

// ------------------------------------------------------------ "Add As Temp" in the alarm

void TestDrawROIWidgetTemplates::addInTheAlarm()
{
    // Both cameras are NG with fail state 3. Releasing the inspect mask lets the re-check snapshot
    // show whether retraining ran before it.
    store(0, 0, 10);
    CammerWidget* cam = slot(0);
    cam->isOK = 0;
    slot(1)->isOK = 0;
    cam->alignedFrame.assign(cam->alignedFrame.size(), 99);
    host().currentDetect = kD;
    host().failImageState[0][kD] = 3;
    host().failImageState[1][kD] = 3;
    open(PageModeAlarm, PictureSourceLive);
    cam->recong->inspectMask[kD].release();
    rig_->env.modalAnswers = {1};
    // What the re-check finds when it runs.
    bool trained = false;
    int skip = -1;
    int state = -1;
    bool written = false;
    // The hook captures locals by reference and records the state at the moment the re-check runs,
    // inside the click.
    host().onReDetect = [&] {
        trained = !cam->recong->inspectMask[kD].empty();
        skip = cam->skipMould[kD];
        state = host().failImageState[0][kD];
        written = QFile::exists(TemplateFile(0, kD, 1));
    };

    page_->addTempButton->click();

    QCOMPARE(messages(), QList<int>{108});
    // The alarm adds the aligned frame of 99s into slot 1, the lowest free slot.
    QVERIFY(cam->templates[kD][1] == cam->alignedFrame);
    QVERIFY(host().events.contains("re-detect held"));
    QVERIFY2(trained, "retrained before the re-check");
    QCOMPARE(skip, 1);
    QCOMPARE(state, 5);   // cleared by "Add As Temp"
    QVERIFY(written);
    QCOMPARE(host().failImageState[1][kD], 3);   // the other camera is the re-check's
    QVERIFY2(!page_->retrainPending[0], "retrained at once");
}

// The main loop clicks "Re-detected" while "Delete Temp" asks: the click
// runs once, after the deletion.
void TestDrawROIWidgetTemplates::reCheckClickWhileAsking()
{
    // Slots 0 and 1 are stored, and slot 1 is shown from the template source before the hook is
    // set.
    for (int n : {0, 1})
        store(0, n, 10 + n, n);
    slot(0)->isOK = 0;
    open(PageModeAlarm, PictureSourceLive);
    page_->setSource(PictureSourceTemplate);
    page_->nextButton->click();
    QCOMPARE(slot(0)->tempShown, 1);
    host().events.clear();
    QList<int> asked;
    // The hook answers 1 to every request and, while question 69 is open, clicks Re-detected
    // twice.
    modal::setHook([&](const ModalRequest& r) {
        asked << r.messageId;
        if (r.messageId == 69) {
            page_->reCheckButton->click();
            page_->reCheckButton->click();
            host().events << "clicked";
        }
        return 1;
    });

    page_->deleteTempButton->click();
    // Clearing the hook returns later tests to the env's queued answers.
    modal::setHook({});

    QCOMPARE(asked, QList<int>{69});
    const QStringList& e = host().events;
    // The two clicks made during the question produce a single held re-detect.
    QCOMPARE(int(e.count("re-detect held")), 1);
    const int deleted = int(e.indexOf(QRegularExpression("^record Camera 1 has deleted.*")));
    // The clicks happen before the deletion is recorded, and the held re-detect comes after it.
    QVERIFY(deleted > e.indexOf("clicked"));
    QVERIFY(e.indexOf("re-detect held") > deleted);
}

// The moc include is needed because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestDrawROIWidgetTemplates)
#include "tst_drawroiwidget_templates.moc"
