/*
 * Logs cycle times in one SQLite file per day. insertDate queues each row in memory, tagged with a
 * day counter, and posts a job to the RecordsWriter thread; that job writes all rows of its day
 * and older in one transaction. Rows that fail to be written go back into the queue, up to
 * kMaxPendingRows, for the next try. When the clock's date differs from logDate, checkDate has the
 * current DetectCycle.db moved into ./DetectCycle as "<date>.db" and a new file opened; time.txt
 * records the day the current file belongs to. The page reads any day's file read-only over a
 * second connection.
 */
#include "detectcyclesql.h"

#include "clock.h"
#include "databaseopener.h"
#include "projectmessages.h"
#include "recordswriter.h"
#include "storenotice.h"
#include "savefilecommit.h"
#include "sqlitelock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <glog/logging.h>

DetectCycleSQL* DetectCycleSQL::instance = nullptr;

const char* const DetectCycleSQL::kConnection = "dbDetectCycle";
const char* const DetectCycleSQL::kViewConnection = "dbDetectCycleView";
const char* const DetectCycleSQL::kFile = "DetectCycle.db";
const char* const DetectCycleSQL::kDir = "./DetectCycle";
const char* const DetectCycleSQL::kTimeFile = "./DetectCycle/time.txt";
const char* const DetectCycleSQL::kCreate =
    "CREATE TABLE IF NOT EXISTS detect_cycle("
    "idx                INTEGER PRIMARY KEY,"
    "roundstart         VARCHAR(32) NOT NULL,"
    "roundtime          VARCHAR(32) NOT NULL)";

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

QString dateText(const QDate& d) { return d.toString(kDateFormat); }

// The archive name of date: "<date>.db", or "<date>_2.db" ... when taken.
QString freeArchiveName(const QDate& date)
{
    const QDir dir(QString::fromLatin1(DetectCycleSQL::kDir));
    QString path = dir.filePath(dateText(date) + QStringLiteral(".db"));
    // A taken name moves on to the next free suffix: "<date>.db", then "<date>_2.db",
    // "<date>_3.db" and so on.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(QStringLiteral("%1_%2.db").arg(dateText(date)).arg(n));
    return path;
}

void writeTimeFile(const QDate& date)
{
    QSaveFile f(QString::fromLatin1(DetectCycleSQL::kTimeFile));
    if (!f.open(QIODevice::WriteOnly) || f.write(dateText(date).toLatin1()) < 0 || !CommitSaveFile(f))
        LOG(ERROR) << "cycle-time log: cannot write " << DetectCycleSQL::kTimeFile;
}

}   // namespace

// On the writer: the named connection bound to DetectCycle.db, open, with
// its table.  A damaged file is kept aside and a new one made; one that
// cannot be set aside is closed and left as it is.
bool DetectCycleSQL::bindCurrentFile()
{
    const QString name = QString::fromLatin1(kConnection);
    const QString file = QString::fromLatin1(kFile);
    DatabaseOpenOptions options;
    options.ownTable = QStringLiteral("detect_cycle");
    options.ownColumns = QStringList{QStringLiteral("roundstart"), QStringLiteral("roundtime")};
    // The new file is built on a temporary connection of its own. The inner scope drops db before
    // removeDatabase, so no handle to that connection is still alive when it is removed.
    options.makeEmpty = [](const QString& path) {
        const QString maker = QStringLiteral("DetectCycleSQL-create");
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), maker);
            db.setDatabaseName(path);
            ok = db.open() && QSqlQuery(db).exec(QString::fromLatin1(kCreate));
            db.close();
        }
        QSqlDatabase::removeDatabase(maker);
        return ok;
    };
    const DatabaseOpenResult r = DatabaseOpener::Open(name, file, QString(), options);
    writer_.adoptConnection(name);
    // The open failed without the file being busy and without a new one made, so the damaged file
    // is still in place. writePending holds every row back until a later bind clears this flag.
    damagedKept_ = !r.ok && !r.busy && !r.created;
    if (r.restored && r.ok) {
        LOG(ERROR) << "cycle-time log: " << kFile << " was damaged; kept as "
                   << r.movedAsideTo.toStdString();
        TellStoreTrouble(kMsgStoreSetAside,
                         QStringLiteral("%1 → %2").arg(file, QFileInfo(r.movedAsideTo).fileName()));
    } else if (!r.ok) {
        LOG(ERROR) << "cycle-time log: " << r.error.toStdString();
        if (trouble_.failed())
            TellStoreTrouble(damagedKept_ ? kMsgStoreDamagedKept : kMsgStoreNotWritten, file);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(name, false);
    QSqlQuery q(db);
    // The table is created again even after a good open, which covers a file that opened without
    // it.
    if (!q.exec(QString::fromLatin1(kCreate))) {
        LOG(ERROR) << "cycle-time log: cannot make the table: " << q.lastError().text().toStdString();
        return false;
    }
    return true;
}

