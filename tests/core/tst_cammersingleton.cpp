// Area parameters of one camera: row texts, load rules and repairs, save,
// transactions and the relay notice.
#include "globalsguard.h"
#include "testgeometry.h"
#include "cammersingleton.h"
#include "geometry.h"
#include "relaylink.h"
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// A 64 x 48 image shown on a 640 x 480 view.
void setSmallGeometry()
{
    setTestGeometry(64, 48, 10.0);
}

// Builds an area row of the given point count: min size 3, sensibility 45, max area 100, method 0,
// shape 2 (polygon), output 0 and the point count, then x y pairs kept between 10 and 609 across
// and between 10 and 469 down.
QString polygonRow(int points)
{
    QString s = QStringLiteral("3 45 100 0 2 0 %1 ").arg(points);
    for (int k = 0; k < points; ++k)
        s += QStringLiteral("%1 %2 ").arg(10 + k % 600).arg(10 + (k * 7) % 460);
    return s;
}

}   // namespace

// Checks one camera's area parameters against a SQLite table named cammer plus the camera number,
// holding name and value text rows: detect rows carry a detection's area count and options, rows
// with an NGCount suffix its per-area NG counts, and ROI rows one area each.
class TestCammerSingleton : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rowTextRoundTrip_data();
    void rowTextRoundTrip();
    void circleRadiiPacking();
    void detectAndNgCountRows();

    void loadCount_data();
    void loadCount();
    void loadAreaRow_data();
    void loadAreaRow();
    void missingRowsAreZeroedAndCreated();
    void sharedOutputTakesHigherDetection();
    void everyAreaHasItsMask();
    void failedLoadIsReported_data();
    void failedLoadIsReported();

    void saveDeletesSurplusRows();
    void savedTableRowByRow();
    void unusableCountKeepsRowsUntilAreasReturn_data();
    void unusableCountKeepsRowsUntilAreasReturn();
    void damagedAreaRowIsKeptUntilEdited_data();
    void damagedAreaRowIsKeptUntilEdited();
    void unreadRowsAreNeverSavedOver();
    void loadSaveLoadGivesEqualSet();
    void equalityIgnoresSelection();
    void failedSaveRollsBackAndIsReported();
    void saveNestsInCallersTransaction();
    void saveWritesRowsItDidNotLoad();
    void relayNotice_data();
    void relayNotice();

private:
    void put(const QString& name, const QString& value);
    QString get(const QString& name);
    bool has(const QString& name);
    QStringList table();

    // Made fresh in each init and dropped in cleanup, so every test gets its own files and its own
    // log of modal requests.
    std::unique_ptr<TestEnv> env_;
    QSqlDatabase db_;
    // Installed as gpNet in init; it records each message a save sends, and its open and alive
    // flags decide whether any is sent.
    RecordingRelayLink relay_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestCammerSingleton::init()
{
    env_ = std::make_unique<TestEnv>();
    setSmallGeometry();
    // A named connection per test; cleanup closes it and removes the name so the next init can add
    // it again on that test's own file.
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("param"));
    db_.setDatabaseName(env_->path(QStringLiteral("PARAM.db")));
    QVERIFY(db_.open());
    // Only camera 2's table is made here; tests on cameras 3 and 5 meet a differently shaped or
    // missing table.
    QSqlQuery(db_).exec(QStringLiteral("create table cammer2 (name text, value text)"));
    relay_.clear();
    // Relay open and alive by default, so a save asked to notify sends its messages unless a test
    // turns one of them off.
    relay_.open = relay_.alive = true;
    gpNet = &relay_;
}

void TestCammerSingleton::cleanup()
{
    gpNet = nullptr;
    db_.close();
    // The handle is released before removeDatabase, since Qt warns about a connection that a
    // QSqlDatabase still refers to.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("param"));
    env_.reset();
}

void TestCammerSingleton::put(const QString& name, const QString& value)
{
    // Inserts the raw row as given, without looking for an existing name, so each call adds one
    // more row.
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("insert into cammer2 values(?, ?)"));
    q.addBindValue(name);
    q.addBindValue(value);
    QVERIFY(q.exec());
}

QString TestCammerSingleton::get(const QString& name)
{
    // Returns the value of the first row with that name, or a null string when there is none.
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("select value from cammer2 where name=?"));
    q.addBindValue(name);
    q.exec();
    return q.next() ? q.value(0).toString() : QString();
}

bool TestCammerSingleton::has(const QString& name)
{
    QSqlQuery q(db_);
    q.prepare(QStringLiteral("select count(*) from cammer2 where name=?"));
    q.addBindValue(name);
    q.exec();
    return q.next() && q.value(0).toInt() > 0;
}

// --------------------------------------------------------------------------

