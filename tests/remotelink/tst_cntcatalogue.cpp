// The bodies of the relay messages, built from fixtures: golden bytes written
// by hand, the area shapes, the parameter message's members, the detection
// results and the release method.
#include "cammersingleton.h"
#include "cntcatalogue.h"
#include "fakerelayhost.h"
#include "testenv.h"
#include "utf8text.h"
#include "wizardpara.h"

#include <QSet>
#include <QTimeZone>
#include <QtTest>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

// Registers param_roi with Qt's meta-type system, which QTest needs before QList<param_roi> can be
// a data column in detectionResults_data.
Q_DECLARE_METATYPE(param_roi)

namespace {

// Device id handed to every body builder; the expected bodies show it unchanged as the device_id
// or deviceId value.
const QString kHost = QStringLiteral("panel-07");
// 2025-12-11 05:48:29.876 UTC: a 13-digit time.
constexpr qint64 kNowMs = 1765432109876;

// Pins the TestEnv clock to kNowMs in UTC, so any body that stamps the current time carries utc
// 1765432109876. A test must call this before it builds such a body, or the time will not match
// its expected bytes.
void setNow(TestEnv& env) { env.clock->set(QDateTime::fromMSecsSinceEpoch(kNowMs, QTimeZone::utc())); }

// Lets a unique_ptr free a parsed tree with cJSON_Delete, which frees the root and every child
// with it.
struct JsonDeleter {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// Parses with an explicit length taken from the QByteArray. On failure it returns a null Json and
// logs the body text; callers then QVERIFY the result, so a body that is not JSON stops the test.
Json parse(const QByteArray& body)
{
    // cJSON_ParseWithLength returns null when the text is not valid JSON, which leaves j empty.
    Json j(cJSON_ParseWithLength(body.constData(), size_t(body.size())));
    if (!j)
        qWarning("not JSON: %s", body.constData());
    return j;
}

// A member's value as the tests write it: numbers bare, texts quoted,
// arrays and objects by their size.
QString scalar(const cJSON* v)
{
    // Numbers go through qint64, so a 13-digit time prints as all its digits rather than in
    // exponent form, and any fraction is dropped. Booleans and null fall through every check and
    // come out as "?".
    if (cJSON_IsNumber(v))
        return QString::number(qint64(v->valuedouble));
    if (cJSON_IsString(v))
        return QLatin1Char('"') + QString::fromUtf8(v->valuestring) + QLatin1Char('"');
    // cJSON_GetArraySize counts the children of arrays and objects alike, so "[5]" means five
    // elements and "{8}" means eight members.
    if (cJSON_IsArray(v))
        return QStringLiteral("[%1]").arg(cJSON_GetArraySize(v));
    if (cJSON_IsObject(v))
        return QStringLiteral("{%1}").arg(cJSON_GetArraySize(v));
    return QStringLiteral("?");
}

// "key=value" for every member of object, in order.
QStringList members(const cJSON* object)
{
    // cJSON_ArrayForEach walks the children in the order they were added, so comparing this list
    // checks both the values and the order of the members.
    QStringList out;
    const cJSON* m = nullptr;
    cJSON_ArrayForEach(m, object) out << QString::fromUtf8(m->string) + QLatin1Char('=') + scalar(m);
    return out;
}

// Names only, in order; paramKeyOrder uses this so that the member order is compared apart from
// the values.
QStringList keys(const cJSON* object)
{
    QStringList out;
    const cJSON* m = nullptr;
    cJSON_ArrayForEach(m, object) out << QString::fromUtf8(m->string);
    return out;
}

// The lookup is case-sensitive, so a member must match the key exactly. A missing member gives no
// item, which scalar prints as "?".
QString member(const cJSON* object, const char* key)
{
    return scalar(cJSON_GetObjectItemCaseSensitive(object, key));
}

// The record, counters and serials a body reads, each number distinct so
// that a member copying the wrong field shows.
struct Inputs {
    // The fixture owns the record on the heap; inputs() hands out only a raw pointer to it.
    std::unique_ptr<WizardPara> para = std::make_unique<WizardPara>();
    // The counters and serials are indexed by camera slot and start zeroed; the constructor then
    // fills every slot.
    int allNum[kCameraSlots] = {};
    int failNum[kCameraSlots] = {};
    char serials[kCameraSlots][kParamTextLen] = {};
    // Goes out as the language member; paramCopySlips expects "2" from here, not from any field of
    // the record.
    int language = 2;

