#pragma once
// Rows of a two-column table (name text, value text) addressed by name, as
// PARAM.db, SN.db and the camera tables keep them.  Every call returns false
// (or Lookup::Failed) on a statement failure, with the driver's text in
// *error.
#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace namevaluerows {

enum class Lookup {
    Found,
    Missing,
    Failed,   // the statement failed (a damaged page, no such table, ...)
    Busy,     // another connection holds a lock on the database
};

// True for SQLite's "database is locked" and "table is locked" errors.
bool IsBusy(const QSqlError& error);

// Any statement with positional values; rowsAffected may be null.
bool Exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error,
          int* rowsAffected = nullptr);

// select value from <table> where name=<name>; *value is set when found.
// The value comes as stored, byte for byte, whether SQLite holds it as text
// or as a blob.
Lookup Select(const QSqlDatabase& db, const QString& table, const QString& name, QByteArray* value,
              QString* error);
bool Insert(const QSqlDatabase& db, const QString& table, const QString& name, const QString& value,
            QString* error);
bool Update(const QSqlDatabase& db, const QString& table, const QString& name, const QString& value,
            QString* error, int* rowsAffected = nullptr);
// The select, insert, update and delete of the rows of one table, for a
// load or a save that reads or writes tens of rows: each statement is made
// and prepared on its first use and only run again for every further row
// (preparing costs more than running).  A failed prepare is tried again at
// the next call, since the table may be made in between.  The calls answer
// as the functions above; a select leaves no statement running (no read
// lock held).  Keep it no longer than the load or save.
class Rows {
public:
    Rows(const QSqlDatabase& db, const QString& table);

    Lookup Select(const QString& name, QByteArray* value, QString* error);
    bool Insert(const QString& name, const QString& value, QString* error);
    bool Update(const QString& name, const QString& value, QString* error, int* rowsAffected = nullptr);
    // Update, or insert when no row has the name.
    bool Write(const QString& name, const QString& value, QString* error);
    // Deletes the rows named prefix + n for every n in first .. last
    // (decimal, as QString::number writes it), in one statement.
    bool DeleteNumbered(const QString& prefix, int first, int last, QString* error);

private:
    enum Kind { SelectRow,
                InsertRow,
                UpdateRow,
                DeleteRows,
                kKinds };
    // Null, with the driver's text in *error, when it cannot be prepared.
    QSqlQuery* prepared(Kind kind, QString* error, bool* busy = nullptr);
    bool run(QSqlQuery* q, QString* error);

    QSqlDatabase db_;
    QString table_;
    std::optional<QSqlQuery> queries_[kKinds];
};

}   // namespace namevaluerows