void TestCammerSingleton::rowTextRoundTrip_data()
{
    // Each row must load without repair and be written back as the same text, including the
    // polygon's trailing space and the circle's packed radii.
    QTest::addColumn<QString>("row");
    QTest::newRow("rectangle") << "3 45 100 0 1 0 0 50 50 100 100";
    QTest::newRow("circle") << "3 45 100 0 4 0 0 320 240 1310820";
    QTest::newRow("polygon") << "3 45 100 0 2 0 3 10 10 60 10 35 50 ";
    QTest::newRow("spot, output 3") << "5 20 9999 1 1 3 0 0 0 639 479";
}

void TestCammerSingleton::rowTextRoundTrip()
{
    QFETCH(QString, row);
    CammerSingleton s(2);
    // Starts true so the check shows ParseRoiRow clears it for a good row.
    bool repaired = true;
    // Parses into detection 1, area 4 and returns that area's mask.
    const cv::Mat mask = s.ParseRoiRow(1, 4, row.toUtf8(), &repaired);
    QVERIFY(!repaired);
    QVERIFY(!mask.empty());
    QCOMPARE(s.RoiRowText(1, 4), row);
}

void TestCammerSingleton::circleRadiiPacking()
{
    // The last circle value packs both radii: 1310820 is 20 * 65536 + 100, so r1 takes the low
    // half 100 and r2 the high half 20, and the text puts them back into one number.
    CammerSingleton s(2);
    s.ParseRoiRow(0, 0, QByteArray("3 45 100 0 4 0 0 320 240 1310820"));
    QCOMPARE(s.roiCircle[0][0].r1, 100);
    QCOMPARE(s.roiCircle[0][0].r2, 20);
    QCOMPARE(s.roiCircle[0][0].cx, 320);
    QCOMPARE(s.roiCircle[0][0].cy, 240);
    QVERIFY(s.RoiRowText(0, 0).endsWith(QStringLiteral(" 1310820")));
}

void TestCammerSingleton::detectAndNgCountRows()
{
    CammerSingleton s(2);
    s.roiCount[3] = 7;
    for (int k = 0; k < kDetectOptions; ++k)
        s.detectOptions[3][k] = k % 3;
    s.roiNgCount[3][0] = 12;
    s.roiNgCount[3][49] = 5;
    // The detect text is the area count followed by one value per option; the NG count text holds
    // one value per area, each followed by a space, so area 49's count ends it as " 5 ".
    QCOMPARE(s.DetectRowText(3), QStringLiteral("7 0 1 2 0 1 2 0 1 2 0 1 2 0 1 2 0"));
    const QString ng = s.NgCountRowText(3);
    QVERIFY(ng.startsWith(QStringLiteral("12 0 ")));
    QVERIFY(ng.endsWith(QStringLiteral(" 5 ")));
    QCOMPARE(ng.split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), kAreas);
}

// --------------------------------------------------------------------------

void TestCammerSingleton::loadCount_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("warned");
    // Only a whole number from 0 to 50 is taken as the area count; anything else leaves the count
    // 0 and raises exactly one WarnBox with message 0.
    QTest::newRow("50") << "50" << 50 << false;
    QTest::newRow("51") << "51" << 0 << true;
    QTest::newRow("negative") << "-1" << 0 << true;
    QTest::newRow("not a number") << "x1" << 0 << true;
    QTest::newRow("decimal point") << "3.0" << 0 << true;
    QTest::newRow("word") << "three" << 0 << true;
    QTest::newRow("over-long") << "99999999999" << 0 << true;
}

void TestCammerSingleton::loadCount()
{
    QFETCH(QString, stored);
    QFETCH(int, count);
    QFETCH(bool, warned);
    // The stored count is followed by two option values on detection 1's detect row.
    put(QStringLiteral("detect1"), stored + QStringLiteral(" 2 2"));
    CammerSingleton s(2);
    AreaMaskArray masks;
    QVERIFY(s.LoadDatafromFile(db_, &masks));
    QCOMPARE(s.roiCount[1], count);
    QCOMPARE(env_->modalRequests.size(), size_t(warned ? 1 : 0));
    if (warned) {
        QCOMPARE(env_->modalRequests[0].messageId, 0);
        QCOMPARE(env_->modalRequests[0].kind, QStringLiteral("WarnBox"));
    }
    // Areas without rows are the default area, each with its mask.
    for (int i = 0; i < count; ++i) {
        QCOMPARE(s.roiShape[1][i], int(RoiShapeRect));
        QCOMPARE(s.roiSensibility[1][i], 45);
        QVERIFY(!masks[1][i].empty());
    }
}

