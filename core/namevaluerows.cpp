#include "namevaluerows.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace namevaluerows {

namespace {

bool Run(QSqlQuery& q, const QString& sql, const QVariantList& values, QString* error)
{
    if (values.isEmpty()) {
        if (q.exec(sql))
            return true;
        *error = q.lastError().text();
        return false;
    }
    if (!q.prepare(sql)) {
        *error = q.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

}   // namespace

bool IsBusy(const QSqlError& error)
{
    // SQLITE_BUSY and SQLITE_LOCKED, also as extended codes.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xFF) == 5 || (code & 0xFF) == 6);
}

bool Exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error, int* rowsAffected)
{
    QSqlQuery q(db);
    if (!Run(q, sql, values, error))
        return false;
    if (rowsAffected)
        *rowsAffected = q.numRowsAffected();
    return true;
}

Lookup Select(const QSqlDatabase& db, const QString& table, const QString& name, QByteArray* value,
              QString* error)
{
    return Rows(db, table).Select(name, value, error);
}

bool Insert(const QSqlDatabase& db, const QString& table, const QString& name, const QString& value, QString* error)
{
    return Rows(db, table).Insert(name, value, error);
}

bool Update(const QSqlDatabase& db, const QString& table, const QString& name, const QString& value, QString* error,
            int* rowsAffected)
{
    return Rows(db, table).Update(name, value, error, rowsAffected);
}

Rows::Rows(const QSqlDatabase& db, const QString& table)
    : db_(db), table_(table)
{
}

QSqlQuery* Rows::prepared(Kind kind, QString* error, bool* busy)
{
    std::optional<QSqlQuery>& q = queries_[kind];
    if (q)
        return &*q;
    // Not tried on a database that is not open (one set aside): Qt would
    // complain once for every row.
    if (!db_.isOpen()) {
        *error = QStringLiteral("database is not open");
        return nullptr;
    }
    // Named placeholders for the statements run once a row: Qt makes a
    // name for every value bound by position.
    QString sql;
    switch (kind) {
    case SelectRow:
        // As a blob: a text column would come back converted from UTF-8,
        // and bytes that are not UTF-8 would be lost.
        sql = QStringLiteral("select cast(value as blob) from %1 where name=:name");
        break;
    case InsertRow:
        sql = QStringLiteral("insert into %1 values(:name, :value)");
        break;
    case UpdateRow:
        sql = QStringLiteral("update %1 set value=:value where name=:name");
        break;
    case DeleteRows:
        // Not "name in (list of names)": SQLite sorts such a list into a
        // table of its own, whose pages are allocated and freed on every
        // run.  The number a name holds after the prefix, written back as
        // a number is written, must give the name again (compared as "in"
        // compares: with the column's collation).
        sql = QStringLiteral("delete from %1 where cast(substr(name, ?) as integer) between ? and ? "
                             "and name = ? || cast(substr(name, ?) as integer)");
        break;
    case kKinds:
        break;
    }
    q.emplace(db_);
    if (!q->prepare(sql.arg(table_))) {
        *error = q->lastError().text();
        if (busy)
            *busy = IsBusy(q->lastError());
        q.reset();
        return nullptr;
    }
    return &*q;
}

bool Rows::run(QSqlQuery* q, QString* error)
{
    if (q->exec())
        return true;
    *error = q->lastError().text();
    return false;
}

Lookup Rows::Select(const QString& name, QByteArray* value, QString* error)
{
    bool busy = false;
    QSqlQuery* q = prepared(SelectRow, error, &busy);
    if (!q)
        return busy ? Lookup::Busy : Lookup::Failed;
    q->bindValue(QStringLiteral(":name"), name);
    if (!run(q, error))
        return IsBusy(q->lastError()) ? Lookup::Busy : Lookup::Failed;
    Lookup found = Lookup::Found;
    if (q->next()) {
        *value = q->value(0).toByteArray();
    } else if (q->lastError().isValid()) {
        // A page that cannot be read ends the rows with an error, not with "no row".
        *error = q->lastError().text();
        found = IsBusy(q->lastError()) ? Lookup::Busy : Lookup::Failed;
    } else {
        found = Lookup::Missing;
    }
    q->finish();
    return found;
}

bool Rows::Insert(const QString& name, const QString& value, QString* error)
{
    QSqlQuery* q = prepared(InsertRow, error);
    if (!q)
        return false;
    q->bindValue(QStringLiteral(":name"), name);
    q->bindValue(QStringLiteral(":value"), value);
    return run(q, error);
}

bool Rows::Update(const QString& name, const QString& value, QString* error, int* rowsAffected)
{
    QSqlQuery* q = prepared(UpdateRow, error);
    if (!q)
        return false;
    q->bindValue(QStringLiteral(":name"), name);
    q->bindValue(QStringLiteral(":value"), value);
    if (!run(q, error))
        return false;
    if (rowsAffected)
        *rowsAffected = q->numRowsAffected();
    return true;
}

bool Rows::Write(const QString& name, const QString& value, QString* error)
{
    int affected = 0;
    return Update(name, value, error, &affected) && (affected > 0 || Insert(name, value, error));
}

bool Rows::DeleteNumbered(const QString& prefix, int first, int last, QString* error)
{
    if (first > last)
        return true;
    QSqlQuery* q = prepared(DeleteRows, error);
    if (!q)
        return false;
    const int numberAt = int(prefix.size()) + 1;
    q->bindValue(0, numberAt);
    q->bindValue(1, first);
    q->bindValue(2, last);
    q->bindValue(3, prefix);
    q->bindValue(4, numberAt);
    return run(q, error);
}

}   // namespace namevaluerows
