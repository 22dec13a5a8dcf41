// Speed of the settings dialog over eight simulated MindVision cameras
// (1280 x 1024 grey, one OpenCV thread), offscreen on a 1280 x 800 and a
// 1920 x 1080 screen:
//  - opening: the show path (edit copy refreshed, shown, the change signals
//    re-applying camera 0) to the dialog rendered into a QImage; the first
//    opening is reported as the counter first_ms;
//  - Confirm with nothing changed;
//  - Confirm that retrains 8 cameras x 2 detections (a changed difference
//    multiplier and mould choice) on generated scenes with 10 templates x 50
//    areas, answered yes: total, per (camera, detection), whether the
//    progress box appeared;
//  - the PARAM.db save of the record alone;
//  - the record page with a day of 10,000 records, today's (the window's
//    connection) and an archived one ("dbList"): UpdateRecord to the first
//    screen rendered; fetching every row reported as fetch_all_ms;
//  - the data export's worker into a local folder standing in for the disk:
//    MB/s of a program directory of 44 MB in 330 files (32 pictures of
//    1.25 MB, 296 small files, two databases of 10,000 records).
// Every case checks what it did and stops with an error otherwise.  Run by hand:
//   build/bench/settings_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include "recordpage.h"
#include "benchmain.h"
#include "cameraglobals.h"
#include "cammerwidget.h"
#include "cammersingleton.h"
#include "combobox.h"
#include "dataexport.h"
#include "editbox.h"
#include "fakesettingshost.h"
#include "kitfonts.h"
#include "messages.h"
#include "paramfields.h"
#include "settingsdialogrig.h"
#include "settingslayout.h"
#include "slotrig.h"
#include "synth.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>

#include <opencv2/core.hpp>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Each generated template is kW x kH one-byte pixels, 1280 x 1024 = 1,310,720 bytes, which is the
// size memcpy copies into every template buffer.
constexpr int kW = 1280;
constexpr int kH = 1024;
// 8 cameras x 2 detections make 16 (camera, detection) pairs: a full retrain is expected to make
// 16 CreateShape calls and 32 engine calls in all, and the per-pair time divides by 16.
constexpr int kCameras = 8;
constexpr int kDetects = 2;
constexpr int kTemplates = 10;
constexpr int kAreaCount = 50;

using Clock = std::chrono::steady_clock;
// Wall time from t0 to now in milliseconds as a double, so a 1.5 ms span reads 1.5 rather than a
// truncated 1.
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Only the first failure is reported, because later failures leave the earlier message in place;
// returning ok lets callers write if (!check(...)) return.
bool check(benchmark::State& state, bool ok, const std::string& what)
{
    if (!ok && !state.error_occurred())
        state.SkipWithError(what.c_str());
    return ok;
}

// Builds the suffix for error messages from the message id of every box the environment recorded,
// e.g. ", boxes 12 40"; with no boxes it is just ", boxes".
std::string modalIds(const TestEnv& env)
{
    std::string out = ", boxes";
    for (const ModalRequest& r : env.modalRequests)
        out += " " + std::to_string(r.messageId);
    return out;
}

// Argument 0 selects the 1280 x 800 screen and any other value the 1920 x 1080 one; the cases
// register Arg(0) and Arg(1).
QSize screenOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? QSize(1280, 800) : QSize(1920, 1080);
}

// The settings host with the camera and engine calls going to the slots, as
// the program's adapter sends them; the engine calls are timed.
class SlotSettingsHost : public FakeSettingsHost {
public:
    // Slot widgets indexed by camera; while null, applyCameraSetting ignores every call.
    CammerWidget** views = nullptr;
    // Counts settings applied to slot 0; an opening is accepted only once it reaches 5.
    int camera0Applied = 0;
    // Sums the time of createShape and varTrain; trainCalls counts both kinds, so 16 pairs
    // retrained give 32, while shapeCalls counts createShape alone and gives 16.
    double trainMs = 0;
    int trainCalls = 0;
    int shapeCalls = 0;

