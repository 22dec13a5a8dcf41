// The advanced page's parameter groups over a recording host: the list and
// the name field, and the dialogues of backup, restore and delete with the
// boxes they ask, the records, the group index and the reboot through the
// recording runner.  The copies run on the worker while the GUI thread
// goes on.
#include "commonpage.h"
#include "advancedpage.h"
#include "cameraglobals.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "edit.h"
#include "editbox.h"
#include "fakesettingshost.h"
#include "globalsguard.h"
#include "messages.h"
#include "paramgroupssection.h"
#include "projectmessages.h"
#include "relaylink.h"
#include "settingsdialogrig.h"
#include "settingslayout.h"
#include "sharedboxes.h"
#include "testenv.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>
#include <thread>

namespace {

// Answers fed to the modal boxes in the order they are asked, as listed in the backup data rows
// and passed to Page::answer.
enum { No = 0,
       Yes = 1 };

// A group's PARAM.db: the table "sysparam" and a mark naming the set.
void makeParamDb(const QString& file, const QString& mark)
{
    {
        // The connection lives in an inner scope so that db and q are destroyed before
        // removeDatabase runs; Qt warns if a connection is removed while a QSqlDatabase still uses
        // it. A failed QVERIFY here returns only from this helper.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sysparam(name TEXT, value TEXT)")));
        // Unlike sysparam, mark has no IF NOT EXISTS, so seeding the same file twice fails the
        // check and no file ever holds two marks.
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE mark(value TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO mark VALUES('%1')").arg(mark)));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

// "db <mark>" of a PARAM.db, "" when there is none.
QString markOf(const QString& file)
{
    // An empty QString is returned on every miss, which is what backupDialogue compares against
    // when no group should exist.
    QString mark;
    // Checked before opening because SQLite creates a missing file on open, which would leave a
    // PARAM.db behind and mislead later existence checks.
    if (!QFileInfo(file).isFile())
        return mark;
    {
        // A connection name distinct from "seed", so the two helpers never share a connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            // A file that is not a database, or has no mark table, also gives "" because the open
            // or the query fails.
            if (q.exec(QStringLiteral("SELECT value FROM mark")) && q.next())
                mark = QStringLiteral("db ") + q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return mark;
}

// The dialog over its host in a program directory with PARAM.db, three
// template folders and the groups "A", "B" and "default".
struct Page : SettingsDialogRig {
    // The default index 1 selects "B" in the sorted list A, B, default.
    explicit Page(int groupIndex = 1)
    {
        // Each template's content is its folder name, so a copied file can be recognised by its
        // bytes; backupDialogue expects "cammer21" in the new group.
        for (const char* f : {"cammer11", "cammer12", "cammer21"})
            env.writeFile(QStringLiteral("%1/template1.bmp").arg(f), f);
        // The groups are made in the order B, A, default, yet the tests expect A, B, default, so
        // the order shown does not come from creation order.
        for (const char* g : {"B", "A", "default"}) {
            QVERIFY(QDir().mkpath(env.path(QStringLiteral("paraGroup/%1").arg(g))));
            makeParamDb(env.path(QStringLiteral("paraGroup/%1/PARAM.db").arg(g)), g);
        }
        // ".previous" exists from the start; after a restore it must hold the replaced PARAM.db,
        // marked "db current".
        QVERIFY(QDir().mkpath(env.path("paraGroup/.previous")));
        live.paramGroupIndex = groupIndex;
        gDNum = 2;
        setCameras(1);
        // PARAM.db as the program keeps it, with the mark of the current set.
        QVERIFY(openParamDb("groupsTestParam"));
        // The live parameters are saved first and the mark is added after, so the program's own
        // PARAM.db reads as "db current" and can be told apart from any group copy.
        QVERIFY(live.SaveDatatoFile(host.db).ok);
        QSqlQuery q(host.db);
        QVERIFY(q.exec("CREATE TABLE mark(value TEXT)"));
        QVERIFY(q.exec("INSERT INTO mark VALUES('current')"));
        // The dialog is built only once the files exist, so its list starts with all three groups.
        makeDialog();
    }
    ~Page()
    {
        // Destroys the dialog explicitly in the destructor body, before the rig's own members are
        // torn down.
        w.reset();
    }
    void open()
    {
        // Snapshot of live at opening; backupDialogue expects the group index to change in both
        // copies.
        bak = live;
        w->show();
        w->SlotToAdvance();
    }
    void press(int id)
    {
        ColorButton* b = w->buttonByText(id);
        QVERIFY(b);
        b->click();
        // Group work runs on a worker thread, so every press waits up to ten seconds for it to
        // finish; without this, the checks would race the copy.
        QTRY_VERIFY_WITH_TIMEOUT(!w->page<AdvancedPage>()->groups->groupWorkRunning(), 10000);
    }
    QList<int> modalIds() const
    {
        QList<int> ids;
        // The message ids in the order they were asked since the last answer() call.
        for (const ModalRequest& r : env.modalRequests)
            ids << r.messageId;
        return ids;
    }
    QStringList items() const
    {
        QStringList out;
        for (int i = 0; i < w->page<AdvancedPage>()->groupCombo->count(); ++i) {
            out << w->page<AdvancedPage>()->groupCombo->itemText(i);
            // A "data N" entry appears only when an item's data differs from its row. For example,
            // row 1 holding data 2 would give "B", "data 2", so a plain list of names means each
            // item's data equals its row.
            if (w->page<AdvancedPage>()->groupCombo->itemData(i).toInt() != i)
                out << QStringLiteral("data %1").arg(w->page<AdvancedPage>()->groupCombo->itemData(i).toInt());
        }
        return out;
    }
    QStringList commands() const { return env.runner->lines(); }
    // The answers for the next press, with nothing asked yet.
    void answer(const std::vector<int>& answers)
    {
        // Resetting the used count makes the next box take the first answer again, and clearing
        // the requests makes modalIds show only this press. Answers beyond those asked stay
        // unused.
        env.modalAnswers = answers;
        env.modalAnswersUsed = 0;
        env.modalRequests.clear();
    }
};

}   // namespace

// Every slot builds its own Page over fresh files, so no test depends on the state left by
// another.
class TestParamGroupsPage : public QObject {
    Q_OBJECT
private slots:
    // Fills the message table once, before any slot runs, so that Msg and the message-id buttons
    // can be found.
    void initTestCase() { FillMessageTable(); }

    void listAndNameField()
    {
        Page p(1);
        // With no "data" entries, each item's data is its row.
        QCOMPARE(p.items(), QStringList({"A", "B", "default"}));
        QCOMPARE(p.host.paramGroupList, QStringList({"A", "B", "default"}));
        QVERIFY(p.w->buttonByText(182) && p.w->buttonByText(183) && p.w->buttonByText(184));
        p.open();
        // The opening shows the current group's name.
        QCOMPARE(p.w->page<AdvancedPage>()->groupCombo->currentIndex(), 1);
        QCOMPARE(p.w->page<AdvancedPage>()->groupNameEdit->text(), QStringLiteral("B"));
        p.w->page<AdvancedPage>()->groupCombo->setCurrentIndex(2);
        QCOMPARE(p.w->page<AdvancedPage>()->groupNameEdit->text(), QStringLiteral("default"));
        // Refilling never changes the field.
        p.w->page<AdvancedPage>()->groupNameEdit->setText("typed");
        // Refilling the list must not overwrite text that was typed into the name field.
        p.w->page<AdvancedPage>()->groups->ParaGroupUpdateList();
        QCOMPARE(p.w->page<AdvancedPage>()->groupNameEdit->text(), QStringLiteral("typed"));
    }

    void backupDialogue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QList<int>>("asked");
        QTest::addColumn<QString>("groupMark");   // "" no such group afterwards
        QTest::addColumn<int>("index");
        // Only message 282 is asked and nothing is created. The index stays 1, and because the
        // name is empty, no path is checked.
        QTest::newRow("empty") << "" << QList<int>{} << QList<int>{282} << "" << 1;
        QTest::newRow("slash") << "a/b" << QList<int>{} << QList<int>{kMsgGroupNameRefused} << "" << 1;
        QTest::newRow("default") << "default" << QList<int>{} << QList<int>{kMsgDefaultGroupProtected} << "db default"
                                 << 1;
        QTest::newRow("No") << "C" << QList<int>{No} << QList<int>{283} << "" << 1;
        // "C" falls between "B" and "default", giving A, B, C, default, so the index becomes 2.
        QTest::newRow("new name") << "C" << QList<int>{Yes} << QList<int>{283} << "db current" << 2;
        // Overwriting an existing name asks a second box (284). Answering No leaves A's own mark
        // in place.
        QTest::newRow("existing, No") << "A" << QList<int>{Yes, No} << QList<int>{283, 284} << "db A" << 1;
        // Overwriting "A" keeps it at row 0, so the index becomes 0.
        QTest::newRow("existing, Yes") << "A" << QList<int>{Yes, Yes} << QList<int>{283, 284} << "db current" << 0;
        // "a" counts as a new name, so 284 is not asked. Ordered case-sensitively, "a" sorts after
        // "B", which gives A, B, a, default and index 2.
        QTest::newRow("existing, other case") << "a" << QList<int>{Yes} << QList<int>{283} << "db current" << 2;
    }
    void backupDialogue()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, answers);
        QFETCH(QList<int>, asked);
        QFETCH(QString, groupMark);
        QFETCH(int, index);
        Page p(1);
        p.open();
        p.w->page<AdvancedPage>()->groupNameEdit->setText(name);
        p.answer(std::vector<int>(answers.begin(), answers.end()));
        p.press(182);
        QCOMPARE(p.modalIds(), asked);
        // For "a/b" the path paraGroup/a/b/PARAM.db does not exist, so its mark is "".
        const QString mark = name.isEmpty() ? QString() : markOf(p.env.path("paraGroup/" + name + "/PARAM.db"));
        QCOMPARE(mark, groupMark);
        QCOMPARE(p.live.paramGroupIndex, index);
        QCOMPARE(p.bak.paramGroupIndex, index);
        // The new name is listed only in the rows where the group received the live file.
        QCOMPARE(p.host.paramGroupList, groupMark == "db current" && name == "C" ? QStringList({"A", "B", "C", "default"}) : groupMark == "db current" && name == "a" ? QStringList({"A", "B", "a", "default"})
                                                                                                                                                                      : QStringList({"A", "B", "default"}));
        if (groupMark == "db current") {
            // sysadd.txt holds the new index as plain text, e.g. "2" for "C".
            QCOMPARE(p.env.readFile("sysadd.txt").trimmed(), QByteArray::number(index));
            QCOMPARE(p.w->page<AdvancedPage>()->groupCombo->currentText(), name);
            QCOMPARE(p.w->page<AdvancedPage>()->groupNameEdit->text(), name);
            QCOMPARE(p.env.readFile(QStringLiteral("paraGroup/%1/cammer21/template1.bmp").arg(name)),
                     QByteArray("cammer21"));
        }
        // A backup never sends commands to the runner.
        QVERIFY(p.commands().isEmpty());
    }

    void backupStopsWhenConfirmDoesNotSave_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("Refused") << true;
        QTest::newRow("SaveFailed") << false;
    }
    void backupStopsWhenConfirmDoesNotSave()
    {
        QFETCH(bool, refused);
        Page p;
        p.open();
        if (refused) {
            // No detection method left.
            for (SettingsControl& c : p.w->controls())
                for (const char* m : {"defectEnabled", "spotEnabled", "blackAreaEnabled", "whiteAreaEnabled",
                                      "whiteCountEnabled", "directionEnabled", "similarityEnabled", "distanceEnabled"})
                    if (c.field && c.check && std::strcmp(c.field->name, m) == 0)
                        c.check->setValue(0);
        } else {
            QSqlQuery q(p.host.db);
            // Both triggers abort any write to sysparam, so the save fails at the database and not
            // in the dialog.
            QVERIFY(q.exec("CREATE TRIGGER refuse BEFORE UPDATE ON sysparam BEGIN SELECT RAISE(ABORT, 'no'); END"));
            QVERIFY(q.exec("CREATE TRIGGER refuseInsert BEFORE INSERT ON sysparam BEGIN SELECT RAISE(ABORT, 'no'); END"));
            // The edit gives the save a change to write into the refusing table.
            p.w->page<CommonPage>()->recheckBox->setValue(p.live.moldRecheckCount + 1);
        }
        p.w->page<AdvancedPage>()->groupNameEdit->setText("C");
        // Three Yes answers are supplied so that the answers run out before any box that is asked.
        p.answer({Yes, Yes, Yes});
        p.press(182);
        QCOMPARE(p.modalIds().first(), 283);
        // "C" is a new name, so the overwrite box is never reached.
        QVERIFY(!p.modalIds().contains(284));
        // Refused: its message; SaveFailed: its question and the failure.
        QCOMPARE(p.modalIds().size(), refused ? 2 : 3);
        // No group folder is created when the save does not go through.
        QVERIFY(!QFileInfo::exists(p.env.path("paraGroup/C")));
        QCOMPARE(p.live.paramGroupIndex, 1);
    }

