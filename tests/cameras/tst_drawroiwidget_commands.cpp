// The area page's commands over three camera slots on the simulated bus with
// PARAM.db and a recording relay: the save question, the transaction with
// its change records, positioning and partner copies, failures that leave
// everything as it was, the re-check and its view, "Don't Detect", a re-check
// click that arrives while a command waits in a box, "End Set", the drawing
// tools, the deletes, and the ignore points kept apart until saved.
#include "cameraglobals.h"
#include "choosebox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "drawroiwidget.h"
#include "globalsguard.h"
#include "messages.h"
#include "projectmessages.h"
#include "readonlyfolder.h"
#include "slotpictures.h"
#include "sharedboxes.h"
#include "slotrig.h"
#include "warnbox.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// Drives the area page's commands against a rig of three simulated camera slots, each with a saved
// set, a work set, live and work masks, and ignore masks, using PARAM.db as the store and a relay
// whose calls are recorded. init writes the same three rectangles for every camera to the
// database, builds the page, and levels each work state with its saved state through openPage.
// Each test then edits work sets or host flags, queues answers for the boxes, and calls one page
// slot. It compares the boxes asked, the stored rows, host events, relay calls and the engine
// calls logged by RecordingSlot. openPage clears the events, relay and engine lists, so each test
// sees only what its own command caused.
constexpr int kW = 64;
constexpr int kH = 40;
// Setting-up coordinates in setRect are screen pixels, so dividing by 10 gives image pixels: a
// rectangle from x 300 to 380 covers image columns 30 to 38.
constexpr double kShowA = 10.0;   // a 640 x 400 screen
// viewCamera equal to kSlots is the all-cameras grid view, one past the last slot; several rows
// use it for that.
constexpr int kSlots = 3;

// Builds one camera's JSON description at kW x kH; init joins three of them with commas for
// rig_->load, one per serial.
QString dev(const QString& serial)
{
    return QStringLiteral("{\"family\":\"mindvision\",\"serial\":\"%1\",\"width\":%2,\"height\":%3,\"fps\":30}")
        .arg(serial)
        .arg(kW)
        .arg(kH);
}

// The engine calls the page makes, in order, as "shape C D" and "train C D".
QStringList& engineCalls()
{
    // A function-local static lets every RecordingSlot and the test share one list; it outlives
    // each test, so openPage must clear it or calls from setup would leak into the checks.
    static QStringList calls;
    return calls;
}

// The slot type that buildSlots creates, so every shape rebuild and retrain the page asks for is
// logged with camera index and detection before the real work runs.
class RecordingSlot : public CammerWidget {
public:
    using CammerWidget::CammerWidget;
    void CreateShape(int d) override
    {
        engineCalls() << QStringLiteral("shape %1 %2").arg(camIndex).arg(d);
        // Logging before delegating keeps the list in the order the page made the calls, and the
        // base class still does the real rebuild, so masks and sets behave as in production.
        CammerWidget::CreateShape(d);
    }
    void VarTrain(int d) override
    {
        engineCalls() << QStringLiteral("train %1 %2").arg(camIndex).arg(d);
        CammerWidget::VarTrain(d);
    }
};

// Fills area i of detection d as an 80 x 80 screen rectangle from (left, 40) to (left + 80, 120);
// with kShowA = 10, left 300 gives image 30..38 x 4..12. Minimum size 3, sensitivity 45 and
// maximum area 100 are the baseline the record texts quote, for example "from 45 to 60".
void setRect(CammerSingleton& s, int d, int i, int left, int method)
{
    s.roiShape[d][i] = RoiShapeRect;
    s.roiRect[d][i] = ClustomRect(QRect(QPoint(left, 40), QPoint(left + 80, 120)));
    // Runs after the screen rectangle is assigned, because the image rectangle is taken from it;
    // calling it first would leave the image coordinates from the old rectangle.
    s.roiRect[d][i].setImageRect();
    s.roiMethod[d][i] = method;
    s.roiMinSize[d][i] = 3;
    s.roiSensibility[d][i] = 45;
    s.roiMaxArea[d][i] = 100;
}

// Yields an empty array for a missing or unreadable file, so tests that compare bytes before and
// after first check that the "before" bytes are not empty.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An empty vector counts as false, so a mask that was never allocated cannot pass as all 0 or all
// 255; absence of a work copy is checked with empty() instead.
bool allOf(const std::vector<uchar>& v, uchar value)
{
    return !v.empty() && std::all_of(v.begin(), v.end(), [value](uchar x) { return x == value; });
}

}   // namespace

// Each private slot is one scenario; QtTest runs init before and cleanup after every slot, and
// once per data row for slots with a _data companion.
class TestDrawROIWidgetCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }
    void init();
    void cleanup();

    void noChangeAsksNothingAndServesRetrains();
    void answerNoKeepsEdits();
    void saveRecordsAndRebuilds_data();
    void saveRecordsAndRebuilds();
    void partnerCopyOnSave();
    void failedSaveChangesNothing_data();
    void failedSaveChangesNothing();
    void reCheckSavesThenRunsTheCycleOnce();
    void reCheckView_data();
    void reCheckView();
    void dontDetect_data();
    void dontDetect();
    void reCheckClickWhileABoxWaits_data();
    void reCheckClickWhileABoxWaits();
    void endSet_data();
    void endSet();
    void tools_data();
    void tools();
    void polygonButtonEndsThePolygon();
    void deleteSelected_data();
    void deleteSelected();
    void deleteAll_data();
    void deleteAll();
    void ignoreWorkCopy_data();
    void ignoreWorkCopy();
    void unwrittenIgnorePointsAreSavedAgain();
    void noSaveOverARestoredGroup();

