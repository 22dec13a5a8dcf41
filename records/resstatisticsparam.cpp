/*
 * Keeps the OK and NG counts per clock hour of every camera and detection for the current
 * statistics day (8:00 to 8:00 local time), in memory and in an SQLite file. Only the records
 * writer's thread opens or writes that file. Add counts a verdict into liveCounts, recomputes the
 * sums and posts a coalesced save; the save copies the counts into Shared under its mutex, and the
 * writer's job writes every row in use in one transaction. checkDate finds a new day, and NextDay
 * then moves the file into the archive directory on the writer's thread and opens a new one from
 * the template. The day start is kept in a text file, and shownCounts holds what the page shows,
 * copied from the live counts or read from an archive.
 */
#include "resstatisticsparam.h"

#include "cameraglobals.h"
#include "clock.h"
#include "databaseopener.h"
#include "messages.h"
#include "projectmessages.h"
#include "recordswriter.h"
#include "sharedboxes.h"
#include "storenotice.h"
#include "storetrouble.h"
#include "wizardpara.h"
#include "savefilecommit.h"
#include "sqlitelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <glog/logging.h>

#include <mutex>
#include <string>

// Set by RecordsSeam::openStatistics; until then the seam's Stats sink drops every verdict.
ResStatisticsParam* gpResStatisticsParam = nullptr;

const char* const ResStatisticsParam::kConnection = "dbResStatistics";
const char* const ResStatisticsParam::kFile = "ResStatistics.db";
const char* const ResStatisticsParam::kTemplate = "ResStatisticsNULL.db";
const char* const ResStatisticsParam::kTimeFile = "restime.txt";
const char* const ResStatisticsParam::kArchiveDir = "./ResStatistics";

// ---- records and their sums -------------------------------------------

void initStuCountDetect(CountDetect& c) { c = CountDetect{}; }
void initStuCountCamera(CountCamera& c) { c = CountCamera{}; }
void initStuCountAllCamera(CountAllCamera& c) { c = CountAllCamera{}; }

// Recomputes from zero, so repeated calls never add up twice. Morning is hours 8..19 and night is
// 20..23 plus 0..7. For example, okHour[8] = 3 and okHour[2] = 5 give okMorning 3, okNight 5 and
// okTotal 8.
void clcCount(CountDetect& c)
{
    c.ngMorning = c.okMorning = c.ngNight = c.okNight = c.ngTotal = c.okTotal = 0;
    for (int i = 0; i < kStatHours; ++i) {
        const bool morning = i >= 8 && i <= 19;
        (morning ? c.okMorning : c.okNight) += c.okHour[i];
        (morning ? c.ngMorning : c.ngNight) += c.ngHour[i];
        c.okTotal += c.okHour[i];
        c.ngTotal += c.ngHour[i];
    }
}

// The camera's total hours are the sum of its detections' hours. They are zeroed first, then each
// detection gets its own sums, and the total gets its sums last.
void clcCount(CountCamera& c)
{
    c.total.okHour.fill(0);
    c.total.ngHour.fill(0);
    for (CountDetect& d : c.detects) {
        clcCount(d);
        for (int h = 0; h < kStatHours; ++h) {
            c.total.okHour[h] += d.okHour[h];
            c.total.ngHour[h] += d.ngHour[h];
        }
    }
    clcCount(c.total);
}

// day.total.detects[d] sums detection d over every camera; clcCount(c.total) then fills
// day.total.total from those, so the grand total is the sum over all cameras and detections.
void clcCount(CountAllCamera& c)
{
    for (CountCamera& cam : c.cameras)
        clcCount(cam);
    for (int d = 0; d < kStatSlots; ++d) {
        CountDetect& sum = c.total.detects[d];
        sum.okHour.fill(0);
        sum.ngHour.fill(0);
        for (const CountCamera& cam : c.cameras)
            for (int h = 0; h < kStatHours; ++h) {
                sum.okHour[h] += cam.detects[d].okHour[h];
                sum.ngHour[h] += cam.detects[d].ngHour[h];
            }
    }
    clcCount(c.total);
}