    void backupRunsBesideTheGuiThread()
    {
        Page p;
        p.open();
        p.w->page<AdvancedPage>()->groupNameEdit->setText("slow");
        p.answer({Yes});
        // Every copy step takes a while on the worker.
        p.w->page<AdvancedPage>()->groups->groupFault = [](const QString&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        };
        int ticks = 0;
        QTimer timer;
        // The timer ticks every 10 ms on the GUI thread, so ticks only grow while that thread
        // keeps processing events during the copy.
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        p.w->buttonByText(182)->click();
        // The click returns while the work is still running, which shows that the copy does not
        // run on the GUI thread.
        QVERIFY(p.w->page<AdvancedPage>()->groups->groupWorkRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!p.w->page<AdvancedPage>()->groups->groupWorkRunning(), 10000);
        // At least 10 ticks means roughly 100 ms of events were processed while the worker was
        // busy.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(QFileInfo(p.env.path("paraGroup/slow/PARAM.db")).isFile());
        // A failing copy: the message, the index kept.
        p.w->page<AdvancedPage>()->groups->groupFault = [](const QString& step) { return step.startsWith("copy cammer12"); };
        p.w->page<AdvancedPage>()->groupNameEdit->setText("broken");
        p.answer({Yes});
        p.press(182);
        QCOMPARE(p.modalIds(), QList<int>({283, kMsgGroupNotSaved}));
        // The partly copied folder does not remain.
        QVERIFY(!QFileInfo::exists(p.env.path("paraGroup/broken")));
    }

