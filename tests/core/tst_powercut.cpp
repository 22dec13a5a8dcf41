// Power cuts while records and parameters are written: a child process (this
// program, started again) inserts operation records through the record's
// writer lane and saves the parameters, and reports what it holds as saved;
// it is killed (SIGKILL) at random moments.  After every cut each database
// must pass SQLite's integrity check and hold everything reported saved, in
// the order it was inserted.
#include "operationrecord.h"
#include "testenv.h"
#include "wizardpara.h"
#include "wizardparastore.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>
#include <unistd.h>

namespace {

const char* const kChildDir = "MM_POWERCUT_CHILD";
const char* const kChildRun = "MM_POWERCUT_RUN";
// The parameter row whose value the child steps on each save.
const char* const kParamRow = "system2";

void say(const QByteArray& line)
{
    const QByteArray out = line + '\n';
    // One write: a kill never leaves half a line that reads as a whole one.
    (void)!::write(STDOUT_FILENO, out.constData(), size_t(out.size()));
}

QString rowText(int run, int i) { return QStringLiteral("run %1 row %2").arg(run).arg(i); }

// The child: writes until it is killed.  "R <i>": rows 0..i of this run
// are on the disk; "P <k>": the parameters of step k are.
int runChild(const QString& dir, int run)
{
    if (!QDir::setCurrent(dir))
        return 2;
    OperationRecord record([] { return int(AccessLevelNone); });
    const OperationRecord::OpenNotice notice = record.OpenRecordFile();
    if (notice.messageId >= 0)
        say("NOTICE " + QByteArray::number(notice.messageId));
    QSqlDatabase param = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), OperationRecord::kParamConnection);
    param.setDatabaseName(QStringLiteral("PARAM.db"));
    if (!param.open())
        return 3;
    WizardPara para;
    say("UP");
    for (int i = 0;; ++i) {
        record.InsertRecord(rowText(run, i));
        if (i % 4 == 3) {
            record.flush();
            if (record.pendingRows() == 0)
                say("R " + QByteArray::number(i));
        }
        if (i % 10 == 9) {
            para.screenOffSeconds = run * 100000 + i;
            if (para.SaveDatatoFile(param, WizardPara::RelayNotice::Caller).ok)
                say("P " + QByteArray::number(para.screenOffSeconds));
        }
    }
}

QString integrity(const QString& file)
{
    QString result;
    const QString name = QStringLiteral("check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // Read-write, as the next start opens it: a journal left by the cut
        // is rolled back by the first reader.
        if (!db.open()) {
            result = QStringLiteral("does not open");
        } else {
            QSqlQuery q(db);
            result = q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next() ? q.value(0).toString()
                                                                                  : q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

QStringList selectColumn(const QString& file, const QString& sql)
{
    QStringList out;
    const QString name = QStringLiteral("read");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next())
                out << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// The value of field screenOffSeconds in the stored parameter row.
int storedParam(const QString& file)
{
    const QStringList v = selectColumn(file, QStringLiteral("SELECT value FROM sysparam WHERE name = '%1'").arg(QLatin1String(kParamRow)));
    if (v.isEmpty())
        return -1;
    const ParamRow* row = FindSysParamRow(QLatin1String(kParamRow));
    const QStringList numbers = v[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int n = 0; row && n < int(row->values.size()) && n < numbers.size(); ++n)
        if (QLatin1String(row->values[n].field) == QLatin1String("screenOffSeconds"))
            return numbers[n].toInt();
    return -2;
}

}   // namespace

class TestPowerCut : public QObject {
    Q_OBJECT
private slots:
    void savedDataSurviveKills();
};

void TestPowerCut::savedDataSurviveKills()
{
    const ParamRow* row = FindSysParamRow(QLatin1String(kParamRow));
    QVERIFY(row);
    QVERIFY(std::any_of(row->values.begin(), row->values.end(),
                        [](const ParamSlot& s) { return QLatin1String(s.field) == QLatin1String("screenOffSeconds"); }));
    TestEnv env;
    // MM_POWERCUT_SEED replays a run.
    const quint32 seed = qEnvironmentVariableIsSet("MM_POWERCUT_SEED")
        ? quint32(qEnvironmentVariable("MM_POWERCUT_SEED").toUInt())
        : QRandomGenerator::global()->generate();
    qInfo() << "seed" << seed;
    QRandomGenerator rng(seed);
    int lastParam = -1;
    int midTransaction = 0;   // cuts that left a journal behind
    int reported = 0;         // rows reported saved over all cuts
    for (int run = 0; run < 20; ++run) {
        QProcess child;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QString::fromLatin1(kChildDir), env.dir());
        e.insert(QString::fromLatin1(kChildRun), QString::number(run));
        child.setProcessEnvironment(e);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY2(child.waitForStarted(30000), qPrintable(child.errorString()));
        // Up and writing, then cut at a random moment.
        QByteArray out;
        while (!out.contains("UP\n") && child.state() == QProcess::Running) {
            child.waitForReadyRead(30000);
            out += child.readAllStandardOutput();
        }
        QVERIFY2(out.contains("UP\n"), child.readAllStandardError().constData());
        QTest::qSleep(int(rng.bounded(5, 400)));
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        out += child.readAllStandardOutput();

        int lastRow = -1;
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            QVERIFY2(w.value(0) != "NOTICE", line.constData());   // nothing set aside, nothing failing
            if (w.size() == 2 && w[0] == "R")
                lastRow = w[1].toInt();
            if (w.size() == 2 && w[0] == "P")
                lastParam = w[1].toInt();
        }
        const QString cut = QStringLiteral("cut %1 (seed %2)").arg(run).arg(seed);
        for (const char* journal : {"RECORD.db-journal", "PARAM.db-journal"})
            if (QFileInfo(env.path(QString::fromLatin1(journal))).size() > 0)
                ++midTransaction;
        reported += lastRow + 1;
        QCOMPARE(integrity(env.path("RECORD.db")), QString("ok"));
        QCOMPARE(integrity(env.path("PARAM.db")), QString("ok"));
        // This run's rows: every row reported, then perhaps a few more,
        // all in the order inserted.
        const QStringList rows = selectColumn(env.path("RECORD.db"),
                                              QStringLiteral("SELECT remarks FROM RECORD WHERE remarks LIKE 'run %1 row %' ORDER BY rowid").arg(run));
        QVERIFY2(rows.size() > lastRow, qPrintable(cut));
        for (int i = 0; i < rows.size(); ++i)
            QVERIFY2(rows[i] == rowText(run, i), qPrintable(cut + ": " + rows[i]));
        // The parameters reported saved, or a later save's.
        if (lastParam >= 0)
            QVERIFY2(storedParam(env.path("PARAM.db")) >= lastParam, qPrintable(cut));
    }
    qInfo() << "rows reported saved" << reported << "; cuts inside a transaction" << midTransaction;
    QVERIFY(lastParam >= 0);   // at least one save was reported over the cuts
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildDir))
        return runChild(qEnvironmentVariable(kChildDir), qEnvironmentVariableIntValue(kChildRun));
    TestPowerCut test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_powercut.moc"