private:
    CammerWidget* slot(int c) const { return rig_->slot[c]; }
    ViewState& vs() { return rig_->host.view; }
    // The connection named "param" is the one the rig opened on PARAM.db; stored(), the triggers
    // and the lock test all go through it.
    QSqlDatabase db() const { return QSqlDatabase::database(QStringLiteral("param")); }
    // The set of camera c as PARAM.db holds it.
    CammerSingleton stored(int c) const;
    // Message ids of the boxes asked since init.
    QList<int> asked() const;
    // Host events matching a prefix.
    QStringList events(const QString& prefix) const;
    // Every slot: work set := saved set, work masks := live masks.
    void openPage();

    // Owns the slots, the fake host, the window, the environment and the relay; it must outlive
    // page_, which cleanup enforces by its order.
    std::unique_ptr<SlotRig> rig_;
    // Built in init after the sets are written, so its construction sees the baseline rows.
    std::unique_ptr<DrawROIWidget> page_;
    std::unique_ptr<SharedBoxes> boxes_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestDrawROIWidgetCommands::init()
{
    rig_ = std::make_unique<SlotRig>();
    // These globals are set before the rig loads the cameras; globals_ puts them back after each
    // test.
    gTempNum = 2;
    gDNum = 2;
    gLan = LanEnglish;
    // Three device descriptions, one per serial; if loading fails, init aborts the test before any
    // slot is built.
    QVERIFY(rig_->load(dev("CAM01") + "," + dev("CAM02") + "," + dev("CAM03")));
    // Geometry is fixed and applied before the slots are built, so the slots and the masks use the
    // 64 x 40 image and the 10x screen scale.
    setTestGeometry(kW, kH, kShowA);
    applyGeometry();
    rig_->buildSlots<RecordingSlot>(kSlots);
    // numCamera is a global the rig fills; comparing it guards every later slot(c) index.
    QCOMPARE(numCamera, kSlots);
    boxes_ = std::make_unique<SharedBoxes>();

    WizardPara& p = rig_->host.para;
    // Baseline host state: both detections enabled, network on, area page showing camera 0,
    // detection 0, over the template picture; tests override single fields.
    p.systemMode = 0;
    p.detectEnabled[0] = 1;
    p.detectEnabled[1] = 1;
    p.netEnabled = 1;
    rig_->host.pageMode = PageModeArea;
    vs().viewCamera = 0;
    vs().editDetect = 0;
    gSource = PictureSourceTemplate;

    // Every camera: two defect rectangles in detection 0, one in detection 1.
    for (int c = 0; c < kSlots; ++c) {
        CammerSingleton& s = *slot(c)->savedSet;
        // Every detection is emptied first so that only the three rectangles below exist, whatever
        // the slot held before.
        for (int d = 0; d < kDetections; ++d)
            s.roiCount[d] = 0;
        s.roiCount[0] = 2;
        setRect(s, 0, 0, 40, AreaFuncDefect);
        setRect(s, 0, 1, 300, AreaFuncDefect);
        s.roiCount[1] = 1;
        setRect(s, 1, 0, 100, AreaFuncDefect);
        // The baseline is written to PARAM.db so that stored(c) starts equal to the saved set and
        // failed saves can be checked against it.
        QVERIFY(s.SaveDatatoFile(db(), false));
        // Each camera starts judged OK; re-check and "Don't Detect" tests change this per row.
        slot(c)->isOK = 1;
    }
    page_ = std::make_unique<DrawROIWidget>(&rig_->host, rig_->window.get());
    // The host reaches the page through this pointer, so it is set before openPage and before any
    // command runs.
    rig_->host.page = page_.get();
    openPage();
}

void TestDrawROIWidgetCommands::cleanup()
{
    // The host's pointer is cleared before the page is destroyed, so nothing reached through the
    // host can touch a deleted page; the page then goes before the rig whose host and window it
    // was built over.
    rig_->host.page = nullptr;
    page_.reset();
    boxes_.reset();
    rig_.reset();
    // Drops the connection failedSaveChangesNothing may have added; its QSqlDatabase handle has
    // already gone out of scope by now.
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
}

CammerSingleton TestDrawROIWidgetCommands::stored(int c) const
{
    // A fresh set for camera c, loaded straight from PARAM.db, shows what a save really committed,
    // independent of the sets held in memory.
    CammerSingleton s(c);
    s.LoadDatafromFile(db(), nullptr);
    return s;
}

QList<int> TestDrawROIWidgetCommands::asked() const
{
    QList<int> ids;
    // Message ids in the order the boxes were raised; the hook in reCheckClickWhileABoxWaits
    // pushes its own requests so they still count here.
    for (const ModalRequest& r : rig_->env.modalRequests)
        ids << r.messageId;
    return ids;
}

QStringList TestDrawROIWidgetCommands::events(const QString& prefix) const
{
    QStringList out;
    // Keeps the host's order, so tests can compare sequences as well as counts.
    for (const QString& e : rig_->host.events)
        if (e.startsWith(prefix))
            out << e;
    return out;
}

void TestDrawROIWidgetCommands::openPage()
{
    for (int c = 0; c < kSlots; ++c) {
        // For every camera: live masks rebuilt from the saved set, then work state copied from
        // saved state and any pending ignore-point copy dropped; ignoreWorkCopy calls this again
        // to stand for reopening the page.
        CammerWidget* w = slot(c);
        w->savedSet->RebuildMasks(w->liveMask);
        *w->workSet = *w->savedSet;
        w->BackMask();
        w->dropIgnoreWork();
    }
    // Clearing the logs last hides everything setup caused, so each check counts only the command
    // under test.
    rig_->host.events.clear();
    rig_->net.clear();
    engineCalls().clear();
}

void TestDrawROIWidgetCommands::noChangeAsksNothingAndServesRetrains()
{
    // Camera 1 has a retrain waiting even though no set changed.
    page_->retrainPending[1] = true;
    QVERIFY(page_->SlotSaveData());
    QVERIFY(asked().isEmpty());
    // With nothing changed, no box is raised, yet the pending retrain of camera 1 runs for
    // detections 0 and 1.
    QCOMPARE(engineCalls(), QStringList({"train 1 0", "train 1 1"}));
    QVERIFY(!page_->retrainPending[1]);
    QVERIFY(events("record").isEmpty());
    QVERIFY(rig_->net.calls().isEmpty());
    // Served once only.
    engineCalls().clear();
    // A second save with nothing pending must not retrain again, which proves the flag was
    // cleared, not just left true.
    page_->SlotSaveData();
    QVERIFY(engineCalls().isEmpty());
}

void TestDrawROIWidgetCommands::answerNoKeepsEdits()
{
    // Camera 0, detection 0, area 1 sensitivity 45 becomes 60 in the work set only.
    slot(0)->workSet->roiSensibility[0][1] = 60;
    page_->retrainPending[2] = true;
    // Answer 0 to message 72 declines the save.
    rig_->env.modalAnswers = {0};
    QVERIFY(page_->SlotSaveData());
    QCOMPARE(asked(), QList<int>({72}));
    // Declining keeps the edit in the work set, while the saved set and the database keep 45; the
    // pending retrain of camera 2 still runs and the call still returns true.
    QCOMPARE(slot(0)->workSet->roiSensibility[0][1], 60);
    QCOMPARE(slot(0)->savedSet->roiSensibility[0][1], 45);
    QCOMPARE(stored(0).roiSensibility[0][1], 45);
    QCOMPARE(engineCalls(), QStringList({"train 2 0", "train 2 1"}));
    QVERIFY(events("record").isEmpty());
    QVERIFY(rig_->net.calls().isEmpty());
}