    // Words are numbered from 1000, so word 0 holds 1000 and word 5 holds 1005. Because no two int
    // fields share a value, a member read from the wrong field shows a different number.
    Inputs()
    {
        // Every 32-bit word of the record gets its own value; the text
        // fields are then set over their words.
        std::vector<int> words(sizeof(WizardPara) / sizeof(int));
        // The division truncates, so any trailing bytes past the last whole int keep the value
        // they had when the record was created.
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = int(1000 + i);
        // Copies through void* straight into the record's storage, writing over every whole word
        // in one pass.
        std::memcpy(static_cast<void*>(para.get()), words.data(), words.size() * sizeof(int));
        // The word pattern also lands in the text arrays, so each text field is set from an empty
        // QByteArray afterwards; the fields that are left empty here, such as techPhone, come out
        // empty in the bodies.
        for (char(*f)[kParamTextLen] : {&para->password, &para->netCardName, &para->techName, &para->techPhone,
                                        &para->productName, &para->operatorName})
            WizardPara::SetText(*f, QByteArray());
        // The '&' shows that the password goes into the JSON unchanged: paramCopySlips expects
        // "pw&1".
        WizardPara::SetText(para->password, QByteArray("pw&1"));
        const int ip[4] = {192, 168, 1, 20}, mask[4] = {255, 255, 255, 0}, gw[4] = {192, 168, 1, 1};
        std::memcpy(para->ipAddress, ip, sizeof ip);
        std::memcpy(para->netMask, mask, sizeof mask);
        std::memcpy(para->gateway, gw, sizeof gw);
        // Slot c gets allNum 500+c, failNum 50+c and serial "SN-c". paramCameras and summary read
        // these back, so camera 1 shows ng51 and all501.
        for (int c = 0; c < kCameraSlots; ++c) {
            allNum[c] = 500 + c;
            failNum[c] = 50 + c;
            // snprintf never writes more than kParamTextLen bytes and ends the text with a NUL.
            std::snprintf(serials[c], kParamTextLen, "SN-%d", c);
        }
    }
    // The returned inputs point into this fixture's record and arrays, so they are valid only
    // while the fixture lives.
    CatalogueInputs inputs() const
    {
        CatalogueInputs in;
        in.para = para.get();
        in.language = language;
        in.allNum = allNum;
        in.failNum = failNum;
        in.serials = serials;
        return in;
    }
};

// Builds one detection entry. With the defaults, type, value and limits are 0 and stageOk is 1;
// each test names only the ids it cares about.
param_roi result(int camera, int detect, int roi, int type = 0, int value = 0, int min = 0, int max = 0, int ok = 1)
{
    param_roi r;
    r.cameraId = camera;
    r.detectId = detect;
    r.roiId = roi;
    r.algorithmType = type;
    r.algorithmResult = value;
    r.algorithmPremin = min;
    r.algorithmPremax = max;
    r.stageOk = ok;
    return r;
}

// The detection results in compact form: per camera object
// "c<camera_id> ng<device_ng> all<device_all>" and per detect entry
// " d<detect_id>:<roi ids>".  A camera_id that is not a number shows as such.
QString summary(const cJSON* array)
{
    // Trace of a camera object: camera_id 2 with device_ng 51, device_all 501 and detection 2
    // holding rois 3 and 5 gives "c2 ng51 all501 d2:3,5". Cameras are joined by " | ", and an
    // empty array gives "".
    QStringList cameras;
    const cJSON* camera = nullptr;
    cJSON_ArrayForEach(camera, array)
    {
        QString s = QStringLiteral("c%1 ng%2 all%3")
                        .arg(member(camera, "camera_id"), member(camera, "device_ng"), member(camera, "device_all"));
        const cJSON* detect = nullptr;
        // If a camera has no detect_array, cJSON_ArrayForEach gets a null array and loops zero
        // times, so the camera's summary gets no " d" part.
        cJSON_ArrayForEach(detect, cJSON_GetObjectItemCaseSensitive(camera, "detect_array"))
        {
            QStringList rois;
            const cJSON* roi = nullptr;
            cJSON_ArrayForEach(roi, cJSON_GetObjectItemCaseSensitive(detect, "roi_array")) rois
                << member(roi, "roi_id");
            s += QStringLiteral(" d%1:%2").arg(member(detect, "detect_id"), rois.join(QLatin1Char(',')));
        }
        cameras << s;
    }
    return cameras.join(QStringLiteral(" | "));
}

}   // namespace

// Each _data slot supplies the rows for the slot of the same name; QtTest runs every row of that
// slot with a fresh fixture.
class TestCntCatalogue : public QObject {
    Q_OBJECT
private slots:
    void goldenBytes_data();
    void goldenBytes();
    void jsonNumbers_data();
    void jsonNumbers();
    void areaShapes_data();
    void areaShapes();
    void areaMessageFrame();
    void paramKeyOrder();
    void paramCopySlips_data();
    void paramCopySlips();
    void paramMembersReadDistinctSources();
    void paramCameras();
    void paramMembersFromTheirFields_data();
    void paramMembersFromTheirFields();
    void detectionResults_data();
    void detectionResults();
    void detectionHeader_data();
    void detectionHeader();
    void releaseMethod_data();
    void releaseMethod();
    void storedTexts_data();
    void storedTexts();
};

// Bodies compared byte for byte with texts written by hand.
void TestCntCatalogue::goldenBytes_data()
{
    // Bodies are built here, at data time, so TestEnv and the clock must be set up before the rows
    // are added. Only the finished bytes are stored, so the env can go once this function returns.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    TestEnv env;
    setNow(env);

    // 09:30 in UTC+8 is 00:30 UTC.
    const QDateTime at(QDate(2026, 3, 1), QTime(8, 30), QTimeZone(8 * 3600));
    // The form body joins its fields with '&' and '=' and writes the UTF-8 of each text raw, with
    // no percent-encoding.
    QTest::newRow("type 1, é and 中 in UTF-8")
        << cnt::RecordBody(kHost, at, QStringLiteral("Advanced"), QStringLiteral("mould é 中"))
        << QByteArray("device_id=panel-07&operater=Advanced&utc=1772325000000&description=mould \xc3\xa9 \xe4\xb8\xad");
    // The description's own '&' and '=' and its "%1" go out unchanged, which shows the text is not
    // passed through QString::arg.
    QTest::newRow("type 1, & = and %1 unescaped")
        << cnt::RecordBody(kHost, at, QStringLiteral("Primary"), QStringLiteral("a&b=c %1"))
        << QByteArray("device_id=panel-07&operater=Primary&utc=1772325000000&description=a&b=c %1");
    // No time is passed in; utc comes from the pinned clock, and this body spells its keys as
    // deviceId, cameraId and detectId.
    QTest::newRow("type 11")
        << cnt::DelTempPicBody(kHost, 2, 3, QStringLiteral("temp_0003.bmp"), QStringLiteral("张三"))
        << QByteArray("deviceId=panel-07&cameraId=2&detectId=3&template=temp_0003.bmp&utc=1765432109876"
                      "&operator=\xe5\xbc\xa0\xe4\xb8\x89");
    // The expected literal is the source file's own UTF-8, so the product bytes are compared
    // exactly as written in this file.
    QTest::newRow("type 15, Chinese product")
        << cnt::SaveNgVideoBody(kHost, 1, QStringLiteral("外壳A"), 1)
        << QByteArray("device_id=panel-07&camera_id=1&product=外壳A&isng=1");
    {
        // A default WizardPara with only the technician's name and phone set. The phone keeps its
        // '&' and '=' raw in the body.
        WizardPara para;
        WizardPara::SetText(para.techName, QStringLiteral("王工"));
        WizardPara::SetText(para.techPhone, QByteArray("138&0013=8000"));
        // Detection index 2 goes out as check_id=3, and 7 is passed through as product_count.
        QTest::newRow("type 16, detection counted from 1")
            << cnt::TelInfoBody(kHost, 2, 7, para)
            << QByteArray("device_id=panel-07&check_id=3&product_count=7&worker_name=王工&mobile=138&0013=8000");
    }
    // The path is sent as its UTF-8 bytes, with nothing added around it.
    QTest::newRow("type 5, path as given")
        << cnt::PathBody(QStringLiteral("/opt/mm/RECORD/相机1/NG/100001.jpg"))
        << QByteArray("/opt/mm/RECORD/相机1/NG/100001.jpg");
    // Both message types carry an empty body, which must compare equal to an empty QByteArray.
    QTest::newRow("type 14/17, empty") << cnt::EmptyBody() << QByteArray();
    {
        // Two cameras at detection 1. Camera 0's held NG is not a release state, so camera 1's
        // stamped re-check state supplies the method.
        FakeRelayHost host;
        host.cameras = 2;
        host.detect = 1;
        host.failImage[0][1] = FailImgNgHeld;
        host.failImage[1][1] = FailImgStampedRecheck;
        WizardPara para;
        WizardPara::SetText(para.operatorName, QStringLiteral("李四"));
        // bind_utc is the value passed in, while utc comes from the clock. The tabs and newlines
        // are the formatted layout of cJSON_Print, and the numbers are printed whole.
        QTest::newRow("type 20, tab layout, 13-digit times")
            << cnt::CancleBody(kHost, 1765432100000, host, para)
            << QByteArray("{\n"
                          "\t\"device_id\":\t\"panel-07\",\n"
                          "\t\"bind_utc\":\t1765432100000,\n"
                          "\t\"utc\":\t1765432109876,\n"
                          "\t\"method\":\t\"\xe9\x87\x8d\xe6\xa3\x80\xe6\xa3\x80\xe6\xb5\x8b"
                          "OK\",\n"
                          "\t\"product_operator\":\t\"\xe6\x9d\x8e\xe5\x9b\x9b\"\n"
                          "}");
    }
}

void TestCntCatalogue::goldenBytes()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    QCOMPARE(body, expected);
}