// Index StatIndexAll picks the aggregate (day.total, or the camera's total) and lower indices pick
// one entry. A negative or larger index gives null, which getCount turns into 0 and getRes into an
// empty list.
CountDetect* selectCount(CountAllCamera& day, int camera, int detection)
{
    if (camera < 0 || camera > StatIndexAll || detection < 0 || detection > StatIndexAll)
        return nullptr;
    CountCamera& cam = camera == StatIndexAll ? day.total : day.cameras[camera];
    return detection == StatIndexAll ? &cam.total : &cam.detects[detection];
}

// Reuses the non-const lookup; the pointer it returns is const, so nothing is written through it.
const CountDetect* selectCount(const CountAllCamera& day, int camera, int detection)
{
    return selectCount(const_cast<CountAllCamera&>(day), camera, detection);
}

// Each value is followed by a space, so a row reads like "3 0 1 ... " with a trailing space.
// parseStatisticsRow skips the empty part this leaves.
QString statisticsRowText(const HourCounts& hours)
{
    QString text;
    text.reserve(kStatHours * 3);
    for (int v : hours) {
        text += QString::number(v);
        text += QLatin1Char(' ');
    }
    return text;
}

// Missing words stay 0, words past kStatHours are ignored, and a word that is not a number reads 0
// through toInt.
HourCounts parseStatisticsRow(const QString& text)
{
    HourCounts hours{};
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")),
                                         Qt::SkipEmptyParts);
    for (int i = 0; i < words.size() && i < kStatHours; ++i)
        hours[i] = words[i].toInt();
    return hours;
}

// Camera 2, detection 0 gives "C2_D0".
QString statisticsRowName(int camera, int detection)
{
    return QStringLiteral("C%1_D%2").arg(camera).arg(detection);
}

// A time before 8:00 belongs to the previous day. For example, 03:00 on the 5th gives a day start
// of 08:00 on the 4th, and 08:00 on the 5th gives 08:00 on the 5th.
QDateTime statisticsDayStartOf(const QDateTime& at)
{
    const QDateTime local = at.toLocalTime();
    QDate date = local.date();
    if (local.time().hour() < 8)
        date = date.addDays(-1);
    return QDateTime(date, QTime(8, 0));
}

// This label is statisticsDate and also the archive file's name.
QString statisticsDateOf(const QDateTime& at)
{
    return statisticsDayStartOf(at).date().toString(QStringLiteral("yyyy-MM-dd"));
}

namespace {

// The rows a day is read and written with: cameras below numCameras and
// detections below detections, each camera's aggregate after its
// detections, then camera 8 in the same way.
QList<QPair<int, int>> rowsInUse(int numCameras, int detections)
{
    // Clamped so a bad count can neither index past the arrays nor give a negative loop. With 2
    // cameras and 1 detection, and A standing for StatIndexAll, the order is C0_D0, C0_DA, C1_D0,
    // C1_DA, CA_D0, CA_DA.
    numCameras = qBound(0, numCameras, kStatSlots);
    detections = qBound(0, detections, kStatSlots);
    QList<QPair<int, int>> rows;
    for (int c = 0; c < numCameras; ++c) {
        for (int d = 0; d < detections; ++d)
            rows.append({c, d});
        rows.append({c, StatIndexAll});
    }
    for (int d = 0; d < detections; ++d)
        rows.append({StatIndexAll, d});
    rows.append({StatIndexAll, StatIndexAll});
    return rows;
}

}   // namespace

// day is reset first, so a failed query or a missing row leaves zeros. Rows outside rowsInUse are
// ignored even when the file has them, and with duplicate names the last row read wins. The sums
// are not computed here: callers run clcCount afterwards.
bool loadCount(CountAllCamera& day, QSqlQuery& query, int numCameras, int detections)
{
    initStuCountAllCamera(day);
    if (!query.exec(QStringLiteral("select name ,value1 ,value2 from resstatistics"))) {
        LOG(ERROR) << "statistics: cannot read the table: "
                   << query.lastError().text().toStdString();
        return false;
    }
    QHash<QString, QPair<QString, QString>> byName;
    while (query.next())
        byName.insert(query.value(0).toString(), {query.value(1).toString(), query.value(2).toString()});
    for (const auto& [c, d] : rowsInUse(numCameras, detections)) {
        const auto it = byName.constFind(statisticsRowName(c, d));
        if (it == byName.constEnd())
            continue;
        CountDetect* rec = selectCount(day, c, d);
        rec->okHour = parseStatisticsRow(it->first);
        rec->ngHour = parseStatisticsRow(it->second);
    }
    return true;
}