void TestDrawROIWidgetCommands::saveRecordsAndRebuilds_data()
{
    // "a value" changes only a sensitivity, so only retrains follow; "positioning" adds a Target
    // Position area, so shapes are rebuilt before retraining; with mould detection disabled only
    // detection 0 is rebuilt and retrained.
    QTest::addColumn<bool>("positioning");
    QTest::addColumn<bool>("mouldEnabled");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("a value") << false << true << QStringList{"train 1 0", "train 1 1"};
    QTest::newRow("positioning") << true << true << QStringList{"shape 1 0", "shape 1 1", "train 1 0", "train 1 1"};
    QTest::newRow("positioning, mould off") << true << false << QStringList{"shape 1 0", "train 1 0"};
}

void TestDrawROIWidgetCommands::saveRecordsAndRebuilds()
{
    QFETCH(bool, positioning);
    QFETCH(bool, mouldEnabled);
    QFETCH(QStringList, calls);
    // detectEnabled[1] switches detection 1, the mould detection in the record texts, on or off
    // for this row.
    rig_->host.para.detectEnabled[1] = mouldEnabled;

    CammerSingleton& work = *slot(1)->workSet;
    work.roiSensibility[0][1] = 60;
    if (positioning) {
        work.roiCount[1] = 2;
        // A second detection 1 area at screen x 400 with the positioning function, so the save
        // must rebuild shapes.
        setRect(work, 1, 1, 400, AreaFuncPosition);
    }
    rig_->env.modalAnswers = {1};
    QVERIFY(page_->SlotSaveData());

    QCOMPARE(asked(), QList<int>({72}));
    // After a yes, the saved set, PARAM.db and the work set agree, and the live mask of the edited
    // area holds the same data pointer as its work mask, not a copy.
    QVERIFY(*slot(1)->savedSet == work);
    QVERIFY(stored(1) == work);
    QVERIFY(slot(1)->liveMask[0][1].data == slot(1)->workMask[0][1].data);
    // Indexes show one-based in records: camera index 1 is "camera 2" and area index 1 is "area
    // 2"; the texts must match exactly, double spaces included.
    QStringList records{
        "record Detection Prod of camera 2 Changed the rectangular  area 2, The function is Defect detection, "
        "Changing the sensitivity  from 45 to 60"};
    if (positioning)
        records << "record Detection Mold of camera 2 Added rectangular  area 2, function is Target Position,"
                   "the search speed is 45, the positioning accuracy is 100, the least match is 3";
    QCOMPARE(events("record"), records);
    // The relay gets one "roi 1 g" call for each of the kDetections detections of camera 1 only,
    // even for detections with no change.
    QStringList relay;
    for (int g = 0; g < kDetections; ++g)
        relay << QStringLiteral("roi 1 %1").arg(g);
    QCOMPARE(rig_->net.calls(), relay);
    // The other cameras are neither rebuilt nor retrained.
    QCOMPARE(engineCalls(), calls);
    QVERIFY(!page_->retrainPending[1]);
}

void TestDrawROIWidgetCommands::partnerCopyOnSave()
{
    // moldSameAsProduct makes detection 1 follow detection 0 on save.
    rig_->host.para.moldSameAsProduct = 1;
    CammerSingleton& work = *slot(0)->workSet;
    work.roiCount[0] = 3;
    // A third detection 0 area at screen x 500 with the spot function; its work mask is built here
    // so the save has a mask to share.
    setRect(work, 0, 2, 500, AreaFuncSpot);
    slot(0)->workMask[0][2] = work.UpdateAreaMask(0, 2);
    rig_->env.modalAnswers = {1};
    QVERIFY(page_->SlotSaveData());

    // The mould detection takes the product's areas, in the saved set, the
    // work set and PARAM.db, sharing the product's masks.
    const CammerSingleton& saved = *slot(0)->savedSet;
    // Detection 1 now holds all three product areas, including the new spot rectangle and its
    // function.
    QCOMPARE(saved.roiCount[1], 3);
    QVERIFY(saved.roiRect[1][2] == saved.roiRect[0][2]);
    QCOMPARE(saved.roiMethod[1][2], int(AreaFuncSpot));
    QVERIFY(*slot(0)->workSet == saved);
    QVERIFY(stored(0) == saved);
    // Both the live and the work mask of the copied area point to the live mask of the product
    // area, so the two detections share one buffer.
    QVERIFY(slot(0)->liveMask[1][2].data == slot(0)->liveMask[0][2].data);
    QVERIFY(slot(0)->workMask[1][2].data == slot(0)->liveMask[0][2].data);
}

void TestDrawROIWidgetCommands::failedSaveChangesNothing_data()
{
    QTest::addColumn<bool>("locked");
    // Two ways to make the write fail: a trigger aborting any update of camera 2's table, or
    // another connection holding an exclusive lock on the file.
    QTest::newRow("statement refused by a trigger") << false;
    QTest::newRow("database locked by another connection") << true;
}