void DetectCycleSQL::writePending(quint64 upToDay)
{
    std::deque<Row> rows;
    {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        // Only rows tagged with day upToDay or earlier are taken. For example, with rows of day 3
        // queued and a roll-over raising day_ to 4, the job for day 3 leaves the day-4 rows for
        // their own job, which was posted after the archive job.
        while (!rows_.empty() && rows_.front().day <= upToDay) {
            rows.push_back(std::move(rows_.front()));
            rows_.pop_front();
        }
    }
    if (rows.empty())
        return;
    // Puts the taken rows back at the front in their order. It then drops the oldest rows beyond
    // kMaxPendingRows and counts them in droppedRows_: with a limit of 5 and 7 rows waiting, the
    // two oldest go.
    auto keep = [&](const QString& why, bool locked = false) {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        // Rows queued meanwhile are younger.
        rows_.insert(rows_.begin(), rows.begin(), rows.end());
        while (int(rows_.size()) > kMaxPendingRows) {
            rows_.pop_front();
            ++droppedRows_;
        }
        writeFailed(why, locked);
    };
    if (damagedKept_) {
        keep(QStringLiteral("DetectCycle.db is damaged"));
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(kConnection), false);
    if (!db.isValid() || (!db.isOpen() && !db.open())) {
        keep(QStringLiteral("DetectCycle.db does not open"));
        return;
    }
    // If no transaction could be begun, each insert stands on its own, and commit and rollback are
    // skipped.
    const bool inTransaction = db.transaction();
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT INTO detect_cycle (roundstart, roundtime) VALUES (?, ?)"))) {
        // The statement reads the schema: a lock stops it already.
        const QSqlError error = q.lastError();
        if (inTransaction)
            db.rollback();
        db.close();
        keep(error.text(), IsLockError(error));
        return;
    }
    for (const Row& row : rows) {
        q.addBindValue(row.start);
        q.addBindValue(row.length);
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            q.finish();
            if (inTransaction)
                db.rollback();
            // Opened again at the next try: a file that was read-only stays
            // read-only on this connection.
            db.close();
            keep(error.text(), IsLockError(error));
            return;
        }
    }
    q.finish();
    if (inTransaction && !db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        db.close();
        keep(error.text(), IsLockError(error));
        return;
    }
    // After a good write, the next lock is logged again. trouble_.worked() reports the end of a
    // failure episode once, with the count of rows dropped in it.
    lockLogged_ = false;
    if (trouble_.worked()) {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        LOG(WARNING) << "cycle-time log: " << kFile << " takes rows again; waiting rows written, "
                     << droppedRows_ << " dropped";
        droppedRows_ = 0;
    }
}