// cJSON prints with %1.15g: every 13-digit time must come out whole, and
// the text overload must write UTF-8.
void TestCntCatalogue::jsonNumbers_data()
{
    // The value goes in through the long overload of ccJSON_AddItemToObject. 2147483648 is one
    // past the largest 32-bit int, so this row shows the number is not cut down to int on its way
    // to print.
    QTest::addColumn<long>("value");
    QTest::addColumn<QByteArray>("printed");
    QTest::newRow("smallest 13 digits") << 1000000000000L << QByteArray("1000000000000");
    QTest::newRow("a real time") << long(kNowMs) << QByteArray("1765432109876");
    QTest::newRow("largest 13 digits") << 9999999999999L << QByteArray("9999999999999");
    QTest::newRow("negative") << -1L << QByteArray("-1");
    QTest::newRow("beyond int") << 2147483648L << QByteArray("2147483648");
}

void TestCntCatalogue::jsonNumbers()
{
    QFETCH(long, value);
    QFETCH(QByteArray, printed);
    // The Json owner frees the object and the two items added to it.
    Json o(cJSON_CreateObject());
    ccJSON_AddItemToObject(o.get(), "n", value);
    ccJSON_AddItemToObject(o.get(), "t", QStringLiteral("é中"));
    // The printed text is allocated by cJSON. QByteArray copies it first, and it is then released
    // with cJSON_free, cJSON's own deallocator.
    char* text = cJSON_PrintUnformatted(o.get());
    const QByteArray out(text);
    cJSON_free(text);
    QCOMPARE(out, "{\"n\":" + printed + ",\"t\":\"\xc3\xa9\xe4\xb8\xad\"}");
}

namespace {
// Camera slot 2, detection 1: one area of each kind.
std::unique_ptr<CammerSingleton> shapeSet()
{
    // The set for slot 2 goes out as camera_id "3" in areaMessageFrame. All five areas use
    // AreaFuncSpot, and roiOutput is indexed by area alone, giving 0,1,2,0,1.
    auto set = std::make_unique<CammerSingleton>(2);
    const int d = 1;
    set->roiCount[d] = 5;
    for (int i = 0; i < 5; ++i) {
        set->roiMinSize[d][i] = 10 + i;
        set->roiSensibility[d][i] = 20 + i;
        set->roiMaxArea[d][i] = 30 + i;
        set->roiMethod[d][i] = AreaFuncSpot;
        set->roiOutput[i] = i % 3;
    }
    set->roiShape[d][0] = RoiShapeRect;
    // Built from two corners, so the expected members are exactly (40,60) and (140,260).
    set->roiRect[d][0].rect = QRect(QPoint(40, 60), QPoint(140, 260));
    set->roiShape[d][1] = RoiShapeCircle;
    // r1 goes out as out_r and r2 as in_r, giving out_r=120 and in_r=80.
    set->roiCircle[d][1].cx = 300;
    set->roiCircle[d][1].cy = 200;
    set->roiCircle[d][1].r1 = 120;
    set->roiCircle[d][1].r2 = 80;
    // Area 2 is a polygon that was never given points, so it sends a count of 0.
    set->roiShape[d][2] = RoiShapePolygon;
    set->roiShape[d][3] = RoiShapePolygon;
    set->roiPolygon[d][3].setPoints({{1, 2}, {30, 4}, {50, 60}, {7, 80}, {0, 9}});
    // Shape code 3 matches no shape, so roi_type goes out as -1 with no points. The rectangle set
    // on the next line shows that an unknown shape does not fall back to the rectangle data.
    set->roiShape[d][4] = 3;   // not a shape code
    set->roiRect[d][4].rect = QRect(1, 1, 5, 5);
    return set;
}
}   // namespace

