#pragma once
// Opens one of the program's SQLite databases by name and checks every page
// of it (PRAGMA quick_check) before anything reads it.
//
// - A missing database is made from its default copy, or made empty when
//   there is none (a first start); neither is a failure.
// - A damaged database (no SQLite header, pages cut off, or any page that
//   does not read) is moved aside under a time-stamped name, and
//   the default copy is put in its place.  Without a default copy the file
//   is left as it is and the caller gets the failure, unless the caller can
//   make an empty one (makeEmpty): then it is moved aside all the same.
// - A file that lacks the caller's own table (ownTable: an empty file, or
//   another program's tables), or whose own table lacks a column the caller
//   writes (ownColumns), is not this program's data: it is treated as
//   damaged, never taken as a first start nor given our tables.
// - A database that another connection keeps locked is not damaged: the
//   check is retried for a bounded time, then the caller is told (busy) and
//   the file is neither renamed nor replaced.  The connection stays open,
//   so whatever can be read later is read.
// Nothing is ever overwritten without a backup, and nothing reboots.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

struct DatabaseOpenResult {
    bool ok = false;            // open and every page readable
    bool busy = false;          // locked by another connection; left as it is
    bool restored = false;      // a damaged file was moved aside, the default copy put in place
    bool fromDefault = false;   // the file was missing: made from its default copy
    bool created = false;       // the file was missing and had no default: made empty
    QString movedAsideTo;       // where the damaged file went, if anywhere
    bool notOurs = false;       // the file lacked the own table (empty or foreign)
    QString error;              // why it failed, for the log

    // Worth telling the user: data were moved aside, or the database is not
    // usable as it should be.  A first start is not.
    bool needsNotice() const { return !ok || restored || busy; }
};

struct DatabaseOpenOptions {
    // The table every file of this database holds (empty: not checked).
    QString ownTable;
    // Columns of ownTable the program reads and writes (empty: not checked).
    QStringList ownColumns;
    // Tables any one of which marks the file as ours as well as ownTable
    // does (a store whose set-up makes several tables and was cut off).
    QStringList orTables;
    // A sound file without any table is ours too: a store whose loads make
    // its tables (only another program's tables make it foreign).
    bool emptyIsOurs = false;
    // Makes an empty database at the given path when no default copy exists
    // (empty: a damaged file without a default copy is left in place).
    std::function<bool(const QString& file)> makeEmpty;
};

class DatabaseOpener {
public:
    // connection: the Qt connection name ("dbIn", "dbRecord", "dbT").
    // file: the database file ("PARAM.db").  defaultCopy: the file restored
    // on damage ("./paraGroup/default/PARAM.db", "RECORDNULL.db").
    static DatabaseOpenResult Open(const QString& connection, const QString& file,
                                   const QString& defaultCopy,
                                   const DatabaseOpenOptions& options = {});

    // How long the check waits for another connection's lock: every
    // statement waits kBusyTimeoutMs, the check is tried kBusyAttempts
    // times with kBusyPauseMs between the tries.
    static constexpr int kBusyTimeoutMs = 1000;
    static constexpr int kBusyAttempts = 3;
    static constexpr int kBusyPauseMs = 500;
};
