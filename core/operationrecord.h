#pragma once
// The operation record: the journal of user actions and notable events.
// Each entry is one row of table RECORD in RECORD.db (time of day, the
// operator's access level, the text); RECORD.db holds one calendar day and
// is moved into "./RECORD" under its date at the first check of a new day.
//
// The main window owns one OperationRecord and forwards its slots of the
// same names to it.  The object lives on the GUI thread; InsertRecord may be
// called from any thread.  Rows are written by a writer lane of the object's
// own (kRecordWriterConnection, made and used there only), in the order
// they were inserted, so an insert never waits for the disk: the GUI thread
// stamps the row and goes on, the lane commits it.  The relay and the user
// hear of what the lane did on the object's thread.  kRecordConnection stays
// the GUI thread's, for the start-up check and the pages that read today.
#include "backgroundlane.h"
#include "databaseopener.h"
#include "storetrouble.h"
#include "threadinbox.h"

#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

class QSqlDatabase;
class QTimer;

// Access level of the operator (the main window's accessLevel).
enum AccessLevel { AccessLevelNone = 0,
                   AccessLevelPrimary = 1,
                   AccessLevelAdvanced = 2 };

class OperationRecord : public QObject {
    Q_OBJECT
public:
    // Connection names of the three databases of the program.
    static const QString kSerialConnection;         // "dbT", SN.db
    static const QString kParamConnection;          // "dbIn", PARAM.db
    static const QString kRecordConnection;         // "dbRecord", RECORD.db
    static const QString kRecordWriterConnection;   // "dbRecordWriter", the lane's
    // How long the lane waits for a lock another connection holds (a page
    // reading) before the rows wait for the next try.
    static constexpr int kWriterBusyTimeoutMs = 1000;

    static const QString kRecordFile;     // "RECORD.db"
    static const QString kTemplateFile;   // "RECORDNULL.db"
    static const QString kDateFile;       // "time.txt"

    // accessLevel gives the operator's level at the moment a record is written.
    explicit OperationRecord(std::function<int()> accessLevel, QObject* parent = nullptr);
    // Writes what is queued and ends the lane.
    ~OperationRecord() override;

    // Start-up: makes "./RECORD", reads the date of RECORD.db from time.txt
    // (today, written to the file, when it cannot be read) and runs the
    // roll-over once.
    void LoadRecordDate();
    // Starts the 60 s date check.
    void StartDateCheck();

    // What the opening of RECORD.db gives the user to read: nothing (id -1),
    // or a message of the table with a line of detail.
    struct OpenNotice {
        int messageId = -1;
        QString detail;
    };
    // Opens RECORD.db on kRecordConnection through the opener.  A damaged
    // file is kept aside and the template put in its place, or, without a
    // template, the program's own empty table.  A damaged file that cannot
    // be set aside is never written into: its rows wait in memory.
    OpenNotice OpenRecordFile();

    // Rows the lane could not write yet (a read-only, full, locked or
    // damaged RECORD.db).  They are written, oldest first, before the next
    // row and at every date check; beyond kMaxPendingRows the oldest go.
    // Rows still queued on the lane are not counted: flush() first.
    int pendingRows() const;
    static constexpr int kMaxPendingRows = 10000;
    // Tells the user once per episode of failing writes (the window's box),
    // on this object's thread; empty: the log only.  A lock held by another
    // connection is no failure of the store: its rows only wait.
    StoreTell tell;

    // This object's thread: returns once every row inserted before has been
    // tried (written, or kept waiting) and what that tells the relay and the
    // user has been told.
    void flush();
    // Tests: runs on the lane just before each commit of rows.
    std::function<void()> beforeCommit;

    // Level text of an access level, in the language of the run.
    static QString LevelText(int accessLevel);

    QDir recordDir;           // "./RECORD", the archive of past days
    QString recordDate;       // date of the records in RECORD.db, "yyyy-MM-dd"; set once the lane moved the day
    QTimer* dateCheckTimer;   // 60000 ms, runs SlotCheckDate

public slots:
    // Appends one row stamped with the current time and access level; after
    // a successful insert the relay gets the record when the remote system
    // is on and the link listens.  From another thread the row is written
    // by this object's thread, stamped with the time of the call.
    void InsertRecord(const QString& text);
    // Deletes every row of today's table.
    void ClearRecord();
    // The daily roll-over: on a new date, RECORD.db becomes
    // "./RECORD/<its date>.db" (or "<date>_2.db"... when that day exists
    // already) and an empty copy of the template takes its place.  A failed
    // move keeps RECORD.db and the stored date, so the next check retries.
    void SlotCheckDate();
    // Waits until every queued row is written (or kept waiting), closes the
    // lane's connection and the three connections, then waits 500 ms.
    void FLushAll();
    // Opens again what FLushAll closed, for a run that goes on after a
    // reboot or power-off did not happen.
    void ReopenAll();

private:
    struct Row {
        QDateTime at;
        QString level;
        QString text;
    };
    // This object's thread: stamps the row and queues it on the lane.
    void queueRow(const QDateTime& at, const QString& text);
    // Lane: the row joins the waiting ones, then they are written.
    void takeRow(const Row& row);
    // Lane: writes the waiting rows in one transaction; false when they
    // still wait.
    bool writePending();
    // Lane: the lane's connection to RECORD.db, opened; invalid when it
    // does not open.
    QSqlDatabase writerDatabase();
    void closeWriter(bool remove);
    void writeFailed(const QString& why, bool locked);
    // Lane: the day's roll-over; false when RECORD.db could not be moved.
    bool rollOver(const QDir& archiveDir, const QString& closing, const QString& opening);
    // This object's thread: what the lane's roll-over did.
    void rollOverDone(bool moved, const QString& opening);
    static bool archiveRecordFile(const QDir& archiveDir, const QString& day);
    bool installEmptyRecordFile();
    static void writeDateFile(const QString& date);
    // To this object's thread (the relay, the user's box).
    void tellOwner(int messageId, const QString& detail);

    std::function<int()> accessLevel_;
    mutable std::mutex rowsMutex_;   // pending_ (the lane writes it, pendingRows reads it)
    std::deque<Row> pending_;
    std::atomic<int> queuedRows_{0};         // rows posted to the lane and not taken yet
    int droppedRows_ = 0;                    // lane: waiting rows dropped over the bound
    bool lockLogged_ = false;                // lane: a held lock logged in this episode
    std::atomic<bool> damagedKept_{false};   // RECORD.db damaged and not set aside
    bool rollOverQueued_ = false;            // this object's thread
    StoreTrouble trouble_;
    ThreadInbox inbox_{this};   // rows from other threads, and the lane's news, to this object's thread
    // Last: it ends first, running what is queued while the rest still lives.
    WorkLane lane_;
};