    void restoreRecordsAndReboots()
    {
        Page p(1);
        p.open();
        p.w->page<AdvancedPage>()->groupCombo->setCurrentIndex(0);   // "A"
        p.answer({Yes});
        // The value -1 means onFlush never ran. Otherwise it records how many runner commands
        // existed at flush time, so 0 shows the databases were flushed before the reboot was sent.
        int commandsAtFlush = -1;
        p.host.onFlush = [&] { commandsAtFlush = p.commands().size(); };
        p.press(183);
        // The dry run does not reboot: the user is told to restart.
        QCOMPARE(p.modalIds(), QList<int>({285, kMsgGroupAwaitsRestart}));
        QCOMPARE(p.host.callsOf("record"), QStringList{"record " + Msg(286).arg("A")});
        // The formatted record must end in the group name.
        QVERIFY(Msg(286).arg("A").endsWith("A"));
        // The databases closed before the reboot; the dry run reopens them.
        QCOMPARE(commandsAtFlush, 0);
        QCOMPARE(p.commands(), QStringList{"reboot"});
        // The dry-run reboot returns, so the databases are reopened exactly once.
        QCOMPARE(p.host.callsOf("ReopenAll").size(), 1);
        QCOMPARE(p.live.paramGroupIndex, 0);
        QCOMPARE(p.env.readFile("sysadd.txt").trimmed(), QByteArray("0"));
        // The program's PARAM.db now carries A's mark, and the file it replaced is kept in
        // ".previous".
        QCOMPARE(markOf(p.env.path("PARAM.db")), QStringLiteral("db A"));
        QCOMPARE(markOf(p.env.path("paraGroup/.previous/PARAM.db")), QStringLiteral("db current"));
    }

