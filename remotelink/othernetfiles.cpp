/*
 * Checks, writes and reads back the Wi-Fi network block, and reads and updates the four server
 * rows of the relay's SQLite table info_sysconf. The Wi-Fi side is text work only: WifiRefusal
 * gates what WifiFileText may put between quotes, and ReadWifiText parses a file back line by line
 * through quotedAfter. Each database call opens its own SysconfConnection, which registers a
 * uniquely named connection and removes it when the call returns, so no connection is shared
 * between calls. Both database functions look rows up by the names in kRows, whose order matches
 * the fields of ServerValues and ServerSettings.
 */
#include "othernetfiles.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>

namespace othernet {

namespace {

// True for control characters (tab, CR and LF among them), Unicode line and paragraph separators,
// the double quote and the backslash: anything that could end the quoted value or split the line
// it sits on.
bool refusedChar(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == QLatin1Char('"') || c == QLatin1Char('\\');
    }
}

bool hasRefusedChar(const QString& text)
{
    return std::any_of(text.begin(), text.end(), refusedChar);
}

// The text between the quote after the line's last key and the line's last
// quote; null when the line holds no such pair.
QString quotedAfter(const QString& line, const QString& key)
{
    // The last occurrence counts, and the closing quote is the line's last one, so a value may
    // itself hold quotes. Example: ssid="home" gives open 5, close 10 and the text home.
    const int at = line.lastIndexOf(key);
    if (at < 0)
        return QString();
    const int open = line.indexOf(QLatin1Char('"'), at + key.size());
    const int close = line.lastIndexOf(QLatin1Char('"'));
    if (open < 0 || close <= open)
        return QString();
    const QString between = line.mid(open + 1, close - open - 1);
    // An empty pair of quotes comes back as an empty but non-null string, so the caller can tell a
    // found empty value from no value at all.
    return between.isNull() ? QStringLiteral("") : between;
}

// The four rows, in the dialog's order, with their fixed look-ups.
constexpr const char* kRows[4] = {"serverip_info", "serverip_file", "serverport_info", "serverport_file"};

// A connection of its own on dbPath that never creates the file; closed
// and removed when it goes.
class SysconfConnection {
public:
    SysconfConnection(const QString& dbPath, bool readOnly)
    {
        // The counter makes every connection name distinct, so two live connections never replace
        // each other in Qt's registry.
        static int serial = 0;
        name_ = QStringLiteral("othernet_sysconf_%1").arg(++serial);
        // Registered before the existence check, so the destructor always has a connection to
        // remove, even when opening is skipped.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (!QFileInfo(dbPath).isFile()) {
            error_ = QStringLiteral("%1 does not exist").arg(dbPath);
            return;
        }
        // "mode=rw" opens an existing file only, where a plain name would
        // make an empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        // Example: ./cnt_net/sysconf.db becomes an encoded file: URL of its absolute path,
        // followed by ?mode=ro when reading or ?mode=rw when writing.
        db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(dbPath).absoluteFilePath()).toString(QUrl::FullyEncoded) + (readOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw")));
        if (!db.open())
            error_ = QStringLiteral("Failed to connect database.%1").arg(db.lastError().text());
    }
    ~SysconfConnection()
    {
        {
            // The handle is scoped so it is released before removeDatabase, which expects no
            // QSqlDatabase copy still in use.
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    SysconfConnection(const SysconfConnection&) = delete;
    SysconfConnection& operator=(const SysconfConnection&) = delete;

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

private:
    QString name_;
    QString error_;
};

}   // namespace

// Checks run in order and only the first failure is reported: characters in the name, then in the
// pass phrase, then the name's length, then the pass phrase's. Lengths count UTF-8 bytes, not
// characters: café is 4 characters but 5 bytes.
QString WifiRefusal(const QString& name, const QString& passPhrase)
{
    if (hasRefusedChar(name))
        return QStringLiteral("the name holds a quote, a backslash or a control character");
    if (hasRefusedChar(passPhrase))
        return QStringLiteral("the pass phrase holds a quote, a backslash or a control character");
    const int nameBytes = int(name.toUtf8().size());
    if (nameBytes < 1 || nameBytes > 32)
        return QStringLiteral("the name has %1 bytes, not 1 to 32").arg(nameBytes);
    const int passBytes = int(passPhrase.toUtf8().size());
    if (passBytes < 8 || passBytes > 63)
        return QStringLiteral("the pass phrase has %1 bytes, not 8 to 63").arg(passBytes);
    return QString();
}

QByteArray WifiFileText(const QString& name, const QString& passPhrase)
{
    // Both values go through one arg() call, which fills %1 and %2 in a single pass, so a name
    // holding %2 is not replaced by the pass phrase.
    const QString text = QStringLiteral("network={\r\n"
                                        "\tssid=\"%1\"\r\n"
                                        "\tpsk=\"%2\"\r\n"
                                        "\tproto=RSN\r\n"
                                        "}\r\n")
                             .arg(name, passPhrase);
    return text.toUtf8();
}

WifiSettings ReadWifiText(const QString& text)
{
    WifiSettings found;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // CR LF files, such as those WifiFileText writes, leave a CR after splitting on LF; line
        // is a copy, so chopping it leaves the list as it was.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.contains(QLatin1String("ssid="))) {
            const QString name = quotedAfter(line, QStringLiteral("ssid="));
            // A later matching line overwrites an earlier one; a matching line without a quote
            // pair keeps the previous value.
            if (!name.isNull())
                found.name = name;
        }
        if (line.contains(QLatin1String("psk="))) {
            const QString pass = quotedAfter(line, QStringLiteral("psk="));
            if (!pass.isNull())
                found.passPhrase = pass;
        }
    }
    return found;
}

