// The main window with its area page, end to end: the demo program folder
// (two cameras on the simulated bus whose pictures are files the test
// swaps), the simulated board, the real window and page.  A part left in
// the mould raises the alarm and the page opens on the live pictures; the
// parts taken out one by one and "Re-detected" step to the camera still NG,
// then end it and release the outputs; a second
// part left is cleared by "Add As Temp".
#include "boardsim.h"
#include "cameraglobals.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "combobox.h"
#include "controlport.h"
#include "demolayout.h"
#include "drawroiwidget.h"
#include "globals.h"
#include "globalsguard.h"
#include "messages.h"
#include "mojuwizard.h"
#include "operationrecord.h"
#include "passwordbox.h"
#include "simcamerabus.h"
#include "testenv.h"
#include "windowtest.h"
#include "wizardpara.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

class TestMainWindowAreaPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void alarmClearedByReDetectAndByAddAsTemplate();
    void alarmOverTheOpenPageKeepsTheSettersWork();
    void automaticAreaOnlyIntoAnEmptyDetectionShownAlone_data();
    void automaticAreaOnlyIntoAnEmptyDetectionShownAlone();
    void commandPasswordsAreKeptPerCommand_data();
    void commandPasswordsAreKeptPerCommand();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

using namespace windowtest;

namespace {

constexpr int kTimeoutMs = 30000;

// What camera c sees from now on, swapped in as the machine model does: a
// copy beside the live file renamed over it, so the camera never reads half
// a picture.
bool showScene(const TestEnv& env, int c, demo::Scene scene)
{
    const QString live = env.path(demo::liveSceneFile(c));
    const QString next = live + QStringLiteral(".next");
    QFile::remove(next);
    return QFile::copy(env.path(demo::sceneFile(c, scene)), next) && std::rename(qPrintable(next), qPrintable(live)) == 0;
}

bool outputOn(int k) { return (gpControlIO->outWord >> k) & 1; }

int templateFiles(const TestEnv& env, int c, int d)
{
    return QDir(env.path(QStringLiteral("cammer%1%2").arg(c + 1).arg(d + 1)))
        .entryList({QStringLiteral("template*.bmp")}, QDir::Files)
        .size();
}

// The simulated bus looks for a replaced scene every 100 ms: after 300 ms
// the new picture is read, and three frames taken over after that show it
// (however slowly the cameras run, as under the race checker; 10 frames a
// second when they keep up).
bool letCamerasSee(int cameras = 2)
{
    QTest::qWait(300);
    int from[kCameraSlots] = {};
    for (int c = 0; c < cameras; ++c)
        from[c] = gpWin->frameCount[c];
    return QTest::qWaitFor([&] {
        for (int c = 0; c < cameras; ++c)
            if (gpWin->frameCount[c] < from[c] + 3)
                return false;
        return true;
    },
                           kTimeoutMs);
}

QList<int> askedIds(const TestEnv& env)
{
    QList<int> ids;
    for (const ModalRequest& r : env.modalRequests)
        ids << r.messageId;
    return ids;
}

}   // namespace

void TestMainWindowAreaPage::initTestCase()
{
    CreateSharedLocks();
    FillMessageTable();
}

void TestMainWindowAreaPage::cleanup()
{
    closeWindow();
    gisLostCom = 0;
    gisLost = 0;
    gSource = PictureSourceNone;
    gLan = LanEnglish;
}

