#include "operationrecord.h"

#include "clock.h"
#include "messages.h"
#include "projectmessages.h"
#include "relaylink.h"
#include "wizardpara.h"
#include "savefilecommit.h"
#include "sqlitelock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

const QString OperationRecord::kSerialConnection = QStringLiteral("dbT");
const QString OperationRecord::kParamConnection = QStringLiteral("dbIn");
const QString OperationRecord::kRecordConnection = QStringLiteral("dbRecord");
const QString OperationRecord::kRecordWriterConnection = QStringLiteral("dbRecordWriter");
const QString OperationRecord::kRecordFile = QStringLiteral("RECORD.db");
const QString OperationRecord::kTemplateFile = QStringLiteral("RECORDNULL.db");
const QString OperationRecord::kDateFile = QStringLiteral("time.txt");

namespace {

const char* const kDateFormat = "yyyy-MM-dd";
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)";

// No error (type NoError) when the row went in.
QSqlError execInsert(QSqlDatabase& db, const QString& time, const QString& level, const QString& text)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES(?, ?, ?)"));
    q.addBindValue(time);
    q.addBindValue(level);
    q.addBindValue(text);
    if (q.exec())
        return QSqlError();
    return q.lastError();
}

bool openIfClosed(QSqlDatabase& db)
{
    if (!db.isValid())
        return false;
    if (db.isOpen())
        return true;
    if (db.open())
        return true;
    qWarning().noquote() << "cannot open" << db.connectionName() << db.lastError().text();
    return false;
}

}   // namespace

OperationRecord::OperationRecord(std::function<int()> accessLevel, QObject* parent)
    : QObject(parent),
      recordDir(QStringLiteral("./RECORD")),
      dateCheckTimer(new QTimer(this)),
      accessLevel_(std::move(accessLevel))
{
    dateCheckTimer->setInterval(60000);
    connect(dateCheckTimer, &QTimer::timeout, this, &OperationRecord::SlotCheckDate);
}

OperationRecord::~OperationRecord()
{
    lane_.post([this] { closeWriter(true); });
    lane_.wait();
}

int OperationRecord::pendingRows() const
{
    std::lock_guard<std::mutex> lock(rowsMutex_);
    return int(pending_.size());
}

void OperationRecord::flush()
{
    lane_.wait();
    inbox_.drain();
}

void OperationRecord::tellOwner(int messageId, const QString& detail)
{
    inbox_.post([this, messageId, detail] {
        if (tell)
            tell(messageId, detail);
    });
}

QString OperationRecord::LevelText(int accessLevel)
{
    switch (accessLevel) {
    case AccessLevelAdvanced: return Msg(154);
    case AccessLevelPrimary: return Msg(155);
    default: return Msg(156);
    }
}

void OperationRecord::LoadRecordDate()
{
    if (!recordDir.exists())
        QDir().mkpath(recordDir.path());
    QFile f(kDateFile);
    if (f.open(QIODevice::ReadOnly)) {
        recordDate = QString::fromUtf8(f.readAll()).section(QRegularExpression(QStringLiteral("\\s+")), 0, 0, QString::SectionSkipEmpty);
    } else {
        recordDate = appClock().now().date().toString(kDateFormat);
        writeDateFile(recordDate);
    }
    SlotCheckDate();
    flush();   // start-up: the day is settled before the first record
}

void OperationRecord::StartDateCheck()
{
    dateCheckTimer->start(60000);
}

void OperationRecord::InsertRecord(const QString& text)
{
    const QDateTime at = appClock().now();
    if (QThread::currentThread() != thread()) {
        // The level and the lane are this object's thread's.
        inbox_.post([this, at, text] { queueRow(at, text); });
        return;
    }
    queueRow(at, text);
}

void OperationRecord::queueRow(const QDateTime& at, const QString& text)
{
    const Row row{at, LevelText(accessLevel_ ? accessLevel_() : AccessLevelNone), text};
    ++queuedRows_;
    lane_.post([this, row] { takeRow(row); });
}

void OperationRecord::takeRow(const Row& row)
{
    {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        pending_.push_back(row);
        if (int(pending_.size()) > kMaxPendingRows) {
            pending_.pop_front();
            if (droppedRows_++ == 0)
                qWarning() << "operation record: more than" << kMaxPendingRows
                           << "rows waiting; the oldest are dropped";
        }
    }
    // Rows queued right behind this one share its commit: the last writes.
    if (--queuedRows_ == 0)
        writePending();
}

QSqlDatabase OperationRecord::writerDatabase()
{
    QSqlDatabase db = QSqlDatabase::contains(kRecordWriterConnection)
        ? QSqlDatabase::database(kRecordWriterConnection, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kRecordWriterConnection);
    if (!db.isOpen()) {
        db.setDatabaseName(kRecordFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kWriterBusyTimeoutMs));
    }
    openIfClosed(db);
    return db;
}

