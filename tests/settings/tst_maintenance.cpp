// The maintenance buttons of the settings dialog: the checked update and
// factory archives, calibration, language, clock, shut down, exit, the
// parameter password and the simple display.  Each ending is checked by the
// commands run (in order), the records written, the boxes asked, and the
// databases closed before the panel would go down and opened again when it
// did not.
#include "commonpage.h"
#include "camerapage.h"
#include "advancedpage.h"
#include "cameraglobals.h"
#include "checkbox.h"
#include "choosecalinumwidget.h"
#include "colorbutton.h"
#include "combobox.h"
#include "edit.h"
#include "fakesettingshost.h"
#include "globalsguard.h"
#include "maintenancesection.h"
#include "mapplication.h"
#include "messages.h"
#include "projectmessages.h"
#include "readonlyfolder.h"
#include "settingslayout.h"
#include "settingsdialogrig.h"
#include "sharedboxes.h"
#include "terminator.h"
#include "testenv.h"
#include "updatepackage.h"
#include "usbmount.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Tests the settings dialog's maintenance actions: the archive name and header rules, the checked
// copy into place, the update, the factory reset, calibration, the language switch, the clock,
// shut down, exit, the parameter password and the simple display. Each test builds a Dialog rig
// over a recording host, queues modal answers (the No and Yes here) that the boxes take in order,
// calls one slot, then checks the modal message ids, the commands the runner saw, the ending calls
// filtered from the host, and whether gisRunWTD was cleared. Files live under the TestEnv folder,
// and GlobalsGuard puts back every global a test touches.
enum { No = 0,
       Yes = 1 };

// The explicit lengths are needed because each literal holds a zero byte, which would end the copy
// without them: 4 escaped bytes plus 21 characters make 25, 6 plus 10 make 16, and 7 plus 11 make
// 18.
const QByteArray kGzip("\x1f\x8b\x08\x00payload-of-the-update", 25);
const QByteArray kXz("\xfd\x37\x7a\x58\x5a\x00xz-payload", 16);
const QByteArray kRar("Rar!\x1a\x07\x00rar-payload", 18);

// The folder disk: blkid lists one stick, mount adds it to the mounts table.
void plugDisk(TestEnv& env)
{
    // The mount point must exist before the scripted mount can name it as a target.
    QDir().mkpath(paths().mountPoint);
    // The table starts with only the root device, so the stick counts as not mounted yet.
    env.writeFile(QStringLiteral("proc/mounts"), "/dev/sda1 / ext4 rw 0 0\n");
    // The script captures env by reference, so env must outlive every command the runner runs with
    // it; a command other than blkid or mount gets a default result.
    env.runner->setScript([&env](const CommandCall& c) {
        CommandResult r;
        // Two devices are listed, and the update test expects the mount of /dev/sdb1, the one that
        // is not the root in the mounts table.
        if (c.program == "blkid")
            r.output = "/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n";
        // The mount rewrites the table with its device (args[0]) at its mount point (args[1]), so
        // a later read of the mounts finds the stick mounted.
        if (c.program == "mount")
            env.writeFile(QStringLiteral("proc/mounts"), "/dev/sda1 / ext4 rw 0 0\n" + c.args[0].toLocal8Bit() + ' ' + c.args[1].toLocal8Bit() + " vfat rw 0 0\n");
        return r;
    });
}

// The dialog over a recording host, with PARAM.db holding the live record.
struct Dialog : SettingsDialogRig {
    // Two cameras are set, and the live record goes into PARAM.db only when the database opened.
    // gisRunWTD is set so a test can see an ending clear it, and the host's calls and the runner's
    // lines are emptied so that setup adds nothing to the checks.
    explicit Dialog(QSize screen = QSize(1280, 800)) : SettingsDialogRig(screen, false)
    {
        setCameras(2);
        if (openParamDb(QStringLiteral("maintenanceParam")))
            live.SaveDatatoFile(host.db);
        makeDialog();
        gisRunWTD = true;
        host.calls.clear();
        env.runner->clear();
    }
    ~Dialog()
    {
        // The dialog is released here, while every other part of the rig still exists.
        w.reset();
    }