void TestDrawROIWidgetCommands::failedSaveChangesNothing()
{
    QFETCH(bool, locked);
    // Cameras 1 and 2 changed, camera 2 with ignore points deleted; camera
    // 1 is written first, so its rows must be rolled back.
    for (int c = 1; c < kSlots; ++c) {
        // Cameras 1 and 2 each get their first detection 0 area switched to positioning and
        // detection 1 emptied.
        CammerSingleton& work = *slot(c)->workSet;
        work.roiMethod[0][0] = AreaFuncPosition;
        work.roiCount[1] = 0;
    }
    // Camera 2's live ignore mask is all 255, then every point is cleared in a work copy, so a
    // pending ignore deletion rides along with the failing save.
    std::fill(slot(2)->ignoreMask[0].begin(), slot(2)->ignoreMask[0].end(), uchar(255));
    slot(2)->clearIgnorePoints(0, QRect(0, 0, kW, kH));
    QVERIFY(!slot(2)->ignoreWorkMask[0].empty());
    // Copies and the raw data pointer taken before the save, to prove afterwards that camera 1 was
    // neither changed nor given new mask buffers.
    const CammerSingleton saved1 = *slot(1)->savedSet;
    const CammerSingleton work1 = *slot(1)->workSet;
    const AreaMaskArray live1 = slot(1)->liveMask;
    const uchar* liveData = slot(1)->liveMask[1][0].data;
    // A retrain pending on camera 0, which has no edit, must still run even though the save fails.
    page_->retrainPending[0] = true;

    QSqlDatabase locker;
    if (locked) {
        QSqlDatabase param = db();
        // The param connection is reopened with a 20 ms busy timeout, so its write gives up on the
        // lock almost at once.
        param.close();
        param.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=20"));
        QVERIFY(param.open());
        locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        locker.setDatabaseName(rig_->env.path(QStringLiteral("PARAM.db")));
        QVERIFY(locker.open());
        QSqlQuery q(locker);
        // "begin exclusive" holds a write lock on PARAM.db until the rollback below, so every
        // write from the page's connection fails.
        QVERIFY2(q.exec(QStringLiteral("begin exclusive")), qPrintable(q.lastError().text()));
    } else {
        QSqlQuery q(db());
        // The trigger is named refuse so it can be dropped later; raise(abort) fails the statement
        // that updates camera 2's table.
        QVERIFY2(q.exec(QStringLiteral("create trigger refuse before update on cammer2 "
                                       "begin select raise(abort, 'refused'); end")),
                 qPrintable(q.lastError().text()));
    }

    rig_->env.modalAnswers = {1};
    // SlotSaveData reports the failure by returning false.
    QVERIFY(!page_->SlotSaveData());
    if (locked) {
        // The lock is released before any check, so stored() can read the file.
        QSqlQuery q(locker);
        QVERIFY(q.exec(QStringLiteral("rollback")));
        locker.close();
    }

    // After message 72 a second box with id 1 follows the failed write.
    QCOMPARE(asked(), QList<int>({72, 1}));
    // Camera 1's rows were written before camera 2's failed, yet the database still holds the old
    // set, and its saved set, work set and mask buffers are the ones held before the save.
    QVERIFY(stored(1) == saved1);
    QVERIFY(*slot(1)->savedSet == saved1);
    QVERIFY(*slot(1)->workSet == work1);
    QVERIFY(slot(1)->liveMask[1][0].data == liveData);
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 2; ++i)
            QVERIFY(slot(1)->liveMask[d][i].data == live1[d][i].data);
    // Camera 2's edits stay pending: the work set still differs, the live ignore mask keeps 255,
    // the work copy keeps 0, and no ignore-point file was written.
    QVERIFY(*slot(2)->workSet != *slot(2)->savedSet);
    QVERIFY(allOf(slot(2)->ignoreMask[0], 255));
    QVERIFY(allOf(slot(2)->ignoreWorkMask[0], 0));
    QVERIFY(!QFile::exists(IgnorePointFile(2, 0)));
    QVERIFY(events("record").isEmpty());
    QVERIFY(rig_->net.calls().isEmpty());
    // No positioning rebuilt; the retrain that was pending still runs.
    QCOMPARE(engineCalls(), QStringList({"train 0 0", "train 0 1"}));
    QVERIFY(!page_->retrainPending[1] && !page_->retrainPending[2]);

    // Once the database answers again the same edits are saved.
    if (!locked) {
        QSqlQuery q(db());
        // Only the trigger row needs clean-up here; the lock was already released above.
        QVERIFY(q.exec(QStringLiteral("drop trigger refuse")));
    }
    // One more yes is appended for the second save's question.
    rig_->env.modalAnswers.push_back(1);
    QVERIFY(page_->SlotSaveData());
    QCOMPARE(stored(1).roiMethod[0][0], int(AreaFuncPosition));
    QCOMPARE(stored(1).roiCount[1], 0);
    // Now the deletion reaches the live ignore mask and the file is written.
    QVERIFY(allOf(slot(2)->ignoreMask[0], 0));
    QVERIFY(QFile::exists(IgnorePointFile(2, 0)));
}

void TestDrawROIWidgetCommands::reCheckSavesThenRunsTheCycleOnce()
{
    // Alarm page over the live picture with one edit on camera 0, so re-check must save before
    // re-detecting.
    rig_->host.pageMode = PageModeAlarm;
    gSource = PictureSourceLive;
    slot(0)->workSet->roiSensibility[0][0] = 50;
    rig_->env.modalAnswers = {1};
    page_->SlotReCheck();
    QCOMPARE(asked(), QList<int>({72}));
    const QStringList& e = rig_->host.events;
    // Exactly one re-detection is held for the host, and it comes after the change record, so the
    // cycle runs on the saved set.
    QCOMPARE(events("re-detect held").size(), 1);
    const int record = e.indexOf(QRegularExpression("record .*"));
    QVERIFY2(record >= 0, qPrintable(e.join('|')));
    QVERIFY(record < e.indexOf("re-detect held"));
    QCOMPARE(stored(0).roiSensibility[0][0], 50);
    QCOMPARE(engineCalls(), QStringList({"train 0 0", "train 0 1"}));
}

void TestDrawROIWidgetCommands::reCheckView_data()
{
    QTest::addColumn<int>("pageMode");
    QTest::addColumn<int>("source");
    // b is the camera shown before re-check; ok holds isOK per camera after the cycle's verdict,
    // one character per camera.
    QTest::addColumn<int>("b");
    QTest::addColumn<QString>("ok");   // isOK of cameras 0..2 after the verdict
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("sourceAfter");
    QTest::addColumn<bool>("waits");   // the cycle judges on a later pass
    const int alarm = PageModeAlarm;
    const int live = PictureSourceLive;
    QTest::newRow("b still NG stays") << alarm << live << 1 << "000" << 1 << live << false;
    // With b = 1 judged OK and ok "011", the search for the next NG camera after 1 passes 2 and
    // wraps to 0; with b = 0 and "110", it finds 2.
    QTest::newRow("b OK, next NG wraps round") << alarm << live << 1 << "011" << 0 << live << false;
    QTest::newRow("b OK, next NG after it") << alarm << live << 0 << "110" << 2 << live << false;
    QTest::newRow("none NG: b") << alarm << live << 2 << "111" << 2 << live << false;
    QTest::newRow("grid stays") << alarm << live << kSlots << "011" << kSlots << live << false;
    QTest::newRow("recent NG source stays") << alarm << int(PictureSourceRecentNG) << 1 << "011" << 1
                                            << int(PictureSourceRecentNG) << false;
    // Leaving alarm mode resets the picture source to none but keeps the view camera.
    QTest::newRow("alarm ended") << int(PageModeNone) << live << 1 << "111" << 1 << int(PictureSourceNone) << false;
    QTest::newRow("area page") << int(PageModeArea) << int(PictureSourceTemplate) << 0 << "111" << 0
                               << int(PictureSourceNone) << false;
    QTest::newRow("after a wait: b OK, next NG") << alarm << live << 1 << "011" << 0 << live << true;
    QTest::newRow("after a wait: b still NG") << alarm << live << 1 << "000" << 1 << live << true;
    QTest::newRow("after a wait: alarm ended") << int(PageModeNone) << live << 1 << "111" << 1
                                               << int(PictureSourceNone) << true;
}