void TestCntCatalogue::areaShapes_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<QStringList>("expected");
    const QStringList common = {QStringLiteral("min_size=%1"), QStringLiteral("sensibility=%2"),
                                QStringLiteral("max_area=%3"), QStringLiteral("algorithm=1"),
                                QStringLiteral("output_point=%4")};
    // Builds the members that every area shares. roi_idx counts from 1, so area 3 gives roi_idx=4,
    // min_size=13, sensibility=23, max_area=33, algorithm=1 and output_point=0.
    auto head = [&](int i) {
        QStringList h{QStringLiteral("roi_idx=%1").arg(i + 1)};
        // common[3] has no placeholder and is used as it is; every area uses AreaFuncSpot, which
        // goes out as algorithm=1.
        h << common[0].arg(10 + i) << common[1].arg(20 + i) << common[2].arg(30 + i) << common[3]
          << common[4].arg(i % 3);
        return h;
    };
    QTest::newRow("rectangle: corners as stored")
        << 0
        << head(0) + QStringList{"roi_type=0", "top_point_count=2", "top_0_x=40", "top_0_y=60", "top_1_x=140", "top_1_y=260", "in_r=0", "out_r=0"};
    // A ring is sent as one point, its centre, followed by both radii.
    QTest::newRow("ring 120/80")
        << 1
        << head(1) + QStringList{"roi_type=1", "top_point_count=1", "top_0_x=300", "top_0_y=200", "in_r=80", "out_r=120"};
    QTest::newRow("polygon of 0 points")
        << 2 << head(2) + QStringList{"roi_type=2", "top_point_count=0", "in_r=0", "out_r=0"};
    QTest::newRow("polygon of 5 points")
        << 3
        << head(3) + QStringList{"roi_type=2", "top_point_count=5", "top_0_x=1", "top_0_y=2", "top_1_x=30", "top_1_y=4", "top_2_x=50", "top_2_y=60", "top_3_x=7", "top_3_y=80", "top_4_x=0", "top_4_y=9", "in_r=0", "out_r=0"};
    QTest::newRow("unknown shape") << 4 << head(4) + QStringList{"roi_type=-1", "top_point_count=0", "in_r=0", "out_r=0"};
}

void TestCntCatalogue::areaShapes()
{
    QFETCH(int, area);
    QFETCH(QStringList, expected);
    const auto set = shapeSet();
    // Built for detection 1, which holds all five areas of shapeSet. The area column indexes into
    // the roi array, and QVERIFY(roi) fails if the array is short.
    const Json body = parse(cnt::RoiParamBody(kHost, *set, 1));
    QVERIFY(body);
    const cJSON* roi = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(body.get(), "roi"), area);
    QVERIFY(roi);
    QCOMPARE(members(roi), expected);
}

// The message around the areas; a detection without areas; a slot without
// a saved set sends nothing.
void TestCntCatalogue::areaMessageFrame()
{
    const auto set = shapeSet();
    // Detection index 1 goes out as detect=2. camera_id is sent as a text here, unlike in the
    // detection results.
    const Json full = parse(cnt::RoiParamBody(kHost, *set, 1));
    QVERIFY(full);
    QCOMPARE(members(full.get()), (QStringList{"device_id=\"panel-07\"", "camera_id=\"3\"", "detect=2", "count=5", "roi=[5]"}));
    // Detection 0 has a roiCount of 0, yet a body is still built, with count=0 and an empty roi
    // array.
    const Json empty = parse(cnt::RoiParamBody(kHost, *set, 0));
    QVERIFY(empty);
    QCOMPARE(members(empty.get()), (QStringList{"device_id=\"panel-07\"", "camera_id=\"3\"", "detect=1", "count=0", "roi=[0]"}));

    FakeRelayHost host;
    // The host overload finds the set for slot 2 through host.sets and must give the same bytes as
    // the direct call. Slot 3 has no set, so it gives an empty body.
    host.sets[2] = set.get();
    QCOMPARE(cnt::RoiParamBody(kHost, host, 2, 1), cnt::RoiParamBody(kHost, *set, 1));
    QVERIFY(cnt::RoiParamBody(kHost, host, 3, 1).isEmpty());
    // kDetections is one past the last detection index, so it gives an empty body instead of
    // reading past the arrays.
    QVERIFY(cnt::RoiParamBody(kHost, *set, kDetections).isEmpty());
}

// The members in the relay's order, then the camera array.
void TestCntCatalogue::paramKeyOrder()
{
    // The members in the relay's order, with the names spelled exactly as the relay expects them.
    const QStringList expected = {
        "device_id", "finished_product_detect", "cavity_detect", "neutron_detect", "fourth_detect", "is_psw_used",
        "password", "semi_auto", "enabe_one_test", "enabe_two_test", "enable_correct", "enable_stop_mold",
        "front_mold_timelen", "front_auto_check_time", "ok_record_max_num", "enable_watch_dog", "mold_cutoff",
        "max_mold_num", "enable_stop_check", "ng_max_num", "thimble_pulse", "mold_pulse", "enable_stop_not_alarm",
        "is_cut_ontime", "is_cut_ontime_thimble", "enable_cutoff_ontime", "enable_pass_protect", "language",
        "enable_mold_backup", "location_adge", "location_level", "capture_speed", "input_timeout_len",
        "enable_output_thimble_pulse", "enable_disarm_before_open", "difference_multiplier", "enable_defect_detect",
        "enable_spot_detect", "enable_ignore_area", "enable_manual_edit", "enable_display_detail",
        "auto_cancel_timelen", "enable_one_not_mold", "enable_trigger_safety", "enable_network", "local_addr_1",
        "local_addr_2", "local_addr_3", "local_addr_4", "mask_1", "mask_2", "mask_3", "mask_4", "gateway_1",
        "gateway_2", "gateway_3", "gateway_4", "minimum_size", "minimum_area", "serial_port",
        "enable_color_camera", "enable_gray_channel", "snap_shot", "min_spot", "factory_param", "report_alarm",
        "prohibit_optimize", "camera"};
    Inputs fixture;
    const Json body = parse(cnt::ParamBody(kHost, fixture.inputs()));
    QVERIFY(body);
    // A list compare catches missing, extra and reordered members all at once.
    QCOMPARE(keys(body.get()), expected);

    // Texts where the relay reads texts, numbers everywhere else.
    const QSet<QString> texts = {"device_id", "password", "local_addr_1", "local_addr_2", "local_addr_3",
                                 "local_addr_4", "mask_1", "mask_2", "mask_3", "mask_4", "gateway_1",
                                 "gateway_2", "gateway_3", "gateway_4"};
    // Checks the JSON type of every member: the camera array, the texts in the set above, and
    // numbers for all the rest.
    const cJSON* m = nullptr;
    cJSON_ArrayForEach(m, body.get())
    {
        const QString key = QString::fromUtf8(m->string);
        if (key == QLatin1String("camera"))
            QVERIFY(cJSON_IsArray(m));
        else if (texts.contains(key))
            QVERIFY2(cJSON_IsString(m), qPrintable(key));
        else
            QVERIFY2(cJSON_IsNumber(m), qPrintable(key));
    }
}