    void open()
    {
        // The edit copy starts as the live record each time the dialog is opened, as the dialog's
        // own opening would make it.
        bak = live;
        w->show();
        // The calls made by showing the dialog are dropped so that only the action under test is
        // counted.
        host.calls.clear();
    }
    QList<int> modalIds() const
    {
        // Requests of every kind are listed in the order they were made; a request without a
        // message, such as the time editor, shows as -1.
        QList<int> ids;
        for (const ModalRequest& r : env.modalRequests)
            ids << r.messageId;
        return ids;
    }
    // The host's calls that tell the ending: records, closing and opening.
    QStringList endingCalls() const
    {
        // The filter keeps records, the flush (spelled as the host records it), the reopening and
        // the clock floor, and drops every other host call.
        QStringList out;
        for (const QString& c : host.calls)
            if (c.startsWith("record ") || c == "FLushAll" || c == "ReopenAll" || c.startsWith("clockFloor"))
                out << c;
        return out;
    }
    // Waits for a checked copy to end.
    bool copyDone()
    {
        // This returns at once when no copy exists or it has finished, and otherwise polls for up
        // to 10 seconds; a timeout returns false, which the callers' QVERIFY reports.
        return QTest::qWaitFor([this] { return !w->maintenance->packageCopy || !w->maintenance->packageCopy->running(); }, 10000);
    }
};

// Comparing the digests of large contents keeps a failure message short.
QByteArray sha(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

}   // namespace

// Each private slot below is one QtTest case, run in the order declared; the data functions feed
// rows to the case of the same name.
class TestMaintenance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FillMessageTable(); }

    void packageRules_data();
    void packageRules();
    void checkedCopy_data();
    void checkedCopy();
    void update_data();
    void update();
    void updateAsksForTheDisk();
    void factoryReset_data();
    void factoryReset();
    void calibration_data();
    void calibration();
    void language_data();
    void language();
    void clock();
    void shutDown_data();
    void shutDown();
    void exitClosesTheDatabasesFirst();
    void password_data();
    void password();
    void passwordStopsAt32Characters();
    void simpleDisplay_data();
    void simpleDisplay();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

// ------------------------------------------------------------ archive rules

void TestMaintenance::packageRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("magic");
    // The target is always newupdate with the kind's suffix, whatever the source is called, and a
    // leading directory does not change the kind.
    QTest::newRow("tar.gz") << "/mnt/app.tar.gz" << kGzip << "newupdate.tar.gz" << true;
    QTest::newRow("tar.xz") << "app.tar.xz" << kXz << "newupdate.tar.xz" << true;
    QTest::newRow("rar") << "app.rar" << kRar << "newupdate.rar" << true;
    // With two suffixes in the name, the last one decides the kind.
    QTest::newRow("gz before xz") << "a.tar.xz.tar.gz" << kGzip << "newupdate.tar.gz" << true;
    QTest::newRow("xz before rar") << "a.rar.tar.xz" << kXz << "newupdate.tar.xz" << true;
    // The kind comes from the name alone, so a head that belongs to another kind fails the header
    // check.
    QTest::newRow("gzip named xz") << "app.tar.xz" << kGzip << "newupdate.tar.xz" << false;
    // The first three bytes of the right head are too few to match.
    QTest::newRow("short head") << "app.tar.xz" << QByteArray("\xfd\x37\x7a", 3) << "newupdate.tar.xz" << false;
    // An unknown suffix gives an empty target name, and no head matches it.
    QTest::newRow("zip") << "app.zip" << QByteArray("PK\x03\x04") << "" << false;
}

void TestMaintenance::packageRules()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QFETCH(QString, target);
    QFETCH(bool, magic);
    const PackageKind kind = PackageKindByName(name);
    QCOMPARE(PackageTargetName(kind), target);
    // The head is checked against the header of the kind taken from the name, never against the
    // header of the kind it really carries.
    QCOMPARE(PackageMagicMatches(kind, head), magic);
}

void TestMaintenance::checkedCopy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("copied") << "";
    QTest::newRow("missing source") << "missing";
    QTest::newRow("read-only program directory") << "read-only";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("wrong kind") << "kind";
}

void TestMaintenance::checkedCopy()
{
    QFETCH(QString, fault);
    TestEnv env;
    // The 25 header bytes plus 2,500,000 filler bytes make 2,500,025 in all, enough for several
    // chunks and so several progress reports.
    const QByteArray data = kGzip + QByteArray(2500000, 'c');
    if (fault != "missing")
        env.writeFile("usb/pg.tar.gz", data);
    // An earlier archive at the target must survive every failure untouched.
    env.writeFile("app/newupdate.tar.gz", "earlier");
    std::unique_ptr<ReadOnlyFolder> locked;
    if (fault == "read-only")
        locked = std::make_unique<ReadOnlyFolder>(env.path("app"));
    std::function<void(const QString&)> afterWrite;
    if (fault == "cut")
        afterWrite = [](const QString& part) { QFile(part).resize(4096); };
    QList<qint64> progress;
    const PackageCopyResult r =
        CopyPackageChecked(
            env.path("usb/pg.tar.gz"), env.path("app/newupdate.tar.gz"),
            fault == "kind" ? PackageKind::Rar : PackageKind::TarGz,
            [&](qint64 k, qint64 n) { progress << k * 100 / n; }, nullptr, afterWrite);
    locked.reset();
    QCOMPARE(r.ok, fault.isEmpty());
    // The target is either replaced whole by the new data or left as "earlier", never half
    // written.
    QCOMPARE(env.readFile("app/newupdate.tar.gz"), fault.isEmpty() ? data : QByteArray("earlier"));
    // No part file is left behind, on success or on failure.
    QVERIFY(!QFile::exists(env.path("app/newupdate.tar.gz.part")));
    if (fault.isEmpty()) {
        QCOMPARE(r.bytes, qint64(data.size()));
        QCOMPARE(progress.last(), qint64(100));
        QVERIFY(progress.size() >= 3);   // chunk by chunk
    } else {
        // Every failure carries a detail text.
        QVERIFY(!r.detail.isEmpty());
    }
}