void OperationRecord::closeWriter(bool remove)
{
    if (!QSqlDatabase::contains(kRecordWriterConnection))
        return;
    QSqlDatabase::database(kRecordWriterConnection, false).close();
    if (remove)
        QSqlDatabase::removeDatabase(kRecordWriterConnection);
}

bool OperationRecord::writePending()
{
    std::deque<Row> rows;
    {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        rows = pending_;
    }
    if (rows.empty())
        return true;
    if (damagedKept_) {
        writeFailed(QStringLiteral("RECORD.db is damaged"), false);
        return false;
    }
    QSqlDatabase db = writerDatabase();
    if (!db.isOpen()) {
        writeFailed(QStringLiteral("RECORD.db does not open"), false);
        return false;
    }
    // One transaction, one sync, for every row waiting; a failure keeps them all.
    auto fail = [&](const QSqlError& e) {
        db.rollback();
        // Opened again at the next try: a file that was read-only stays
        // read-only on this connection.
        db.close();
        writeFailed(e.text(), IsLockError(e));
        return false;
    };
    if (!db.transaction())
        return fail(db.lastError());
    for (const Row& row : rows) {
        const QString time = row.at.toString(QStringLiteral("hh.mm.ss"));
        QSqlError error = execInsert(db, time, row.level, row.text);
        if (error.type() != QSqlError::NoError && !IsLockError(error)) {
            // A RECORD.db made without the template has no table yet.
            QSqlQuery create(db);
            error = create.exec(QString::fromLatin1(kCreateTable)) ? execInsert(db, time, row.level, row.text)
                                                                   : create.lastError();
        }
        if (error.type() != QSqlError::NoError)
            return fail(error);
    }
    if (beforeCommit)
        beforeCommit();
    if (!db.commit())
        return fail(db.lastError());
    {
        std::lock_guard<std::mutex> lock(rowsMutex_);
        // Only the front rows were written: more may have come meanwhile.
        pending_.erase(pending_.begin(), pending_.begin() + qMin<qsizetype>(rows.size(), pending_.size()));
    }
    // The relay hears of a row once it is on the disk.
    inbox_.post([rows] {
        if (!gpWPara || !gpWPara->netEnabled)
            return;
        for (const Row& row : rows)
            if (RelayReady(false))
                gpNet->CNT_SendRecord(row.at, row.level, row.text);
    });
    lockLogged_ = false;
    if (trouble_.worked()) {
        qWarning() << "operation record: RECORD.db takes rows again; waiting rows written,"
                   << droppedRows_ << "dropped";
        droppedRows_ = 0;
    }
    return true;
}

void OperationRecord::writeFailed(const QString& why, bool locked)
{
    if (locked) {
        // A reader's lock: the rows wait for the next row or the minute's
        // check; nothing is wrong with the store.
        if (!lockLogged_)
            qWarning().noquote() << "operation record: RECORD.db is locked by another connection (" << why
                                 << "); rows wait for the next try";
        lockLogged_ = true;
        return;
    }
    if (!trouble_.failed())
        return;   // told already in this episode
    qWarning().noquote() << "operation record: not written (" << why
                         << "); rows kept in memory until RECORD.db takes them";
    tellOwner(damagedKept_ ? kMsgStoreDamagedKept : kMsgStoreNotWritten, kRecordFile);
}

OperationRecord::OpenNotice OperationRecord::OpenRecordFile()
{
    DatabaseOpenOptions options;
    // Another program's file, or a RECORD table of other columns, is set
    // aside like a damaged one: rows written into it would be lost.
    options.ownTable = QStringLiteral("RECORD");
    options.ownColumns = QStringList{QStringLiteral("recordtime"), QStringLiteral("recordpassword"),
                                     QStringLiteral("remarks")};
    // No template: the program's own empty table takes the damaged file's place.
    options.makeEmpty = [this](const QString&) { return installEmptyRecordFile(); };
    // The lane lets go of the file the opener may move aside.
    lane_.post([this] { closeWriter(false); });
    lane_.wait();
    const DatabaseOpenResult r = DatabaseOpener::Open(kRecordConnection, kRecordFile, kTemplateFile, options);
    damagedKept_ = !r.ok && !r.busy && !r.created && !r.fromDefault;
    OpenNotice notice;
    if (r.restored && r.ok) {
        notice.messageId = kMsgStoreSetAside;
        notice.detail = QStringLiteral("%1 → %2").arg(kRecordFile, QFileInfo(r.movedAsideTo).fileName());
    } else if (damagedKept_) {
        // Told now; the rows of the run wait in memory.
        trouble_.failed();
        notice.messageId = kMsgStoreDamagedKept;
        notice.detail = kRecordFile;
    } else if (!r.ok) {
        trouble_.failed();
        notice.messageId = kMsgStoreNotWritten;
        notice.detail = kRecordFile;
    }
    if (!r.ok)
        qWarning().noquote() << "operation record:" << r.error;
    return notice;
}