// ---- the writer's side ---------------------------------------------------

// What the GUI thread hands the writer: the latest counts and the shape in
// use when they were taken.
struct ResStatisticsParam::Shared {
    // Guards counts, numCameras and detections between save() on the GUI thread and the save job
    // on the writer's thread.
    std::mutex mutex;
    CountAllCamera counts;
    int numCameras = 0;
    int detections = 0;
    // Writer thread only: the file is damaged and could not be set aside,
    // so nothing is written into it.
    bool damagedKept = false;
    // Failing saves, told once per episode.  The counts stay in memory and
    // every save writes them all, so the next working one catches up.
    StoreTrouble trouble;
    // Writer thread only: a reader's lock logged in this episode.
    bool lockLogged = false;
};

namespace {

// One row per name "C<camera>_D<detection>"; value1 holds the OK hours and value2 the NG hours,
// each as row text.
const QString kCreateStatistics =
    QStringLiteral("CREATE TABLE IF NOT EXISTS resstatistics(name VARCHAR(16), value1 TEXT, value2 TEXT)");

QString zeroRow() { return statisticsRowText(HourCounts{}); }

// Adds the table and every one of the 81 rows the file lacks.
bool ensureRows(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(kCreateStatistics)) {
        LOG(ERROR) << "statistics: cannot make the table: " << q.lastError().text().toStdString();
        return false;
    }
    QSet<QString> present;
    if (q.exec(QStringLiteral("select name from resstatistics")))
        while (q.next())
            present.insert(q.value(0).toString());
    QStringList missing;
    for (int c = 0; c <= StatIndexAll; ++c)
        for (int d = 0; d <= StatIndexAll; ++d)
            if (!present.contains(statisticsRowName(c, d)))
                missing << statisticsRowName(c, d);
    if (missing.isEmpty())
        return true;
    // All missing rows go in one transaction. The individual inserts are not checked, so the
    // result is the commit's.
    db.transaction();
    q.prepare(QStringLiteral("insert into resstatistics (name, value1, value2) values (?, ?, ?)"));
    for (const QString& name : std::as_const(missing)) {
        q.addBindValue(name);
        q.addBindValue(zeroRow());
        q.addBindValue(zeroRow());
        q.exec();
    }
    const bool ok = db.commit();
    const std::string what = "statistics: " + std::to_string(missing.size()) + " missing rows added to "
        + db.databaseName().toStdString();
    // A new file gets all its rows here; only an old one that lacked some
    // is worth a warning.
    if (present.isEmpty())
        LOG(INFO) << what;
    else
        LOG(WARNING) << what;
    return ok;
}

}   // namespace

// Builds the file under ".part" and renames it only when complete, so a half-made template never
// appears under the real name. Any old ".part" is removed first so it is not opened as an existing
// database.
bool ResStatisticsParam::makeTemplate(const QString& path)
{
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    const QString name = QStringLiteral("dbResStatisticsTemplate");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(part);
        ok = db.open() && ensureRows(db);
        db.close();
    }
    // Runs after the block has ended, so no QSqlDatabase handle to the connection is left alive
    // when Qt removes it.
    QSqlDatabase::removeDatabase(name);
    // QFile::rename does not overwrite: if path already exists, the result is false and the part
    // file is deleted.
    ok = ok && QFile::rename(part, path);
    if (!ok) {
        QFile::remove(part);
        LOG(ERROR) << "statistics: cannot make the template " << path.toStdString();
    } else {
        LOG(INFO) << "statistics: template " << path.toStdString() << " made";
    }
    return ok;
}