// ------------------------------------------------------------------ update

void TestMaintenance::update_data()
{
    QTest::addColumn<QString>("chosen");   // below the mount point
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<QString>("target");   // empty: nothing placed
    QTest::addColumn<bool>("refused");     // the refusal shown
    QTest::addColumn<bool>("asked");       // 323 asked
    // The source name is dropped and the fixed target name is used; 323 is asked on every row
    // whose path is long enough.
    QTest::newRow("tar.gz") << "pg-2.6.tar.gz" << kGzip << false << "newupdate.tar.gz" << false << true;
    QTest::newRow("tar.xz") << "pg.tar.xz" << kXz << false << "newupdate.tar.xz" << false << true;
    QTest::newRow("rar") << "pg.rar" << kRar << false << "newupdate.rar" << false << true;
    QTest::newRow("other name") << "pg.zip" << kGzip << false << "" << true << true;
    // An empty choice becomes the two-character path "/m", which is given up without a question or
    // a refusal.
    QTest::newRow("path of 2 characters") << "" << kGzip << false << "" << false << false;
    QTest::newRow("wrong magic") << "pg.tar.gz" << QByteArray("PK\x03\x04 zip inside") << false << "" << true << true;
    QTest::newRow("copy cut short") << "pg.tar.gz" << kGzip << true << "" << true << true;
}

void TestMaintenance::update()
{
    QFETCH(QString, chosen);
    QFETCH(QByteArray, content);
    QFETCH(bool, cutShort);
    QFETCH(QString, target);
    QFETCH(bool, refused);
    QFETCH(bool, asked);
    Dialog d;
    plugDisk(d.env);
    const QString mnt = paths().mountPoint;
    // A package of a megabyte and more goes in several chunks.
    QByteArray data = content + QByteArray(3 * 1024 * 1024 / 2, 'u');
    const QString source = chosen.isEmpty() ? QStringLiteral("/m") : mnt + "/" + chosen;
    // The package is written under the folder that the source path names; the short-path row
    // writes nothing.
    if (!chosen.isEmpty())
        d.env.writeFile("mnt/" + chosen, data);
    // An archive of an earlier attempt stays as it is unless replaced whole.
    for (const char* old : {"newupdate.tar.gz", "newupdate.tar.xz", "newupdate.rar"})
        d.env.writeFile(old, "earlier");
    // The copy object is made before the slot runs, so the cut-short row can hook it first.
    d.w->maintenance->packageCopy = new PackageCopy(d.w.get());
    if (cutShort)
        d.w->maintenance->packageCopy->afterWrite = [](const QString& part) { QFile(part).resize(1000); };
    // The file dialog's answer is the source path, and the single Yes answers the question 323.
    d.env.modalTexts = {source};
    d.env.modalAnswers = {Yes};
    // The sleep clock is read before the action, to show that a failure waits for nothing.
    const qint64 slept = d.env.clock->sleptMs();

    d.w->maintenance->SlotUpdateApp();
    QVERIFY(d.copyDone());

    // The refusal, when there is one, comes after 323.
    QList<int> ids;
    if (asked)
        ids << 323;
    if (refused)
        ids << kMsgUpdateRefused;
    QList<int> shown;
    // The file dialog is a request too, but it has no message of its own, so it is left out here.
    for (const ModalRequest& r : d.env.modalRequests)
        if (r.kind != "QFileDialog")
            shown << r.messageId;
    QCOMPARE(shown, ids);
    // Finding the disk always runs blkid, then mounts the second device at the mount point.
    const QStringList found{"blkid", "mount /dev/sdb1 " + mnt};
    for (const char* t : {"newupdate.tar.gz", "newupdate.tar.xz", "newupdate.rar"}) {
        const QByteArray now = d.env.readFile(t);
        QCOMPARE(now, QString(t) == target ? data : QByteArray("earlier"));
        QVERIFY(!QFile::exists(d.env.path(QString(t) + ".part")));
    }
    if (target.isEmpty()) {
        QCOMPARE(d.env.runner->lines(), found);
        QVERIFY(gisRunWTD);
        QCOMPARE(d.endingCalls(), QStringList());
        // A refused update does not sleep at all.
        QCOMPARE(d.env.clock->sleptMs(), slept);
    } else {
        QCOMPARE(sha(d.env.readFile(target)), sha(data));
        // After the copy, sync and reboot follow the disk commands; the databases are flushed and
        // then reopened because the reboot never happens in the test.
        QCOMPARE(d.env.runner->lines(), (found + QStringList{"sync", "reboot"}));
        QVERIFY(!gisRunWTD);
        // The record joins message 325 with the chosen file name, not the whole path.
        QCOMPARE(d.endingCalls(), (QStringList{"record " + Msg(325) + ": " + chosen, "FLushAll", "ReopenAll"}));
    }
    // The disk is free again for the picture copy and the exports.
    QCOMPARE(MountLease::shared().holders(), 0);
}

