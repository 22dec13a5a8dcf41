#pragma once
// What the whole-stack tests share to run the real monitor on a demo program
// directory laid out by mm_make_demo: its environment (offscreen, the board
// simulator's pty, the simulated cameras; nothing of the panel, the relay or
// real devices) and the parameter rows they change in its PARAM.db.
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>

namespace demomachine {

inline QProcessEnvironment monitorEnvironment(const QString& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"MOULDMON_PANEL", "MOULDMON_TEST", "MOULDMON_UVC", "MOULDMON_GIGE_INTERFACES",
                             "MOULDMON_RELAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("MOULDMON_SERIAL"), dir + QStringLiteral("/dev/ttyS0"));
    env.insert(QStringLiteral("MOULDMON_CAMSIM"), dir + QStringLiteral("/camsim.json"));
    return env;
}

// Runs change on PARAM.db through a connection of its own; false when the
// file does not open or change says so.
inline bool changeParameters(const QString& paramDb, const std::function<bool(QSqlQuery&)>& change)
{
    const QString connection = QStringLiteral("demomachine_param");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(paramDb);
        if (db.open()) {
            QSqlQuery q(db);
            ok = change(q);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

// The relay link off (no port is listened on, so runs never collide with
// another program's) and, with mouldOnly, the product detection off (the
// second value of "system1").  False when a row could not be changed.
inline bool adjustParameters(const QString& paramDb, bool mouldOnly)
{
    return changeParameters(paramDb, [mouldOnly](QSqlQuery& q) {
        if (!q.exec(QStringLiteral("update sysparam set value = '0' || substr(value, 2) where name = 'CntNet'"))
            || q.numRowsAffected() != 1)
            return false;
        return !mouldOnly
            || (q.exec(QStringLiteral("update sysparam set value = substr(value, 1, 2) || '0' || substr(value, 4) "
                                      "where name = 'system1'"))
                && q.numRowsAffected() == 1);
    });
}

// "Cut ejector when clamping" on (the first value of "system2"): a mould OK
// blocks the ejector again, so the board rests with it blocked between
// cycles.  False when the row could not be changed.
inline bool cutEjectorWhenClamping(const QString& paramDb)
{
    return changeParameters(paramDb, [](QSqlQuery& q) {
        return q.exec(QStringLiteral("update sysparam set value = '1' || substr(value, 2) where name = 'system2'"))
            && q.numRowsAffected() == 1;
    });
}

// One row of the sysparam table ("trigInDelay" = "3 8 0 0 0 0 0 0"); false
// when it could not be changed.
inline bool setParameterRow(const QString& paramDb, const QString& name, const QString& value)
{
    return changeParameters(paramDb, [&](QSqlQuery& q) {
        q.prepare(QStringLiteral("update sysparam set value = ? where name = ?"));
        q.addBindValue(value);
        q.addBindValue(name);
        return q.exec() && q.numRowsAffected() == 1;
    });
}

}   // namespace demomachine