namespace {

// Writes every row in use in one transaction; the reason on failure, and
// in *locked whether it was only another connection's lock.
QString writeCounts(const CountAllCamera& counts, int numCameras, int detections, bool* locked)
{
    *locked = false;
    // database(..., false) does not open the connection by itself. It is opened here, which also
    // reopens a connection that an earlier failed save closed.
    QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(ResStatisticsParam::kConnection), false);
    if (!db.isValid() || (!db.isOpen() && !db.open()))
        return QStringLiteral("not open");
    // If no transaction begins, each update commits on its own, and neither a commit nor a
    // rollback follows.
    const bool inTransaction = db.transaction();
    QString error;
    {
        QSqlQuery q(db);
        // The statement reads the schema: a lock stops it already.
        if (!q.prepare(QStringLiteral("update resstatistics set value1 = ?, value2 = ? where name = ?"))) {
            error = q.lastError().text();
            *locked = IsLockError(q.lastError());
        }
        for (const auto& [c, d] : rowsInUse(numCameras, detections)) {
            if (!error.isEmpty())
                break;
            const CountDetect* rec = selectCount(counts, c, d);
            q.addBindValue(statisticsRowText(rec->okHour));
            q.addBindValue(statisticsRowText(rec->ngHour));
            q.addBindValue(statisticsRowName(c, d));
            if (!q.exec()) {
                error = QStringLiteral("row %1: %2").arg(statisticsRowName(c, d), q.lastError().text());
                *locked = IsLockError(q.lastError());
                break;
            }
        }
    }
    // Commits only when every row succeeded inside a transaction. A failed commit is reported like
    // a failed row, with its lock flag.
    if (error.isEmpty() && inTransaction && !db.commit()) {
        error = db.lastError().text();
        *locked = IsLockError(db.lastError());
    }
    // Rolling back keeps the file's rows all from one save: a partly written set never stays.
    if (!error.isEmpty()) {
        if (inTransaction)
            db.rollback();
        // Opened again at the next save: a file that was read-only stays
        // read-only on this connection.
        db.close();
    }
    return error;
}

struct OpenResult {
    bool open = false;
    // Set true when the opener took the template, made the file, or restored it.
    bool fresh = false;         // made this run (from the template or empty)
    bool notice = false;        // damaged and set aside, or not usable
    bool locked = false;        // held by another connection past the busy time-out
    bool damagedKept = false;   // damaged and not set aside: never written into
    QString detail;
    CountAllCamera counts;
};

// Opens ResStatistics.db on the writer's connection (the template made
// first when missing), adds what it lacks and reads it.
OpenResult openOnWriter(RecordsWriter& writer, int numCameras, int detections)
{
    OpenResult r;
    const QString file = QString::fromLatin1(ResStatisticsParam::kFile);
    const QString tmpl = QString::fromLatin1(ResStatisticsParam::kTemplate);
    if (!QFileInfo::exists(tmpl))
        ResStatisticsParam::makeTemplate(tmpl);
    const QString connection = QString::fromLatin1(ResStatisticsParam::kConnection);
    DatabaseOpenOptions options;
    // Another program's file, or our table of other columns, is set aside
    // like a damaged one: the counts saved into it would be lost.
    options.ownTable = QStringLiteral("resstatistics");
    options.ownColumns = QStringList{QStringLiteral("name"), QStringLiteral("value1"), QStringLiteral("value2")};
    // The file, its template and its table checks are handed to DatabaseOpener, and its result is
    // mapped onto OpenResult below.
    const DatabaseOpenResult o = DatabaseOpener::Open(connection, file, tmpl, options);
    // Registered so that the writer removes this connection when it ends.
    writer.adoptConnection(connection);
    r.fresh = o.fromDefault || o.created || o.restored;
    r.notice = o.restored || !o.ok;
    r.locked = o.busy;
    r.detail = o.ok ? o.movedAsideTo : o.error;
    // The open failed for a reason other than a lock, and no new file took the old one's place.
    r.damagedKept = !o.ok && !o.busy && !o.created && !o.fromDefault;
    // A busy file still goes on: the counts are read if the connection was left open.
    if (!o.ok && !o.busy)
        return r;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    r.open = db.isOpen() && ensureRows(db);
    if (r.open) {
        QSqlQuery q(db);
        loadCount(r.counts, q, numCameras, detections);
    }
    return r;
}

}   // namespace

// ---- the store -------------------------------------------------------------