void TestMaintenance::updateAsksForTheDisk()
{
    Dialog d;
    QDir().mkpath(paths().mountPoint);
    // Neither the mounts table nor blkid shows a stick, since the runner has no script here.
    d.env.writeFile("proc/mounts", "");
    // No stick: 320, No ends; then Yes tries again and finds nothing more.
    d.env.modalAnswers = {No};
    d.w->maintenance->SlotUpdateApp();
    QCOMPARE(d.modalIds(), QList<int>{320});
    QCOMPARE(d.env.runner->lines(), QStringList{"blkid"});
    d.env.modalRequests.clear();
    d.env.runner->clear();
    d.env.modalAnswers = {Yes, No};
    // The answers are read again from the first, so Yes goes to the first question and No to the
    // second.
    d.env.modalAnswersUsed = 0;
    d.w->maintenance->SlotUpdateApp();
    // Each Yes runs blkid again and asks 320 again, until No ends the search.
    QCOMPARE(d.modalIds(), (QList<int>{320, 320}));
    QCOMPARE(d.env.runner->lines(), (QStringList{"blkid", "blkid"}));
    QVERIFY(gisRunWTD);
}

// ----------------------------------------------------------- factory reset

void TestMaintenance::factoryReset_data()
{
    QTest::addColumn<int>("answer");
    // A null array means no file is written; an empty array that is not null would still write
    // one.
    QTest::addColumn<QByteArray>("archive");   // null: none in the default group
    QTest::addColumn<bool>("placed");
    QTest::addColumn<int>("refusal");   // the message of a refusal
    // The archive is the gzip head plus 200,000 filler bytes.
    QTest::newRow("archive") << int(Yes) << kGzip + QByteArray(200000, 'f') << true << 0;
    // The demo's default group has none: told which file is missing.
    QTest::newRow("no archive") << int(Yes) << QByteArray() << false << kMsgNoFactoryArchive;
    QTest::newRow("damaged archive") << int(Yes) << QByteArray("not gzip at all") << false << kMsgUpdateRefused;
    QTest::newRow("No") << int(No) << kGzip << false << 0;
}

void TestMaintenance::factoryReset()
{
    QFETCH(int, answer);
    QFETCH(QByteArray, archive);
    QFETCH(bool, placed);
    Dialog d;
    // The archive goes into the default group only for rows that have one.
    if (!archive.isNull())
        d.env.writeFile("paraGroup/default/20clearsh.tar.gz", archive);
    // The single answer goes to the question 551.
    d.env.modalAnswers = {answer};

    d.w->maintenance->SlotRestoreFactorySet();
    QVERIFY(d.copyDone());

    QFETCH(int, refusal);
    // The question's text is message 551 followed by a question mark.
    QCOMPARE(d.env.modalRequests.front().text, Msg(551) + "?");
    // A refusal is shown after the question, and only on a Yes.
    QCOMPARE(d.modalIds(), refusal ? (QList<int>{551, refusal}) : QList<int>{551});
    if (refusal == kMsgNoFactoryArchive)
        QCOMPARE(d.env.modalRequests.back().text,
                 Msg(kMsgNoFactoryArchive).arg(QStringLiteral("paraGroup/default/20clearsh.tar.gz")));
    QCOMPARE(QFile::exists(d.env.path("newupdate.tar.gz")), placed);
    QVERIFY(!QFile::exists(d.env.path("newupdate.tar.gz.part")));
    if (placed) {
        QCOMPARE(d.env.readFile("newupdate.tar.gz"), archive);
        // The archive is placed as newupdate.tar.gz and then sync and reboot run, as in the
        // update.
        QCOMPARE(d.env.runner->lines(), (QStringList{"sync", "reboot"}));
        QCOMPARE(d.endingCalls(), (QStringList{"record " + Msg(551), "FLushAll", "ReopenAll"}));
        QVERIFY(!gisRunWTD);
    } else {
        QCOMPARE(d.env.runner->lines(), QStringList());
        QCOMPARE(d.endingCalls(), QStringList());
        QVERIFY(gisRunWTD);
    }
}