void TestDrawROIWidgetCommands::reCheckView()
{
    QFETCH(int, pageMode);
    QFETCH(int, source);
    QFETCH(int, b);
    QFETCH(QString, ok);
    QFETCH(int, view);
    QFETCH(int, sourceAfter);
    QFETCH(bool, waits);
    // Every row starts in alarm mode; the pageMode column is the mode the verdict leaves behind.
    rig_->host.pageMode = PageModeAlarm;
    gSource = source;
    vs().viewCamera = b;
    // The cycle's verdict decides the cameras' state and maybe ends the alarm.
    const auto verdict = [&] {
        for (int c = 0; c < kSlots; ++c)
            slot(c)->isOK = ok[c] == QLatin1Char('1');
        rig_->host.pageMode = pageMode;
    };
    // When judged at once, the host runs the verdict inside the re-detection; otherwise the test
    // runs it later and then calls reDetectJudged itself.
    rig_->host.judgedAtOnce = !waits;
    if (!waits)
        rig_->host.onReDetect = verdict;
    page_->SlotReCheck();
    if (waits) {
        // Nothing moves before the verdict; the step runs when it comes.
        QCOMPARE(vs().viewCamera, b);
        QCOMPARE(gSource, source);
        QVERIFY(events("change cammer").isEmpty());
        verdict();
        page_->reDetectJudged();
    }
    QCOMPARE(vs().viewCamera, view);
    QCOMPARE(gSource, sourceAfter);
    // The view moves only when the alarm remains, the source is live and a single camera, not the
    // grid, is shown.
    const bool moved = pageMode == PageModeAlarm && source == PictureSourceLive && b < kSlots;
    QCOMPARE(events("change cammer"), moved ? QStringList{QStringLiteral("change cammer %1").arg(view)} : QStringList());
    if (moved)
        QCOMPARE(page_->cameraCombo->currentIndex(), view);
    // Once per re-detection.
    page_->reDetectJudged();
    QCOMPARE(events("change cammer").size(), moved ? 1 : 0);
}

void TestDrawROIWidgetCommands::dontDetect_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<int>("cameraOk");   // isOK of the shown camera
    QTest::addColumn<bool>("lastNg");
    // doorRule sets safetyDoorClearsAlarm while the door has not been opened; in that row only
    // message 195 is asked and nothing is cleared.
    QTest::addColumn<bool>("doorRule");      // safetyDoorClearsAlarm, door not opened
    QTest::addColumn<bool>("ownPassword");   // skipMoldPassword without passwordEnabled
    QTest::addColumn<bool>("accessOk");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<bool>("cleared");
    // Showing all cameras asks 102, one camera asks 105; a camera judged OK while the last verdict
    // was NG gets 107 and nothing is cleared; refused access raises no box.
    QTest::newRow("all, yes") << true << 0 << true << false << false << true << 1 << QList<int>{102} << true;
    QTest::newRow("all, no") << true << 0 << true << false << false << true << 0 << QList<int>{102} << false;
    QTest::newRow("all, own password") << true << 0 << true << false << true << true << 1 << QList<int>{102} << true;
    QTest::newRow("all, own password refused") << true << 0 << true << false << true << false << 1 << QList<int>{}
                                               << false;
    QTest::newRow("all, login refused") << true << 0 << true << false << false << false << 1 << QList<int>{} << false;
    QTest::newRow("door not opened") << true << 0 << true << true << false << true << 1 << QList<int>{195} << false;
    QTest::newRow("one, yes") << false << 0 << true << false << false << true << 1 << QList<int>{105} << true;
    QTest::newRow("one, no") << false << 0 << true << false << false << true << 0 << QList<int>{105} << false;
    QTest::newRow("one passed while another is NG") << false << 1 << true << false << false << true << 1
                                                    << QList<int>{107} << false;
    QTest::newRow("one passed, no NG verdict") << false << 1 << false << false << false << true << 1
                                               << QList<int>{105} << true;
}

void TestDrawROIWidgetCommands::dontDetect()
{
    QFETCH(bool, all);
    QFETCH(int, cameraOk);
    QFETCH(bool, lastNg);
    QFETCH(bool, doorRule);
    QFETCH(bool, ownPassword);
    QFETCH(bool, accessOk);
    QFETCH(int, answer);
    QFETCH(QList<int>, asked);
    QFETCH(bool, cleared);

    FakeAreaPageHost& h = rig_->host;
    h.pageMode = PageModeAlarm;
    // The alarm is in detection 1; all cameras hold an NG image there except camera 2, which is
    // armed.
    h.currentDetect = 1;
    gSource = PictureSourceLive;
    h.lastVerdictNg = lastNg;
    h.para.safetyDoorClearsAlarm = doorRule;
    h.safeDoorOpened = false;
    // With skipMoldPassword the command's own password is checked instead of the login check,
    // which shows as a different host event.
    h.para.skipMoldPassword = ownPassword;
    h.commandPasswordOk[AreaPageCommandSkipMould] = accessOk;
    // Login level follows access, so a refused row also fails the login check.
    h.passwordLevel = accessOk ? 1 : 0;
    for (int c = 0; c < kSlots; ++c) {
        h.failImageState[c][1] = FailImgNgHeld;
        slot(c)->isOK = 0;
    }
    h.failImageState[2][1] = FailImgArmed;
    // Grid view for "all", otherwise camera 1, whose isOK comes from the row.
    vs().viewCamera = all ? kSlots : 1;
    slot(1)->isOK = cameraOk;
    rig_->env.modalAnswers = {answer};

    page_->SlotNoCheckCur();

    QCOMPARE(this->asked(), asked);
    if (asked.contains(105))
        QCOMPARE(rig_->env.modalRequests[0].text, Msg(105).arg(2));
    QCOMPARE(events("check password").size(), ownPassword ? 0 : 1);
    QCOMPARE(events("command password").size(), ownPassword ? 1 : 0);
    // For all cameras, only held NG images are cleared to skip; camera 2, armed, is left alone,
    // and the events run in a fixed order from reset to record.
    if (all) {
        QCOMPARE(h.failImageState[0][1], int(cleared ? FailImgClearedSkip : FailImgNgHeld));
        QCOMPARE(h.failImageState[1][1], int(cleared ? FailImgClearedSkip : FailImgNgHeld));
        QCOMPARE(h.failImageState[2][1], int(FailImgArmed));
        QStringList expected;
        if (cleared)
            expected = QStringList{"reset run", "user re-check 1", "check ng",
                                   "record All cameras do not detect this mold"};
        QStringList seen = h.events.filter(QRegularExpression("^(reset run|user re-check|check ng|record|re-detect)"));
        QCOMPARE(seen, expected);
        QCOMPARE(gSource, cleared ? int(PictureSourceNone) : int(PictureSourceLive));
    } else {
        // For one camera, only camera 1's detection 1 image is cleared and its skip flag for
        // detection 1 is set; camera 0 is untouched.
        QCOMPARE(h.failImageState[1][1], int(cleared ? FailImgClearedSkip : FailImgNgHeld));
        QCOMPARE(h.failImageState[0][1], int(FailImgNgHeld));
        QCOMPARE(int(slot(1)->skipMould[1]), cleared ? 1 : 0);
        QCOMPARE(int(slot(0)->skipMould[1]), 0);
        QStringList expected;
        if (cleared)
            expected = QStringList{"record Camera 2 do not detect the mold", "re-detect held"};
        QCOMPARE(h.events.filter(QRegularExpression("^(reset run|check ng|record|re-detect)")), expected);
    }
}