ResStatisticsParam::ResStatisticsParam(RecordsWriter& writer, const QString& archiveDir)
    : writer_(writer), archiveDir_(archiveDir), shared_(std::make_shared<Shared>())
{
    // The globals are read on the calling thread and passed by value, so the writer's job never
    // reads them.
    const int cams = numCamera;
    const int dets = gDNum;
    std::shared_ptr<Shared> shared = shared_;
    // call blocks until the open has run on the writer's thread. damagedKept and trouble are set
    // there because the writer's jobs use them.
    const OpenResult r = writer_.call([&] {
        OpenResult opened = openOnWriter(writer_, cams, dets);
        shared->damagedKept = opened.damagedKept;
        if (opened.notice)
            shared->trouble.failed();   // told below; the episode has begun
        return opened;
    });
    fileOpen_ = r.open;
    // The counts from loadCount have no sums until clcCount runs. shownCounts stays zero until
    // setFindCount fills it.
    liveCounts = r.counts;
    clcCount(liveCounts);
    initStuCountAllCamera(shownCounts);
    if (r.locked) {
        // Sound but held elsewhere: the counts wait in memory for the lock.
        LOG(ERROR) << "statistics: " << kFile << " is locked (" << r.detail.toStdString()
                   << "); counting goes on in memory";
        TellStoreTrouble(kMsgStoreNotWritten, QString::fromLatin1(kFile));
    } else if (r.notice) {
        LOG(ERROR) << "statistics: " << kFile << " was damaged or does not open ("
                   << r.detail.toStdString() << "); counting goes on";
        TellShared(kDamagedMessage);
    }
    freshFile_ = r.fresh;
    // readTime must set statisticsDate before checkDate compares it with today. A file left over
    // from an earlier day is then archived under its own date.
    readTime();
    checkDate();
}

ResStatisticsParam::~ResStatisticsParam()
{
    // Runs the queued save before the store goes away. The save job holds Shared through its own
    // shared_ptr, not through this object.
    flush();
}

int ResStatisticsParam::Add(const QDateTime& at, bool isOK, int camera, int detection)
{
    // Only cameras and detections in use have rows that are saved and
    // loaded; a count elsewhere would change the aggregates until the next
    // start and then vanish.
    if (camera < 0 || camera >= qMin(numCamera, kStatSlots) || detection < 0
        || detection >= qMin(gDNum, kStatSlots)) {
        LOG(ERROR) << "statistics: verdict of camera " << camera << " detection " << detection
                   << " out of range; not counted";
        // A verdict out of range is logged and dropped, but the result is still 1, as it is for
        // every call.
        return 1;
    }
    // Checked before counting, so a verdict just after 8:00 lands in the new day's file, not the
    // closing one.
    checkDate(at);
    CountDetect& rec = liveCounts.cameras[camera].detects[detection];
    // The local clock hour, 0..23, indexes the hour arrays directly.
    const int hour = at.toLocalTime().time().hour();
    (isOK ? rec.okHour : rec.ngHour)[hour] += 1;
    clcCount(liveCounts);
    // Saves are coalesced: many verdicts within one writer interval end in a single write of the
    // latest counts.
    save();
    // The page is refreshed only while it shows the current day; an archive on screen keeps its
    // shownCounts.
    if (observer_ && observer_->showsCurrentDay()) {
        setFindCount();
        observer_->checkUpdate();
    }
    return 1;
}

// Reads shownCounts, the day on screen, not liveCounts.
int ResStatisticsParam::getCount(ShiftType shift, bool isOK, int camera, int detection) const
{
    const CountDetect* rec = selectCount(shownCounts, camera, detection);
    if (!rec)
        return 0;
    switch (shift) {
    case ShiftMorning: return isOK ? rec->okMorning : rec->ngMorning;
    case ShiftNight: return isOK ? rec->okNight : rec->ngNight;
    case ShiftWholeDay: return isOK ? rec->okTotal : rec->ngTotal;
    }
    return 0;
}