// ------------------------------------------------------------- calibration

void TestMaintenance::calibration_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("4") << int(Yes) << 0 << QStringList{"./tsc 4", "reboot"};
    QTest::newRow("9") << int(Yes) << 1 << QStringList{"./tsc 9", "reboot"};
    QTest::newRow("25") << int(Yes) << 2 << QStringList{"./tsc 25", "reboot"};
    QTest::newRow("cancel") << int(No) << 2 << QStringList{};
}

void TestMaintenance::calibration()
{
    QFETCH(int, answer);
    QFETCH(int, entry);
    QFETCH(QStringList, commands);
    Dialog d;
    // The dialog opens on entry 0; the operator picks entry before OK.
    modal::setHook([&](const ModalRequest& r) {
        d.env.modalRequests.push_back(r);
        d.w->maintenance->calibrationDialog->pointsCombo->setCurrentIndex(entry);
        return answer;
    });
    const qint64 slept = d.env.clock->sleptMs();
    d.w->maintenance->SlotCalibration();
    QCOMPARE(d.modalIds(), QList<int>{459});
    QCOMPARE(d.env.modalRequests.front().kind, QString("ChooseCaliNumWidget"));
    // Entries 0, 1 and 2 run the calibration with 4, 9 and 25 points, and then reboot; Cancel runs
    // nothing.
    QCOMPARE(d.env.runner->lines(), commands);
    // Calibration flushes and reopens the databases without writing a record.
    QCOMPARE(d.endingCalls(), commands.isEmpty() ? QStringList() : (QStringList{"FLushAll", "ReopenAll"}));
    // Exactly 500 ms pass before the commands on a Yes, and none on Cancel.
    QCOMPARE(d.env.clock->sleptMs() - slept, commands.isEmpty() ? 0 : 500);
}

// ---------------------------------------------------------------- language

void TestMaintenance::language_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("switched");
    QTest::newRow("same") << 0 << int(Yes) << false << false;
    // Indexes -1 and 3 lie outside the combo and are handed to the slot directly.
    QTest::newRow("-1") << -1 << int(Yes) << false << false;
    QTest::newRow("3") << 3 << int(Yes) << false << false;
    // Only a real change to entries 1 or 2 asks 318; choosing the current language asks nothing.
    QTest::newRow("No") << 1 << int(No) << true << false;
    QTest::newRow("Yes English") << 1 << int(Yes) << true << true;
    QTest::newRow("Yes Traditional") << 2 << int(Yes) << true << true;
}

void TestMaintenance::language()
{
    QFETCH(int, index);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, switched);
    Dialog d;
    // The current language is 0, so choosing entry 0 changes nothing.
    gLan = 0;
    d.open();
    d.env.modalAnswers = {answer};
    // The record text is read in the old language, before any switch.
    const QString oldText = Msg(319);
    if (index >= 0 && index < d.w->page<CommonPage>()->languageCombo->count())
        d.w->page<CommonPage>()->languageCombo->setCurrentIndex(index);   // the operator's choice
    else
        d.w->maintenance->SlotChangeLan(index);

    QCOMPARE(d.modalIds(), asked ? QList<int>{318} : QList<int>{});
    // The language changes only after Yes, and then to the chosen index.
    QCOMPARE(gLan, switched ? index : 0);
    if (!switched) {
        QCOMPARE(d.env.runner->lines(), QStringList());
        QCOMPARE(d.endingCalls(), QStringList());
        if (asked)
            QCOMPARE(d.w->page<CommonPage>()->languageCombo->currentIndex(), index);   // the choice stays shown
        return;
    }
    QCOMPARE(d.endingCalls(), (QStringList{"record " + oldText, "FLushAll", "ReopenAll"}));
    // The language switch runs reboot alone, without sync.
    QCOMPARE(d.env.runner->lines(), QStringList{"reboot"});
    QVERIFY(!gisRunWTD);
    // Stored: the next start comes up in the new language.
    gLan = 0;
    {
        // A connection name of its own keeps this connection from clashing with the rig's;
        // removeDatabase runs only after the scope ends, once the object using the connection is
        // gone, as Qt requires.
        QSqlDatabase serial = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("maintenanceSN"));
        serial.setDatabaseName(d.env.path(QStringLiteral("SN.db")));
        QVERIFY(serial.open());
        WizardPara loaded;
        int leftPair = 0;
        // Loading the stored record with every row read is what sets gLan again.
        loaded.LoadDatafromFile(d.host.db, serial, leftPair);
        QCOMPARE(loaded.unreadRows, 0);
        serial.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("maintenanceSN"));
    QCOMPARE(gLan, index);
}