void TestDrawROIWidgetCommands::reCheckClickWhileABoxWaits_data()
{
    // clicks is the number of "Re-detected" presses made while message 72 waits; alarmEnds ends
    // the alarm during the wait.
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("alarmEnds");   // the cycle ends the alarm while the box waits
    QTest::newRow("one click") << 1 << false;
    QTest::newRow("two clicks run once") << 2 << false;
    QTest::newRow("alarm ended meanwhile") << 1 << true;
}

void TestDrawROIWidgetCommands::reCheckClickWhileABoxWaits()
{
    QFETCH(int, clicks);
    QFETCH(bool, alarmEnds);
    FakeAreaPageHost& h = rig_->host;
    h.pageMode = PageModeAlarm;
    gSource = PictureSourceLive;
    slot(0)->workSet->roiSensibility[0][0] = 50;

    // The main loop runs while message 72 waits and clicks "Re-detected".
    QStringList seenInBox;
    // The hook replaces box handling: it records each request, presses re-check inside message 72
    // as the main loop could, snapshots the host events, and answers 1 to every box.
    modal::setHook([&](const ModalRequest& r) {
        rig_->env.modalRequests.push_back(r);
        if (r.messageId == 72) {
            for (int k = 0; k < clicks; ++k)
                page_->reCheckButton->click();
            if (alarmEnds)
                h.pageMode = PageModeNone;
            seenInBox = h.events;
        }
        return 1;
    });
    page_->SlotSaveData();

    // Nothing is re-detected while the box is open; the press is held until the save ends.
    QVERIFY(!seenInBox.contains("re-detect held"));
    QCOMPARE(asked(), QList<int>({72}));
    // Two presses still give one re-detection after the record, and an alarm that ended meanwhile
    // gives none.
    QCOMPARE(events("re-detect held").size(), alarmEnds ? 0 : 1);
    QCOMPARE(events("record").size(), 1);
    if (!alarmEnds)
        QVERIFY(h.events.indexOf(QRegularExpression("record .*")) < h.events.indexOf("re-detect held"));
    QCOMPARE(stored(0).roiSensibility[0][0], 50);
    // Nothing stays held for a later command.
    page_->SlotSaveData();
    QCOMPARE(events("re-detect held").size(), alarmEnds ? 0 : 1);
}

void TestDrawROIWidgetCommands::endSet_data()
{
    QTest::addColumn<int>("pageMode");
    // fromTrain marks a page opened from re-sampling; saveFails adds a trigger on camera 0's
    // table.
    QTest::addColumn<bool>("fromTrain");
    QTest::addColumn<bool>("saveFails");
    QTest::newRow("alarm") << int(PageModeAlarm) << true << false;
    QTest::newRow("area page") << int(PageModeArea) << false << false;
    QTest::newRow("area page after re-sampling") << int(PageModeArea) << true << false;
    QTest::newRow("area page, save failed") << int(PageModeArea) << true << true;
}

void TestDrawROIWidgetCommands::endSet()
{
    QFETCH(int, pageMode);
    QFETCH(bool, fromTrain);
    QFETCH(bool, saveFails);
    if (saveFails) {
        QSqlQuery q(db());
        QVERIFY(q.exec(QStringLiteral("create trigger refuse before update on cammer0 "
                                      "begin select raise(abort, 'refused'); end")));
    }
    FakeAreaPageHost& h = rig_->host;
    h.pageMode = pageMode;
    h.fromTrain = fromTrain;
    h.para.showCavityNumbers = 1;
    // Alarm runs start on the recent NG picture and area pages on the template.
    gSource = pageMode == PageModeAlarm ? PictureSourceRecentNG : PictureSourceTemplate;
    // Page placement, copy mode and shown templates are set so the test can see which ones "End
    // Set" resets.
    page_->pageAtLeft = true;
    vs().copyAreaMode = true;
    slot(0)->tempShown = 1;
    slot(0)->selRoi = 1;
    slot(1)->tempShown = 2;
    slot(0)->workSet->roiSensibility[0][0] = 50;
    h.statusStripShown = false;
    rig_->env.modalAnswers = {1};

    page_->SlotReturn();

    // Keypads are hidden first, and the status strip, shown templates and selection are reset even
    // when the save fails.
    QCOMPARE(h.events.value(0), QStringLiteral("hide keypads"));
    QVERIFY(h.statusStripShown);
    QCOMPARE(slot(0)->tempShown, 0);
    QCOMPARE(slot(1)->tempShown, 0);
    QCOMPARE(slot(0)->selRoi, -1);
    // A failed save keeps the page open with its edits: the template source, placement, copy mode
    // and fromTrain stay, and no page-mode or back-to-train event is sent.
    if (saveFails) {
        // The page stays open as it was, the edits in the work set.
        QCOMPARE(asked(), QList<int>({72, 1}));
        QCOMPARE(stored(0).roiSensibility[0][0], 45);
        QCOMPARE(slot(0)->workSet->roiSensibility[0][0], 50);
        QCOMPARE(gSource, int(PictureSourceTemplate));
        QVERIFY(page_->pageAtLeft);
        QVERIFY(vs().copyAreaMode);
        QVERIFY(events("back train").isEmpty());
        QVERIFY(events("page mode").isEmpty());
        QVERIFY(h.fromTrain);
        return;
    }
    QCOMPARE(asked(), QList<int>({72}));
    QCOMPARE(stored(0).roiSensibility[0][0], 50);
    // From an alarm the page returns to the live picture and stays in its mode.
    if (pageMode == PageModeAlarm) {
        // Open on the live picture.
        QCOMPARE(gSource, int(PictureSourceLive));
        QVERIFY(events("page mode").isEmpty());
        QVERIFY(events("back train").isEmpty());
        QVERIFY(h.fromTrain);
    } else {
        // From the area page the source is cleared, placement and copy mode are reset, the page
        // mode goes to 0, and "back train" is sent only after re-sampling.
        QCOMPARE(gSource, int(PictureSourceNone));
        QVERIFY(!page_->pageAtLeft);
        QVERIFY(!vs().copyAreaMode);
        QCOMPARE(events("back train").size(), fromTrain ? 1 : 0);
        QCOMPARE(events("page mode"), QStringList{"page mode 0"});
        QVERIFY(!h.fromTrain);
    }
}