void TestCammerSingleton::loadAreaRow_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("points");
    // A polygon may hold 8096 points but not 8097; an output of 4 or -1 keeps the area but resets
    // its output to 0; an unknown shape or method, an empty row, a stray character or a number too
    // long for an int makes the whole area the default one.
    QTest::newRow("polygon 8096") << polygonRow(8096) << false << 0 << 8096;
    QTest::newRow("polygon 8097") << polygonRow(8097) << true << 0 << 0;
    QTest::newRow("polygon 0") << QStringLiteral("3 45 100 0 2 0 0 ") << true << 0 << 0;
    QTest::newRow("output 4") << QStringLiteral("1 2 3 1 1 4 0 10 10 100 100") << false << 0 << 0;
    QTest::newRow("output -1") << QStringLiteral("1 2 3 1 1 -1 0 10 10 100 100") << false << 0 << 0;
    QTest::newRow("output 2") << QStringLiteral("1 2 3 1 1 2 0 10 10 100 100") << false << 2 << 0;
    QTest::newRow("unknown shape") << QStringLiteral("1 2 3 1 3 0 ") << true << 0 << 0;
    QTest::newRow("unknown method") << QStringLiteral("1 2 3 12 1 0 0 10 10 100 100") << true << 0 << 0;
    QTest::newRow("negative method") << QStringLiteral("1 2 3 -1 1 0 0 10 10 100 100") << true << 0 << 0;
    QTest::newRow("empty row") << QString() << true << 0 << 0;
    QTest::newRow("stray character") << QStringLiteral("1 2 3 1 1 2 0 10 10x 100 100") << true << 0 << 0;
    QTest::newRow("over-long number") << QStringLiteral("1 2 3 1 1 2 0 10 10 99999999999 100") << true << 0 << 0;
}

void TestCammerSingleton::loadAreaRow()
{
    QFETCH(QString, row);
    QFETCH(bool, isDefault);
    QFETCH(int, output);
    QFETCH(int, points);
    put(QStringLiteral("detect0"), QStringLiteral("1"));
    put(QStringLiteral("ROI0-0"), row);
    CammerSingleton s(2);
    AreaMaskArray masks;
    QVERIFY(s.LoadDatafromFile(db_, &masks));
    QCOMPARE(s.roiCount[0], 1);
    QVERIFY(!masks[0][0].empty());
    // roiOutput is indexed by area, not by detection.
    QCOMPARE(s.roiOutput[0], output);
    if (isDefault) {
        QCOMPARE(s.roiMinSize[0][0], 3);
        QCOMPARE(s.roiSensibility[0][0], 45);
        QCOMPARE(s.roiMaxArea[0][0], 100);
        QCOMPARE(s.roiMethod[0][0], int(AreaFuncDefect));
        QCOMPARE(s.roiShape[0][0], int(RoiShapeRect));
        QCOMPARE(s.roiRect[0][0].rect, QRect(QPoint(50, 50), QPoint(100, 100)));
    }
    if (points > 0) {
        QCOMPARE(s.roiShape[0][0], int(RoiShapePolygon));
        QCOMPARE(s.roiPolygon[0][0].count(), points);
    }
    // Whatever the row, the mask has the size of the area's rectangle in image pixels.
    const cv::Rect r = s.AreaImageRect(0, 0);
    QCOMPARE(masks[0][0].cols, r.width);
    QCOMPARE(masks[0][0].rows, r.height);
}