    // A slot without a view is skipped before counting, so camera0Applied only counts settings
    // that really reached slot 0.
    void applyCameraSetting(int slot, CameraSetting s) override
    {
        CammerWidget* v = views ? views[slot] : nullptr;
        if (!v)
            return;
        if (slot == 0)
            ++camera0Applied;
        ApplyCameraSetting(*v, s);
    }
    void createShape(int c, int d) override
    {
        ++shapeCalls;
        timed([&] { views[c]->CreateShape(d); });
    }
    void varTrain(int c, int d) override
    {
        timed([&] { views[c]->VarTrain(d); });
    }
    // Records are dropped, so a Confirm here writes no record rows and only the settings work is
    // timed.
    void insertRecord(const QString&) override {}

private:
    // Runs f, adds its elapsed milliseconds to trainMs and counts the call.
    template <class F>
    void timed(F f)
    {
        const auto t0 = Clock::now();
        f();
        trainMs += msSince(t0);
        ++trainCalls;
    }
};

// Eight cameras with generated templates and areas in detections 0 and 1,
// their sets saved in PARAM.db, and the dialog over them.  The slot rig,
// made after the dialog rig, is the environment in force: its program
// directory holds PARAM.db and its script answers the boxes.
struct Scene : BasicSettingsDialogRig<SlotSettingsHost> {
    SlotRig rig;
    QSize screen;

    // The screen size is kept because build derives the show geometry globals from it.
    explicit Scene(QSize size) : BasicSettingsDialogRig(size, false), screen(size) {}
    ~Scene()
    {
        // The dialog and the PARAM.db handle go before the slots they use.
        w.reset();
        host.db = QSqlDatabase();
    }

    // Loads eight simulated devices, sets the image and show globals, builds the slots, stores the
    // record in PARAM.db, optionally builds the scenes, and only then wires the host and creates
    // the dialog, so the dialog is made over slots and a record that already exist.
    bool build(benchmark::State& state, bool scenes)
    {
        // Each device's serial is "SET0" followed by the camera index, e.g. SET03 for camera 3, at
        // 1280 x 1024 and 30 fps.
        QStringList devices;
        for (int c = 0; c < kCameras; ++c)
            devices << QStringLiteral("{\"family\":\"mindvision\",\"serial\":\"SET0%1\",\"width\":%2,"
                                      "\"height\":%3,\"fps\":30}")
                           .arg(c)
                           .arg(kW)
                           .arg(kH);
        QString error;
        if (!check(state, rig.load(devices.join(','), {}, &error), "bus: " + error.toStdString()))
            return false;
        gImageW = kW;
        gImageH = kH;
        gShowW = screen.width();
        gShowH = screen.height();
        // Scale from image to screen: on 1280 x 800 it is 1280/1280 = 1.0 across and 800/1024 =
        // 0.78125 down; on 1920 x 1080 it is 1.5 and 1.0546875.
        gShowAW = double(gShowW) / kW;
        gShowAH = double(gShowH) / kH;
        SyncImageGeometry();
        applyGeometry();
        gDNum = kDetects;
        gTempNum = kTemplates;
        rig.buildSlots(kCameras);
        // buildSlots must have opened all eight devices; with fewer, every later per-camera index
        // would be wrong, so the case stops.
        if (!check(state, numCamera == kCameras, "not every camera opened"))
            return false;
        WizardPara& p = rig.host.para;
        p.systemMode = 0;
        p.detectEnabled[0] = p.detectEnabled[1] = 1;
        p.moldSelect = 0;
        p.defectEnabled = 1;          // one detection method, or Confirm refuses
        p.productDetectEnabled = 1;   // detection 1 (the product) runs too
        p.moldSameAsProduct = 0;
        p.differenceMultiplier = 2;   // the field takes 0..4
        // The "param" connection is the PARAM.db that this save and the later Confirm saves write
        // to.
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("param"));
        if (!check(state, p.SaveDatatoFile(db).ok, "record not saved"))
            return false;
        // Only the retrain case builds scenes; the other cases skip generating 160 templates.
        if (scenes && !buildScenes(state, db))
            return false;
        // The slots read their host's record: that is the live one.
        useLiveRecord(p);
        // From here on camera settings and engine calls made through the host reach these slots
        // and are counted.
        host.views = rig.slot;
        setCameras(kCameras);
        host.db = db;
        editCopyWhileShown();
        resetSettingsMetrics();
        makeDialog();
        return true;
    }

    // For each camera: 50 areas per detection, 10 generated templates per detection, the area set
    // saved to PARAM.db, masks rebuilt, the work set copied from the saved one, and one shape
    // build and training run per detection called on the view directly, so none of it enters the
    // host's counters.
    bool buildScenes(benchmark::State& state, QSqlDatabase db)
    {
        for (int c = 0; c < kCameras; ++c) {
            CammerWidget* view = rig.slot[c];
            CammerSingleton& s = *view->savedSet;
            for (int d = 0; d < kDetects; ++d) {
                s.roiCount[d] = kAreaCount;
                for (int i = 0; i < kAreaCount; ++i) {
                    s.SetDefaultArea(d, i);
                    // Ten columns by five rows: area 49 sits at column 9, row 4, so x = 40 + 9*120
                    // = 1120 and y = 40 + 4*190 = 800, and its 100 x 150 rectangle ends at 1220,
                    // 950, inside 1280 x 1024.
                    const int x = 40 + (i % 10) * 120, y = 40 + (i / 10) * 190;
                    s.roiRect[d][i] = ClustomRect(QRect(x, y, 100, 150));
                }
                for (int t = 0; t < kTemplates; ++t) {
                    uchar* base = view->TemplateBuffer(d, t);
                    if (!check(state, base != nullptr, "no template buffer"))
                        return false;
                    // The mould argument changes with the camera and the noise argument changes
                    // with the template.
                    cv::Mat m = synth::noise(synth::mould(kW, kH, 1 + c), 3.0, 100 + t);
                    // The memcpy below assumes one byte per pixel in one unbroken block; any other
                    // type or layout would copy the wrong bytes.
                    if (!check(state, m.type() == CV_8UC1 && m.isContinuous(), "scene not 8-bit grey"))
                        return false;
                    std::memcpy(base, m.data, size_t(kW) * kH);
                    view->templateValid[d][size_t(t)] = 1;
                }
            }
            if (!check(state, s.SaveDatatoFile(db, false), "area set not saved"))
                return false;
            s.RebuildMasks(view->liveMask);
            *view->workSet = s;
            view->BackMask();
            for (int d = 0; d < kDetects; ++d) {
                view->CreateShape(d);
                view->VarTrain(d);
            }
        }
        return true;
    }

    // Paints the dialog into an image of its own size; reaching this image is where every opening
    // time stops.
    QImage render()
    {
        QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
        w->render(&img);
        return img;
    }
    // Returns the first control whose field has index 0 and the given name, or null, which callers
    // check before use.
    SettingsControl* control(const char* name)
    {
        for (SettingsControl& c : w->controls())
            if (c.field && c.field->index == 0 && std::strcmp(c.field->name, name) == 0)
                return &c;
        return nullptr;
    }
};

