#pragma once
// Whether an SQLite error is another connection's lock (SQLITE_BUSY,
// SQLITE_LOCKED, or one of their extended codes): the store is sound and
// the write can be tried again, unlike a read-only, full or damaged one.
#include <QSqlError>
#include <QString>

inline bool IsLockError(const QSqlError& e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == 5 || code == 6);
}