void OperationRecord::ClearRecord()
{
    lane_.post([this] {
        {
            std::lock_guard<std::mutex> lock(rowsMutex_);
            pending_.clear();
        }
        if (damagedKept_)
            return;
        QSqlDatabase db = writerDatabase();
        if (!db.isOpen())
            return;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("DELETE FROM RECORD")))
            qWarning().noquote() << "clearing the operation record failed:" << q.lastError().text();
    });
}

void OperationRecord::SlotCheckDate()
{
    const QString today = appClock().now().date().toString(kDateFormat);
    if (today == recordDate || rollOverQueued_) {
        // Rows kept from a failing store are tried again.
        lane_.post([this] { writePending(); });
        return;
    }
    // The GUI thread's connection lets go of the file the lane moves; it
    // opens again on the new file once the lane is done.
    QSqlDatabase db = QSqlDatabase::database(kRecordConnection, false);
    if (db.isValid())
        db.close();
    rollOverQueued_ = true;
    const QDir archiveDir = recordDir;
    const QString closing = recordDate;
    lane_.post([this, archiveDir, closing, today] {
        const bool moved = rollOver(archiveDir, closing, today);
        inbox_.post([this, moved, today] { rollOverDone(moved, today); });
    });
}

bool OperationRecord::rollOver(const QDir& archiveDir, const QString& closing, const QString& opening)
{
    // Rows kept from a failing store reach their own day's file first.
    writePending();
    closeWriter(false);
    if (!archiveRecordFile(archiveDir, closing))
        return false;   // RECORD.db and its date stay; the next check tries again
    // A damaged file went into the archive with the day: the new one is sound.
    damagedKept_ = false;
    if (!installEmptyRecordFile())
        qWarning() << "no empty RECORD.db could be made; the next record creates it";
    appClock().sleepMs(300);
    writeDateFile(opening);
    // What still waits (the old file was damaged or would not take it)
    // goes into the new day's file.
    writePending();
    return true;
}

void OperationRecord::rollOverDone(bool moved, const QString& opening)
{
    rollOverQueued_ = false;
    if (moved)
        recordDate = opening;
    if (!damagedKept_) {
        QSqlDatabase db = QSqlDatabase::database(kRecordConnection, false);
        openIfClosed(db);
    }
}

bool OperationRecord::archiveRecordFile(const QDir& archiveDir, const QString& closing)
{
    if (!QFile::exists(kRecordFile))
        return true;
    if (!archiveDir.exists() && !QDir().mkpath(archiveDir.path())) {
        qWarning() << "cannot make" << archiveDir.path() << "; RECORD.db kept";
        return false;
    }
    // Named after the day of its records; a time.txt that holds no date
    // gives way to the file's own last change.
    QString day = closing;
    if (!QDate::fromString(day, kDateFormat).isValid())
        day = QFileInfo(kRecordFile).lastModified().date().toString(kDateFormat);
    QString target = archiveDir.filePath(day + QStringLiteral(".db"));
    for (int k = 2; QFileInfo::exists(target); ++k)   // a repeated day keeps both
        target = archiveDir.filePath(QStringLiteral("%1_%2.db").arg(day).arg(k));
    if (!QFile::rename(kRecordFile, target)) {
        qWarning() << "cannot move RECORD.db to" << target << "; RECORD.db kept";
        return false;
    }
    return true;
}

bool OperationRecord::installEmptyRecordFile()
{
    if (QFile::exists(kTemplateFile) && QFile::copy(kTemplateFile, kRecordFile)) {
        // The template may be installed read-only; its copy must take records.
        QFile::setPermissions(kRecordFile, QFile::permissions(kRecordFile) | QFileDevice::WriteOwner);
        return true;
    }
    qWarning() << "template" << kTemplateFile << "missing or not copied; making an empty RECORD.db";
    const QString name = QStringLiteral("OperationRecord-create");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(kRecordFile);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(QString::fromLatin1(kCreateTable));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void OperationRecord::writeDateFile(const QString& date)
{
    QSaveFile f(kDateFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(date.toUtf8()) < 0 || !CommitSaveFile(f))
        qWarning() << "cannot write" << kDateFile;
}

void OperationRecord::FLushAll()
{
    // Every row queued so far on the disk (or kept waiting), before a
    // reboot, a restore or the end of the program.
    lane_.post([this] { closeWriter(false); });
    flush();
    for (const QString& name : {kSerialConnection, kParamConnection, kRecordConnection}) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    appClock().sleepMs(500);
}

void OperationRecord::ReopenAll()
{
    for (const QString& name : {kSerialConnection, kParamConnection, kRecordConnection}) {
        if (name == kRecordConnection && damagedKept_)
            continue;   // never written into
        QSqlDatabase db = QSqlDatabase::database(name, false);
        openIfClosed(db);
    }
    // Rows that waited meanwhile.
    lane_.post([this] { writePending(); });
}