// The demo folder with two cameras on empty moulds, the board on its link,
// and the window shown with the link up and frames coming in.
static void startDemoWindow(TestEnv& env, std::unique_ptr<BoardSimulator>& board)
{
    keepLogsInside(env);
    QString error;
    demo::Options options;
    options.dir = env.dir();
    options.cameras = 2;
    options.language = LanEnglish;
    QVERIFY2(demo::makeLayout(options, &error), qPrintable(error));
    writeFloor(env);
    QVERIFY2(camsim::bus().loadJson(env.readFile(QStringLiteral("camsim.json")), &error), qPrintable(error));
    for (int c = 0; c < 2; ++c)
        QVERIFY(showScene(env, c, demo::Scene::Empty));

    BoardSimulator::Options o;
    o.linkPath = env.path(QStringLiteral("dev/ttyS0"));
    board = std::make_unique<BoardSimulator>(o);
    QVERIFY2(board->start(), qPrintable(board->error()));

    new MoJuWizard;
    gpWin->show();
    QVERIFY(gpWin->areaPage);
    QVERIFY(gpWin->areaPage->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(gisLostCom.load(), 0, kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(gpWin->frameCount[0] > 3 && gpWin->frameCount[1] > 3, kTimeoutMs);
}

void TestMainWindowAreaPage::alarmClearedByReDetectAndByAddAsTemplate()
{
    TestEnv env;
    std::unique_ptr<BoardSimulator> boardOwner;
    WindowCloser closer;   // the link goes before the board
    startDemoWindow(env, boardOwner);
    if (QTest::currentTestFailed())
        return;
    BoardSimulator& board = *boardOwner;
    DrawROIWidget* page = gpWin->areaPage;
    QCOMPARE(&gpWin->recordPictures(), &page->records);

    // A part left in both moulds: the mould detection's snapshot raises the
    // alarm and the page opens on the live pictures.
    QVERIFY(showScene(env, 0, demo::Scene::Left));
    QVERIFY(showScene(env, 1, demo::Scene::Left));
    QVERIFY(letCamerasSee());
    gpWin->SlotManualTrig(1);
    QTRY_COMPARE_WITH_TIMEOUT(gpWin->pageMode, int(PageModeAlarm), kTimeoutMs);
    QVERIFY(gpWin->areaPageVisible());
    QVERIFY(page->isVisible());
    QCOMPARE(gSource, int(PictureSourceLive));
    QCOMPARE(page->sourceCombo->currentIndex(), int(PictureSourceLive));
    QVERIFY(page->reCheckButton->isVisible());
    QVERIFY(page->addTempButton->isVisible());
    QVERIFY(outputOn(OutAlarm));
    QVERIFY(outputOn(OutNotAllowClose));
    QCOMPARE(gpWin->cameraViews[0]->isOK, 0);
    QCOMPARE(gpWin->cameraViews[1]->isOK, 0);

    // The operator takes the part out of the first mould, looking at its
    // camera alone, and presses "Re-detected": the verdict comes on the
    // cameras' next frames and the page goes on to the camera still NG.
    page->cameraCombo->setCurrentIndex(0);
    QCOMPARE(gpWin->viewCamera, 0);
    QVERIFY(showScene(env, 0, demo::Scene::Empty));
    QVERIFY(letCamerasSee());
    page->reCheckButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(gpWin->cameraViews[0]->isOK, 1, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(gpWin->viewCamera, 1, kTimeoutMs);
    QCOMPARE(page->cameraCombo->currentIndex(), 1);
    QCOMPARE(gpWin->pageMode, int(PageModeAlarm));
    QCOMPARE(gpWin->cameraViews[1]->isOK, 0);
    QVERIFY(outputOn(OutNotAllowClose));

    // Then out of the second one.
    QVERIFY(showScene(env, 1, demo::Scene::Empty));
    QVERIFY(letCamerasSee());
    page->reCheckButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(gpWin->pageMode, int(PageModeNone), kTimeoutMs);
    QVERIFY(!gpWin->areaPageVisible());
    QCOMPARE(gpWin->cameraViews[0]->isOK, 1);
    QCOMPARE(gpWin->cameraViews[1]->isOK, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!outputOn(OutAlarm), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!outputOn(OutNotAllowClose), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!board.output(OutAlarm) && !board.output(OutNotAllowClose), kTimeoutMs);

    // A part left in the first mould only; the operator shows that camera
    // and takes its picture as a template ("Add As Temp", confirmed).
    QVERIFY(showScene(env, 0, demo::Scene::Left));
    QVERIFY(letCamerasSee());
    gpWin->SlotManualTrig(1);
    QTRY_COMPARE_WITH_TIMEOUT(gpWin->pageMode, int(PageModeAlarm), kTimeoutMs);
    QCOMPARE(gpWin->cameraViews[0]->isOK, 0);
    QCOMPARE(gpWin->cameraViews[1]->isOK, 1);
    QVERIFY(outputOn(OutAlarm));
    const int templatesBefore = templateFiles(env, 0, 1);
    page->cameraCombo->setCurrentIndex(0);
    QCOMPARE(gpWin->viewCamera, 0);
    env.modalRequests.clear();
    env.defaultAnswer = 1;
    page->addTempButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(gpWin->pageMode, int(PageModeNone), kTimeoutMs);
    QVERIFY2(askedIds(env).contains(108), qPrintable(QString::number(askedIds(env).size())));
    QCOMPARE(templateFiles(env, 0, 1), templatesBefore + 1);
    QVERIFY(!gpWin->areaPageVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!outputOn(OutAlarm) && !outputOn(OutNotAllowClose), kTimeoutMs);
}

// The setter is changing an area when a product fails and raises the alarm: the page turns to the alarm with the change still in the work set
// (a save offered there would keep it), and once the alarm is over the page
// is back where the setter was, so "End Set" saves the change.
void TestMainWindowAreaPage::alarmOverTheOpenPageKeepsTheSettersWork()
{
    TestEnv env;
    std::unique_ptr<BoardSimulator> board;
    WindowCloser closer;   // the link goes before the board
    startDemoWindow(env, board);
    if (QTest::currentTestFailed())
        return;
    DrawROIWidget* page = gpWin->areaPage;
    // Half-automatic: the mould detection waits for the ejector, so the
    // product's alarm ends with its re-check alone.
    gpWPara->semiAuto = 1;
    env.modalRequests.clear();
    gpWin->SlotAdjustArea();
    QCOMPARE(gpWin->pageMode, int(PageModeArea));
    QVERIFY(gpWin->areaPageVisible());
    const int c = gpWin->viewCamera;
    const int d = gpWin->editDetect;
    QVERIFY(c >= 0 && c < 2);
    CammerWidget* cam = gpWin->cameraViews[c];
    QVERIFY(cam->workSet->roiCount[d] > 0);
    const int edited = cam->savedSet->roiSensibility[d][0] + 7;
    cam->workSet->roiSensibility[d][0] = edited;

    // The machine opens on a part left over (the snapshot buttons are
    // refused while the page is open).
    QVERIFY(showScene(env, 0, demo::Scene::Left));
    QVERIFY(showScene(env, 1, demo::Scene::Left));
    QVERIFY(letCamerasSee());
    board->setInput(InSafetyDoor, true);
    board->setInput(InMouldOpenEnd, true);
    QTRY_COMPARE_WITH_TIMEOUT(gpWin->pageMode, int(PageModeAlarm), kTimeoutMs);
    board->setInput(InMouldOpenEnd, false);
    QCOMPARE(gSource, int(PictureSourceLive));
    QCOMPARE(cam->workSet->roiSensibility[d][0], edited);
    QVERIFY(!(*cam->workSet == *cam->savedSet));

    // The parts where they belong, "Re-detected": asked about the change
    // (not yet), the alarm ends, the page is the setter's again, the bar
    // stays away.
    QVERIFY(showScene(env, 0, demo::Scene::Part));
    QVERIFY(showScene(env, 1, demo::Scene::Part));
    QVERIFY(letCamerasSee());
    env.modalRequests.clear();
    env.modalAnswers = {0};
    env.modalAnswersUsed = 0;
    page->reCheckButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(gpWin->pageMode, int(PageModeArea), kTimeoutMs);
    QCOMPARE(askedIds(env), QList<int>({72}));
    QVERIFY(gpWin->areaPageVisible());
    QVERIFY(!gpWin->sideBarVisible());
    QCOMPARE(gSource, int(PictureSourceTemplate));
    QCOMPARE(gpWin->viewCamera, c);
    QCOMPARE(gpWin->editDetect, d);
    QCOMPARE(cam->workSet->roiSensibility[d][0], edited);

    env.modalRequests.clear();
    env.modalAnswers = {1};
    env.modalAnswersUsed = 0;
    page->returnButton->click();
    QCOMPARE(askedIds(env), QList<int>({72}));
    QCOMPARE(cam->savedSet->roiSensibility[d][0], edited);
    QVERIFY(!gpWin->areaPageVisible());
    QCOMPARE(gpWin->pageMode, int(PageModeNone));
    QVERIFY(gpWin->sideBarVisible());
}

void TestMainWindowAreaPage::automaticAreaOnlyIntoAnEmptyDetectionShownAlone_data()
{
    QTest::addColumn<bool>("alone");   // camera 1 shown alone, else the grid
    QTest::addColumn<bool>("empty");   // its mould detection emptied first
    QTest::addColumn<int>("areas");    // areas afterwards
    QTest::newRow("alone, empty: one area") << true << true << 1;
    QTest::newRow("alone, areas drawn: unchanged") << true << false << 4;
    QTest::newRow("grid: nothing") << false << true << 0;
}

void TestMainWindowAreaPage::automaticAreaOnlyIntoAnEmptyDetectionShownAlone()
{
    QFETCH(bool, alone);
    QFETCH(bool, empty);
    QFETCH(int, areas);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    QString error;
    demo::Options options;
    options.dir = env.dir();
    options.cameras = 2;
    options.language = LanEnglish;
    QVERIFY2(demo::makeLayout(options, &error), qPrintable(error));
    writeFloor(env);
    QVERIFY2(camsim::bus().loadJson(env.readFile(QStringLiteral("camsim.json")), &error), qPrintable(error));
    new MoJuWizard;
    CammerWidget* cam = gpWin->cameraViews[0];
    *cam->workSet = *cam->savedSet;   // as the page's opening does
    QCOMPARE(cam->workSet->roiCount[1], 4);
    if (empty)
        cam->workSet->roiCount[1] = 0;
    cam->selRoi = 0;
    gpWin->drawMode = 1;
    gpWin->viewCamera = alone ? 0 : numCamera;
    gpWin->AutogenerationRegion(1);
    QCOMPARE(cam->workSet->roiCount[1], areas);
    QCOMPARE(cam->savedSet->roiCount[1], 4);   // only the work set
    if (areas == 1) {
        QCOMPARE(gpWin->drawMode, 0);
        QCOMPARE(cam->selRoi, -1);
    }
}

void TestMainWindowAreaPage::commandPasswordsAreKeptPerCommand_data()
{
    QTest::addColumn<QStringList>("entries");   // "-" cancels
    QTest::addColumn<bool>("accepted");
    QTest::newRow("parameter password") << QStringList{"1234"} << true;
    QTest::newRow("wrong entry") << QStringList{"9999", "-"} << false;
    QTest::newRow("cancelled") << QStringList{"-"} << false;
}

void TestMainWindowAreaPage::commandPasswordsAreKeptPerCommand()
{
    // "Don't Detect" and "Add As Temp" each ask in a prompt of their own,
    // made at the first use and kept; only a level above none lets the
    // command go on, and the window's access level is not touched.
    QFETCH(QStringList, entries);
    QFETCH(bool, accepted);
    loadBus(2, "CAMA");
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    writeParams(env, [](WizardPara& p) {
        p.passwordEnabled = 1;
        WizardPara::SetText(p.password, QStringLiteral("1234"));
    });
    new MoJuWizard;
    QVERIFY(gpWin->findChildren<PasswordDialog*>().isEmpty());
    for (const AreaPageCommand command : {AreaPageCommandSkipMould, AreaPageCommandAddTemplate}) {
        for (int round = 0; round < 2; ++round) {
            env.modalTexts.clear();
            env.modalTextsUsed = 0;
            for (const QString& e : entries)
                env.modalTexts.push_back(e == QLatin1String("-") ? std::nullopt : std::optional<QString>(e));
            QCOMPARE(gpWin->commandPasswordAccepted(command), accepted);
        }
        QCOMPARE(gpWin->findChildren<PasswordDialog*>().size(), int(command) + 1);
    }
    QCOMPARE(gpWin->accessLevel, int(AccessLevelNone));
}

QTEST_MAIN(TestMainWindowAreaPage)
#include "tst_mainwindow_areapage.moc"
