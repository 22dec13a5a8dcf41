// The demo program directory: what mm_make_demo lays out loads back through
// the program's own stores, and the real engine judges its scenes as the
// machine model expects on every screen the monitor may run on.
#include "cameraglobals.h"
#include "cameraprobe.h"
#include "cameraslotstate.h"
#include "cammerrecongnize.h"
#include "cammersingleton.h"
#include "demolayout.h"
#include "enginehost.h"
#include "globalsguard.h"
#include "messages.h"
#include "simcamerabus.h"
#include "slotpictures.h"
#include "testenv.h"
#include "testgeometry.h"
#include "wizardpara.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QtTest>

#include <sys/stat.h>

#include <cstring>
#include <memory>

namespace {

// Both databases of the layout, open for one test.
struct LayoutDbs {
    // Opens PARAM.db and SN.db by relative path under fixed connection names, so they resolve
    // against whatever directory the test made current before constructing this. Because `&&`
    // short-circuits, SN.db is not even opened when PARAM.db fails, and `opened` stays false.
    LayoutDbs()
    {
        QSqlDatabase p = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("layout_param"));
        p.setDatabaseName(QStringLiteral("PARAM.db"));
        QSqlDatabase s = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("layout_sn"));
        s.setDatabaseName(QStringLiteral("SN.db"));
        opened = p.open() && s.open();
    }
    // Closes both connections before removing them. The handles are fetched with open=false so
    // that closing never first reopens a connection that had failed.
    ~LayoutDbs()
    {
        QSqlDatabase::database(QStringLiteral("layout_param"), false).close();
        QSqlDatabase::database(QStringLiteral("layout_sn"), false).close();
        QSqlDatabase::removeDatabase(QStringLiteral("layout_param"));
        QSqlDatabase::removeDatabase(QStringLiteral("layout_sn"));
    }
    // Each call hands back the same named connection without trying to reopen it.
    QSqlDatabase param() const { return QSqlDatabase::database(QStringLiteral("layout_param"), false); }
    QSqlDatabase sn() const { return QSqlDatabase::database(QStringLiteral("layout_sn"), false); }
    bool opened = false;
};

// Loads an image through QImage, converts it to 8-bit grey and returns an empty Mat if the file
// cannot be read. Rows are copied one at a time because QImage pads each scanline to a 4-byte
// boundary: a 1022-pixel-wide picture has 1024 bytes per line, so one flat copy would shear the
// picture.
cv::Mat readGrey(const QString& file)
{
    QImage img(file);
    if (img.isNull())
        return {};
    img = img.convertToFormat(QImage::Format_Grayscale8);
    cv::Mat m(img.height(), img.width(), CV_8UC1);
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(m.ptr(y), img.constScanLine(y), size_t(img.width()));
    return m;
}

}   // namespace

// QtTest runs these slots in declaration order. It calls initTestCase once before all of them and
// cleanup after every test function, and for data-driven tests after every row.
class TestDemoLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void loadsBack_data();
    void loadsBack();
    void verdicts_data();
    void verdicts();
    void readsTheLanguageTheSettingsChose();
    void refusesBadCameraCount();

private:
    // A member rather than a local, because verdicts points gpWPara at it and the pointer must
    // stay valid until cleanup clears it.
    WizardPara loaded_;
    // Laid out once in initTestCase and read by every verdicts row. The directory is deleted when
    // the test object goes away.
    QTemporaryDir shared_;   // one two-camera layout for the verdicts
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// Two cameras, because verdicts_data asks for cameras 0 and 1 on every screen size.
void TestDemoLayout::initTestCase()
{
    QVERIFY(shared_.isValid());
    demo::Options o;
    o.dir = shared_.path();
    o.cameras = 2;
    QString error;
    QVERIFY2(demo::makeLayout(o, &error), qPrintable(error));
}

// Puts back the two globals the tests change, so each row starts alike. gpWPara is nulled before
// loaded_ is reassigned in the next row.
void TestDemoLayout::cleanup()
{
    gpWPara = nullptr;
    gLan = LanSimplifiedChinese;
}

// A language of -1 leaves the option unset. loadsBack then expects the layout to come back as
// Simplified Chinese.
void TestDemoLayout::loadsBack_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("language");
    QTest::newRow("two cameras, default language") << 2 << -1;
    QTest::newRow("one camera, English") << 1 << int(LanEnglish);
    QTest::newRow("eight cameras, Traditional Chinese") << 8 << int(LanTraditionalChinese);
}