void TestCammerSingleton::missingRowsAreZeroedAndCreated()
{
    // No table at all for camera 5.
    CammerSingleton s(5);
    for (int d = 0; d < kDetections; ++d) {
        // Every value is set to 9 first, so the checks show the load clears them instead of
        // leaving them.
        s.roiCount[d] = 9;
        s.detectOptions[d][4] = 9;
        s.roiNgCount[d][7] = 9;
    }
    // A null mask array is accepted, and the load still succeeds on a camera with no table.
    QVERIFY(s.LoadDatafromFile(db_, nullptr));
    for (int d = 0; d < kDetections; ++d) {
        QCOMPARE(s.roiCount[d], 0);
        QCOMPARE(s.detectOptions[d][4], 0);
        QCOMPARE(s.roiNgCount[d][7], 0);
    }
    QSqlQuery q(db_);
    // The load has written rows into the new table: detect3 holds just the count 0 and detect7's
    // NG count row exists.
    QVERIFY(q.exec(QStringLiteral("select value from cammer5 where name='detect3'")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("0"));
    QVERIFY(q.exec(QStringLiteral("select value from cammer5 where name='detect7NGCount'")));
    QVERIFY(q.next());
}

void TestCammerSingleton::sharedOutputTakesHigherDetection()
{
    put(QStringLiteral("detect0"), QStringLiteral("4"));
    put(QStringLiteral("detect2"), QStringLiteral("4"));
    // Area 3 has output 1 in detection 0 and output 3 in detection 2; the higher detection's 3
    // wins, and the save writes it into both rows, field 5 being the output.
    put(QStringLiteral("ROI0-3"), QStringLiteral("3 45 100 0 1 1 0 10 10 100 100"));
    put(QStringLiteral("ROI2-3"), QStringLiteral("3 45 100 0 1 3 0 10 10 100 100"));
    CammerSingleton s(2);
    QVERIFY(s.LoadDatafromFile(db_, nullptr));
    QCOMPARE(s.roiOutput[3], 3);
    QVERIFY(s.SaveDatatoFile(db_, false));
    QCOMPARE(get(QStringLiteral("ROI0-3")).split(QLatin1Char(' ')).at(5), QStringLiteral("3"));
    QCOMPARE(get(QStringLiteral("ROI2-3")).split(QLatin1Char(' ')).at(5), QStringLiteral("3"));
}

void TestCammerSingleton::everyAreaHasItsMask()
{
    put(QStringLiteral("detect4"), QStringLiteral("4 0 0"));
    put(QStringLiteral("ROI4-0"), QStringLiteral("3 45 100 0 1 0 0 100 100 50 50"));   // corners reversed
    put(QStringLiteral("ROI4-1"), QStringLiteral("3 45 100 0 4 0 0 320 240 1310820"));
    put(QStringLiteral("ROI4-2"), QStringLiteral("3 45 100 0 2 0 3 10 10 600 10 300 400 "));
    // ROI4-3 missing: default area
    CammerSingleton s(2);
    AreaMaskArray masks;
    QVERIFY(s.LoadDatafromFile(db_, &masks));
    // Reversed corners are stored normalised, top-left first.
    QCOMPARE(s.roiRect[4][0].rect, QRect(QPoint(50, 50), QPoint(100, 100)));
    for (int i = 0; i < 4; ++i) {
        const cv::Rect r = s.AreaImageRect(4, i);
        QVERIFY2(r.width >= 1 && r.height >= 1, qPrintable(QString::number(i)));
        // Each of the four areas has a mask the size of its image rectangle with at least one set
        // pixel.
        QCOMPARE(masks[4][i].size(), r.size());
        QVERIFY(cv::countNonZero(masks[4][i]) > 0);
    }
    // Ring: its centre is outside the mask, the ring inside.
    const cv::Mat& ring = masks[4][1];
    QCOMPARE(int(ring.at<uchar>(ring.rows / 2, ring.cols / 2)), 0);
    // Area 5 lies past the count of 4, so it has no mask.
    QVERIFY(masks[4][5].empty());

    // The work masks are rebuilt the same way from a copied set.
    CammerSingleton work = s;
    AreaMaskArray workMasks;
    // A stray mask past the count must be cleared by RebuildMasks.
    workMasks[4][6] = cv::Mat(3, 3, CV_8UC1);
    work.RebuildMasks(workMasks);
    // Comparing two masks gives non-zero wherever they differ, so a count of 0 means pixel-equal
    // masks.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(cv::countNonZero(workMasks[4][i] != masks[4][i]), 0);
    QVERIFY(workMasks[4][6].empty());
}

void TestCammerSingleton::failedLoadIsReported_data()
{
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("error");
    // A closed database and a table lacking the value column must both fail, with lastError naming
    // the cause.
    QTest::newRow("closed database") << true << "not open";
    QTest::newRow("table without value column") << false << "cammer3";
}

void TestCammerSingleton::failedLoadIsReported()
{
    QFETCH(bool, closed);
    QFETCH(QString, error);
    QVERIFY(QSqlQuery(db_).exec(QStringLiteral("create table cammer3 (name text)")));
    if (closed)
        db_.close();
    CammerSingleton s(3);
    AreaMaskArray masks;
    // A stale mask placed before the load shows whether a failed load clears it.
    masks[0][0] = cv::Mat(3, 3, CV_8UC1);
    QVERIFY(!s.LoadDatafromFile(db_, &masks));
    QVERIFY2(s.lastError().contains(error), qPrintable(s.lastError()));
    for (int d = 0; d < kDetections; ++d)
        QCOMPARE(s.roiCount[d], 0);
    // Only the open-database case checks that the stale mask was cleared.
    if (!closed)
        QVERIFY(masks[0][0].empty());
    // What was not read is not written over.
    QVERIFY(!s.SaveDatatoFile(db_, false));
}

QStringList TestCammerSingleton::table()
{
    // Rows come in rowid order, which SQLite keeps on update, so a row updated in place stays
    // where it was while inserted rows come last.
    QSqlQuery q(db_);
    q.exec(QStringLiteral("select name, value from cammer2 order by rowid"));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    return rows;
}

// --------------------------------------------------------------------------

void TestCammerSingleton::saveDeletesSurplusRows()
{
    // Detection 6 is stored with five areas and cut to two, so its rows 2 to 4 must be deleted.
    put(QStringLiteral("detect6"), QStringLiteral("5"));
    for (int i = 0; i < 5; ++i)
        put(QStringLiteral("ROI6-%1").arg(i), QStringLiteral("3 45 100 0 1 0 0 10 10 100 100"));
    CammerSingleton s(2);
    QVERIFY(s.LoadDatafromFile(db_, nullptr));
    s.roiCount[6] = 2;
    QVERIFY(s.SaveDatatoFile(db_, false));
    QVERIFY(has(QStringLiteral("ROI6-0")));
    QVERIFY(has(QStringLiteral("ROI6-1")));
    for (int i = 2; i < 5; ++i)
        QVERIFY(!has(QStringLiteral("ROI6-%1").arg(i)));
    QVERIFY(get(QStringLiteral("detect6")).startsWith(QStringLiteral("2 ")));
    // The NG count row is written as one value per area, each followed by a space.
    QVERIFY(get(QStringLiteral("detect6NGCount")).endsWith(QLatin1Char(' ')));
}

// The whole table after a load and a save, row by row in the order the
// rows were made: what the stored file holds does not depend on how the
// statements are run.
void TestCammerSingleton::savedTableRowByRow()
{
    // Detect rows hold the area count and sixteen option values; ROI rows hold min size,
    // sensibility, max area, method, shape, output, point count and coordinates.
    put(QStringLiteral("detect0"), QStringLiteral("3 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 2"));
    put(QStringLiteral("ROI0-0"), QStringLiteral("3 45 100 0 1 0 0 10 10 100 100"));
    put(QStringLiteral("ROI0-1"), QStringLiteral("3 45 100 0 4 1 0 320 240 1310820"));
    put(QStringLiteral("ROI0-2"), QStringLiteral("3 45 100 0 2 2 3 10 10 60 10 35 50 "));
    // Detection 0 keeps three areas, so this fourth row is surplus and is deleted.
    put(QStringLiteral("ROI0-3"), QStringLiteral("3 45 100 0 1 0 0 1 1 2 2"));
    // The name differs from ROI0-3 by its leading zero, so it is not an area row and must survive
    // the save.
    put(QStringLiteral("ROI0-03"), QStringLiteral("not an area of ours"));
    // An unusable count keeps both the detect row and its area row as stored.
    put(QStringLiteral("detect1"), QStringLiteral("x"));
    put(QStringLiteral("ROI1-0"), QStringLiteral("3 45 100 0 1 0 0 1 1 2 2"));
    put(QStringLiteral("detect3"), QStringLiteral("2"));
    // ROI3-0 cannot be parsed; neither it nor ROI3-1 with its extreme values is edited, so both
    // must come back as stored.
    put(QStringLiteral("ROI3-0"), QStringLiteral("unusable"));
    put(QStringLiteral("ROI3-1"), QStringLiteral("-7 2147483647 -2147483648 9 1 1 0 0 0 63 47"));
    CammerSingleton s(2);
    // The third argument is an int callback that does nothing here.
    QVERIFY(s.LoadDatafromFile(db_, nullptr, [](int) {}));
    s.roiMinSize[0][0] = 7;
    s.roiNgCount[0][49] = 4;
    // Reassigning detection 3's loaded count of 2 still rewrites its detect row in full form.
    s.roiCount[3] = 2;
    QVERIFY(s.SaveDatatoFile(db_, false));

    // One "0 " per area, the text of an untouched NG count row.
    const QString zeros = QStringLiteral("0 ").repeated(kAreas);
    // Existing rows keep their places with their new values, the surplus ROI0-3 is gone, and the
    // rows the table lacked follow in detection order, each detect row before its NG count row.
    QStringList expected = {
        QStringLiteral("detect0=3 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 2"),
        QStringLiteral("ROI0-0=7 45 100 0 1 0 0 10 10 100 100"),
        QStringLiteral("ROI0-1=3 45 100 0 4 1 0 320 240 1310820"),
        QStringLiteral("ROI0-2=3 45 100 0 2 2 3 10 10 60 10 35 50 "),
        QStringLiteral("ROI0-03=not an area of ours"),
        QStringLiteral("detect1=x"),
        QStringLiteral("ROI1-0=3 45 100 0 1 0 0 1 1 2 2"),
        QStringLiteral("detect3=2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"),
        QStringLiteral("ROI3-0=unusable"),
        QStringLiteral("ROI3-1=-7 2147483647 -2147483648 9 1 1 0 0 0 63 47"),
        QStringLiteral("detect0NGCount=") + zeros.left(2 * (kAreas - 1)) + QStringLiteral("4 "),
        QStringLiteral("detect1NGCount=") + zeros,
        QStringLiteral("detect2=0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"),
        QStringLiteral("detect2NGCount=") + zeros,
        QStringLiteral("detect3NGCount=") + zeros,
    };
    // Detections 4 onward had no rows and get a zero detect row and a zero NG count row each.
    for (int g = 4; g < kDetections; ++g) {
        expected << QStringLiteral("detect%1=0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0").arg(g);
        expected << QStringLiteral("detect%1NGCount=").arg(g) + zeros;
    }
    QCOMPARE(table(), expected);
}

void TestCammerSingleton::unusableCountKeepsRowsUntilAreasReturn_data()
{
    QTest::addColumn<QString>("detect");
    QTest::newRow("above 50") << "51 0 2";
    QTest::newRow("negative") << "-3 0 2";
    QTest::newRow("decimal point") << "3.0 0 2";
    QTest::newRow("word") << "three 0 2";
    QTest::newRow("empty") << "";
    // Eighteen values is one more than the count and sixteen options a detect row holds.
    QTest::newRow("too many values") << "3 0 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 9";
}

void TestCammerSingleton::unusableCountKeepsRowsUntilAreasReturn()
{
    QFETCH(QString, detect);
    put(QStringLiteral("detect1"), detect);
    put(QStringLiteral("ROI1-0"), QStringLiteral("3 45 100 0 1 0 0 10 10 100 100"));
    put(QStringLiteral("ROI1-7"), QStringLiteral("3 45 100 0 1 0 0 10 10 100 100"));
    CammerSingleton s(2);
    QVERIFY(s.LoadDatafromFile(db_, nullptr));
    QCOMPARE(s.roiCount[1], 0);
    s.detectOptions[1][1] = 2;   // a cavity box changed meanwhile
    QVERIFY(s.SaveDatatoFile(db_, false));
    QVERIFY(has(QStringLiteral("ROI1-0")));
    QVERIFY(has(QStringLiteral("ROI1-7")));
    // The stored text comes back unchanged even though an option was changed in memory.
    QCOMPARE(get(QStringLiteral("detect1")), detect);

    // Once the user gives the detection areas again, the save is normal.
    s.roiCount[1] = 1;
    s.SetDefaultArea(1, 0);
    QVERIFY(s.SaveDatatoFile(db_, false));
    QVERIFY(has(QStringLiteral("ROI1-0")));
    // With a usable count of 1 the save runs normally and deletes the surplus ROI1-7.
    QVERIFY(!has(QStringLiteral("ROI1-7")));
    QVERIFY(get(QStringLiteral("detect1")).startsWith(QStringLiteral("1 ")));
}

void TestCammerSingleton::damagedAreaRowIsKeptUntilEdited_data()
{
    QTest::addColumn<QString>("row");
    // Each row is damaged in one way: a letter O for a zero, a number too long for an int, method
    // 12, shape 3, or a polygon with no points.
    QTest::newRow("stray character") << "3 45 100 0 1 0 0 10 10 100 10O";
    QTest::newRow("over-long number") << "3 45 100 0 1 0 0 10 10 100 1000000000000";
    QTest::newRow("unknown method") << "3 45 100 12 1 0 0 10 10 100 100";
    QTest::newRow("unknown shape") << "3 45 100 0 3 0 0 10 10 100 100";
    QTest::newRow("polygon without points") << "3 45 100 0 2 0 0 ";
}

void TestCammerSingleton::damagedAreaRowIsKeptUntilEdited()
{
    QFETCH(QString, row);
    // A good row with non-default values, so a save that rewrote it from defaults would show.
    const QString good = QStringLiteral("7 46 101 1 1 2 0 20 20 200 200");
    put(QStringLiteral("detect0"), QStringLiteral("3"));
    put(QStringLiteral("ROI0-0"), good);
    put(QStringLiteral("ROI0-1"), row);
    put(QStringLiteral("ROI0-2"), good);
    put(QStringLiteral("detect4"), QStringLiteral("1"));
    put(QStringLiteral("ROI4-0"), row);
    // Detection 5's unusable count is a third problem in the same load.
    put(QStringLiteral("detect5"), QStringLiteral("x"));
    CammerSingleton s(2);
    AreaMaskArray masks;
    QVERIFY(s.LoadDatafromFile(db_, &masks));
    // The engine judges a usable area in its place; the user is told once.
    QVERIFY(s.IsDefaultArea(0, 1));
    QVERIFY(!masks[0][1].empty());
    QCOMPARE(env_->modalRequests.size(), size_t(1));
    QCOMPARE(env_->modalRequests[0].messageId, 0);

    // Saved untouched: the stored rows stay as they are.
    QVERIFY(s.SaveDatatoFile(db_, false));
    QCOMPARE(get(QStringLiteral("ROI0-1")), row);
    QCOMPARE(get(QStringLiteral("ROI4-0")), row);
    QCOMPARE(get(QStringLiteral("ROI0-0")), good);
    QCOMPARE(get(QStringLiteral("ROI0-2")), good);

    // A copy edited by the area page writes its area.
    CammerSingleton work(2);
    // The copy is assigned from the loaded set; since ROI4-0 still survives the copy's save, the
    // assignment carries what the load learned about damaged rows.
    work = s;
    // Only area 1 of detection 0 is edited, so only its row is rewritten.
    work.roiMinSize[0][1] = 9;
    QVERIFY(work.SaveDatatoFile(db_, false));
    QCOMPARE(get(QStringLiteral("ROI0-1")), work.RoiRowText(0, 1));
    QCOMPARE(get(QStringLiteral("ROI4-0")), row);
}

void TestCammerSingleton::unreadRowsAreNeverSavedOver()
{
    // A table whose later pages do not read: the load reports it, and the
    // save refuses instead of deleting the area rows it never saw.
    const QString file = env_->path(QStringLiteral("damaged.db"));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damaged"));
        d.setDatabaseName(file);
        QVERIFY(d.open());
        QSqlQuery q(d);
        QVERIFY(q.exec(QStringLiteral("create table cammer2 (name text, value text)")));
        QVERIFY(q.exec(QStringLiteral("insert into cammer2 values('detect0', '2')")));
        QVERIFY(q.exec(QStringLiteral("insert into cammer2 values('ROI0-0', '3 45 100 0 1 0 0 10 10 100 100')")));
        // Forty 1000-character notes put a long stretch of the file between the first rows and
        // ROI0-1, inserted last.
        for (int i = 0; i < 40; ++i)
            QVERIFY(q.exec(QStringLiteral("insert into cammer2 values('note%1', '%2')")
                               .arg(i)
                               .arg(QString(1000, QChar('a' + i % 26)))));
        QVERIFY(q.exec(QStringLiteral("insert into cammer2 values('ROI0-1', '3 45 100 0 1 0 0 10 10 100 100')")));
        d.close();
    }
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // More than eight 4096-byte blocks, so overwriting only the last block leaves the start of the
    // file untouched.
    QVERIFY(bytes.size() > 8 * 4096);
    // The last 4096 bytes are replaced by one repeated byte value, making that part of the table
    // unreadable.
    bytes.replace(bytes.size() - 4096, 4096, QByteArray(4096, '\x5a'));
    f.seek(0);
    f.write(bytes);
    f.close();
    {
        // database() reopens the closed named connection on the damaged file.
        QSqlDatabase d = QSqlDatabase::database(QStringLiteral("damaged"));
        CammerSingleton s(2);
        QVERIFY(!s.LoadDatafromFile(d, nullptr));
        // The load counts the rows it could not read.
        QVERIFY(s.unreadRows > 0);
        QVERIFY(!s.SaveDatatoFile(d, false));
        QVERIFY2(s.lastError().contains(QStringLiteral("not saved")), qPrintable(s.lastError()));
        // The area page's copy carries the refusal with it.
        CammerSingleton work(2);
        work = s;
        QVERIFY(!work.SaveDatatoFile(d, false));
        d.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("damaged"));
    // The file is byte for byte as damaged, so neither save wrote anything.
    QCOMPARE(env_->readFile(QStringLiteral("damaged.db")), bytes);
}