ServerValues ReadServerValues(const QString& dbPath, QString* error)
{
    ServerValues values;
    SysconfConnection connection(dbPath, true);
    // The connection's error is copied even when empty, so *error is cleared when the open
    // succeeds.
    if (error)
        *error = connection.error();
    if (!connection.ok())
        return values;
    // Pointers in kRows order, so row i's value lands in the matching field.
    std::optional<QString>* fields[4] = {&values.infoAddress, &values.fileAddress, &values.infoPort,
                                         &values.filePort};
    for (int i = 0; i < 4; ++i) {
        QSqlQuery q(connection.db());
        const QString lookup =
            QStringLiteral("select 值 from info_sysconf where 信息名称='%1'").arg(QLatin1String(kRows[i]));
        // A failed look-up records only the first error and moves on, so the other rows can still
        // be read.
        if (!q.exec(lookup)) {
            if (error && error->isEmpty())
                *error = q.lastError().text();
            continue;
        }
        // No matching row leaves the field nullopt; with several matches only the first is taken.
        if (q.next())
            *fields[i] = q.value(0).toString();
    }
    return values;
}

ServerUpdate UpdateServerValues(const QString& dbPath, const ServerSettings& values)
{
    ServerUpdate result;
    SysconfConnection connection(dbPath, false);
    if (!connection.ok()) {
        result.error = connection.error();
        return result;
    }
    QSqlDatabase db = connection.db();
    // One transaction for all four updates, so a failure on any of them rolls back the ones before
    // it.
    if (!db.transaction()) {
        result.error = db.lastError().text();
        return result;
    }
    const QString* texts[4] = {&values.infoAddress, &values.fileAddress, &values.infoPort, &values.filePort};
    int rows = 0;
    for (int i = 0; i < 4; ++i) {
        QSqlQuery q(db);
        // Only the value is bound; the row name always comes from kRows.
        q.prepare(QStringLiteral("update info_sysconf set 值=? where 信息名称='%1'").arg(QLatin1String(kRows[i])));
        q.addBindValue(*texts[i]);
        if (!q.exec()) {
            result.error = q.lastError().text();
            db.rollback();
            return result;
        }
        // numRowsAffected can report -1 when the count is unknown; max turns that into 0. Example:
        // with only serverip_info and serverport_info present, rows ends at 2 and the commit goes
        // ahead.
        rows += std::max(0, q.numRowsAffected());
    }
    // No row matched any name, so nothing is committed and the caller gets rowsUpdated 0 with a
    // reason.
    if (rows == 0) {
        db.rollback();
        result.error = QStringLiteral("no server row in table info_sysconf");
        return result;
    }
    if (!db.commit()) {
        result.error = db.lastError().text();
        db.rollback();
        return result;
    }
    result.rowsUpdated = rows;
    return result;
}

}   // namespace othernet