void DetectCycleSQL::writeFailed(const QString& why, bool locked)
{
    // A lock is not storage trouble: it is logged only once until the next good write, and it
    // never reaches TellStoreTrouble.
    if (locked) {
        // A reader (the page) holds the file: the rows wait for the next
        // cycle's write; nothing is wrong with the storage.
        if (!lockLogged_)
            LOG(WARNING) << "cycle-time log: " << kFile << " is locked by a reader (" << why.toStdString()
                         << "); rows wait for the next write";
        lockLogged_ = true;
        return;
    }
    if (!trouble_.failed())
        return;   // told already in this episode
    LOG(ERROR) << "cycle-time log: rows not written (" << why.toStdString()
               << "); kept in memory until " << kFile << " takes them";
    TellStoreTrouble(damagedKept_ ? kMsgStoreDamagedKept : kMsgStoreNotWritten, QString::fromLatin1(kFile));
}

int DetectCycleSQL::pendingRows() const
{
    std::lock_guard<std::mutex> lock(rowsMutex_);
    return int(rows_.size());
}

DetectCycleSQL::DetectCycleSQL(RecordsWriter& writer) : writer_(writer)
{
    readTime();
    checkDate();
    // Start-up: the day's file is there before anything reads it.
    flush();
}

DetectCycleSQL::~DetectCycleSQL()
{
    flush();
    const QString view = QString::fromLatin1(kViewConnection);
    if (QSqlDatabase::contains(view)) {
        QSqlDatabase::database(view, false).close();
        QSqlDatabase::removeDatabase(view);
    }
}

QString DetectCycleSQL::roundtimeText(double seconds)
{
    // Six significant digits: 12.3456789 becomes "12.3457" and 1234567 becomes "1.23457e+06".
    return QString::number(seconds, 'g', 6);
}

void DetectCycleSQL::insertDate(const detectCycleInfo& info)
{
    {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        // Each row is tagged with the day counter current at insert time; createSQL raises that
        // counter at a roll-over.
        rows_.push_back({info.roundstart, roundtimeText(info.roundtime), day_});
    }
    // One job writes every row of its day (and older) waiting when it runs,
    // in a transaction of its own, so a failed commit keeps them.  A row
    // made after a roll-over was queued gets a job behind it.
    const quint64 day = day_;
    writer_.post([this, day] { writePending(day); }, QString(),
                 QStringLiteral("cycle-rows-%1").arg(day));
}

void DetectCycleSQL::checkDate()
{
    const QDate today = appClock().now().date();
    // A new date gets createSQL, which archives the file under the old logDate and opens a new
    // one. The same date only rebinds the current file and writes what waits.
    if (today != logDate) {
        createSQL();
        logDate = today;
    } else {
        createTable();
    }
}

void DetectCycleSQL::readTime()
{
    QDir().mkpath(QString::fromLatin1(kDir));
    QFile f(QString::fromLatin1(kTimeFile));
    QDate date;
    if (f.open(QIODevice::ReadOnly)) {
        // Only the first whitespace-separated word counts, parsed as yyyy-MM-dd; anything else
        // gives an invalid date.
        const QByteArray word = f.readAll().simplified().split(' ').value(0);
        date = QDate::fromString(QString::fromLatin1(word), kDateFormat);
    }
    if (date.isValid()) {
        logDate = date;
        return;
    }
    // No valid date: DetectCycle.db belongs to the day it was last written
    // in; without a file, today.
    const QFileInfo file(QString::fromLatin1(kFile));
    logDate = file.exists() && file.lastModified().isValid() ? file.lastModified().date()
                                                             : appClock().now().date();
    if (f.exists())
        LOG(WARNING) << "cycle-time log: " << kTimeFile << " holds no date; "
                     << kFile << " dated " << dateText(logDate).toStdString();
    writeTime(logDate);
}