// Members that repeat a field or carry a fixed value, as the relay has
// always had them.
void TestCntCatalogue::paramCopySlips_data()
{
    // Each row gives a member, the source text its ParamKeys row must carry, and the value the
    // body must hold.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("value");
    Inputs f;
    const auto n = [](int v) { return QString::number(v); };
    // Two members carry the same value here, because enable_stop_check and min_spot both read
    // minSpot.
    QTest::newRow("enable_stop_check") << "enable_stop_check"
                                       << "minSpot" << n(f.para->minSpot);
    QTest::newRow("min_spot") << "min_spot"
                              << "minSpot" << n(f.para->minSpot);
    QTest::newRow("location_level") << "location_level"
                                    << "screenOffSeconds" << n(f.para->screenOffSeconds);
    QTest::newRow("enable_watch_dog") << "enable_watch_dog"
                                      << "1"
                                      << "1";
    QTest::newRow("report_alarm") << "report_alarm"
                                  << "outputInvert[2]" << n(f.para->outputInvert[2]);
    // The source says gLan, but the value comes from Inputs::language, which is 2.
    QTest::newRow("language") << "language"
                              << "gLan"
                              << "2";
    QTest::newRow("password as stored") << "password"
                                        << "password"
                                        << "\"pw&1\"";
    QTest::newRow("local_addr_1") << "local_addr_1"
                                  << "ipAddress as a.b.c.d"
                                  << "\"192.168.1.20\"";
    QTest::newRow("mask_1") << "mask_1"
                            << "netMask as a.b.c.d"
                            << "\"255.255.255.0\"";
    QTest::newRow("gateway_1") << "gateway_1"
                               << "gateway as a.b.c.d"
                               << "\"192.168.1.1\"";
    for (const char* k : {"local_addr_2", "local_addr_3", "local_addr_4", "mask_2", "mask_3", "mask_4", "gateway_2",
                          "gateway_3", "gateway_4"})
        QTest::newRow(k) << k << "0.0.0.0"
                         << "\"0.0.0.0\"";
    QTest::newRow("enable_network") << "enable_network"
                                    << "networkEnabled" << n(f.para->networkEnabled);
    QTest::newRow("fourth_detect") << "fourth_detect"
                                   << "detectDelay[3]" << n(f.para->detectDelay[3]);
    QTest::newRow("enabe_one_test") << "enabe_one_test"
                                    << "detectEnabled[0]" << n(f.para->detectEnabled[0]);
}

void TestCntCatalogue::paramCopySlips()
{
    QFETCH(QString, key);
    QFETCH(QString, source);
    QFETCH(QString, value);
    // Looks the key up in the sender's table, then checks both the table row and the built body. A
    // key missing from the table fails at the QVERIFY.
    const auto& table = cnt::ParamKeys();
    const auto row = std::find_if(table.begin(), table.end(), [&](const cnt::ParamKey& k) { return key == k.key; });
    QVERIFY(row != table.end());
    QCOMPARE(QString::fromUtf8(row->source), source);
    Inputs fixture;
    const Json body = parse(cnt::ParamBody(kHost, fixture.inputs()));
    QVERIFY(body);
    QCOMPARE(member(body.get(), key.toUtf8().constData()), value);
}

// With every field of the record distinct, two members share a value only
// where the relay expects the same field twice.
void TestCntCatalogue::paramMembersReadDistinctSources()
{
    Inputs fixture;
    const Json body = parse(cnt::ParamBody(kHost, fixture.inputs()));
    QVERIFY(body);
    // Groups the numeric members by their printed value; std::map keeps the groups sorted by that
    // value text.
    std::map<QString, QStringList> byValue;
    const cJSON* m = nullptr;
    cJSON_ArrayForEach(m, body.get())
    {
        // The fixed values and the language are not record fields.
        const QString key = QString::fromUtf8(m->string);
        // Texts and the camera array are left out by the number check. enable_watch_dog (1) and
        // language (2) are fixed values, not record fields, so they are left out too.
        if (cJSON_IsNumber(m) && key != QLatin1String("enable_watch_dog") && key != QLatin1String("language"))
            byValue[scalar(m)] << key;
    }
    QStringList shared;
    for (const auto& [value, ks] : byValue) {
        if (ks.size() > 1)
            shared << ks.join(QLatin1Char('+'));
    }
    // Because every field holds a distinct word, the only pair allowed to match is the one that
    // reads minSpot twice.
    QCOMPARE(shared, QStringList{QStringLiteral("enable_stop_check+min_spot")});
}