// ------------------------------------------------------------------- clock

void TestMaintenance::clock()
{
    Dialog d;
    const QDateTime first(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QDateTime second(QDate(2026, 5, 6), QTime(7, 8, 9));

    // Cancel, then No at 402: nothing.
    d.env.modalAnswers = {No, Yes, No};
    d.w->maintenance->SlotModifyTime();
    d.w->maintenance->SlotModifyTime();
    QCOMPARE(d.modalIds(), (QList<int>{-1, -1, 402}));
    QCOMPARE(d.env.runner->lines(), QStringList());

    // The first setting on the panel writes the floor (the edited time).
    d.env.modalRequests.clear();
    d.env.modalAnswers = {Yes, Yes};
    d.env.modalAnswersUsed = 0;
    // The editor opens on the set time, so accepting it keeps that time.
    d.env.clock->set(first);   // the editor opens on the current time
    d.w->maintenance->SlotModifyTime();
    QCOMPARE(d.env.modalRequests.front().kind, QString("ModifyTimeWidget"));
    QCOMPARE(d.env.runner->lines(),
             (QStringList{"date -s 2026-03-04 05:06:07", "hwclock --systohc", "reboot"}));
    const qint64 floor = first.toMSecsSinceEpoch();
    // The floor file holds the edited time in milliseconds since the epoch.
    QCOMPARE(d.env.readFile("realytime.txt"), QByteArray::number(floor));
    // The host gets the floor before the record and the database calls.
    QCOMPARE(d.endingCalls(), (QStringList{QStringLiteral("clockFloor %1").arg(floor), "record " + Msg(401), "FLushAll", "ReopenAll"}));
    QVERIFY(!gisRunWTD);

    // The second changes the clock, not the floor.
    d.host.calls.clear();
    d.env.runner->clear();
    d.env.modalAnswersUsed = 0;
    d.env.clock->set(second);
    d.w->maintenance->SlotModifyTime();
    QCOMPARE(d.env.runner->lines(),
             (QStringList{"date -s 2026-05-06 07:08:09", "hwclock --systohc", "reboot"}));
    // The floor file keeps the first time.
    QCOMPARE(d.env.readFile("realytime.txt"), QByteArray::number(floor));
    QCOMPARE(d.endingCalls(), (QStringList{"record " + Msg(401), "FLushAll", "ReopenAll"}));

    // A clock that could not be set: the message and nothing else.
    QFile::remove(d.env.path("realytime.txt"));
    // With the floor file removed and the host's floor back at 0, only the failed hardware clock
    // can stop the floor from being written.
    d.host.clockFloor = 0;
    d.host.calls.clear();
    d.env.runner->clear();
    // The hardware clock command now exits with status 1 and an error text.
    d.env.runner->answer("hwclock", CommandResult{1, {}, "hwclock: cannot access the RTC", true});
    d.env.modalRequests.clear();
    d.env.modalAnswersUsed = 0;
    d.env.clock->set(second);
    d.w->maintenance->SlotModifyTime();
    // The editor, 402, and then the clock-not-set message follow in order.
    QCOMPARE(d.modalIds(), (QList<int>{-1, 402, kMsgClockNotSet}));
    // The failed hardware clock stops the reboot.
    QCOMPARE(d.env.runner->lines(), (QStringList{"date -s 2026-05-06 07:08:09", "hwclock --systohc"}));
    QVERIFY(!QFile::exists(d.env.path("realytime.txt")));
    QCOMPARE(d.host.clockFloor, qint64(0));
    QCOMPARE(d.endingCalls(), QStringList());
}

// ------------------------------------------------------ shut down and exit

void TestMaintenance::shutDown_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<int>>("asked");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("restart") << QList<int>{Yes, Yes} << QList<int>{291, 293} << QStringList{"reboot"};
    // Yes at 291 and then Yes at 293 restarts the panel, while No at 293 powers it off with init
    // 0.
    QTest::newRow("power off") << QList<int>{Yes, No} << QList<int>{291, 293} << QStringList{"init 0"};
    QTest::newRow("No") << QList<int>{No} << QList<int>{291} << QStringList{};
}