void TestDrawROIWidgetCommands::tools_data()
{
    QTest::addColumn<int>("tool");   // 0 copy, 1 rectangle, 2 circle, 3 gesture, 4 polygon
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("source");
    // drawMode -1 means the command left it untouched: over the grid or a non-template source no
    // tool starts, and copy and freehand stay true.
    QTest::addColumn<int>("drawMode");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("freehand");
    const int t = PictureSourceTemplate;
    // Copy sets mode 0 and keeps copy on; rectangle gives 1, circle 4, gesture 2; polygon also
    // gives 2 but turns freehand off.
    QTest::newRow("copy") << 0 << 0 << t << 0 << true << true;
    QTest::newRow("rectangle") << 1 << 0 << t << 1 << false << true;
    QTest::newRow("circle") << 2 << 0 << t << 4 << false << true;
    QTest::newRow("gesture") << 3 << 0 << t << 2 << false << true;
    QTest::newRow("polygon") << 4 << 0 << t << 2 << false << false;
    QTest::newRow("rectangle over the grid") << 1 << kSlots << t << -1 << true << true;
    QTest::newRow("polygon on live") << 4 << 0 << int(PictureSourceLive) << -1 << true << true;
    QTest::newRow("copy on recent NG") << 0 << 0 << int(PictureSourceRecentNG) << -1 << true << true;
}

void TestDrawROIWidgetCommands::tools()
{
    QFETCH(int, tool);
    QFETCH(int, view);
    QFETCH(int, source);
    QFETCH(int, drawMode);
    QFETCH(bool, copy);
    QFETCH(bool, freehand);
    vs().viewCamera = view;
    gSource = source;
    // Starting from -1, true and true shows both what a tool sets and what it leaves alone.
    vs().drawMode = -1;   // untouched marker
    vs().copyAreaMode = true;
    vs().freehandMode = true;
    slot(0)->selRoi = 1;
    switch (tool) {
    case 0: page_->SlotCopyArea(); break;
    case 1: page_->SlotDrawRect(); break;
    case 2: page_->SlotDrawCircle(); break;
    case 3: page_->SlotDrawHand(); break;
    default: page_->SlotDrawPloygn(); break;
    }
    QCOMPARE(vs().drawMode, drawMode);
    QCOMPARE(vs().copyAreaMode, copy);
    QCOMPARE(vs().freehandMode, freehand);
    // A drawing tool starts with nothing selected; copy keeps the selection.
    QCOMPARE(slot(0)->selRoi, drawMode > 0 ? -1 : 1);
}

void TestDrawROIWidgetCommands::polygonButtonEndsThePolygon()
{
    // The first press enters mode 2.
    page_->SlotDrawPloygn();
    QCOMPARE(vs().drawMode, 2);
    EditorState& e = slot(0)->editor;
    // Three points are pending in a draw action, as if clicked on the view.
    e.editAction = EditActionDraw;
    e.polyPoints[0] = QPoint(100, 100);
    e.polyPoints[1] = QPoint(200, 100);
    e.polyPoints[2] = QPoint(150, 200);
    e.polyCount = 3;
    // A second press closes the polygon into detection 0's third area and leaves mode 0; only the
    // work set grows, the saved set keeps two areas.
    page_->SlotDrawPloygn();
    QCOMPARE(slot(0)->workSet->roiCount[0], 3);
    QCOMPARE(slot(0)->workSet->roiShape[0][2], int(RoiShapePolygon));
    QCOMPARE(vs().drawMode, 0);
    QCOMPARE(slot(0)->savedSet->roiCount[0], 2);
}

void TestDrawROIWidgetCommands::deleteSelected_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<int>("count");
    // A selection asks 66 and a yes removes it; no selection asks 65 and removes nothing; the grid
    // view raises no box at all.
    QTest::newRow("yes") << 0 << 0 << 1 << QList<int>{66} << 1;
    QTest::newRow("no") << 0 << 0 << 0 << QList<int>{66} << 2;
    QTest::newRow("nothing selected") << -1 << 0 << 1 << QList<int>{65} << 2;
    QTest::newRow("grid") << 0 << kSlots << 1 << QList<int>{} << 2;
}

void TestDrawROIWidgetCommands::deleteSelected()
{
    QFETCH(int, selected);
    QFETCH(int, view);
    QFETCH(int, answer);
    QFETCH(QList<int>, asked);
    QFETCH(int, count);
    vs().viewCamera = view;
    vs().copyAreaMode = true;
    slot(0)->selRoi = selected;
    rig_->env.modalAnswers = {answer};
    page_->SlotDeleteROI();
    QCOMPARE(this->asked(), asked);
    QCOMPARE(slot(0)->workSet->roiCount[0], count);
    QCOMPARE(slot(0)->savedSet->roiCount[0], 2);
    // A delete on one camera leaves copy mode; on the grid nothing runs, so it stays on.
    QCOMPARE(vs().copyAreaMode, view == kSlots);
    if (count == 1) {
        QCOMPARE(slot(0)->selRoi, -1);
        // The remaining area is the former area 1, moved down to index 0, and the whole view is
        // repainted once.
        QVERIFY(slot(0)->workSet->roiRect[0][0] == slot(0)->savedSet->roiRect[0][1]);
        QCOMPARE(events("repaint all").size(), 1);
    }
}

void TestDrawROIWidgetCommands::deleteAll_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<bool>("deleted");
    // On the template a yes to 67 empties the edited detection; on the live source the command
    // raises no box and deletes nothing.
    QTest::newRow("yes") << int(PictureSourceTemplate) << 1 << QList<int>{67} << true;
    QTest::newRow("no") << int(PictureSourceTemplate) << 0 << QList<int>{67} << false;
    QTest::newRow("live source") << int(PictureSourceLive) << 1 << QList<int>{} << false;
}

void TestDrawROIWidgetCommands::deleteAll()
{
    QFETCH(int, source);
    QFETCH(int, answer);
    QFETCH(QList<int>, asked);
    QFETCH(bool, deleted);
    gSource = source;
    // Editing detection 1, so only its single area may go; detection 0 keeps its two.
    vs().editDetect = 1;
    slot(0)->selRoi = 0;
    // Detection 1 has live ignore points everywhere.
    std::fill(slot(0)->ignoreMask[1].begin(), slot(0)->ignoreMask[1].end(), uchar(255));
    rig_->env.modalAnswers = {answer};
    page_->SlotDeleteAllROI();
    QCOMPARE(this->asked(), asked);
    QCOMPARE(slot(0)->workSet->roiCount[1], deleted ? 0 : 1);
    QCOMPARE(slot(0)->workSet->roiCount[0], 2);
    QCOMPARE(slot(0)->selRoi, deleted ? -1 : 0);
    // The live points stay; the page's copy is cleared; nothing is written.
    QVERIFY(allOf(slot(0)->ignoreMask[1], 255));
    // A delete-all zeroes only the page's work copy of detection 1's ignore points; detection 0
    // gets no work copy.
    QCOMPARE(allOf(slot(0)->ignoreWorkMask[1], 0), deleted);
    QVERIFY(slot(0)->ignoreWorkMask[0].empty());
    QVERIFY(!QFile::exists(IgnorePointFile(0, 1)));
    QVERIFY(rig_->net.calls().isEmpty());
    // PARAM.db still holds detection 1's area, since no save ran.
    QCOMPARE(stored(0).roiCount[1], 1);
}