// Lays out a fresh directory, then reads it back through each store in turn: readLayout, the
// wizard record, each camera's areas and templates, the side files, the camera bus config and
// finally the camera probe.
void TestDemoLayout::loadsBack()
{
    QFETCH(int, cameras);
    QFETCH(int, language);
    TestEnv env;
    // gLan is set before the layout and forced to -1 after each read. A later comparison against
    // gLan therefore proves that the load under test set the value, rather than it being left
    // over.
    gLan = LanSimplifiedChinese;
    QString error;
    demo::Options o;
    o.dir = QDir::currentPath();
    o.cameras = cameras;
    o.language = language;
    QVERIFY2(demo::makeLayout(o, &error), qPrintable(error));
    gLan = -1;

    // What scripts/run asks before it keeps a layout (mm_make_demo --show).
    demo::Options found;
    QVERIFY2(demo::readLayout(o.dir, &found, &error), qPrintable(error));
    QCOMPARE(found.cameras, cameras);
    QCOMPARE(found.language, language < 0 ? int(LanSimplifiedChinese) : language);
    gLan = -1;

    LayoutDbs dbs;
    QVERIFY(dbs.opened);
    WizardPara p;
    // Cleared so every serial compared below must come from LoadDatafromFile. The short-string
    // check on unbound slots relies on this.
    std::memset(gSerialNB, 0, sizeof gSerialNB);
    int leftPair = 0;
    const ParamStoreResult r = p.LoadDatafromFile(dbs.param(), dbs.sn(), leftPair);
    QVERIFY2(r.ok, qPrintable(r.detail));
    QCOMPARE(p.unreadRows, 0);
    QCOMPARE(gLan, language < 0 ? int(LanSimplifiedChinese) : language);
    QCOMPARE(p.systemMode, int(SystemModeStandard));
    QCOMPARE(p.productDetectEnabled, 1);
    QCOMPARE(p.detectEnabled[0], 1);
    QCOMPARE(p.detectEnabled[1], 1);
    QCOMPARE(p.detectTriggerInput[0], 0);
    QCOMPARE(p.detectTriggerInput[1], 0);
    // Both delays end well inside a 6 s machine cycle.
    QCOMPARE(p.detectDelay[0], 5);
    QCOMPARE(p.detectDelay[1], 15);
    QCOMPARE(p.moldRecheckCount, 1);
    QVERIFY(p.ngImageKeep > 0 && p.okImageKeep > 0);
    QCOMPARE(p.ioLostAlarm, 1);
    QCOMPARE(p.cameraCheck, 1);
    QCOMPARE(p.imageAdjustEnabled, 1);
    QCOMPARE(p.passwordEnabled, 0);
    QCOMPARE(p.motionCorrection, -1);
    QCOMPARE(p.noLensOptimize, 1);
    // Named o2 so it does not shadow the Options `o`. All three outputs must start uninverted.
    for (int o2 = 0; o2 < 3; ++o2)
        QCOMPARE(p.outputInvert[o2], 0);
    // Every camera has its serial: no count question at start.
    QCOMPARE(p.storedSerialCount, cameras);
    // Both record pages are on, and the statistics store's default copy
    // holds its 81 zero rows.
    QCOMPARE(p.statisticsEnabled, 1);
    QCOMPARE(p.cycleTimeLog, 1);
    {
        // The connection lives inside a block, so the QSqlDatabase and QSqlQuery handles are
        // destroyed before removeDatabase runs; Qt warns when a connection is removed while still
        // in use.
        QSqlDatabase t = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("statsTemplate"));
        t.setDatabaseName(QStringLiteral("ResStatisticsNULL.db"));
        QVERIFY(t.open());
        QSqlQuery q(t);
        // Matches rows whose two value columns both hold "0 " repeated 24 times, a 48-character
        // string.
        QVERIFY(q.exec(QStringLiteral("select count(*) from resstatistics where value1 = value2 and value1 = '%1'")
                           .arg(QStringLiteral("0 ").repeated(24))));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 81);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("statsTemplate"));
    // For example, with one camera, slot 0 must hold cameraSerial(0) and every later slot must
    // hold a string shorter than 9 characters.
    for (int c = 0; c < kCameraSlots; ++c) {
        if (c < cameras)
            QCOMPARE(QString::fromLatin1(gSerialNB[c]), demo::cameraSerial(c));
        else
            QVERIFY(std::strlen(gSerialNB[c]) < 9);   // no camera bound to the slot
    }

    // Set before any areas are loaded, because stored areas are in view coordinates and this
    // geometry decides where they fall on the picture.
    setTestGeometry(demo::kImageW, demo::kImageH, 1.0, 800.0 / 1024.0);
    for (int c = 0; c < cameras; ++c) {
        CammerSingleton set(c);
        AreaMaskArray masks;
        QVERIFY2(set.LoadDatafromFile(dbs.param(), &masks), qPrintable(set.lastError()));
        CammerSingleton expected(c);
        demo::fillAreas(expected);
        // The loaded areas must equal those fillAreas produces: one area for detection 0 and four
        // for detection 1. Each is a defect check whose mask covers more than 1000 pixels.
        QVERIFY(set == expected);
        QCOMPARE(set.roiCount[0], 1);
        QCOMPARE(set.roiCount[1], 4);
        for (int d = 0; d < 2; ++d)
            for (int i = 0; i < set.roiCount[d]; ++i) {
                QCOMPARE(set.roiMethod[d][i], int(AreaFuncDefect));
                QVERIFY(cv::countNonZero(masks[d][i]) > 1000);
            }

        CameraSlotState slot;
        // Buffers are sized from the loaded templateCount before the library loads into them.
        slot.AllocateSlotBuffers(demo::kImageW, demo::kImageH, false, p.templateCount);
        LoadTemplateLibrary(slot, c);
        for (int d = 0; d < 2; ++d) {
            QCOMPARE(slot.templateCount[d], demo::kTemplateVariants);
            for (int t = 0; t < demo::kTemplateVariants; ++t)
                QVERIFY(slot.templateValid[d][size_t(t)]);
        }
    }

    // realytime.txt must hold a positive millisecond count earlier than now. time.txt must hold a
    // yyyy-MM-dd date.
    QFile floor(QStringLiteral("realytime.txt"));
    QVERIFY(floor.open(QIODevice::ReadOnly));
    const qint64 floorMs = floor.readAll().trimmed().toLongLong();
    QVERIFY(floorMs > 0 && floorMs < QDateTime::currentMSecsSinceEpoch());
    QFile date(QStringLiteral("time.txt"));
    QVERIFY(date.open(QIODevice::ReadOnly));
    QVERIFY(QDate::fromString(QString::fromUtf8(date.readAll()).trimmed(), QStringLiteral("yyyy-MM-dd")).isValid());

    // The camera bus's fault commands come through a FIFO.
    QVERIFY(QFileInfo(QStringLiteral("camsim.cmd")).exists());
    // Existence alone would accept a regular file; S_ISFIFO proves it is a named pipe.
    struct stat fifo {};
    QVERIFY(::stat("camsim.cmd", &fifo) == 0 && S_ISFIFO(fifo.st_mode));

    QString busError;
    QFile bus(QStringLiteral("camsim.json"));
    QVERIFY(bus.open(QIODevice::ReadOnly));
    camsim::Bus b;
    QVERIFY2(b.loadJson(bus.readAll(), &busError), qPrintable(busError));
    QCOMPARE(int(b.all().size()), cameras);
    for (int c = 0; c < cameras; ++c) {
        const auto& cfg = b.all()[size_t(c)]->config();
        QCOMPARE(cfg.serial, demo::cameraSerial(c));
        QCOMPARE(cfg.width, demo::kImageW);
        QCOMPARE(cfg.height, demo::kImageH);
        QCOMPARE(cfg.source, QStringLiteral("files"));
        QVERIFY(cfg.reread);
        QCOMPARE(cfg.files, QStringList{demo::liveSceneFile(c)});
        for (demo::Scene s : {demo::Scene::Part, demo::Scene::Empty, demo::Scene::Left})
            QVERIFY(QFile::exists(demo::sceneFile(c, s)));
    }

    // The probe on this bus with these parameters finds every camera at the
    // templates' size, as the window's start-up does.
    QVERIFY(bus.seek(0));
    QVERIFY(camsim::bus().loadJson(bus.readAll()));
    // gisCut follows noLensOptimize, so a value of 1 gives 0. It goes back to 1 and the global bus
    // is emptied right after the probe, so no later test sees these cameras.
    gisCut = 1 - p.noLensOptimize;
    CheckCameraID();
    camsim::bus().clear();
    gisCut = 1;
    QCOMPARE(gFindCamera, cameras);
    QCOMPARE(gImageW, demo::kImageW);
    QCOMPARE(gImageH, demo::kImageH);
}