void TestCammerSingleton::loadSaveLoadGivesEqualSet()
{
    put(QStringLiteral("detect0"), QStringLiteral("3 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16"));
    // An NG count row with only three values loads; the save writes it back in full form, and the
    // second load must still match.
    put(QStringLiteral("detect0NGCount"), QStringLiteral("1 2 3 "));
    put(QStringLiteral("ROI0-0"), QStringLiteral("3 45 100 0 1 0 0 10 10 100 100"));
    put(QStringLiteral("ROI0-1"), QStringLiteral("3 45 100 6 4 1 0 320 240 1310820"));
    // Max area 65537 is 65536 + 1, past 16 bits, and must survive the round trip.
    put(QStringLiteral("ROI0-2"), QStringLiteral("7 46 65537 7 2 2 3 10 10 60 10 35 50 "));
    put(QStringLiteral("detect7"), QStringLiteral("1"));
    CammerSingleton a(2), b(2);
    QVERIFY(a.LoadDatafromFile(db_, nullptr));
    QVERIFY(a.SaveDatatoFile(db_, false));
    QVERIFY(b.LoadDatafromFile(db_, nullptr));
    QVERIFY(a == b);
    CammerSingleton copy(2);
    copy = a;
    QVERIFY(copy == a);
    // Moving one polygon point by one pixel makes the sets unequal.
    copy.roiPolygon[0][2].point(1) = QPoint(61, 10);
    QVERIFY(copy != a);
}