void DetectCycleSQL::createSQL()
{
    // closing is taken before checkDate sets logDate to today, so the archive is named after the
    // day the rows belong to.
    const QDate closing = logDate;
    const QDate opening = appClock().now().date();
    // Rows made from here on belong to the new file.
    ++day_;
    // Queued behind the inserts made so far, so the rows of the closing
    // day reach its file; not waited for: the cycle that asks goes on (the
    // page flushes before it lists the days).
    writer_.post([this, closing, opening] {
        {
            QSqlDatabase db = QSqlDatabase::database(QString::fromLatin1(kConnection), false);
            // The writer's connection is closed before the rename, so the file is not held open
            // while it moves.
            if (db.isValid())
                db.close();
        }
        const QString file = QString::fromLatin1(kFile);
        bool archived = true;
        if (QFileInfo::exists(file)) {
            QDir().mkpath(QString::fromLatin1(kDir));
            // Without a known closing day, the file is named after the day before the new one.
            const QString target = freeArchiveName(closing.isValid() ? closing : opening.addDays(-1));
            // The archive counts only when the target is really there after the rename; on failure
            // the rows stay in the current file.
            archived = QFile::rename(file, target) && QFileInfo::exists(target);
            if (archived)
                LOG(INFO) << "cycle-time log: day archived as " << target.toStdString();
            else
                LOG(ERROR) << "cycle-time log: cannot move " << kFile << " to " << target.toStdString()
                           << "; its rows stay in it";
        }
        bindCurrentFile();
        // time.txt moves on only after a good archive. After a failed move it keeps the old date,
        // so the next start finds a different date and tries the roll-over again.
        if (archived)
            writeTimeFile(opening);
    });
}

void DetectCycleSQL::createTable()
{
    const quint64 day = day_;
    // The same day goes on after a start: the file is bound again, then every row already queued
    // for the day is written.
    writer_.post([this, day] {
        bindCurrentFile();
        writePending(day);
    });
}

QStringList DetectCycleSQL::getDBName() const
{
    QStringList names;
    // The entries are sorted ascending by name, ignoring case. Prepending each one reverses that
    // order, so date names come newest first, and today's name is then put in front: "<d1>.db" and
    // "<d2>.db" give [today, d2, d1]. Stripping ".db" leaves "<date>_2" for a second archive of
    // the same day.
    const QStringList files = QDir(QString::fromLatin1(kDir))
                                  .entryList({QStringLiteral("*.db")}, QDir::Files,
                                             QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files)
        names.prepend(f.left(f.size() - 3));
    names.prepend(dateText(appClock().now().date()));
    return names;
}

QString DetectCycleSQL::fileOf(const QString& name) const
{
    // Today's name means the live DetectCycle.db; every other name means its archive in
    // ./DetectCycle.
    if (name == dateText(appClock().now().date()))
        return QString::fromLatin1(kFile);
    return QDir(QString::fromLatin1(kDir)).filePath(name + QStringLiteral(".db"));
}

QSqlDatabase DetectCycleSQL::readDB(const QString& file)
{
    // A name that already ends in ".db" is used as a path as it stands; any other name goes
    // through fileOf.
    const QString path = file.endsWith(QStringLiteral(".db")) ? file : fileOf(file);
    const QString name = QString::fromLatin1(kViewConnection);
    QSqlDatabase db = QSqlDatabase::contains(name)
        ? QSqlDatabase::database(name, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    // The view connection is closed before it is reused, so only one day's file is open for
    // reading at a time. viewFile_ records the path even when the open then fails.
    db.close();
    viewFile_ = path;
    // Read-only, and never made: looking at a day changes no file.
    if (!QFileInfo::exists(path)) {
        LOG(WARNING) << "database open fail! " << path.toStdString() << " does not exist";
        return QSqlDatabase();
    }
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        LOG(WARNING) << "database open fail! " << path.toStdString() << ": "
                     << db.lastError().text().toStdString();
        return QSqlDatabase();
    }
    return db;
}

void DetectCycleSQL::closeDB()
{
    const QString name = QString::fromLatin1(kViewConnection);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
}

// Points the view connection at the live file of the current day.
void DetectCycleSQL::setDefaultDB() { readDB(QString::fromLatin1(kFile)); }

void DetectCycleSQL::flush() { writer_.flush(); }

void DetectCycleSQL::writeTime(const QDate& date) { writeTimeFile(date); }