QList<int> ResStatisticsParam::getRes(ShiftType shift, bool isOK, int camera, int detection) const
{
    const CountDetect* rec = selectCount(shownCounts, camera, detection);
    if (!rec)
        return {};
    const HourCounts& hours = isOK ? rec->okHour : rec->ngHour;
    QList<int> out;
    switch (shift) {
    case ShiftMorning:
        for (int h = 8; h <= 19; ++h)
            out << hours[h];
        break;
    // Night runs from 20..23 and then 0..7: k = 0 gives 20, k = 4 gives 0, and k = 11 gives 7.
    case ShiftNight:
        for (int k = 0; k < 12; ++k)
            out << hours[(20 + k) % 24];
        break;
    // The whole day lists hours in clock order from 0, not from the 8:00 day start.
    case ShiftWholeDay:
        for (int h = 0; h < kStatHours; ++h)
            out << hours[h];
        break;
    }
    return out;
}

void ResStatisticsParam::setFindCount()
{
    shownCounts = liveCounts;
    clcCount(shownCounts);
}

// Reads an archive through the caller's query using the current cameras and detections. A failed
// read leaves shownCounts at zero and returns false.
bool ResStatisticsParam::setFindCount(QSqlQuery& query)
{
    const bool ok = loadCount(shownCounts, query, numCamera, gDNum);
    clcCount(shownCounts);
    return ok;
}

void ResStatisticsParam::checkDate() { checkDate(appClock().now()); }

void ResStatisticsParam::checkDate(const QDateTime& now)
{
    const QString newDate = statisticsDateOf(now);
    if (newDate == statisticsDate)
        return;
    // When NextDay fails, statisticsDate keeps the old day, so the next differing check tries
    // again.
    if (!NextDay(newDate))
        return;   // the old day stays; tried again at the next check
    // Written only after the file has moved, so restime.txt never names a day whose file is still
    // current.
    dayStart = quint32(statisticsDayStartOf(now).toSecsSinceEpoch());
    writeTime();
    if (observer_)
        observer_->updateList();
}

QString ResStatisticsParam::archivePathFor(const QString& date) const
{
    const QDir dir(archiveDir_);
    QString path = dir.absoluteFilePath(date + QStringLiteral(".db"));
    // With D the day label, the name is D.db, then D_2.db, D_3.db and so on, so an existing
    // archive is never overwritten.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.absoluteFilePath(QStringLiteral("%1_%2.db").arg(date).arg(n));
    return path;
}

bool ResStatisticsParam::NextDay(const QString& newDate)
{
    // Posted before the call below, whose flush runs every queued job first, so the closing day's
    // last counts land in the old file before it moves.
    save();
    const QString closing = statisticsDate;
    const int cams = numCamera;
    const int dets = gDNum;
    struct Outcome {
        bool archived = false;
        bool open = false;
        QString detail;
    };
    const Outcome o = writer_.call([&] {
        Outcome out;
        const QString connection = QString::fromLatin1(kConnection);
        const QString file = QString::fromLatin1(kFile);
        {
            // The connection is closed so the file is not held open while it is renamed.
            QSqlDatabase db = QSqlDatabase::database(connection, false);
            if (db.isValid())
                db.close();
        }
        // With no file to move, the day still counts as archived and a new file is opened.
        if (QFileInfo::exists(file)) {
            QDir().mkpath(archiveDir_);
            // A day without a date is archived as "unknown".
            const QString target = archivePathFor(closing.isEmpty() ? QStringLiteral("unknown") : closing);
            // rename never replaces an existing file.
            if (!QFile::rename(file, target) || !QFileInfo::exists(target) || QFileInfo::exists(file)) {
                out.detail = QStringLiteral("cannot move %1 to %2").arg(file, target);
                // On failure the connection is reopened on the old file, so counting carries on in
                // it.
                QSqlDatabase db = QSqlDatabase::database(connection, false);
                if (db.isValid())
                    db.open();
                return out;
            }
            out.detail = target;
        }
        out.archived = true;
        const OpenResult opened = openOnWriter(writer_, cams, dets);
        shared_->damagedKept = opened.damagedKept;
        out.open = opened.open;
        return out;
    });
    if (!o.archived) {
        LOG(ERROR) << "statistics: day " << closing.toStdString() << " not closed: "
                   << o.detail.toStdString() << "; kept, tried again at the next check";
        return false;
    }
    LOG(INFO) << "statistics: day " << closing.toStdString() << " archived as "
              << o.detail.toStdString() << "; new day " << newDate.toStdString();
    fileOpen_ = o.open;
    statisticsDate = newDate;
    // The new day starts at zero, and the save writes these zeros into the new file.
    initStuCountAllCamera(liveCounts);
    save();
    return true;
}

