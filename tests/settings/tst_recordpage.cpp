// The record page of the settings dialog: the day list from "./RECORD",
// today through the window's connection, an archived day through "dbList"
// opened read-only (never a new or changed file), headers, order and
// column widths by screen width, and the cycle-time page's button.
#include "recordpage.h"
#include "advancedpage.h"
#include "cameraglobals.h"
#include "colorbutton.h"
#include "fakesettingshost.h"
#include "globalsguard.h"
#include "messages.h"
#include "operationrecord.h"
#include "settingsdialogrig.h"
#include "settingslayout.h"
#include "sharedboxes.h"
#include "testenv.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QCryptographicHash>
#include <QHeaderView>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QtTest>

#include <memory>

namespace {

// The date the rig's clock is set to; the record page lists it as its first day, ahead of every
// archive in ./RECORD.
const char* const kToday = "2024-03-05";

// A RECORD table in file with rows "time|level|text".
void writeRecords(const QString& file, const QStringList& rows)
{
    {
        // The connection and its query live in this inner scope so that no handle to "seed" is
        // left when removeDatabase runs below, which Qt needs to drop the connection without a
        // still-in-use warning.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(file);
        // A failing QVERIFY here records the failure and returns from this helper only, not from
        // the calling test.
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)")));
        // One transaction, so every row is written by the single commit below.
        QVERIFY(db.transaction());
        q.prepare(QStringLiteral("INSERT INTO RECORD VALUES(?, ?, ?)"));
        for (const QString& r : rows) {
            // For example "10.00.00|L|started" binds recordtime "10.00.00", recordpassword "L" and
            // remarks "started".
            const QStringList f = r.split('|');
            q.addBindValue(f[0]);
            q.addBindValue(f[1]);
            q.addBindValue(f[2]);
            QVERIFY(q.exec());
        }
        QVERIFY(db.commit());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

// SHA-256 of the file's bytes, or an empty array when it cannot be opened; archiveThenToday
// compares it before and after viewing an archive to show the file was not written.
QByteArray digest(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The dialog over a host whose RECORD.db holds today's rows.
struct RecordDialog : SettingsDialogRig {
    // The today rows go into RECORD.db at the environment's root, not into ./RECORD, which only
    // holds archived days.
    explicit RecordDialog(QSize screen = QSize(1280, 800), const QStringList& today = {})
        : SettingsDialogRig(screen, false)
    {
        // 10:00 on kToday, so the page names today's entry after kToday.
        env.clock->set(QDateTime(QDate::fromString(QLatin1String(kToday), Qt::ISODate), QTime(10, 0)));
        writeRecords(env.path("RECORD.db"), today);
        // The window's own connection, named "dbRecord"; the tests check that the page's model
        // uses it whenever today is shown.
        host.recordDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbRecord"));
        host.recordDb.setDatabaseName(env.path("RECORD.db"));
        host.recordDb.open();
        // The dialog is built only after host.recordDb is open on today's file.
        makeDialog();
        w->show();
    }
    ~RecordDialog()
    {
        // The dialog goes first, since its model reads through these connections; then the host's
        // handle is closed and cleared so removeDatabase finds no copy of "dbRecord" in use.
        w.reset();
        host.recordDb.close();
        host.recordDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("dbRecord"));
    }

    void archive(const QString& name, const QStringList& rows)
    {
        QDir().mkpath(env.path("RECORD"));
        // Archives are named by the day file, e.g. "2024-03-04.db", inside ./RECORD.
        writeRecords(env.path("RECORD/" + name), rows);
    }
    QStringList days() const
    {
        QStringList out;
        // The list's texts in their shown order, top first.
        for (int i = 0; i < w->page<RecordPage>()->recordDayList->count(); ++i)
            out << w->page<RecordPage>()->recordDayList->item(i)->text();
        return out;
    }
    // The table as shown, "time|level|text" per row, all rows fetched.
    QStringList shownRows() const
    {
        QStringList out;
        QAbstractItemModel* m = w->page<RecordPage>()->recordTable->model();
        // No model yet means the page has shown nothing, which reads as no rows.
        if (!m)
            return out;
        // A SQL table model may hold only a first batch of rows; fetching until canFetchMore is
        // false makes rowCount cover every row.
        while (m->canFetchMore(QModelIndex()))
            m->fetchMore(QModelIndex());
        for (int r = 0; r < m->rowCount(); ++r)
            out << QStringLiteral("%1|%2|%3")
                       .arg(m->index(r, 0).data().toString(), m->index(r, 1).data().toString(),
                            m->index(r, 2).data().toString());
        return out;
    }
    void choose(int row)
    {
        w->page<RecordPage>()->recordDayList->setCurrentRow(row);
        // UpdateRecord is called directly with the chosen item, so the tests do not depend on how
        // the list reports a selection.
        w->page<RecordPage>()->UpdateRecord(w->page<RecordPage>()->recordDayList->item(row));
    }
};

}   // namespace

class TestRecordPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dayList_data();
    void dayList();
    void archiveThenToday();
    void removedArchiveShowsNothing();
    void tableLooks_data();
    void tableLooks();
    void cycleTimePagePerPress();
};