void TestMaintenance::shutDown()
{
    QFETCH(QList<int>, answers);
    QFETCH(QList<int>, asked);
    QFETCH(QStringList, commands);
    Dialog d;
    d.open();
    // The test data's QList is copied into the vector that the answers queue uses.
    d.env.modalAnswers = std::vector<int>(answers.begin(), answers.end());
    // The databases are closed before the second question.
    int askedWhenClosed = -1;
    // The count of questions at the moment of the flush shows where the closing falls.
    d.host.onFlushAll = [&] { askedWhenClosed = int(d.env.modalRequests.size()); };
    d.w->maintenance->SlotShutDown();
    QCOMPARE(d.modalIds(), asked);
    QCOMPARE(d.env.runner->lines(), commands);
    if (commands.isEmpty()) {
        QCOMPARE(d.endingCalls(), QStringList());
        QVERIFY(gisRunWTD);
        return;
    }
    // One question had been asked when the databases closed, so the flush comes between 291 and
    // 293.
    QCOMPARE(askedWhenClosed, 1);
    // Restart and power off write the same record, message 292.
    QCOMPARE(d.endingCalls(), (QStringList{"record " + Msg(292), "FLushAll", "ReopenAll"}));
    QVERIFY(!gisRunWTD);
}

void TestMaintenance::exitClosesTheDatabasesFirst()
{
    Dialog d;
    d.open();
    // The handler records the exit status instead of ending the test process, and it is cleared
    // right after the second call.
    terminator::setHandler([&](int status) { d.host.calls << QStringLiteral("exit %1").arg(status); });
    d.env.modalAnswers = {No};
    d.w->maintenance->SlotExit();
    // No at 294 leaves no host call at all.
    QCOMPARE(d.host.calls, QStringList());

    d.env.modalRequests.clear();
    d.env.modalAnswers = {Yes, Yes};
    d.env.modalAnswersUsed = 0;
    d.w->maintenance->SlotExit();
    terminator::setHandler({});
    QCOMPARE(d.modalIds(), (QList<int>{294, 296}));
    // Exit writes its record and flushes, but never reopens, and exits with status 0.
    QCOMPARE(d.host.callsOf("record") + d.host.callsOf("FLushAll") + d.host.callsOf("exit"),
             (QStringList{"record " + Msg(295), "FLushAll", "exit 0"}));
    QVERIFY(d.host.calls.indexOf("FLushAll") < d.host.calls.indexOf("exit 0"));
    QVERIFY(!gisRunWTD);
    // Exit runs no shell command.
    QCOMPARE(d.env.runner->lines(), QStringList());
}

// ---------------------------------------------------------------- password

void TestMaintenance::password_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("message");
    QTest::newRow("both empty") << ""
                                << "" << 278;
    QTest::newRow("repeat empty") << "1234"
                                  << "" << 278;
    QTest::newRow("new empty") << ""
                               << "1234" << 278;
    QTest::newRow("different") << "1234"
                               << "1235" << 280;
    QTest::newRow("equal") << "1234"
                           << "1234" << 279;
}

void TestMaintenance::password()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, message);
    Dialog d;
    d.open();
    // The edit copy starts as "0000", so a change shows against it.
    WizardPara::SetText(d.bak.password, QStringLiteral("0000"));
    const QString liveBefore = WizardPara::Text(d.live.password);
    d.w->page<AdvancedPage>()->passwordEdits[0]->setText(first);
    d.w->page<AdvancedPage>()->passwordEdits[1]->setText(second);
    d.w->maintenance->ChangePwd();
    QCOMPARE(d.modalIds(), QList<int>{message});
    const bool changed = message == 279;
    // Only a 279 writes the new password into the edit copy.
    QCOMPARE(WizardPara::Text(d.bak.password), changed ? first : QStringLiteral("0000"));
    // The live record takes it only through Confirm.
    QCOMPARE(WizardPara::Text(d.live.password), liveBefore);
    // After a change both boxes are emptied; after a refusal they keep what was typed.
    QCOMPARE(d.w->page<AdvancedPage>()->passwordEdits[0]->text(), changed ? QString() : first);
    QCOMPARE(d.w->page<AdvancedPage>()->passwordEdits[1]->text(), changed ? QString() : second);
}

void TestMaintenance::passwordStopsAt32Characters()
{
    Dialog d;
    d.open();
    // Forty characters are typed, eight more than the boxes take.
    const QString typed = QStringLiteral("1234567890").repeated(4);
    for (Edit* e : d.w->page<AdvancedPage>()->passwordEdits) {
        e->setFocus();
        QTest::keyClicks(e, typed);
        // Each box keeps the first 32 characters and drops the rest.
        QCOMPARE(e->text(), typed.left(32));
    }
    d.w->maintenance->ChangePwd();
    // Both boxes hold the same 32 characters, so the change is accepted.
    QCOMPARE(d.modalIds(), QList<int>{279});
    // What is stored is exactly what the operator can type at the login.
    QCOMPARE(WizardPara::Text(d.bak.password), typed.left(32));
}