    // The reboot after a restore did not happen: the record in memory is
    // the replaced one, so neither Confirm nor a later save of the live
    // parameters writes it over the restored PARAM.db.
    void noRebootSavesNothingOverTheRestoredGroup()
    {
        Page p(1);
        p.open();
        p.w->page<AdvancedPage>()->groupCombo->setCurrentIndex(0);   // "A"
        p.answer({Yes});
        // The connection closes before the reboot and opens again on the
        // restored file, as the window's own does.
        p.host.onFlush = [&p] { p.host.db.close(); };
        p.press(183);
        QVERIFY(p.host.db.open());
        QCOMPARE(p.modalIds(), QList<int>({285, kMsgGroupAwaitsRestart}));
        QCOMPARE(markOf(p.env.path("PARAM.db")), QStringLiteral("db A"));
        // The bytes of the restored file are kept to show that nothing later writes into it.
        const QByteArray restored = p.env.readFile("PARAM.db");

        p.w->page<CommonPage>()->recheckBox->setValue(7);   // an edit made on the replaced record
        p.answer({Yes, Yes});
        // Confirm is refused, and only the restart notice is shown, so both Yes answers go unused.
        QCOMPARE(p.w->confirm(), ConfirmOutcome::Refused);
        QCOMPARE(p.modalIds(), QList<int>{kMsgGroupAwaitsRestart});
        QSqlQuery q(p.host.db);
        QVERIFY(q.exec("SELECT count(*) FROM sysparam") && q.next());
        // Group A's sysparam was seeded empty by makeParamDb, so a count of 0 shows the edit was
        // not written.
        QCOMPARE(q.value(0).toInt(), 0);   // the group's table, still empty
        QCOMPARE(p.env.readFile("PARAM.db"), restored);
        // The refused Confirm adds no second record.
        QVERIFY(p.host.callsOf("record").filter(Msg(286).arg("A")).size() == 1);
    }