// Four screens times two cameras gives eight rows. Row names count cameras from 1, while the
// column holds 0 and 1.
void TestDemoLayout::verdicts_data()
{
    QTest::addColumn<int>("screenW");
    QTest::addColumn<int>("screenH");
    QTest::addColumn<int>("camera");
    // The stored areas are in view coordinates, so the screen decides where
    // they fall on the picture: the verdicts must hold on each.
    for (const QSize s : {QSize(1280, 800), QSize(1024, 600), QSize(800, 600), QSize(1280, 1024)})
        for (int c : {0, 1})
            QTest::addRow("%dx%d camera %d", s.width(), s.height(), c + 1) << s.width() << s.height() << c;
}

// Runs inside the shared layout with the screen's scale; a 1280-wide screen, for instance, gives
// an x scale of 1280 / kImageW.
void TestDemoLayout::verdicts()
{
    QFETCH(int, screenW);
    QFETCH(int, screenH);
    QFETCH(int, camera);
    TestEnv env;
    QVERIFY(QDir::setCurrent(shared_.path()));
    setTestGeometry(demo::kImageW, demo::kImageH, double(screenW) / demo::kImageW, double(screenH) / demo::kImageH);

    LayoutDbs dbs;
    QVERIFY(dbs.opened);
    int leftPair = 0;
    // Reset first so no field from the previous row survives a partial load.
    loaded_ = WizardPara();
    QVERIFY(loaded_.LoadDatafromFile(dbs.param(), dbs.sn(), leftPair).ok);
    gpWPara = &loaded_;

    CammerSingleton set(camera);
    CameraSlotState slot;
    slot.AllocateSlotBuffers(demo::kImageW, demo::kImageH, false, loaded_.templateCount);
    slot.camIndex = camera;
    // Masks load straight into the slot's live masks. savedSet points at the local set, which
    // outlives the engine declared after it.
    QVERIFY(set.LoadDatafromFile(dbs.param(), &slot.liveMask));
    slot.savedSet = &set;
    LoadTemplateLibrary(slot, camera);

    // The window's engine parameters: the live record's.
    FixedEngineHost host;
    host.values = EngineParamsOf(gpWPara);
    // The engine holds pointers to set, slot and host; all three are declared earlier and are
    // destroyed after it.
    CammerRecong engine(&set, &slot, &host);

    struct Case {
        demo::Scene scene;
        int detection;
        bool ok;
    };
    // Detection 0 judges the product and detection 1 the mould. That is why the same empty scene
    // is OK for the mould but NG for the product.
    const Case cases[] = {
        {demo::Scene::Part, 0, true},     // the part is there: product OK
        {demo::Scene::Empty, 1, true},    // the part fell: mould OK
        {demo::Scene::Left, 1, false},    // a part stayed: mould NG
        {demo::Scene::Empty, 0, false},   // no part at all: product NG
    };
    for (const Case& k : cases) {
        // The size is checked first so the copy into procFrame reads a whole picture.
        const cv::Mat frame = readGrey(demo::sceneFile(camera, k.scene));
        QCOMPARE(frame.cols, demo::kImageW);
        QCOMPARE(frame.rows, demo::kImageH);
        std::memcpy(slot.procFrame.data(), frame.data, size_t(slot.colorLen));
        // Shape matching runs before Run for the same detection. The values gathered afterwards
        // only feed the failure message.
        engine.ShapeMatch(k.detection);
        engine.Run(k.detection, 0);
        QString values;
        for (int i = 0; i < set.roiCount[k.detection]; ++i)
            values += QString::number(slot.roiValue[k.detection][i]) + QLatin1Char(' ');
        QVERIFY2(bool(slot.isOK) == k.ok, qPrintable(QStringLiteral("%1 in detection %2: values %3").arg(QLatin1String(demo::sceneName(k.scene))).arg(k.detection).arg(values)));
    }
}