// The counts are copied into Shared, so a job queued earlier still writes the newest counts. The
// coalesce key keeps at most one save queued.
bool ResStatisticsParam::save()
{
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->counts = liveCounts;
        shared_->numCameras = numCamera;
        shared_->detections = gDNum;
    }
    std::shared_ptr<Shared> shared = shared_;
    writer_.post(
        [shared] {
            CountAllCamera counts;
            int cams, dets;
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                counts = shared->counts;
                cams = shared->numCameras;
                dets = shared->detections;
            }
            bool locked = false;
            // A damaged file that was kept is never written into, and this counts as a failed
            // save.
            const QString error = shared->damagedKept ? QStringLiteral("damaged, not written into")
                                                      : writeCounts(counts, cams, dets, &locked);
            if (error.isEmpty()) {
                // Once a write succeeds, the next lock is logged again, and a recovery is logged
                // only when trouble.worked() returns true.
                shared->lockLogged = false;
                if (shared->trouble.worked())
                    LOG(WARNING) << "statistics: " << kFile << " takes the counts again";
            } else if (locked) {
                // A reader's lock: no trouble of the storage.  The counts
                // stay in memory; the next save writes them all.
                if (!shared->lockLogged)
                    LOG(WARNING) << "statistics: " << kFile << " is locked by a reader ("
                                 << error.toStdString() << "); the next save writes the counts";
                shared->lockLogged = true;
            } else if (shared->trouble.failed()) {
                LOG(ERROR) << "statistics: counts not written (" << error.toStdString()
                           << "); kept in memory until " << kFile << " takes them";
                TellStoreTrouble(kMsgStoreNotWritten, QString::fromLatin1(kFile));
            }
        },
        QString(), QStringLiteral("statistics-save"));
    // Reports whether the file is open, not whether this save worked: the write happens later on
    // the writer's thread.
    return fileOpen_;
}

void ResStatisticsParam::flush() { writer_.flush(); }

void ResStatisticsParam::readTime()
{
    QFile f(QString::fromLatin1(kTimeFile));
    bool valid = false;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray text = f.readAll().trimmed();
        bool ok = false;
        const qulonglong v = text.toULongLong(&ok);
        // The value must be a positive number that fits in 32 bits, because dayStart is a quint32.
        valid = ok && v > 0 && v <= 0xFFFFFFFFull;
        if (valid)
            dayStart = quint32(v);
    }
    if (!valid) {
        // No usable day start: the current file belongs to the statistics
        // day it was last written in (a file made just now: the present day).
        QDateTime when = appClock().now();
        const QFileInfo file(QString::fromLatin1(kFile));
        // freshFile_ is set before readTime runs, so a file made at this start is dated today and
        // not by its modification time.
        if (!freshFile_ && file.exists() && file.lastModified().isValid())
            when = file.lastModified();
        LOG(WARNING) << "statistics: " << kTimeFile << " missing or unreadable; day dated "
                     << statisticsDateOf(when).toStdString();
        dayStart = quint32(statisticsDayStartOf(when).toSecsSinceEpoch());
        writeTime();
    }
    // statisticsDate always follows dayStart, whichever source set it.
    statisticsDate = statisticsDateOf(QDateTime::fromSecsSinceEpoch(dayStart));
}

void ResStatisticsParam::writeTime()
{
    // QSaveFile replaces restime.txt only once the whole text is written.
    QSaveFile f(QString::fromLatin1(kTimeFile));
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::number(dayStart)) < 0 || !CommitSaveFile(f))
        LOG(ERROR) << "statistics: cannot write " << kTimeFile;
}

QStringList ResStatisticsParam::archiveNames() const
{
    // Sorted by name, the "yyyy-MM-dd" labels list the archives by date.
    return QDir(archiveDir_).entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name);
}
