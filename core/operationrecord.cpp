#include "operationrecord.h"

#include "clock.h"
#include "messages.h"
#include "projectmessages.h"
#include "relaylink.h"
#include "wizardpara.h"
#include "savefilecommit.h"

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
const QString OperationRecord::kRecordFile = QStringLiteral("RECORD.db");
const QString OperationRecord::kTemplateFile = QStringLiteral("RECORDNULL.db");
const QString OperationRecord::kDateFile = QStringLiteral("time.txt");

namespace {

const char* const kDateFormat = "yyyy-MM-dd";
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)";

bool execInsert(QSqlDatabase& db, const QString& time, const QString& level, const QString& text,
                QString* error)
{
    if (!db.isOpen()) {
        *error = QStringLiteral("not open");
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO RECORD(recordtime, recordpassword, remarks) VALUES(?, ?, ?)"));
    q.addBindValue(time);
    q.addBindValue(level);
    q.addBindValue(text);
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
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
        writeDateFile();
    }
    SlotCheckDate();
}

void OperationRecord::StartDateCheck()
{
    dateCheckTimer->start(60000);
}

void OperationRecord::InsertRecord(const QString& text)
{
    const QDateTime at = appClock().now();
    if (QThread::currentThread() != thread()) {
        // The connection belongs to this object's thread.
        inbox_.post([this, at, text] { insertAt(at, text); });
        return;
    }
    insertAt(at, text);
}

bool OperationRecord::insertAt(const QDateTime& at, const QString& text)
{
    pending_.push_back({at, LevelText(accessLevel_ ? accessLevel_() : AccessLevelNone), text});
    if (int(pending_.size()) > kMaxPendingRows) {
        pending_.pop_front();
        if (droppedRows_++ == 0)
            qWarning() << "operation record: more than" << kMaxPendingRows
                       << "rows waiting; the oldest are dropped";
    }
    return writePending();
}

bool OperationRecord::writePending()
{
    if (pending_.empty())
        return true;
    if (damagedKept_) {
        writeFailed(QStringLiteral("RECORD.db is damaged"));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(kRecordConnection, false);
    if (!openIfClosed(db)) {
        writeFailed(QStringLiteral("RECORD.db does not open"));
        return false;
    }
    while (!pending_.empty()) {
        const Row& row = pending_.front();
        const QString time = row.at.toString(QStringLiteral("hh.mm.ss"));
        QString error;
        if (!execInsert(db, time, row.level, row.text, &error)) {
            // A RECORD.db made without the template has no table yet.
            QSqlQuery create(db);
            if (!create.exec(QString::fromLatin1(kCreateTable))
                || !execInsert(db, time, row.level, row.text, &error)) {
                // Opened again at the next try: a file that was read-only
                // stays read-only on this connection.
                db.close();
                writeFailed(error);
                return false;
            }
        }
        if (gpWPara && gpWPara->netEnabled && RelayReady(false))
            gpNet->CNT_SendRecord(row.at, row.level, row.text);
        pending_.pop_front();
    }
    if (trouble_.worked()) {
        qWarning() << "operation record: RECORD.db takes rows again; waiting rows written,"
                   << droppedRows_ << "dropped";
        droppedRows_ = 0;
    }
    return true;
}

void OperationRecord::writeFailed(const QString& why)
{
    if (!trouble_.failed())
        return;   // told already in this episode
    qWarning().noquote() << "operation record: not written (" << why
                         << "); rows kept in memory until RECORD.db takes them";
    if (tell)
        tell(damagedKept_ ? kMsgStoreDamagedKept : kMsgStoreNotWritten, kRecordFile);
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
    pending_.clear();
    if (damagedKept_)
        return;
    QSqlDatabase db = QSqlDatabase::database(kRecordConnection, false);
    if (!openIfClosed(db))
        return;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DELETE FROM RECORD")))
        qWarning().noquote() << "clearing the operation record failed:" << q.lastError().text();
}

void OperationRecord::SlotCheckDate()
{
    // Rows kept from a failing store reach their own day's file first.
    writePending();
    const QString today = appClock().now().date().toString(kDateFormat);
    if (today == recordDate)
        return;
    QSqlDatabase db = QSqlDatabase::database(kRecordConnection, false);
    if (db.isValid())
        db.close();
    if (!archiveRecordFile())
        return;   // RECORD.db and its date stay; the next check tries again
    // A damaged file went into the archive with the day: the new one is sound.
    damagedKept_ = false;
    if (!installEmptyRecordFile())
        qWarning() << "no empty RECORD.db could be made; the next record creates it";
    appClock().sleepMs(300);
    recordDate = today;
    writeDateFile();
    // What still waits (the old file was damaged or would not take it)
    // goes into the new day's file.
    writePending();
}

bool OperationRecord::archiveRecordFile()
{
    if (!QFile::exists(kRecordFile))
        return true;
    if (!recordDir.exists() && !QDir().mkpath(recordDir.path())) {
        qWarning() << "cannot make" << recordDir.path() << "; RECORD.db kept";
        return false;
    }
    // Named after the day of its records; a time.txt that holds no date
    // gives way to the file's own last change.
    QString day = recordDate;
    if (!QDate::fromString(day, kDateFormat).isValid())
        day = QFileInfo(kRecordFile).lastModified().date().toString(kDateFormat);
    QString target = recordDir.filePath(day + QStringLiteral(".db"));
    for (int k = 2; QFileInfo::exists(target); ++k)   // a repeated day keeps both
        target = recordDir.filePath(QStringLiteral("%1_%2.db").arg(day).arg(k));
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

void OperationRecord::writeDateFile()
{
    QSaveFile f(kDateFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(recordDate.toUtf8()) < 0 || !CommitSaveFile(f))
        qWarning() << "cannot write" << kDateFile;
}

void OperationRecord::FLushAll()
{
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
}