void TestDrawROIWidgetCommands::ignoreWorkCopy_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("discarded") << false;
    QTest::newRow("saved") << true;
}

void TestDrawROIWidgetCommands::ignoreWorkCopy()
{
    QFETCH(bool, save);
    CammerWidget* w = slot(0);
    // Ignore points cover all of camera 0's detection 0 and are written to the file, giving the
    // bytes that later checks compare with.
    std::fill(w->ignoreMask[0].begin(), w->ignoreMask[0].end(), uchar(255));
    QVERIFY(w->SaveIgnorePoint(0));
    const QByteArray fileBefore = fileBytes(IgnorePointFile(0, 0));
    QVERIFY(!fileBefore.isEmpty());
    rig_->net.clear();

    // Area 1 (view 300..380 x 40..120, image 30..38 x 4..12) is deleted.
    w->selRoi = 1;
    // Yes to the delete (66), then yes or no to the save (72) depending on the row.
    rig_->env.modalAnswers = {1, save ? 1 : 0};
    page_->SlotDeleteROI();
    QCOMPARE(w->workSet->roiCount[0], 1);
    // Deleting the area clears its ignore points only in the shown copy: index 8 * kW + 34 is row
    // 8, column 34, inside 30..38 x 4..12, so it is 0, while column 20 is outside and stays 255.
    QVERIFY(allOf(w->ignoreMask[0], 255));
    QCOMPARE(int(w->shownIgnoreMask(0)[size_t(8 * kW + 34)]), 0);
    QCOMPARE(int(w->shownIgnoreMask(0)[size_t(8 * kW + 20)]), 255);

    // Cleared so that any retrain seen comes from this save.
    page_->retrainPending[0] = false;
    page_->SlotSaveData();
    QCOMPARE(asked(), QList<int>({66, 72}));
    if (!save) {
        // Discarding, as the next opening does: the live mask and the file
        // never saw the deletion.
        openPage();
        QVERIFY(w->ignoreWorkMask[0].empty());
        QVERIFY(allOf(w->ignoreMask[0], 255));
        QCOMPARE(fileBytes(IgnorePointFile(0, 0)), fileBefore);
        QVERIFY(rig_->net.calls().filter("temppic").isEmpty());
        return;
    }
    // A saved deletion moves into the live mask, rewrites the file, sends one "temppic" call, and
    // retrains both detections.
    QVERIFY(w->ignoreWorkMask[0].empty());
    QCOMPARE(int(w->ignoreMask[0][size_t(8 * kW + 34)]), 0);
    QCOMPARE(int(w->ignoreMask[0][size_t(8 * kW + 20)]), 255);
    QVERIFY(fileBytes(IgnorePointFile(0, 0)) != fileBefore);
    QCOMPARE(rig_->net.calls().filter("temppic").size(), 1);
    QCOMPARE(engineCalls(), QStringList({"train 0 0", "train 0 1"}));

    // Only a work copy, with the areas as saved, still counts as a change.
    w->clearIgnorePoints(0, QRect(0, 0, 10, 10));
    QVERIFY(*w->workSet == *w->savedSet);
    rig_->env.modalAnswers.push_back(0);
    page_->SlotSaveData();
    QCOMPARE(asked(), QList<int>({66, 72, 72}));
}

// The areas are saved but the ignore-point file cannot be written: the user
// is told, the removed points are not judged, and the work copy stays so
// that the next save writes the file.
void TestDrawROIWidgetCommands::unwrittenIgnorePointsAreSavedAgain()
{
    CammerWidget* w = slot(0);
    std::fill(w->ignoreMask[0].begin(), w->ignoreMask[0].end(), uchar(255));
    QVERIFY(w->SaveIgnorePoint(0));
    const QString file = IgnorePointFile(0, 0);
    const QByteArray fileBefore = fileBytes(file);
    w->selRoi = 1;
    // Answers for the delete (66), the save (72), and the box telling that the ignore points were
    // not written.
    rig_->env.modalAnswers = {1, 1, 1};
    page_->SlotDeleteROI();
    {
        // The folder is read-only only inside this scope; where that cannot be done, the test is
        // skipped rather than failed.
        const ReadOnlyFolder readOnly(QFileInfo(file).absolutePath());
        if (!readOnly.ok())
            QSKIP("the folder cannot be made read-only here");
        QVERIFY(page_->SlotSaveData());
    }
    // The areas reach PARAM.db and the live mask drops the deleted points, but the file is
    // unchanged and the work copy stays with the deletion.
    QCOMPARE(asked(), QList<int>({66, 72, kMsgIgnorePointsNotSaved}));
    QCOMPARE(stored(0).roiCount[0], 1);                        // the areas are saved
    QCOMPARE(int(w->ignoreMask[0][size_t(8 * kW + 34)]), 0);   // the deletion judges
    QCOMPARE(fileBytes(file), fileBefore);
    QVERIFY(!w->ignoreWorkMask[0].empty());
    QCOMPARE(int(w->ignoreWorkMask[0][size_t(8 * kW + 34)]), 0);

    // The areas are as saved; only the unwritten points make the next save.
    QVERIFY(*w->workSet == *w->savedSet);
    // With the folder writable again, the pending copy alone makes the save ask 72 and write the
    // file.
    rig_->env.modalAnswers.push_back(1);
    QVERIFY(page_->SlotSaveData());
    QCOMPARE(asked(), QList<int>({66, 72, kMsgIgnorePointsNotSaved, 72}));
    QVERIFY(w->ignoreWorkMask[0].empty());
    QVERIFY(fileBytes(file) != fileBefore);
    // The written file reads back with point (34, 8) at index 0 and (20, 8) at 255.
    QImage written(file);
    QCOMPARE(written.pixelIndex(34, 8), 0);
    QCOMPARE(written.pixelIndex(20, 8), 255);
}

// A restored parameter group waits for the start that loads it: the sets
// in memory are the replaced ones, so the save is refused and says why; the
// edits stay.
void TestDrawROIWidgetCommands::noSaveOverARestoredGroup()
{
    // The host reports a restored group waiting for restart.
    rig_->host.awaitsRestart = true;
    const CammerSingleton before = stored(1);
    slot(1)->workSet->roiMethod[0][0] = AreaFuncPosition;
    rig_->env.modalAnswers = {1};
    // The save returns false after 72 and the group box; the database, the work set edit and the
    // records stay as they were.
    QVERIFY(!page_->SlotSaveData());
    QCOMPARE(asked(), QList<int>({72, kMsgGroupAwaitsRestart}));
    QVERIFY(stored(1) == before);
    QCOMPARE(slot(1)->workSet->roiMethod[0][0], int(AreaFuncPosition));
    QVERIFY(events("record").isEmpty());
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(TestDrawROIWidgetCommands)
#include "tst_drawroiwidget_commands.moc"