void BM_Open(benchmark::State& state)
{
    Scene scene(screenOf(state));
    if (!scene.build(state, false))
        return;
    // The first opening is timed once outside the loop and reported as first_ms, because later
    // openings reuse what the first one built.
    const auto t0 = Clock::now();
    scene.show();
    QImage first = scene.render();
    state.counters["first_ms"] = msSince(t0);
    // Five or more settings applied to camera 0 are taken as proof that the change signals
    // re-applied it.
    if (!check(state, !first.isNull() && scene.host.camera0Applied >= 5, "first opening did not re-apply camera 0"))
        return;
    // Hiding and resetting the counter happen while timing is paused, so each iteration times only
    // show plus render.
    for (auto _ : state) {
        state.PauseTiming();
        scene.w->hide();
        scene.host.camera0Applied = 0;
        state.ResumeTiming();
        scene.show();
        QImage img = scene.render();
        benchmark::DoNotOptimize(img.constBits());
        state.PauseTiming();
        if (!check(state, scene.w->pageShown() && scene.host.camera0Applied >= 5, "camera 0 not re-applied"))
            return;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open)->Arg(0)->Arg(1)->ArgName("screen1920")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConfirmUnchanged(benchmark::State& state)
{
    Scene scene(screenOf(state));
    if (!scene.build(state, false))
        return;
    // A first Confirm takes the record as the pages hold it (a stored value
    // a field snaps counts as a change once).
    scene.show();
    // Any box raised by this settling Confirm is answered with 1.
    scene.rig.env.defaultAnswer = 1;
    const ConfirmOutcome settled = scene.w->confirm();
    if (!check(state, settled == ConfirmOutcome::Saved || settled == ConfirmOutcome::Unchanged, "first Confirm failed"))
        return;
    // Each iteration shows the dialog again and clears the recorded boxes while paused, so the
    // check sees only boxes raised by the timed Confirm.
    for (auto _ : state) {
        state.PauseTiming();
        scene.show();
        scene.rig.env.modalRequests.clear();
        state.ResumeTiming();
        const ConfirmOutcome o = scene.w->confirm();
        state.PauseTiming();
        if (!check(state, o == ConfirmOutcome::Unchanged && scene.rig.env.modalRequests.empty(),
                   "an unchanged Confirm asked or saved: outcome " + std::to_string(int(o)) + modalIds(scene.rig.env)))
            return;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfirmUnchanged)->Arg(0)->Arg(1)->ArgName("screen1920")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConfirmRetrain8x2(benchmark::State& state)
{
    // Only the small screen is measured, since each round retrains all 16 pairs.
    Scene scene(QSize(1280, 800));
    if (!scene.build(state, true))
        return;
    bool boxShown = false;
    // The dialog calls this when its progress box appears; it is reset before every timed Confirm.
    scene.w->progressShown = [&](int, int) { boxShown = true; };
    scene.rig.env.defaultAnswer = 1;   // the question: yes
    double trainMs = 0;
    int calls = 0;
    int shapes = 0;
    // The multiplier goes up on one round and down on the next: starting from the stored 2 it goes
    // 2 to 3, then 3 to 2, so it stays inside the field's 0..4.
    int flip = 1;
    for (auto _ : state) {
        state.PauseTiming();
        scene.show();
        SettingsControl* diff = scene.control("differenceMultiplier");
        SettingsControl* mould = scene.control("moldSelect");
        if (!check(state, diff && diff->edit && mould && mould->combo, "controls not found"))
            return;
        const int oldDiff = gpWPara->differenceMultiplier;
        const int oldMould = gpWPara->moldSelect;
        diff->edit->setValue(flip ? oldDiff + 1 : oldDiff - 1);
        // Steps the mould choice to the next entry and wraps around, e.g. with two entries 0
        // becomes 1 and 1 becomes 0, so the choice always changes.
        mould->combo->setCurrentIndex((mould->combo->currentIndex() + 1) % mould->combo->count());
        boxShown = false;
        scene.host.trainMs = 0;
        scene.host.trainCalls = 0;
        scene.host.shapeCalls = 0;
        state.ResumeTiming();
        const ConfirmOutcome o = scene.w->confirm();
        state.PauseTiming();
        // A Confirm counts only if it saved both changes and made exactly 16 shape calls and 32
        // engine calls, one shape build and one training per pair.
        if (!check(state,
                   o == ConfirmOutcome::Saved && gpWPara->differenceMultiplier != oldDiff && gpWPara->moldSelect != oldMould && scene.host.shapeCalls == kCameras * kDetects && scene.host.trainCalls == 2 * kCameras * kDetects,
                   "Confirm did not save and retrain every (camera, detection): outcome " + std::to_string(int(o)) + " calls " + std::to_string(scene.host.trainCalls) + modalIds(scene.rig.env)))
            return;
        trainMs += scene.host.trainMs;
        calls += scene.host.trainCalls;
        shapes += scene.host.shapeCalls;
        flip = !flip;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    // E.g. 800 ms of engine time over 2 rounds is 400 ms a round, divided by 16 pairs gives 25 ms
    // per pair.
    state.counters["per_cam_det_ms"] = trainMs / n / (kCameras * kDetects);
    state.counters["engine_calls"] = calls / n;
    state.counters["shape_calls"] = shapes / n;
    // Reflects the last round only, because boxShown is cleared before each Confirm.
    state.counters["progress_box"] = boxShown ? 1 : 0;
    state.counters["train_ms"] = trainMs / n;
}
// Two rounds run both directions of the multiplier change.
BENCHMARK(BM_ConfirmRetrain8x2)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The record's save alone (the transaction over sysparam and the camera rows).
void BM_ParamDbSave(benchmark::State& state)
{
    Scene scene(QSize(1280, 800));
    if (!scene.build(state, false))
        return;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("param"));
    // A copy of the live record; changing the multiplier on each round makes every save write a
    // new value.
    WizardPara p = *gpWPara;
    for (auto _ : state) {
        ++p.differenceMultiplier;
        if (!check(state, p.SaveDatatoFile(db).ok, "save failed"))
            return;
    }
}
BENCHMARK(BM_ParamDbSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------ record page

constexpr int kRecordRows = 10000;

// Spreads rows evenly over 86,399,000 ms; the product needs 64 bits, since 9999 x 86,399,000 is
// about 8.6e11. For i = 9999 of 10,000 this gives 86,390,360 ms, shown as "23.59.50".
QString recordTime(int i, int rows)
{
    return QTime(0, 0).addMSecs(qint64(i) * 86399000 / rows).toString(QStringLiteral("hh.mm.ss"));
}
// The newest row's time, which the record page must show on top.
QString lastRecordTime() { return recordTime(kRecordRows - 1, kRecordRows); }

// Writes a RECORD table of rows records in a single transaction; the loop stops at the first
// failed insert, and commit runs only if every insert succeeded.
bool writeRecordDay(const QString& file, int rows)
{
    bool ok = false;
    {
        // The database handle lives in this inner scope so it is gone before removeDatabase is
        // called, as Qt requires for the connection to be removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("benchSeed"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)")) && db.transaction();
            q.prepare(QStringLiteral("INSERT INTO RECORD VALUES(?, ?, ?)"));
            for (int i = 0; ok && i < rows; ++i) {
                q.addBindValue(recordTime(i, rows));
                q.addBindValue(Msg(154));
                q.addBindValue(QStringLiteral("Parameter %1 changed from %2 to %3").arg(i % 37).arg(i).arg(i + 1));
                ok = q.exec();
            }
            ok = ok && db.commit();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("benchSeed"));
    return ok;
}

// The dialog on its record page over a day of today and an archived day.
struct RecordScene : SettingsDialogRig {
    RecordScene() : SettingsDialogRig(QSize(1280, 800), false) {}

    // Writes today's RECORD.db and one archived day under RECORD, opens today's file on the
    // window's "dbRecord" connection, then shows the dialog on its record page.
    bool build(benchmark::State& state)
    {
        QDir().mkpath(env.path(QStringLiteral("RECORD")));
        if (!check(state, writeRecordDay(env.path(QStringLiteral("RECORD.db")), kRecordRows) && writeRecordDay(env.path(QStringLiteral("RECORD/2024-01-01.db")), kRecordRows),
                   "record days not written"))
            return false;
        host.recordDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbRecord"));
        host.recordDb.setDatabaseName(env.path(QStringLiteral("RECORD.db")));
        if (!check(state, host.recordDb.open(), "RECORD.db does not open"))
            return false;
        makeDialog();
        w->show();
        w->SlotToRecord();
        // The day list must hold exactly today and the one archived day, so argument 1 picks the
        // archive.
        return check(state, w->page<RecordPage>()->recordDayList->count() == 2, "day list is not today and one archive");
    }
    // The dialog goes first, then the connection is closed and the handle cleared before
    // removeDatabase.
    ~RecordScene()
    {
        w.reset();
        host.recordDb.close();
        host.recordDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
    }
};

void BM_RecordPageDay(benchmark::State& state)
{
    RecordScene scene;
    if (!scene.build(state))
        return;
    // Row 0 is today's database, row 1 the archived one.
    const int row = int(state.range(0));
    QListWidgetItem* item = scene.w->page<RecordPage>()->recordDayList->item(row);
    double fetchMs = 0;
    for (auto _ : state) {
        scene.w->page<RecordPage>()->recordDayList->setCurrentRow(row);
        scene.w->page<RecordPage>()->UpdateRecord(item);
        QImage img(scene.w->size(), QImage::Format_ARGB32_Premultiplied);
        scene.w->render(&img);
        benchmark::DoNotOptimize(img.constBits());
        // While paused: the top row must be the newest record, then every remaining row is fetched
        // and timed separately as fetch_all_ms and must reach 10,000.
        state.PauseTiming();
        QSqlTableModel* m = scene.w->page<RecordPage>()->recordModel;
        if (!check(state, m && m->rowCount() > 0 && m->index(0, 0).data().toString() == lastRecordTime(),
                   "the latest record is not on top"))
            return;
        const auto t0 = Clock::now();
        while (m->canFetchMore())
            m->fetchMore();
        fetchMs += msSince(t0);
        if (!check(state, m->rowCount() == kRecordRows, "not every record fetched"))
            return;
        state.ResumeTiming();
    }
    state.counters["fetch_all_ms"] = fetchMs / double(state.iterations());
}
BENCHMARK(BM_RecordPageDay)->Arg(0)->Arg(1)->ArgName("archived")->Unit(benchmark::kMillisecond)->UseRealTime();

// ------------------------------------------------------------- data export

void BM_ExportLocalFolder(benchmark::State& state)
{
    TestEnv env;
    // The disk: a folder outside the program directory, blkid and mount
    // answered at once.
    const QString program = env.path(QStringLiteral("program"));
    // The disk is a folder outside the program directory; proc/mounts at first lists only the root
    // device.
    paths().mountPoint = env.path(QStringLiteral("disk"));
    QDir().mkpath(paths().mountPoint);
    QByteArray mounts = "/dev/sda1 / ext4 rw 0 0\n";
    env.writeFile(QStringLiteral("proc/mounts"), mounts);
    // blkid reports a second vfat device, mount adds it on the folder to proc/mounts and umount
    // takes it off again, so the export sees the disk mounted only between those two calls.
    env.runner->setScript([&](const CommandCall& c) {
        CommandResult r;
        if (c.program == QLatin1String("blkid"))
            r.output = "/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n";
        if (c.program == QLatin1String("mount"))
            env.writeFile(QStringLiteral("proc/mounts"), mounts + "/dev/sdb1 " + paths().mountPoint.toLocal8Bit() + " vfat rw 0 0\n");
        if (c.program == QLatin1String("umount"))
            env.writeFile(QStringLiteral("proc/mounts"), mounts);
        return r;
    });
    // 32 pictures of 1.25 MB, 296 small files, two databases.
    qint64 expected = 0;
    // 1280 x 1024 = 1,310,720 bytes per picture; the fill varies the bytes from one position to
    // the next.
    QByteArray picture(1280 * 1024, 0);
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 31 + i / 1280);
    for (int k = 0; k < 32; ++k) {
        // Four pictures each in camera1 to camera8.
        const QString dir = program + QStringLiteral("/alarmimage/camera%1").arg(k % 8 + 1);
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/p%1.bmp").arg(k));
        if (!check(state, f.open(QIODevice::WriteOnly) && f.write(picture) == picture.size(), "picture not written"))
            return;
        expected += picture.size();
    }
    // Sizes run from 4096 to 4391 bytes, 1,256,076 in all; with 41,943,040 bytes of pictures,
    // expected is 43,199,116, which leaves out the databases.
    for (int k = 0; k < 296; ++k) {
        const QString dir = program + QStringLiteral("/paraGroup/g%1").arg(k % 8);
        QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/t%1.txt").arg(k));
        const QByteArray text(4096 + k, char('a' + k % 26));
        if (!check(state, f.open(QIODevice::WriteOnly) && f.write(text) == text.size(), "file not written"))
            return;
        expected += text.size();
    }
    QDir().mkpath(program + QStringLiteral("/RECORD"));
    // Two more files make the 330 the export must count.
    if (!check(state, writeRecordDay(program + QStringLiteral("/RECORD.db"), kRecordRows) && writeRecordDay(program + QStringLiteral("/RECORD/2024-01-01.db"), kRecordRows),
               "databases not written"))
        return;
    DataExport exporter;
    DataExport::Job job;
    job.programDir = program;
    job.cameras = 0;   // nothing is emptied: every round copies the same
    double bytes = 0;
    int round = 0;
    for (auto _ : state) {
        // Each round gets its own stamp, e.g. round0 then round1.
        job.stamp = QStringLiteral("round%1").arg(round++);
        const DataExport::Outcome o = exporter.run(job, nullptr);
        state.PauseTiming();
        // The byte count must exceed the pictures and small files, so the two databases must have
        // been copied as well.
        if (!check(state, o.result == DataExport::Result::Done && o.files == 32 + 296 + 2 && o.bytes > expected,
                   "export did not finish: " + o.detail.toStdString()))
            return;
        bytes += double(o.bytes);
        // The copy is removed while paused so the disk folder does not grow across rounds.
        QDir(o.target).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(bytes));
    // As a rate counter the total megabytes are divided by the run's time, which gives MB/s; MB is
    // the mean size of one round.
    state.counters["MB_per_s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["MB"] = bytes / 1e6 / double(state.iterations());
}
BENCHMARK(BM_ExportLocalFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

int main(int argc, char** argv)
{
    // The platform is chosen before QApplication is constructed, and OpenCV runs on one thread as
    // the measurements assume.
    UseOffscreenUnlessNamed();
    QApplication app(argc, argv);
    CreateSharedLocks();
    cv::setNumThreads(1);
    FillMessageTable();
    RegisterKitFonts();
    return RunRegisteredBenchmarks(argc, argv);
}