void TestRecordPage::initTestCase()
{
    // POSIX "CST-8" is a fixed UTC+8 zone, so local times from the rig's clock are the same on
    // every host.
    qputenv("TZ", "CST-8");
    tzset();
    // Fills the message table that Msg reads, which tableLooks compares the headers against.
    FillMessageTable();
}

void TestRecordPage::dayList_data()
{
    QTest::addColumn<QStringList>("files");   // in ./RECORD; "-" for no folder at all
    QTest::addColumn<QStringList>("days");

    QTest::newRow("no folder") << QStringList{"-"} << QStringList{kToday};
    QTest::newRow("empty folder") << QStringList{} << QStringList{kToday};
    // Only names ending exactly in ".db" count, listed without the suffix and in descending order,
    // so "2024-03-02_2" comes before "2024-03-02" and the journal, ".dbx" and text files are left
    // out.
    QTest::newRow("*.db only, newest first")
        << QStringList{"2024-03-01.db", "2024-03-04.db", "2024-03-02_2.db", "2024-03-02.db", "notes.txt",
                       "2024-03-03.db-journal", "2024-03-03.dbx"}
        << QStringList{kToday, "2024-03-04", "2024-03-02_2", "2024-03-02", "2024-03-01"};
}

void TestRecordPage::dayList()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, days);
    RecordDialog d(QSize(1280, 800), {"10.00.00|L|started"});
    const bool folder = files != QStringList{"-"};
    if (folder) {
        QVERIFY(QDir().mkpath(d.env.path("RECORD")));
        for (const QString& f : files)
            d.env.writeFile("RECORD/" + f, "x");
    }
    // The button whose caption is message 206 opens the record page.
    ColorButton* opener = d.w->buttonByText(206);
    QVERIFY(opener);
    opener->click();
    QCOMPARE(d.w->context().currentPage, int(SettingsPageRecord));
    QCOMPARE(d.days(), days);
    QCOMPARE(d.w->page<RecordPage>()->recordDayList->currentRow(), 0);
    QCOMPARE(d.shownRows(), QStringList{"10.00.00|L|started"});
    // Opening the page neither creates a missing ./RECORD nor removes an existing one.
    QCOMPARE(QFileInfo::exists(d.env.path("RECORD")), folder);

    // Pressed again on the page: the list is not refilled.
    d.env.writeFile("RECORD/2030-01-01.db", "x");
    // A second press while the page is shown keeps the old list, so the day file written above
    // never appears.
    QDir().mkpath(d.env.path("RECORD"));
    opener->click();
    QCOMPARE(d.days(), days);
}