void TestCammerSingleton::equalityIgnoresSelection()
{
    CammerSingleton a(2);
    a.roiCount[0] = 1;
    a.ParseRoiRow(0, 0, QByteArray("3 45 100 0 2 0 3 10 10 60 10 35 50 "));
    CammerSingleton b = a;
    // Selection marks on any shape are left out of ==, while NG counts are part of it.
    b.roiPolygon[0][0].SetSelected(true);
    b.roiRect[3][9].SetSelected(true);
    QVERIFY(a == b);
    b.roiNgCount[0][0] = 1;
    QVERIFY(a != b);
}

void TestCammerSingleton::failedSaveRollsBackAndIsReported()
{
    put(QStringLiteral("detect0"), QStringLiteral("2"));
    put(QStringLiteral("ROI0-0"), QStringLiteral("3 45 100 0 1 0 0 10 10 100 100"));
    put(QStringLiteral("ROI0-1"), QStringLiteral("3 45 100 0 1 0 0 10 10 100 100"));
    CammerSingleton s(2);
    QVERIFY(s.LoadDatafromFile(db_, nullptr));
    // The trigger aborts only the update of ROI0-1, with the message "disk full"; the save failing
    // on it shows the save updates existing rows.
    QVERIFY(QSqlQuery(db_).exec(QStringLiteral(
        "create trigger boom before update on cammer2 when new.name='ROI0-1' "
        "begin select raise(abort, 'disk full'); end")));
    s.roiMinSize[0][0] = 9;
    s.roiMinSize[0][1] = 9;
    // Both areas are edited; true asks for the relay notice after the save.
    QVERIFY(!s.SaveDatatoFile(db_, true));
    QVERIFY(s.lastError().contains(QStringLiteral("ROI0-1")));
    // ROI0-0's edit to 9 is gone, so the failed save rolled back every row it had written.
    QVERIFY(get(QStringLiteral("ROI0-0")).startsWith(QStringLiteral("3 ")));
    // No notice goes out for a failed save.
    QVERIFY(relay_.calls().isEmpty());
    // The connection is usable afterwards.
    QVERIFY(QSqlQuery(db_).exec(QStringLiteral("drop trigger boom")));
    QVERIFY(s.SaveDatatoFile(db_, false));
    QVERIFY(get(QStringLiteral("ROI0-1")).startsWith(QStringLiteral("9 ")));
}