// ---------------------------------------------------------- simple display

void TestMaintenance::simpleDisplay_data()
{
    QTest::addColumn<bool>("factory");
    QTest::newRow("factory fields off") << false;
    QTest::newRow("factory fields on") << true;
}

void TestMaintenance::simpleDisplay()
{
    QFETCH(bool, factory);
    Dialog d;
    d.open();
    // The factory box decides which factory fields show once the simple display is off.
    d.w->page<AdvancedPage>()->factoryBox->setValue(factory ? 1 : 0);
    d.w->SlotToCamera();
    // Camera 1 is the tuned camera, so the simple display runs it alone.
    d.w->context().tunedCamera = 1;
    ColorButton* button = d.w->page<CameraPage>()->simpleDisplayButton;
    const auto fieldShown = [&](const char* name) {
        // A field is shown when its row is visible; a name that matches no control counts as
        // hidden.
        for (const SettingsControl& c : d.w->controls())
            if (c.field && std::strcmp(c.field->name, name) == 0)
                return !c.row->isHidden();
        return false;
    };
    const auto pageButtonsShown = [&] {
        int n = 0;
        for (ColorButton* b : d.w->pageButtons)
            n += b->isHidden() ? 0 : 1;
        return n;
    };
    const char* const fiveValues[] = {"exposure", "gain", "sharpness", "contrast", "gamma"};
    const char* const factoryFields[] = {"captureSpeed", "autoShading", "colorCamera", "grayChannel",
                                         "noLensOptimize", "externalTrigger", "refreshAfterDetect",
                                         "continuousTimedDetect", "showAlgorithmDetails", "defectEnabled",
                                         "hMirror", "vMirror", "similarityEnabled"};

    // On: the tuned camera alone, only the five values and four buttons.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(d.w->simpleDisplay);
    QCOMPARE(button->text(), Msg(299));
    // Turning the simple display on asks the host once to run the tuned camera alone.
    QCOMPARE(d.host.callsOf("alone"), QStringList{"alone 1"});
    // The see-through dialog keeps the window's zoom column hidden.
    QVERIFY(d.host.zoomCovered);
    // None of the page buttons shows while the simple display is on.
    QCOMPARE(pageButtonsShown(), 0);
    for (const char* name : fiveValues)
        QVERIFY2(fieldShown(name), name);
    for (const char* name : factoryFields)
        QVERIFY2(!fieldShown(name), name);
    QVERIFY(!fieldShown("directionEnabled"));
    QVERIFY(d.w->page<CameraPage>()->reorderButton->isHidden());
    // Switch camera, auto expose, restore and the simple display button itself stay visible.
    for (ColorButton* b : {d.w->page<CameraPage>()->switchCameraButton, d.w->page<CameraPage>()->autoExposeButton, d.w->page<CameraPage>()->restoreButton, button})
        QVERIFY(!b->isHidden());

    // Off: the page buttons and "reordering" back, the factory fields as
    // the box says, direction never; the camera stays alone.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!d.w->simpleDisplay);
    QCOMPARE(button->text(), Msg(300));
    // Turning it off makes no new call to run a camera alone, so the one call made when it turned
    // on remains the only one.
    QCOMPARE(d.host.callsOf("alone"), QStringList{"alone 1"});
    QCOMPARE(pageButtonsShown(), 6);
    QVERIFY(!d.w->page<CameraPage>()->reorderButton->isHidden());
    QVERIFY(fieldShown("exposure") && fieldShown("gain"));
    // Three of the five values and the factory fields follow the factory box once the simple
    // display is off.
    for (const char* name : {"sharpness", "contrast", "gamma", "captureSpeed", "autoShading", "hMirror"})
        QCOMPARE(fieldShown(name), factory);
    QVERIFY(!fieldShown("directionEnabled"));

    // On again, then the dialog hidden (an alarm) and reopened: off, and
    // the caption says so.
    QTest::mouseClick(button, Qt::LeftButton);
    d.w->hide();
    QVERIFY(!d.host.zoomCovered);   // the column back over the views
    d.w->show();
    // Showing the dialog again covers the zoom column again, even though the simple display is now
    // off.
    QVERIFY(d.host.zoomCovered);
    QVERIFY(!d.w->simpleDisplay);
    QCOMPARE(button->text(), Msg(300));
    QCOMPARE(pageButtonsShown(), 6);
}

QTEST_MAIN(TestMaintenance)
#include "tst_maintenance.moc"