void TestRecordPage::archiveThenToday()
{
    // Rows are stored oldest first; the page shows them newest first.
    RecordDialog d(QSize(1280, 800), {"09.00.00|A|today one", "11.30.00|A|today two"});
    d.archive("2024-03-04.db", {"08.00.00|B|old one", "23.59.59|B|old last", "12.00.00|B|old noon"});
    const QString file = d.env.path("RECORD/2024-03-04.db");
    const QByteArray before = digest(file);
    const QDateTime modified = QFileInfo(file).lastModified();

    d.w->SlotToRecord();
    QCOMPARE(d.shownRows(), (QStringList{"11.30.00|A|today two", "09.00.00|A|today one"}));
    QCOMPARE(d.w->page<RecordPage>()->recordModel->database().connectionName(), QStringLiteral("dbRecord"));

    d.choose(1);
    // The archive's rows were stored out of order and come back sorted by time, descending:
    // 23.59.59, 12.00.00, 08.00.00.
    QCOMPARE(d.shownRows(), (QStringList{"23.59.59|B|old last", "12.00.00|B|old noon", "08.00.00|B|old one"}));
    QCOMPARE(d.w->page<RecordPage>()->recordModel->database().connectionName(), QStringLiteral("dbList"));
    // Canonical paths compare the same file even when one path is relative or passes through a
    // link.
    QCOMPARE(QFileInfo(d.w->page<RecordPage>()->recordDb.databaseName()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());

    // Today again through the window's connection; "dbList" stays open on
    // the archive, which nobody changed.
    d.choose(0);
    QCOMPARE(d.shownRows(), (QStringList{"11.30.00|A|today two", "09.00.00|A|today one"}));
    QCOMPARE(d.w->page<RecordPage>()->recordModel->database().connectionName(), QStringLiteral("dbRecord"));
    // "dbList" stays open after switching back to today, while the unchanged digest and
    // modification time show it never wrote to the archive.
    QVERIFY(d.w->page<RecordPage>()->recordDb.isOpen());
    QCOMPARE(digest(file), before);
    QCOMPARE(QFileInfo(file).lastModified(), modified);
    // No journal or other side file is left beside the archive.
    QCOMPARE(QDir(d.env.path("RECORD")).entryList(QDir::Files), QStringList{"2024-03-04.db"});
}

void TestRecordPage::removedArchiveShowsNothing()
{
    RecordDialog d(QSize(1280, 800), {"09.00.00|A|today"});
    d.archive("2024-03-04.db", {"08.00.00|B|old"});
    d.archive("2024-03-03.db", {"08.00.00|B|older"});
    d.w->SlotToRecord();
    // Row 2 is 2024-03-03: the list reads today, 2024-03-04, 2024-03-03.
    d.choose(2);
    QCOMPARE(d.shownRows(), QStringList{"08.00.00|B|older"});

    QVERIFY(QFile::remove(d.env.path("RECORD/2024-03-04.db")));
    // Choosing a day whose file is gone shows an empty table and does not recreate the file.
    d.choose(1);
    QVERIFY(d.shownRows().isEmpty());
    QVERIFY(!QFileInfo::exists(d.env.path("RECORD/2024-03-04.db")));
    QCOMPARE(QDir(d.env.path("RECORD")).entryList(QDir::Files), QStringList{"2024-03-03.db"});
}

void TestRecordPage::tableLooks_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("language");
    QTest::addColumn<QList<int>>("widths");
    for (int lan : {0, 1, 2}) {
        const QByteArray l = " lang" + QByteArray::number(lan);
        // The two larger screens expect 120, 125 and 1330 px columns, the two smaller ones 70, 65
        // and 405, in each of languages 0 to 2.
        QTest::newRow("1920x1080" + l) << QSize(1920, 1080) << lan << QList<int>{120, 125, 1330};
        QTest::newRow("1280x800" + l) << QSize(1280, 800) << lan << QList<int>{120, 125, 1330};
        QTest::newRow("1024x600" + l) << QSize(1024, 600) << lan << QList<int>{70, 65, 405};
        QTest::newRow("800x480" + l) << QSize(800, 480) << lan << QList<int>{70, 65, 405};
    }
}

void TestRecordPage::tableLooks()
{
    QFETCH(QSize, screen);
    QFETCH(int, language);
    QFETCH(QList<int>, widths);
    GlobalsGuard globals;
    gLan = language;
    RecordDialog d(screen, {"09.00.00|A|a", "17.45.10|A|c", "10.15.00|A|b"});
    d.w->SlotToRecord();
    QTableView* t = d.w->page<RecordPage>()->recordTable;
    QVERIFY(t->isVisible());
    // No row numbers, and no cell can be edited.
    QVERIFY(!t->verticalHeader()->isVisible());
    QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < 3; ++c)
        QCOMPARE(t->model()->headerData(c, Qt::Horizontal).toString(), Msg(288 + c));
    QCOMPARE(d.shownRows(), (QStringList{"17.45.10|A|c", "10.15.00|A|b", "09.00.00|A|a"}));
    QCOMPARE(t->columnWidth(0), widths[0]);
    // The level column is its width, or wider where a level text of the
    // run's language needs it.
    int levelWidth = widths[1];
    for (int level : {AccessLevelNone, AccessLevelPrimary, AccessLevelAdvanced})
        levelWidth = qMax(levelWidth, t->fontMetrics().horizontalAdvance(OperationRecord::LevelText(level)) + 12);
    QCOMPARE(t->columnWidth(1), levelWidth);
    // The operation column keeps its width where the table has room for it
    // beside the 30 px scroll bar a full day shows, else it ends inside the
    // table.
    const int room = t->viewport()->width() - 32 - widths[0] - levelWidth;
    if (room >= widths[2])
        QCOMPARE(t->columnWidth(2), widths[2]);
    else
        QVERIFY2(t->columnWidth(2) <= room && t->columnWidth(2) >= 200,
                 qPrintable(QStringLiteral("%1 in %2").arg(t->columnWidth(2)).arg(room)));
    // The page lies inside the dialog, the dialog on the screen.
    const QRect inDialog(t->mapTo(d.w.get(), QPoint(0, 0)), t->size());
    QVERIFY(d.w->rect().contains(inDialog));
    QVERIFY(d.w->width() <= screen.width() && d.w->height() <= screen.height());
}

void TestRecordPage::cycleTimePagePerPress()
{
    RecordDialog d;
    QVERIFY(d.w->page<AdvancedPage>()->detectCycleButton);
    d.w->page<AdvancedPage>()->detectCycleButton->click();
    d.w->page<AdvancedPage>()->detectCycleButton->click();
    // Every press reaches the host: two clicks make two detectCycle calls.
    QCOMPARE(d.host.callsOf("detectCycle").size(), 2);
}

QTEST_MAIN(TestRecordPage)
#include "tst_recordpage.moc"