// The language as the settings left it, not as it was laid out; no layout
// is an error, not a default.
void TestDemoLayout::readsTheLanguageTheSettingsChose()
{
    TestEnv env;
    demo::Options o;
    o.dir = QDir::currentPath();
    o.cameras = 3;
    o.language = LanSimplifiedChinese;
    QString error;
    QVERIFY2(demo::makeLayout(o, &error), qPrintable(error));
    QVERIFY(demo::writeParameters(LanEnglish, [](WizardPara&) {}));
    demo::Options found;
    QVERIFY2(demo::readLayout(o.dir, &found, &error), qPrintable(error));
    QCOMPARE(found.language, int(LanEnglish));
    QCOMPARE(found.cameras, 3);

    QVERIFY(!demo::readLayout(o.dir + QStringLiteral("/none"), &found, &error));
    QVERIFY(error.contains(QStringLiteral("no layout")));
}

// Zero and nine are both refused; one and eight succeed in loadsBack. A refused count must leave
// no PARAM.db behind.
void TestDemoLayout::refusesBadCameraCount()
{
    TestEnv env;
    for (int n : {0, 9}) {
        demo::Options o;
        o.dir = QDir::currentPath() + QStringLiteral("/bad");
        o.cameras = n;
        QString error;
        QVERIFY(!demo::makeLayout(o, &error));
        QVERIFY(error.contains(QStringLiteral("cameras")));
        QVERIFY(!QFile::exists(o.dir + QStringLiteral("/PARAM.db")));
    }
}

// A class with Q_OBJECT defined in a .cpp file needs its generated moc file included at the end.
QTEST_MAIN(TestDemoLayout)
#include "tst_demolayout.moc"