    void restoreFailuresLeaveEverything_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("No") << "No";
        QTest::newRow("damaged") << "damaged";
        QTest::newRow("after the first move") << "fault";
    }
    void restoreFailuresLeaveEverything()
    {
        QFETCH(QString, how);
        Page p(1);
        p.open();
        p.w->page<AdvancedPage>()->groupCombo->setCurrentIndex(0);
        // Only the "No" row declines the restore question.
        p.answer({how == "No" ? No : Yes});
        if (how == "damaged")
            p.env.writeFile("paraGroup/A/PARAM.db", "not a database at all, not even close");
        int moves = 0;
        if (how == "fault")
            p.w->page<AdvancedPage>()->groups->groupFault = [&moves](const QString& step) { return step.startsWith("move") && ++moves == 2; };
        const QByteArray db = p.env.readFile("PARAM.db");
        p.press(183);
        QCOMPARE(p.modalIds(), how == "No" ? QList<int>{285} : QList<int>({285, kMsgGroupNotRestored}));
        QVERIFY(p.host.callsOf("record").isEmpty());
        // The name must match the spelling the host records.
        QVERIFY(p.host.callsOf("FLushAll").isEmpty());
        QVERIFY(p.commands().isEmpty());
        QCOMPARE(p.live.paramGroupIndex, 1);
        // sysadd.txt was never written, so no index was recorded.
        QVERIFY(!QFileInfo::exists(p.env.path("sysadd.txt")));
        QCOMPARE(p.env.readFile("PARAM.db"), db);
        QVERIFY(QFileInfo(p.env.path("cammer21/template1.bmp")).isFile());
        // No ".restore" working folder is left behind after a failure.
        QVERIFY(!QFileInfo::exists(p.env.path("paraGroup/.restore")));
    }

    void deleteDialogue()
    {
        Page p(1);
        p.open();
        // "default" is refused before any question.
        p.w->page<AdvancedPage>()->groupCombo->setCurrentIndex(2);
        p.press(184);
        QCOMPARE(p.modalIds(), QList<int>{kMsgDefaultGroupProtected});
        // No keeps it.
        p.w->page<AdvancedPage>()->groupCombo->setCurrentIndex(0);
        p.answer({No});
        p.press(184);
        // No keeps the group, so only message 287 is asked.
        QCOMPARE(p.modalIds(), QList<int>{287});
        QCOMPARE(p.items(), QStringList({"A", "B", "default"}));
        // Yes removes it; the index stays and so points at the next group.
        p.answer({Yes});
        p.press(184);
        QCOMPARE(p.modalIds(), QList<int>{287});
        QCOMPARE(p.items(), QStringList({"B", "default"}));
        QCOMPARE(p.host.paramGroupList, QStringList({"B", "default"}));
        QVERIFY(!QFileInfo::exists(p.env.path("paraGroup/A")));
        QCOMPARE(p.w->page<AdvancedPage>()->groupCombo->currentIndex(), 0);
        QCOMPARE(p.w->page<AdvancedPage>()->groupNameEdit->text(), QStringLiteral("B"));
        // Before the delete, index 1 named "B" in A, B, default. In B, default the same index 1
        // now names "default".
        QCOMPARE(p.live.paramGroupIndex, 1);
        // The dialog stays open after a delete.
        QVERIFY(p.w->isVisible());
        // A delete sends no commands to the runner.
        QVERIFY(p.commands().isEmpty());
    }

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// QTEST_MAIN builds the application object the widgets need and runs the private slots in
// declaration order.
QTEST_MAIN(TestParamGroupsPage)
#include "tst_paramgroupspage.moc"