void TestCammerSingleton::saveNestsInCallersTransaction()
{
    CammerSingleton s(2);
    QVERIFY(s.LoadDatafromFile(db_, nullptr));
    s.roiCount[0] = 1;
    s.SetDefaultArea(0, 0);
    // Inside the caller's transaction the save does not commit on its own: rolling the outer
    // transaction back removes its rows and committing keeps them.
    QVERIFY(db_.transaction());
    QVERIFY(s.SaveDatatoFile(db_, false));
    QVERIFY(db_.rollback());
    QVERIFY(!has(QStringLiteral("ROI0-0")));
    QVERIFY(db_.transaction());
    QVERIFY(s.SaveDatatoFile(db_, false));
    QVERIFY(db_.commit());
    QVERIFY(has(QStringLiteral("ROI0-0")));
}

void TestCammerSingleton::saveWritesRowsItDidNotLoad()
{
    // A set saved into a table that lacks its detect rows still lands.
    CammerSingleton s(2);
    s.roiCount[4] = 1;
    s.detectOptions[4][0] = 2;
    s.SetDefaultArea(4, 0);
    QVERIFY(s.SaveDatatoFile(db_, false));
    // A detect row is inserted with count 1 and option 0 set to 2; the area row is the default
    // area's text.
    QCOMPARE(get(QStringLiteral("detect4")), QStringLiteral("1 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"));
    QCOMPARE(get(QStringLiteral("ROI4-0")), QStringLiteral("3 45 100 0 1 0 0 50 50 100 100"));
    CammerSingleton back(2);
    QVERIFY(back.LoadDatafromFile(db_, nullptr));
    // Loading what was saved gives an equal set.
    QVERIFY(back == s);
}