// Eight camera objects even with one camera in use, each from its slot.
void TestCntCatalogue::paramCameras()
{
    Inputs fixture;
    FakeRelayHost host;
    host.cameras = 1;
    // ParamBody takes only the inputs, so the camera array always holds kCameraSlots entries.
    const Json body = parse(cnt::ParamBody(kHost, fixture.inputs()));
    QVERIFY(body);
    const cJSON* cameras = cJSON_GetObjectItemCaseSensitive(body.get(), "camera");
    QCOMPARE(cJSON_GetArraySize(cameras), kCameraSlots);
    const WizardPara& p = *fixture.para;
    for (int c = 0; c < kCameraSlots; ++c) {
        // Slot c goes out as camera_id "c+1". The exposure, gain, sharpness and contrast values
        // come from the record's per-slot arrays, the counters from failNum (50+c) and allNum
        // (500+c), and the serial is "SN-c".
        const QStringList expected = {
            QStringLiteral("camera_id=\"%1\"").arg(c + 1),
            QStringLiteral("expose_time=%1").arg(p.exposure[c]),
            QStringLiteral("adjust_plus=%1").arg(p.gain[c]),
            QStringLiteral("num_fail_detect=%1").arg(50 + c),
            QStringLiteral("num_all_detect=%1").arg(500 + c),
            QStringLiteral("sharp=%1").arg(p.sharpness[c]),
            QStringLiteral("contrast=%1").arg(p.contrast[c]),
            QStringLiteral("camera_serial=\"SN-%1\"").arg(c),
        };
        QCOMPARE(members(cJSON_GetArrayItem(cameras, c)), expected);
    }
}

// Every top-level member against the record field the relay reads it from,
// the pairs written out as the message is documented (not taken from the
// sender's own key table).
void TestCntCatalogue::paramMembersFromTheirFields_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    Inputs f;
    const WizardPara& p = *f.para;
    // Adds a row named by the key with the number printed bare. text quotes its value, matching
    // how scalar prints strings.
    const auto row = [](const char* key, int v) {
        QTest::newRow(key) << QString::fromLatin1(key) << QString::number(v);
    };
    const auto text = [](const char* key, const QString& v) {
        QTest::newRow(key) << QString::fromLatin1(key) << QLatin1Char('"') + v + QLatin1Char('"');
    };
    const auto dotted = [](const int* a) { return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]); };
    // The device id comes from kHost, not from the record.
    text("device_id", kHost);
    text("password", QStringLiteral("pw&1"));
    row("enable_watch_dog", 1);
    row("language", f.language);
    text("local_addr_1", dotted(p.ipAddress));
    text("mask_1", dotted(p.netMask));
    text("gateway_1", dotted(p.gateway));
    row("finished_product_detect", p.detectDelay[0]);
    row("cavity_detect", p.detectDelay[1]);
    row("neutron_detect", p.detectDelay[2]);
    row("fourth_detect", p.detectDelay[3]);
    row("is_psw_used", p.passwordEnabled);
    row("semi_auto", p.semiAuto);
    row("enabe_one_test", p.detectEnabled[0]);
    row("enabe_two_test", p.moldSameAsProduct);
    row("enable_correct", p.motionCorrection);
    row("enable_stop_mold", p.stopForbidsClamp);
    row("front_mold_timelen", p.frontMoldTimeLen);
    row("front_auto_check_time", p.moldRecheckCount);
    row("ok_record_max_num", p.okImageKeep);
    row("mold_cutoff", p.cutEjectorOnClamp);
    row("max_mold_num", p.templateCount);
    row("enable_stop_check", p.minSpot);
    row("ng_max_num", p.ngImageKeep);
    row("thimble_pulse", p.ejectorPulse);
    row("mold_pulse", p.clampPulse);
    row("enable_stop_not_alarm", p.productNgPulseNoAlarm);
    row("is_cut_ontime", p.cutClampAfterMoldOk);
    row("is_cut_ontime_thimble", p.cutEjectorAfterProductOk);
    row("enable_cutoff_ontime", p.productNoEjectorControl);
    row("enable_pass_protect", p.skipMoldPassword);
    row("enable_mold_backup", p.reserveOutputRole);
    row("location_adge", p.maxOffset);
    row("location_level", p.screenOffSeconds);
    row("capture_speed", p.captureSpeed);
    row("input_timeout_len", p.inputTimeout);
    row("enable_output_thimble_pulse", p.reserveInputRole);
    row("enable_disarm_before_open", p.safetyDoorClearsAlarm);
    row("difference_multiplier", p.differenceMultiplier);
    row("enable_defect_detect", p.defectEnabled);
    row("enable_spot_detect", p.spotEnabled);
    row("enable_ignore_area", p.ignoreAreaEnabled);
    row("enable_manual_edit", p.positionEnabled);
    row("enable_display_detail", p.showAlgorithmDetails);
    row("auto_cancel_timelen", p.autoLogoutSeconds);
    row("enable_one_not_mold", p.oneNotMold);
    row("enable_trigger_safety", p.safetyDoorTrigger);
    row("enable_network", p.networkEnabled);
    row("minimum_size", p.minimumSize);
    row("minimum_area", p.minimumArea);
    row("serial_port", p.serialPort);
    row("enable_color_camera", p.colorCamera);
    row("enable_gray_channel", p.grayChannel);
    row("snap_shot", p.showManualSnapshot);
    row("min_spot", p.minSpot);
    row("factory_param", p.showFactoryParams);
    row("report_alarm", p.outputInvert[2]);
    row("prohibit_optimize", p.noLensOptimize);
}

void TestCntCatalogue::paramMembersFromTheirFields()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // A new fixture fills the record the same way every time, so its values equal the ones the
    // _data function read from its own fixture.
    Inputs fixture;
    const Json body = parse(cnt::ParamBody(kHost, fixture.inputs()));
    QVERIFY(body);
    QCOMPARE(member(body.get(), key.toUtf8().constData()), value);
}

void TestCntCatalogue::detectionResults_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QList<param_roi>>("list");
    QTest::addColumn<QString>("expected");
    // Trace: camera 1 comes first in the list, so it comes first in the body. Its detection 1
    // holds rois 2 and 4, giving "d2:3,5". Camera 0 groups rois 0 and 9 under d1 as "1,10", and
    // roi 1 under d4 as "2".
    QTest::newRow("grouped by camera and detection, in list order")
        << 2
        << QList<param_roi>{result(1, 1, 2), result(0, 0, 0), result(1, 1, 4), result(0, 3, 1), result(0, 0, 9)}
        << "c2 ng51 all501 d2:3,5 | c1 ng50 all500 d1:1,10 d4:2";
    // With two cameras, ids -1, 2 and 7 fall outside 0..1 and are dropped. Detection index 4 is
    // still kept, as d5.
    QTest::newRow("cameras out of range skipped")
        << 2 << QList<param_roi>{result(-1, 0, 0), result(2, 0, 0), result(7, 0, 0), result(0, 4, 0)}
        << "c1 ng50 all500 d5:1";
    // Detections 5, 7 and -1 are dropped, but the camera object is still sent, with its counters.
    QTest::newRow("detections 5 and up give only the camera")
        << 1 << QList<param_roi>{result(0, 5, 0), result(0, 7, 3), result(0, -1, 0)} << "c1 ng50 all500";
    // With no entries, the array is empty and the summary is "".
    QTest::newRow("no entries") << 2 << QList<param_roi>{} << "";
}

void TestCntCatalogue::detectionResults()
{
    QFETCH(int, cameras);
    QFETCH(QList<param_roi>, list);
    QFETCH(QString, expected);
    TestEnv env;
    setNow(env);
    Inputs fixture;
    FakeRelayHost host;
    host.cameras = cameras;
    // NG is set and the trigger is 1; only the array matters in this test.
    const cnt::StatisticsOnce out = cnt::StatisticsOnceBody(kHost, host, fixture.inputs(), list, true, 1);
    const Json body = parse(out.body);
    QVERIFY(body);
    const cJSON* array = cJSON_GetObjectItemCaseSensitive(body.get(), "array");
    QCOMPARE(summary(array), expected);
    const cJSON* camera = nullptr;
    // Here camera_id must be a number, while the area and parameter messages send it as a text.
    cJSON_ArrayForEach(camera, array) QVERIFY(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(camera, "camera_id")));
}

void TestCntCatalogue::detectionHeader_data()
{
    QTest::addColumn<int>("runState");
    QTest::addColumn<int>("trigger");
    QTest::addColumn<bool>("ng");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("method");
    // runState and trigger choose the state and detect_method texts; negative triggers stand for
    // the two manual snapshots.
    QTest::newRow("detecting, mould open") << int(RunStateDetecting) << 1 << true << "正在检测"
                                           << "开模到位";
    QTest::newRow("training, safety door") << int(RunStateTraining) << 2 << false << "模板训练中"
                                           << "安全门";
    QTest::newRow("stopped, ejector") << int(RunStateStopped) << 3 << false << "停止检测"
                                      << "顶针";
    QTest::newRow("product snapshot") << int(RunStateDetecting) << -1 << false << "正在检测"
                                      << "成品手动抓拍";
    QTest::newRow("cavity snapshot") << int(RunStateDetecting) << -2 << false << "正在检测"
                                     << "模腔手动抓拍";
    // A runState of 0 and a trigger of 4 match no case, so both go out as empty texts.
    QTest::newRow("unknown values") << 0 << 4 << true << ""
                                    << "";
}

void TestCntCatalogue::detectionHeader()
{
    QFETCH(int, runState);
    QFETCH(int, trigger);
    QFETCH(bool, ng);
    QFETCH(QString, state);
    QFETCH(QString, method);
    TestEnv env;
    setNow(env);
    Inputs fixture;
    WizardPara::SetText(fixture.para->productName, QStringLiteral("注塑件"));
    WizardPara::SetText(fixture.para->operatorName, QStringLiteral("王五"));
    // The serial is stored as a number but must go out as a quoted text, while productNum and
    // productMoldCavity stay numbers.
    fixture.para->productSerial = 20251211;
    fixture.para->productNum = 3000;
    fixture.para->productMoldCavity = 4;
    FakeRelayHost host;
    host.run = runState;
    // One spot result on camera 0, detection 2, roi 6, with value 77, limits 10 and 90, and
    // stageOk 0.
    const QList<param_roi> list = {result(0, 2, 6, AreaFuncSpot, 77, 10, 90, 0)};
    const cnt::StatisticsOnce out = cnt::StatisticsOnceBody(kHost, host, fixture.inputs(), list, ng, trigger);
    // The returned utc must equal the one in the body, and both come from the pinned clock.
    QCOMPARE(out.utc, kNowMs);
    const Json body = parse(out.body);
    QVERIFY(body);
    QCOMPARE(members(body.get()),
             (QStringList{"device_id=\"panel-07\"", "utc=1765432109876", "state=\"" + state + "\"",
                          "detect_method=\"" + method + "\"", "product_name=\"注塑件\"",
                          "product_serial=\"20251211\"", "product_num=3000", "product_moldcavity=4",
                          "product_operator=\"王五\"", QStringLiteral("result=%1").arg(ng ? 1 : 0), "array=[1]"}));
    // Walks array[0], then its detect_array[0], then its roi_array[0], to reach the single result.
    const cJSON* roi = cJSON_GetArrayItem(
        cJSON_GetObjectItemCaseSensitive(
            cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(
                                   cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(body.get(), "array"), 0),
                                   "detect_array"),
                               0),
            "roi_array"),
        0);
    // roiId 6 goes out as roi_id=7, and AreaFuncSpot as algorithm_type=1. Value and limits are
    // copied, and stageOk 0 gives is_alarm=0.
    QCOMPARE(members(roi), (QStringList{"roi_id=7", "algorithm_type=1", "algorithm_result=77", "algorithm_premin=10", "algorithm_premax=90", "is_alarm=0"}));
}