void TestCammerSingleton::relayNotice_data()
{
    QTest::addColumn<bool>("netEnabled");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<int>("messages");
    // With the relay notice asked for, eight messages go out when the net, the listener and the
    // relay are all up; any one of them off sends none.
    QTest::newRow("all on") << true << true << true << 8;
    QTest::newRow("net off") << false << true << true << 0;
    QTest::newRow("not listening") << true << false << true << 0;
    QTest::newRow("relay gone") << true << true << false << 0;
}

void TestCammerSingleton::relayNotice()
{
    QFETCH(bool, netEnabled);
    QFETCH(bool, open);
    QFETCH(bool, alive);
    QFETCH(int, messages);
    relay_.open = open;
    relay_.alive = alive;
    CammerSingleton s(2);
    QVERIFY(s.LoadDatafromFile(db_, nullptr));
    // The save succeeds whether or not the notice can be sent.
    QVERIFY(s.SaveDatatoFile(db_, netEnabled));
    QCOMPARE(relay_.calls().size(), messages);
    // The eighth message names camera 2 and index 7.
    if (messages)
        QCOMPARE(relay_.calls().at(7), QStringLiteral("roi 2 7"));
}

QTEST_GUILESS_MAIN(TestCammerSingleton)
#include "tst_cammersingleton.moc"