// The method comes from the detection the cycle is on and the first camera
// in use that holds a release state there, not from camera 0, detection 0.
void TestCntCatalogue::releaseMethod_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("cameras");
    // Entry c is camera c's state at the current detection.
    QTest::addColumn<QList<int>>("states");   // per camera, at the current detection
    QTest::addColumn<QString>("method");
    QTest::newRow("skip") << 0 << 1 << QList<int>{FailImgClearedSkip} << "不检测此模解除";
    QTest::newRow("add as template, detection 2") << 2 << 1 << QList<int>{FailImgClearedAddTemp} << "添加为模板解除";
    QTest::newRow("switch, second camera")
        << 1 << 2 << QList<int>{FailImgNgHeld, FailImgClearedSwitch} << "重新检测切换到模腔检测";
    // Camera 0's OkReady is not a release state, so camera 1's cleared re-check wins over camera
    // 2's skip.
    QTest::newRow("first holder wins")
        << 3 << 3 << QList<int>{FailImgOkReady, FailImgClearedRecheck, FailImgClearedSkip} << "进行重检检测";
    QTest::newRow("stamped re-check") << 7 << 1 << QList<int>{FailImgStampedRecheck} << "重检检测OK";
    QTest::newRow("none holds one") << 1 << 2 << QList<int>{FailImgNgHeld, FailImgQueueBoth} << "";
    // With one camera in use, camera 1's cleared skip is never looked at.
    QTest::newRow("camera not in use ignored") << 1 << 1 << QList<int>{FailImgIdle, FailImgClearedSkip} << "";
    QTest::newRow("queued states are not releases") << 1 << 1 << QList<int>{FailImgQueueNg} << "";
}

void TestCntCatalogue::releaseMethod()
{
    QFETCH(int, current);
    QFETCH(int, cameras);
    QFETCH(QList<int>, states);
    QFETCH(QString, method);
    TestEnv env;
    setNow(env);
    FakeRelayHost host;
    host.detect = current;
    host.cameras = cameras;
    // Only the current detection's column is filled, so the method has to be read from
    // host.detect.
    for (int c = 0; c < states.size(); ++c)
        host.failImage[c][current] = states[c];
    // A stale state at camera 0, detection 0 must not be taken for it.
    if (current != 0)
        host.failImage[0][0] = FailImgClearedSkip;
    // Checked twice: through ReleaseMethod itself, and as the method member of the cancel body.
    // With no release state, the member is the empty text "".
    QCOMPARE(cnt::ReleaseMethod(host), method);
    WizardPara para;
    const Json body = parse(cnt::CancleBody(kHost, 1, host, para));
    QVERIFY(body);
    QCOMPARE(member(body.get(), "method"), "\"" + method + "\"");
}

// Stored texts go out as UTF-8 whatever bytes they hold: Chinese as it is,
// invalid bytes as U+FFFD, in every body that carries them.
void TestCntCatalogue::storedTexts_data()
{
    // Each row gives the bytes as stored and the UTF-8 bytes that must be sent; EF BF BD is
    // U+FFFD.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("ASCII") << QByteArray("Zhang") << QByteArray("Zhang");
    QTest::newRow("Chinese") << QByteArray("\xe5\xbc\xa0\xe4\xb8\x89") << QByteArray("\xe5\xbc\xa0\xe4\xb8\x89");
    QTest::newRow("Latin-1 byte") << QByteArray("Jos\xe9") << QByteArray("Jos\xef\xbf\xbd");
    QTest::newRow("lone 0xff") << QByteArray("a\xff"
                                             "b")
                               << QByteArray("a\xef\xbf\xbd"
                                             "b");
    // One replacement per byte, as for any other invalid byte.
    QTest::newRow("cut character") << QByteArray("x\xe4\xb8") << QByteArray("x\xef\xbf\xbd\xef\xbf\xbd");
    // Neither byte is valid anywhere in UTF-8, so each one gets its own replacement.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\xef\xbf\xbd\xef\xbf\xbd");
}

void TestCntCatalogue::storedTexts()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, sent);
    TestEnv env;
    setNow(env);
    Inputs fixture;
    WizardPara& p = *fixture.para;
    // Written raw, as a damaged PARAM.db row would leave them.
    for (char(*f)[kParamTextLen] : {&p.operatorName, &p.productName, &p.techName, &p.password}) {
        // The field is zeroed first, so the stored bytes end in a NUL and nothing from the
        // fixture's word pattern follows them.
        std::memset(*f, 0, kParamTextLen);
        std::memcpy(*f, stored.constData(), size_t(stored.size()));
    }
    // Serial 0 gets the same bytes, so that camera_serial in the parameter body is checked too.
    std::memset(fixture.serials[0], 0, kParamTextLen);
    std::memcpy(fixture.serials[0], stored.constData(), size_t(stored.size()));
    FakeRelayHost host;

    // One body of each kind that carries stored text. The detection body is built with an empty
    // result list, since only its header texts matter here.
    const QByteArray cancel = cnt::CancleBody(kHost, 1, host, p);
    const QByteArray once = cnt::StatisticsOnceBody(kHost, host, fixture.inputs(), {}, false, 1).body;
    const QByteArray param = cnt::ParamBody(kHost, fixture.inputs());
    const QByteArray tel = cnt::TelInfoBody(kHost, 0, 1, p);
    for (const QByteArray& body : {cancel, once, param, tel})
        QVERIFY(IsUtf8(body));
    const QByteArray quoted = "\"" + sent + "\"";
    // The JSON bodies are printed formatted, with a tab after each colon, so the search text
    // includes the "\t".
    QVERIFY(cancel.contains("\"product_operator\":\t" + quoted));
    QVERIFY(once.contains("\"product_name\":\t" + quoted));
    QVERIFY(once.contains("\"product_operator\":\t" + quoted));
    QVERIFY(param.contains("\"password\":\t" + quoted));
    QVERIFY(param.contains("\"camera_serial\":\t" + quoted));
    // techPhone was cleared by the fixture, so the form body must end with an empty mobile right
    // after the name.
    QVERIFY(tel.endsWith("&worker_name=" + sent + "&mobile="));
}

// Creates a QCoreApplication rather than a GUI application, then runs every slot of
// TestCntCatalogue.
QTEST_GUILESS_MAIN(TestCntCatalogue)
#include "tst_cntcatalogue.moc"
