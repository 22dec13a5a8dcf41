// What the main window does at start-up: database recovery without a
// reboot, the start-up record, the clock check, the camera count and its
// questions, the picture folders, the update script and the outputs it
// leaves.  The bus holds two small grey cameras unless a test says otherwise.
#include "cameraglobals.h"
#include "cammerwidget.h"
#include "controlport.h"
#include "cyclecounters.h"
#include "edit.h"
#include "failimagestore.h"
#include "colorbutton.h"
#include "databaseopener.h"
#include "globals.h"
#include "globalsguard.h"
#include "graycolortable.h"
#include "wizardpara.h"
#include "iothread.h"
#include "logmanager.h"
#include "mapplication.h"
#include "messages.h"
#include "boardsim.h"
#include "modalhook.h"
#include "mojuwizard.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "paths.h"
#include "projectmessages.h"
#include "savefialimagethread.h"
#include "simcamerabus.h"
#include "slotrig.h"
#include "testenv.h"
#include "choosebox.h"
#include "warnbox.h"
#include "windowtest.h"

#include <QFile>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// QtTest runs each private slot as one test, calling init before it and cleanup after it; a slot
// ending in _data fills the rows that the slot of the same name reads with QFETCH, once per row.
class TestMainWindowStartup : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstStartMakesDatabasesAndWritesStartRecord();
    void firstStartIsQuiet_data();
    void firstStartIsQuiet();
    void damagedRecordDatabaseIsRestoredWithoutReboot();
    void damagedStoresAreKeptAsideAndTold_data();
    void damagedStoresAreKeptAsideAndTold();
    void blockingWordBeforeTheFirstNotice_data();
    void blockingWordBeforeTheFirstNotice();
    void lockedParameterDatabaseIsNeitherMovedNorSaved();
    void unloadedParametersHoldTheMachineUntilAStartByHand_data();
    void unloadedParametersHoldTheMachineUntilAStartByHand();
    void noticesBeforeTheLanguageAreInEnglish_data();
    void noticesBeforeTheLanguageAreInEnglish();
    void confirmLabelInLoadedLanguage_data();
    void confirmLabelInLoadedLanguage();
    void parameterRecordsBelongToTheWindow();
    void clockCheck_data();
    void clockCheck();
    void damagedClockFloorAsksForTheTime_data();
    void damagedClockFloorAsksForTheTime();
    void pressOnWindowHidesKeypadsKeepsTarget();
    void constructionMakesTheFolderTree();
    void timeFileMadeWhenMissing();
    void outputsAfterConstruction_data();
    void outputsAfterConstruction();
    void firstDetectionAndShownCamera_data();
    void firstDetectionAndShownCamera();
    void updateScriptIsRunAndRemovedThroughTheRunner();
    void changedCameraCountClearsSerialsAndReopensWithoutReboot_data();
    void changedCameraCountClearsSerialsAndReopensWithoutReboot();
    void clockCheckStopsDetection();
    void emptyBusAsksAndCountsVirtualCameras();
    void writerRunsAndEndsWithTheWindow();
    void picturesNumberedOverTheFoldersInUse();
    void writerWritesIntoTheWindowsFolders();
    void memoryInfoOnlyToALiveRelay_data();
    void memoryInfoOnlyToALiveRelay();
};

using namespace windowtest;

namespace {
// A runner that claims to act on the machine: its reboot really happens.
class PanelRunner : public RecordingCommandRunner {
public:
    // Reporting true here makes a recorded reboot count as a real one; clockCheck and the
    // camera-count test then expect the databases to stay closed afterwards.
    bool isReal() const override { return true; }
};

void makeTable(const QString& file, const QString& sql)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        if (!sql.isEmpty())
            QVERIFY(QSqlQuery(db).exec(sql));
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
}

// PARAM.db with the first-start parameters in the given language.
void writeParamInLanguage(const QString& file, int language)
{
    {
        // This uses the same scoped "maker" connection as makeTable. It saves the first-start
        // parameters with gLan set to the requested language while the GlobalsGuard is alive, so
        // the file holds a language that differs from the test's default.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        GlobalsGuard globals;
        gLan = language;
        QVERIFY(FirstStartParameters().SaveDatatoFile(db).ok);
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
}

// This reads one value from the window's "dbIn" connection by parameter name and returns an empty
// string when no row matches. The name is pasted into the SQL, so callers pass fixed names only.
QString storedRow(const QString& name)
{
    QSqlQuery q(QSqlDatabase::database("dbIn"));
    q.exec(QString("select value from sysparam where name='%1'").arg(name));
    return q.next() ? q.value(0).toString() : QString();
}
}

void TestMainWindowStartup::initTestCase()
{
    // English is set before any window exists, and tests that change gLan put it back themselves.
    gLan = LanEnglish;
    CreateSharedLocks();
    FillMessageTable();
}

void TestMainWindowStartup::init()
{
    // Every test starts with two cameras whose serials begin with "CAMW". A test that needs
    // another count calls loadBus again before building its window.
    loadBus(2, "CAMW");
}

void TestMainWindowStartup::cleanup()
{
    // Closing here also runs when a test calls cleanup() itself, which lets that test close one
    // window and build the next one inside the same TestEnv.
    closeWindow();
}

void TestMainWindowStartup::firstStartMakesDatabasesAndWritesStartRecord()
{
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // The pointer is not kept; the checks reach the new window through gpWin.
    new MoJuWizard;
    QVERIFY(QFile::exists(env.path("PARAM.db")));
    QVERIFY(QFile::exists(env.path("SN.db")));
    // The start-up record is formatted with the camera count, which is 2 with the default bus.
    QVERIFY(records().contains(Msg(150).arg(2)));
    QVERIFY(env.modalRequests.empty());
    // An empty runner log means no command was issued at all, so there was no reboot and no script
    // run.
    QVERIFY(env.runner->calls().empty());
    // The one table the views use too, not a copy of it.
    QCOMPARE(gpWin->grayColorTable, &GrayColorTable());
    QCOMPARE(gpWin->grayColorTable->size(), 256);
    // Each entry i is the grey whose three channels all equal i; for example, entry 128 must be
    // qRgb(128, 128, 128).
    for (int i : {0, 1, 128, 255})
        QCOMPARE(gpWin->grayColorTable->at(i), qRgb(i, i, i));
}

void TestMainWindowStartup::firstStartIsQuiet_data()
{
    QTest::addColumn<bool>("recordTemplate");
    QTest::addColumn<QByteArray>("param");   // "-": no PARAM.db
    QTest::addColumn<bool>("serialTable");
    // Both rows start with no PARAM.db. They differ only in whether the record template exists and
    // whether SN.db has its sysparam table.
    QTest::newRow("record database from its template") << true << QByteArray("-") << true;
    QTest::newRow("SN.db without its table") << false << QByteArray("-") << false;
}

void TestMainWindowStartup::firstStartIsQuiet()
{
    // No notice at a normal first start, nor at the next one; the files hold
    // the first-start parameters.
    QFETCH(bool, recordTemplate);
    QFETCH(QByteArray, param);
    QFETCH(bool, serialTable);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    if (recordTemplate)
        makeTable(env.path("RECORDNULL.db"), "CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)");
    if (param != "-")
        env.writeFile("PARAM.db", param);
    makeTable(env.path("SN.db"), serialTable ? "create table sysparam(name text, value text)" : "");
    // Two passes: the second start finds the files the first one wrote and must still raise no
    // notice and keep the same values.
    for (int start = 0; start < 2; ++start) {
        new MoJuWizard;
        QCOMPARE(int(env.modalRequests.size()), 0);
        QVERIFY(records().contains(Msg(150).arg(2)));
        QCOMPARE(gpWPara->exposure[0], 30);
        // The stored exposure is one space-separated field per value, four fields of 30.
        QCOMPARE(storedRow("exposeTime"), QString("30 30 30 30"));
        QCOMPARE(storedRow("contrast"), QString("100 100 100 100"));
        // Only the seventh field (index 6) of system7 is checked.
        QCOMPARE(storedRow("system7").split(' ').value(6), QString("1"));
        // No "*.broken_*" file means nothing was set aside as damaged.
        QVERIFY(QDir(env.dir()).entryList({"*.broken_*"}).isEmpty());
        // This closes the window so that the next pass is a fresh start on the same folder.
        cleanup();
    }
}

void TestMainWindowStartup::lockedParameterDatabaseIsNeitherMovedNorSaved()
{
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // A default PARAM.db with only an empty sysparam table is laid down so that the first start
    // has a default copy to draw on.
    QVERIFY(QDir().mkpath(env.path("paraGroup/default")));
    makeTable(env.path("paraGroup/default/PARAM.db"), "create table sysparam(name text, value text)");
    new MoJuWizard;   // a first start lays down PARAM.db
    // The first window is closed so that its connection to PARAM.db no longer holds the file. The
    // bytes read next are the reference the held file must still match at the end.
    cleanup();
    const QByteArray before = env.readFile("PARAM.db");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(env.path("PARAM.db"));
        QVERIFY(other.open());
        QSqlQuery hold(other);
        // An exclusive transaction on a second connection keeps the window from reading or writing
        // PARAM.db while the window starts.
        QVERIFY(hold.exec("begin exclusive"));
        // This uncommitted change is rolled back later. If the window had saved over the file, the
        // bytes compared at the end would differ.
        QVERIFY(hold.exec("update sysparam set value='1 2 3 4' where name='exposeTime'"));

        new MoJuWizard;
        // Said once, nothing moved aside, nothing saved over the held file.
        QCOMPARE(int(env.modalRequests.size()), 1);
        QCOMPARE(env.modalRequests[0].messageId, 160);
        QVERIFY(QDir(env.dir()).entryList({"PARAM.db.broken_*"}).isEmpty());
        // A positive unreadRows shows the load did not get every row, while exposure still holds
        // the first-start value of 30.
        QVERIFY(gpWPara->unreadRows > 0);
        QCOMPARE(gpWPara->exposure[0], 30);   // runs on first-start values meanwhile
        // A save attempted while the lock is held must report failure rather than succeed.
        QVERIFY(!gpWPara->SaveDatatoFile(gpWin->dbParam).ok);
        // Not the setter's parameters: nothing is released.
        QCOMPARE(gpWin->runState, int(RunStateStopped));
        QVERIFY(gpWin->paramsUnguarded);
        // Rolling back releases the lock and discards the uncommitted change; the connection is
        // then closed before removeDatabase.
        QVERIFY(hold.exec("rollback"));
        other.close();
    }
    QSqlDatabase::removeDatabase("other");
    QCOMPARE(env.readFile("PARAM.db"), before);
}

void TestMainWindowStartup::unloadedParametersHoldTheMachineUntilAStartByHand_data()
{
    QTest::addColumn<QByteArray>("param");   // "-": none (a first start); "foreign": another program's tables
    QTest::addColumn<int>("language");       // of the default copy the set-aside file gives way to
    QTest::newRow("first start") << QByteArray("-") << int(LanTraditionalChinese);
    QTest::newRow("PARAM.db of 0 bytes, English") << QByteArray() << int(LanEnglish);
    QTest::newRow("PARAM.db damaged, Traditional Chinese") << QByteArray(4096, 'x') << int(LanTraditionalChinese);
    QTest::newRow("PARAM.db of another program, Simplified Chinese") << QByteArray("foreign") << int(LanSimplifiedChinese);
}

// A PARAM.db set aside lost the setter's work: detection does not start by
// itself, closing and the ejector stay blocked and the screen says so in the
// panel's language, until the setter starts detection by hand (asked in the
// choose box, recorded).  A first start runs as always.
void TestMainWindowStartup::unloadedParametersHoldTheMachineUntilAStartByHand()
{
    QFETCH(QByteArray, param);
    QFETCH(int, language);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // The parameters are written in the row's language and gLan is then reset to English. gLan
    // equal to that language after start-up therefore proves the window loaded it from the default
    // copy.
    gLan = language;
    writeParams(env, [](WizardPara& p) {
        for (int& invert : p.outputInvert)
            invert = 0;
        p.reserveOutputRole = 0;
    });
    gLan = LanEnglish;
    QVERIFY(QDir().mkpath(env.path("paraGroup/default")));
    // Moving the written file into paraGroup/default makes it the default copy. The row then
    // decides what, if anything, stands in PARAM.db's place.
    QVERIFY(QFile::rename(env.path("PARAM.db"), env.path("paraGroup/default/PARAM.db")));
    if (param == "foreign")
        makeTable(env.path("PARAM.db"), "create table photos(id integer, data blob)");
    else if (param != "-")
        env.writeFile("PARAM.db", param);
    new MoJuWizard;
    QCOMPARE(gLan, language);
    // The wait lets the queued output passes run before the board word is read.
    QTest::qWait(100);   // passes run
    // These are the two interlock bits that must stay blocked while the parameters are unguarded.
    const int blocked = (1 << OutNotAllowClose) | (1 << OutNotAllowThimble);
    // With no PARAM.db at all this is a first start: detection runs, nothing is held, and any
    // notice widget stays hidden.
    if (param == "-") {
        QCOMPARE(gpWin->runState, int(RunStateDetecting));
        QVERIFY(!gpWin->paramsUnguarded);
        QVERIFY(!gpWin->unguardedNotice || gpWin->unguardedNotice->isHidden());
        return;
    }
    QCOMPARE(gpWin->runState, int(RunStateStopped));
    // XOR with the released word turns wired levels into logical blocks, whatever the inversion
    // settings. Equality means exactly the closing and ejector bits differ from released.
    QCOMPARE(boardWord() ^ releasedWord(*gpWPara, false), blocked);
    // From the first word the board got on.
    QVERIFY(gpWin->startupOutputWords.size() > 1);
    // Every output word recorded after the first one must already carry both blocks, so there is
    // no window in which the mould could close.
    for (int k = 1; k < gpWin->startupOutputWords.size(); ++k)
        QCOMPARE((gpWin->startupOutputWords[k] ^ releasedWord(*gpWPara, false)) & blocked, blocked);
    QVERIFY(gpWin->unguardedNotice && !gpWin->unguardedNotice->isHidden());
    QCOMPARE(gpWin->unguardedNotice->text(), Msg(kMsgParamsNotGuarded));
    // The notice text is multi-line, and the record holds it with each newline turned into a
    // space.
    QVERIFY(records().contains(QString(Msg(kMsgParamsNotGuarded)).replace('\n', ' ')));

    // The re-sampling's end and the skip mode start nothing either.
    gpWin->StartDetect();
    QCOMPARE(gpWin->runState, int(RunStateStopped));
    QCOMPARE(boardWord() ^ releasedWord(*gpWPara, false), blocked);

    // A start by hand is asked first; No leaves everything as it is.
    const size_t asked = env.modalRequests.size();
    // Entries already used by earlier prompts are filled with zeros, so the two values pushed
    // after them go to the next two prompts: first No (0), then Yes (1).
    env.modalAnswers.assign(env.modalAnswersUsed, 0);
    env.modalAnswers.push_back(0);
    env.modalAnswers.push_back(1);
    // The first press is answered No; one ChooseBox prompt is added, and state, notice and records
    // stay unchanged.
    gpWin->SlotStartStop();
    QCOMPARE(env.modalRequests.size(), asked + 1);
    QCOMPARE(env.modalRequests.back().kind, QString("ChooseBox"));
    QCOMPARE(env.modalRequests.back().messageId, kMsgStartOnUnloadedParams);
    QCOMPARE(gpWin->runState, int(RunStateStopped));
    QVERIFY(!gpWin->unguardedNotice->isHidden());
    QVERIFY(!records().contains(Msg(kMsgStartedOnUnloadedParams)));

    // The second press is answered Yes; detection starts, the hold is lifted, the notice hides,
    // and the start by hand is recorded.
    gpWin->SlotStartStop();
    QCOMPARE(gpWin->runState, int(RunStateDetecting));
    QVERIFY(!gpWin->paramsUnguarded);
    QVERIFY(gpWin->unguardedNotice->isHidden());
    QVERIFY(records().contains(Msg(kMsgStartedOnUnloadedParams)));
    QVERIFY(records().contains(Msg(142)));
}

void TestMainWindowStartup::confirmLabelInLoadedLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("Simplified Chinese") << int(LanSimplifiedChinese);
    QTest::newRow("English") << int(LanEnglish);
    QTest::newRow("Traditional Chinese") << int(LanTraditionalChinese);
}

void TestMainWindowStartup::confirmLabelInLoadedLanguage()
{
    // The shared box is made before the language is read from PARAM.db.
    QFETCH(int, language);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    writeParamInLanguage(env.path("PARAM.db"), language);
    const int before = gLan;
    // Starting from a language other than the stored one makes a matching label proof that it was
    // refreshed after PARAM.db was read. For example, stored Simplified Chinese starts from
    // English.
    gLan = language == LanSimplifiedChinese ? LanEnglish : LanSimplifiedChinese;
    new MoJuWizard;
    QCOMPARE(gLan, language);
    QCOMPARE(gpWarnBox->okButton->text(), Msg(121, language));
    // The label must also differ from the wrong language's label, so the check fails if both
    // languages ever render the same text.
    QVERIFY(gpWarnBox->okButton->text() != Msg(121, language == LanSimplifiedChinese ? LanEnglish : LanSimplifiedChinese));
    gLan = before;
}

void TestMainWindowStartup::parameterRecordsBelongToTheWindow()
{
    // No camera: two windows at once never happen on the panel, and the
    // first one's cameras would go on reading the image globals the second
    // one sets.
    loadBus(0, "CAMW");
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    auto* first = new MoJuWizard;
    WizardPara* live = gpWPara;
    // The live record and its backup must be two distinct objects.
    QVERIFY(live && gpWParaBak && live != gpWParaBak);
    auto* second = new MoJuWizard;   // a second window in the same run
    QVERIFY(gpWPara != nullptr);
    // Deleting the older window must not null the globals that the newer window, still gpWin, is
    // using.
    delete first;   // leaves the second window's records alone
    QVERIFY(gpWPara != nullptr);
    QCOMPARE(gpWin, second);
    delete second;
    // Once the last window is gone, both parameter globals are null.
    QCOMPARE(gpWPara, nullptr);
    QCOMPARE(gpWParaBak, nullptr);
}

void TestMainWindowStartup::damagedRecordDatabaseIsRestoredWithoutReboot()
{
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(env.path("RECORDNULL.db"));
        QVERIFY(db.open());
        // A valid template sits beside a RECORD.db filled with garbage.
        QSqlQuery(db).exec("CREATE TABLE RECORD(recordtime TEXT, recordpassword TEXT, remarks TEXT)");
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
    const QByteArray garbage(4096, 'x');
    env.writeFile("RECORD.db", garbage);
    // The damaged database must be replaced without a reboot: one notice, no runner command, and
    // the bad bytes kept in exactly one ".broken_" file.
    new MoJuWizard;
    // The box said so, nothing was copied over or rebooted, the bad file is kept.
    QCOMPARE(int(env.modalRequests.size()), 1);
    QCOMPARE(env.modalRequests[0].messageId, kMsgStoreSetAside);
    QVERIFY(env.runner->calls().empty());
    const QStringList kept = QDir(env.dir()).entryList({"RECORD.db.broken_*"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(env.readFile(kept[0]), garbage);
    QVERIFY(records().contains(Msg(150).arg(2)));
}

void TestMainWindowStartup::damagedStoresAreKeptAsideAndTold_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("message");
    // Each row damages one store of a panel that has run before and names the message the single
    // notice must carry. The two count.txt rows cover bytes that are not numbers and a line cut
    // short.
    QTest::newRow("RECORD.db damaged, no template") << "RECORD.db" << QByteArray(4096, 'x') << kMsgStoreSetAside;
    QTest::newRow("PARAM.db of 0 bytes") << "PARAM.db" << QByteArray() << 160;
    QTest::newRow("PARAM.db of another program") << "PARAM.db" << QByteArray("foreign") << 160;
    QTest::newRow("count.txt not numbers") << "count.txt" << QByteArray("12 0 \xff\xfe") << kMsgCountsSetAside;
    QTest::newRow("count.txt cut in the middle") << "count.txt" << QByteArray("1200 40 13") << kMsgCountsSetAside;
}

void TestMainWindowStartup::damagedStoresAreKeptAsideAndTold()
{
    // A panel that has run before: none of these is a first start.  The
    // bytes are kept aside, the user is told once, the window comes up.
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(int, message);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // For "foreign" a real SQLite file with an unrelated table is written, and its bytes are read
    // back so the set-aside copy can be compared byte for byte.
    if (content == "foreign") {
        makeTable(env.path(file), "create table photos(id integer, data blob)");
        content = env.readFile(file);
    } else {
        env.writeFile(file, content);
    }
    new MoJuWizard;
    // QTRY polls because the notice may be shown from the event loop after the constructor has
    // returned.
    QTRY_COMPARE(int(env.modalRequests.size()), 1);
    QCOMPARE(env.modalRequests[0].messageId, message);
    const QStringList kept = QDir(env.dir()).entryList({file + ".broken_*"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(env.readFile(kept[0]), content);
    // The notice text names the set-aside file, so the user can find it.
    QVERIFY2(env.modalRequests[0].text.contains(kept[0]), qPrintable(env.modalRequests[0].text));
    QVERIFY(records().contains(Msg(150).arg(2)));
    QCOMPARE(gpWPara->exposure[0], 30);
    QVERIFY(env.runner->calls().empty());
    // After a further pause the count must still be one, so the notice is not repeated.
    QTest::qWait(50);
    QCOMPARE(int(env.modalRequests.size()), 1);
}

void TestMainWindowStartup::blockingWordBeforeTheFirstNotice_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("inverted");   // clamp and ejector outputs inverted in PARAM.db
    QTest::addColumn<int>("blocked");     // logical outputs blocked at the notice
    // The closing block applies in every row. The ejector block is expected only when PARAM.db
    // itself is damaged, because then the saved interlock settings are lost.
    const int clamp = 1 << OutNotAllowClose;
    const int both = clamp | 1 << OutNotAllowThimble;
    QTest::newRow("PARAM.db damaged: every interlock") << "PARAM.db" << false << both;
    QTest::newRow("RECORD.db damaged, outputs inverted") << "RECORD.db" << true << clamp;
    QTest::newRow("SN.db damaged") << "SN.db" << false << clamp;
}

// A start-up notice may wait for a person for ever (nobody at the panel,
// the mould already open): the board has its blocking word, in the wiring's
// own levels, before the first notice is shown.
void TestMainWindowStartup::blockingWordBeforeTheFirstNotice()
{
    QFETCH(QString, file);
    QFETCH(bool, inverted);
    QFETCH(int, blocked);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // Only the clamp and ejector outputs are inverted, and only in the "inverted" row, so the test
    // shows that the block is sent in the wiring's levels. serialPort 0 together with linkPath
    // points the window at the simulator.
    writeParams(env, [&](WizardPara& p) {
        for (int& invert : p.outputInvert)
            invert = 0;
        p.outputInvert[OutNotAllowClose] = p.outputInvert[OutNotAllowThimble] = inverted ? 1 : 0;
        p.reserveOutputRole = 0;
        p.serialPort = 0;
    });
    env.writeFile(file, QByteArray(4096, 'x'));
    BoardSimulator::Options options;
    options.linkPath = env.path(QStringLiteral("dev/ttyS0"));
    BoardSimulator sim(options);
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    // An open mould at start-up is the case where a waiting notice must not leave closing
    // released.
    sim.setInput(InMouldOpenEnd, true);
    int atNotice = -1;
    // On the first notice only, the hook waits up to 10000 ms for the simulator to see the blocked
    // bits and stores the logical word (outputs XOR released). A timeout leaves the bits missing,
    // and the check after the constructor then fails.
    env.onModal = [&](const ModalRequest&) {
        if (atNotice != -1)
            return;
        const int released = releasedWord(*gpWPara, false);
        sim.waitForOutputs([&](int word) { return ((word ^ released) & blocked) == blocked; }, 10000);
        atNotice = sim.outputs() ^ released;
    };
    new MoJuWizard;
    QTRY_VERIFY(!env.modalRequests.empty());
    QCOMPARE(atNotice & blocked, blocked);
    // The hook captures locals of this function, so it is cleared before they go out of scope.
    env.onModal = nullptr;
}

void TestMainWindowStartup::noticesBeforeTheLanguageAreInEnglish_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("stored");   // language stored in PARAM.db
    // Each row damages SN.db or RECORD.db in one of three ways (garbage bytes, another program's
    // table, or the right table name with other columns) while PARAM.db holds a known language.
    QTest::newRow("SN.db damaged, English panel") << "SN.db"
                                                  << "garbage" << 160 << int(LanEnglish);
    QTest::newRow("SN.db of another program, English panel") << "SN.db"
                                                             << "foreign" << 160 << int(LanEnglish);
    QTest::newRow("SN.db of other columns, Chinese panel") << "SN.db"
                                                           << "columns" << 160 << int(LanTraditionalChinese);
    QTest::newRow("RECORD.db damaged, English panel") << "RECORD.db"
                                                      << "garbage" << kMsgStoreSetAside << int(LanEnglish);
    QTest::newRow("RECORD.db of another program, English panel") << "RECORD.db"
                                                                 << "foreign" << kMsgStoreSetAside << int(LanEnglish);
    QTest::newRow("RECORD.db of other columns, Chinese panel") << "RECORD.db"
                                                               << "columns" << kMsgStoreSetAside << int(LanSimplifiedChinese);
}

void TestMainWindowStartup::noticesBeforeTheLanguageAreInEnglish()
{
    // At start the language is not known yet (the program starts with the
    // first column): the databases are opened before PARAM.db is read.
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(int, message);
    QFETCH(int, stored);
    TestEnv env;
    keepLogsInside(env);
    writeFloor(env);
    writeParamInLanguage(env.path("PARAM.db"), stored);
    QByteArray content(4096, 'x');
    if (damage == "foreign") {
        makeTable(env.path(file), "create table photos(id integer, data blob)");
        content = env.readFile(file);
    } else if (damage == "columns") {
        // This keeps the expected table name but gives it unrelated columns, so a check on the
        // table name alone would pass.
        makeTable(env.path(file), file == "SN.db" ? "create table sysparam(id integer, photo blob)" : "create table RECORD(id integer, photo blob)");
        content = env.readFile(file);
    } else {
        env.writeFile(file, content);
    }
    QStringList confirm;
    WindowCloser closer;
    // This hook replaces the environment's answers: it logs each request, collects the OK label of
    // every WarnBox and answers 1 to all.
    modal::setHook([&](const ModalRequest& r) {
        env.modalRequests.push_back(r);
        if (auto* box = qobject_cast<WarnBox*>(r.box))
            confirm << box->okButton->text();
        return 1;
    });
    const int before = gLan;
    // Simplified Chinese is set before start-up; an English first notice then shows that the
    // notice did not follow this value.
    gLan = LanSimplifiedChinese;
    new MoJuWizard;
    // gLan is saved and restored before the comparisons, because a failing QCOMPARE returns early
    // and would leave it changed.
    const int loaded = gLan;
    gLan = before;
    QCOMPARE(loaded, stored);
    QVERIFY(!env.modalRequests.empty());
    QCOMPARE(env.modalRequests[0].messageId, message);
    // The notice opens with the English text of its message, possibly followed by more text such
    // as the name of the set-aside file.
    QVERIFY2(env.modalRequests[0].text.startsWith(Msg(message, LanEnglish)), qPrintable(env.modalRequests[0].text));
    QCOMPARE(confirm.value(0), Msg(121, LanEnglish));
    // Set aside whole; a new one in its place, and the box named where it went.
    const QStringList kept = QDir(env.dir()).entryList({file + ".broken_*"});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(env.readFile(kept[0]), content);
    QVERIFY2(env.modalRequests[0].text.contains(kept[0]), qPrintable(env.modalRequests[0].text));
    // Once the language is known, the box speaks it again.
    QCOMPARE(gpWarnBox->okButton->text(), Msg(121, stored));
}

void TestMainWindowStartup::clockCheck_data()
{
    QTest::addColumn<int>("floorDays");        // floor relative to now; 0 = no floor
    QTest::addColumn<QList<int>>("answers");   // warn box, time dialog
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("rebooted");
    QTest::addColumn<bool>("floorWritten");
    QTest::addColumn<bool>("panel");   // the reboot really happens
    // The answers list the warn box, then the time dialog. A floor in the past asks nothing. With
    // no floor, or one in the future, the time is asked; setting it reboots and cancelling does
    // not.
    QTest::newRow("floor in the past") << -1 << QList<int>{} << false << false << false << false;
    QTest::newRow("no floor, time set") << 0 << QList<int>{1, 1} << true << true << true << false;
    QTest::newRow("no floor, cancelled") << 0 << QList<int>{1, 0} << true << false << false << false;
    QTest::newRow("floor in the future, time set") << 2 << QList<int>{1, 1} << true << true << false << false;
    QTest::newRow("time set, panel reboots") << 0 << QList<int>{1, 1} << true << true << true << true;
}

void TestMainWindowStartup::clockCheck()
{
    QFETCH(int, floorDays);
    QFETCH(QList<int>, answers);
    QFETCH(bool, asked);
    QFETCH(bool, rebooted);
    QFETCH(bool, floorWritten);
    QFETCH(bool, panel);
    TestEnv env;
    keepLogsInside(env);
    // The recording runner is used by default. In the panel rows a PanelRunner is installed
    // instead, and the previous runner is put back at the end.
    std::shared_ptr<RecordingCommandRunner> runner = env.runner;
    std::shared_ptr<CommandRunner> saved;
    WindowCloser closer;
    if (panel) {
        runner = std::make_shared<PanelRunner>();
        saved = setCommandRunner(runner);
    }
    if (floorDays != 0)
        writeFloor(env, env.clock->now().addDays(floorDays));
    env.modalAnswers = std::vector<int>(answers.begin(), answers.end());
    new MoJuWizard;
    QCOMPARE(!env.modalRequests.empty(), asked);
    const QStringList cmds = runner->lines();
    // Exactly one reboot command is recorded when the time was set.
    QCOMPARE(cmds.filter(QRegularExpression("^reboot")).size(), rebooted ? 1 : 0);
    if (rebooted) {
        // The clock is set before the reboot.
        QVERIFY(cmds.indexOf(QRegularExpression("^date .*")) >= 0);
        QVERIFY(cmds.indexOf(QRegularExpression("^date .*")) < cmds.indexOf("reboot"));
    }
    // floorWritten is checked only when no floor existed before. In the future-floor row the
    // expression is false whatever the file holds, which matches its expected false.
    QCOMPARE(floorDays == 0 && QFile::exists(env.path("realytime.txt")), floorWritten);
    if (asked && !rebooted)
        QVERIFY(records().contains(QString::fromUtf8("系统时间错误，未修改时间")));
    // The databases are open again exactly when the reboot did not happen.
    QCOMPARE(QSqlDatabase::database("dbRecord", false).isOpen(), !(rebooted && panel));
    QCOMPARE(QSqlDatabase::database("dbIn", false).isOpen(), !(rebooted && panel));
    if (saved)
        setCommandRunner(saved);
}

void TestMainWindowStartup::damagedClockFloorAsksForTheTime_data()
{
    QTest::addColumn<QByteArray>("content");
    // These are the milliseconds since the epoch for a fixed time, written as decimal digits for
    // the damaged rows to cut from.
    const QByteArray sound = QByteArray::number(QDateTime(QDate(2025, 12, 31), QTime(8, 0)).toMSecsSinceEpoch());
    // A floor cut inside its digits lies decades back: the check would pass.
    QTest::newRow("cut inside the number") << sound.left(9);
    // Six real digits are followed by seven NUL bytes, so the number stops short and is no longer
    // a whole timestamp.
    QTest::newRow("digits overwritten") << sound.left(6) + QByteArray("\0\0\0\0\0\0\0", 7);
    QTest::newRow("not a number") << QByteArray("\xff\xfe\x01");
    QTest::newRow("empty") << QByteArray();
}

void TestMainWindowStartup::damagedClockFloorAsksForTheTime()
{
    QFETCH(QByteArray, content);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    env.writeFile("realytime.txt", content);
    // The warning is acknowledged and the time dialog cancelled, so no reboot follows.
    env.modalAnswers = {1, 0};   // the warning read, the time not set
    new MoJuWizard;
    QStringList kinds;
    for (const ModalRequest& r : env.modalRequests)
        kinds << r.kind;
    QVERIFY2(kinds.contains("ModifyTimeWidget"), qPrintable(kinds.join(',')));
    // Why the time is asked for is read before the date dialog, once.
    QTest::qWait(400);   // a notice queued to the loop would show by now
    QStringList told;
    for (const ModalRequest& r : env.modalRequests)
        if (r.messageId == kMsgClockFloorDamaged || r.kind == "ModifyTimeWidget")
            told << (r.kind == "ModifyTimeWidget" ? QString("date dialog") : QString("explanation"));
    // Exactly one explanation and then one date dialog; a duplicate of either changes the list.
    QCOMPARE(told, QStringList({"explanation", "date dialog"}));
    QVERIFY(records().contains(QString::fromUtf8("系统时间错误，未修改时间")));
}

void TestMainWindowStartup::pressOnWindowHidesKeypadsKeepsTarget()
{
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    auto* w = new MoJuWizard;
    w->resize(800, 600);
    w->show();
    auto* field = new Edit(0, w);
    field->setGeometry(100, 100, 200, 40);
    field->show();
    // The field is set as the keypad target by hand, and both keypads are shown before the click.
    w->keypadTarget = field;
    gpNumPad->show();
    gpNumCharPad->show();
    QVERIFY(gpNumPad->isVisible());
    // The click at (5, 5) lands on the window outside the field, which is placed at (100, 100).
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!gpNumPad->isVisible());
    QVERIFY(!gpNumCharPad->isVisible());
    // Hiding the keypads leaves the field they typed into as the target.
    QCOMPARE(w->keypadTarget.data(), field);
}

void TestMainWindowStartup::constructionMakesTheFolderTree()
{
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    new MoJuWizard;
    // The loops below cover both cameras and eight detections each, with 1-based folder numbers.
    QCOMPARE(numCamera, 2);
    for (int c = 1; c <= 2; ++c) {
        for (int d = 1; d <= 8; ++d) {
            for (const QString& folder : {QString("alarmimage/camera%1/detect%2/NG").arg(c).arg(d),
                                          QString("alarmimage/camera%1/detect%2/OK").arg(c).arg(d),
                                          QString("cammer%1%2").arg(c).arg(d),
                                          QString("originalimage/cammer%1%2").arg(c).arg(d)})
                QVERIFY2(QDir(env.path(folder)).exists(), qPrintable(folder));
            // failImageDirs is 0-based; index 0 of its last dimension is the NG folder of that
            // camera and detection.
            QCOMPARE(QDir(gpWin->failImageDirs[c - 1][d - 1][0]).absolutePath(),
                     QDir(env.path(QString("alarmimage/camera%1/detect%2/NG").arg(c).arg(d))).absolutePath());
            QCOMPARE(gpWin->failImageState[c - 1][d - 1], int(FailImgIdle));
        }
    }
    // Nothing for a camera not in use.
    QVERIFY(!QDir(env.path("alarmimage/camera3")).exists());
    QVERIFY(!QDir(env.path("cammer31")).exists());
    QVERIFY(gpWin->failImageDirs[2][0][0].isEmpty());
    QVERIFY(QDir(env.path("RECORD")).exists());
    QVERIFY(QDir(env.path("ResStatistics")).exists());
    // No picture memory before the first render.
    for (int c = 0; c < kCameraSlots; ++c)
        for (int d = 0; d < kDetections; ++d)
            for (int slot = 0; slot < 2; ++slot)
                QVERIFY(FailImage(c, d, slot).isNull());
    QVERIFY(gpSaveFialImageThread);
    // The views are the window's, served by it and handed to the cycle.
    for (int k = 0; k < kCameraSlots; ++k) {
        QVERIFY(gpWin->cameraViews[k]);
        QCOMPARE(gpWin->cameraViews[k]->parentWidget(), static_cast<QWidget*>(gpWin));
        QCOMPARE(gpWin->cameraViews[k]->slotHost(), static_cast<SlotHost*>(gpWin));
    }
    QVERIFY(gpWin->cameraOpened[0] && gpWin->cameraOpened[1]);
    QVERIFY(env.modalRequests.empty());
    // The frame-rate timer ticks every second and the detect-cycle timer every 60000 ms.
    QCOMPARE(gpWin->fpsTimer->interval(), 1000);
    QVERIFY(gpWin->fpsTimer->isActive());
    QCOMPARE(gpWin->detectCycleTimer->interval(), 60000);
    QVERIFY(gisRunWTD);
    // The version of the camera SDK is on record.
    QVERIFY(!records().filter("MindVision").isEmpty());
}

void TestMainWindowStartup::timeFileMadeWhenMissing()
{
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    QVERIFY(!QFile::exists(env.path("time.txt")));
    new MoJuWizard;
    // time.txt holds the test clock's date as yyyy-MM-dd, ignoring surrounding whitespace.
    QCOMPARE(QString::fromUtf8(env.readFile("time.txt")).trimmed(), env.clock->now().date().toString("yyyy-MM-dd"));
}

void TestMainWindowStartup::outputsAfterConstruction_data()
{
    QTest::addColumn<int>("cutEjectorOnClamp");
    QTest::addColumn<int>("cutClampAfterMoldOk");
    QTest::addColumn<int>("clampPulse");
    QTest::addColumn<int>("word");
    // No board answers here: closing stays blocked until its inputs are read.
    QTest::newRow("all released but closing") << 0 << 0 << 0 << 0x1;
    QTest::newRow("ejector blocked by its option") << 1 << 0 << 0 << 0x3;
    QTest::newRow("clamp blocked after mould OK, with a pulse") << 0 << 1 << 5 << 0x1;
    QTest::newRow("clamp option without a pulse") << 0 << 1 << 0 << 0x1;
    QTest::newRow("both") << 1 << 1 << 5 << 0x3;
}

void TestMainWindowStartup::outputsAfterConstruction()
{
    QFETCH(int, cutEjectorOnClamp);
    QFETCH(int, cutClampAfterMoldOk);
    QFETCH(int, clampPulse);
    QFETCH(int, word);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // All inversions are cleared and the reserve output role is turned off, so the word compared
    // below depends only on the three options.
    writeParams(env, [&](WizardPara& p) {
        for (int& invert : p.outputInvert)
            invert = 0;
        p.reserveOutputRole = 0;
        p.cutEjectorOnClamp = cutEjectorOnClamp;
        p.cutClampAfterMoldOk = cutClampAfterMoldOk;
        p.clampPulse = clampPulse;
    });
    new MoJuWizard;
    QCOMPARE(gpWin->runState, int(RunStateDetecting));
    QCOMPARE(boardWord() ^ releasedWord(*gpWPara, false), word);
}

void TestMainWindowStartup::firstDetectionAndShownCamera_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("systemMode");
    QTest::addColumn<int>("productDetect");
    QTest::addColumn<int>("detect");
    QTest::addColumn<int>("viewCamera");
    // Expected values: two cameras show view 2; one camera shows view 0. The first detection is 1
    // when product detection is off, otherwise 0; in multi-detect mode with 5 steps it is 4.
    QTest::newRow("two cameras, product detection on") << 2 << 0 << 1 << 0 << 2;
    QTest::newRow("two cameras, product detection off") << 2 << 0 << 0 << 1 << 2;
    QTest::newRow("one camera") << 1 << 0 << 1 << 0 << 0;
    QTest::newRow("multi-detection, 5 steps") << 2 << int(SystemModeMultiDetect) << 1 << 4 << 2;
}

void TestMainWindowStartup::firstDetectionAndShownCamera()
{
    QFETCH(int, cameras);
    QFETCH(int, systemMode);
    QFETCH(int, productDetect);
    QFETCH(int, detect);
    QFETCH(int, viewCamera);
    loadBus(cameras, "CAMW");
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    writeParams(env, [&](WizardPara& p) {
        p.systemMode = systemMode;
        // The pending mode is set to the same value, so the mode in effect at start-up is the one
        // under test.
        p.systemModePending = systemMode;
        p.productDetectEnabled = productDetect;
        if (systemMode == SystemModeMultiDetect)
            p.multiDetectCount = 5;
    });
    new MoJuWizard;
    QCOMPARE(numCamera, cameras);
    QCOMPARE(gpWin->currentDetect, detect);
    QCOMPARE(gpWin->viewCamera, viewCamera);
    QVERIFY(records().contains(Msg(150).arg(cameras)));
    QVERIFY(env.modalRequests.empty());
}

void TestMainWindowStartup::updateScriptIsRunAndRemovedThroughTheRunner()
{
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // The script would create a file named "ran" if it were executed. The owner execute bit is
    // added so a real run could start it.
    env.writeFile("update.sh", "#!/bin/sh\ntouch ran\n");
    QFile::setPermissions(env.path("update.sh"), QFile::permissions(env.path("update.sh")) | QFile::ExeOwner);
    new MoJuWizard;
    const QStringList cmds = env.runner->lines();
    // The run must be recorded before the removal.
    const int run = cmds.indexOf("./update.sh");
    const int removed = cmds.indexOf("rm -f update.sh");
    QVERIFY2(run >= 0 && removed > run, qPrintable(cmds.join(" | ")));
    // Recorded, never executed.
    QVERIFY(QFile::exists(env.path("update.sh")));
    QVERIFY(!QFile::exists(env.path("ran")));
    cleanup();

    // Without a script nothing is run.
    QVERIFY(QFile::remove(env.path("update.sh")));
    // The runner log is cleared so that any update.sh command seen next comes from the second
    // start alone.
    env.runner->clear();
    new MoJuWizard;
    QVERIFY(env.runner->lines().filter("update.sh").isEmpty());
}

void TestMainWindowStartup::changedCameraCountClearsSerialsAndReopensWithoutReboot_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("panel");   // the reboot really happens
    QTest::newRow("yes, no reboot") << 1 << false;
    QTest::newRow("yes, panel reboots") << 1 << true;
    QTest::newRow("no") << 0 << false;
}

void TestMainWindowStartup::changedCameraCountClearsSerialsAndReopensWithoutReboot()
{
    QFETCH(int, answer);
    QFETCH(bool, panel);
    TestEnv env;
    keepLogsInside(env);
    writeFloor(env);
    std::shared_ptr<RecordingCommandRunner> runner = env.runner;
    std::shared_ptr<CommandRunner> saved;
    WindowCloser closer;
    if (panel) {
        runner = std::make_shared<PanelRunner>();
        saved = setCommandRunner(runner);
    }
    // Three cameras on record, the two on the bus among them.
    makeTable(env.path("SN.db"), "create table sysparam(name text, value text)");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(env.path("SN.db"));
        QVERIFY(db.open());
        // All kCameraSlots rows are written. Slots 0 to 2 get "CAMW" followed by the index
        // zero-padded to six digits (slot 0 gives "CAMW000000"); the rest get "0". Three stored
        // cameras against two on the bus is a changed count.
        for (int i = 0; i < kCameraSlots; ++i)
            QVERIFY(QSqlQuery(db).exec(QString("insert into sysparam values('serialNB%1', '%2')")
                                           .arg(i)
                                           .arg(i < 3 ? QString("CAMW%1").arg(i, 6, 10, QLatin1Char('0')) : QString("0"))));
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
    // The single answer is for the changed-count question, message 360.
    env.modalAnswers = {answer};
    new MoJuWizard;
    QCOMPARE(int(env.modalRequests.size()), 1);
    QCOMPARE(env.modalRequests[0].messageId, 360);
    QCOMPARE(numCamera, 2);
    const QStringList cmds = runner->lines();
    // Yes gives one reboot command and No gives none.
    QCOMPARE(cmds.filter(QRegularExpression("^reboot")).size(), answer);
    // Saved and closed before the reboot; open again when it did not happen
    // (the record database is opened again by the day's roll-over anyway).
    QCOMPARE(QSqlDatabase::database("dbIn", false).isOpen(), !(answer && panel));
    QCOMPARE(QSqlDatabase::database("dbT", false).isOpen(), !(answer && panel));
    // After a real reboot the databases stay closed and nothing more can be read, so the runner is
    // restored and the test stops here.
    if (answer && panel) {
        if (saved)
            setCommandRunner(saved);
        return;
    }
    QVERIFY(records().contains(Msg(150).arg(2)));
    QSqlQuery q(QSqlDatabase::database("dbT"));
    QVERIFY(q.exec("select value from sysparam where name='serialNB0'"));
    QVERIFY(q.next());
    // Yes clears slot 0's serial to "0"; No leaves "CAMW000000".
    QCOMPARE(q.value(0).toString(), answer ? QString("0") : QString("CAMW000000"));
}

void TestMainWindowStartup::clockCheckStopsDetection()
{
    // Detection stops and mould closing is blocked before the box is shown.
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    // writeFloor is not called, so with no floor the clock check asks. stopForbidsClamp is 0, so
    // the closing block checked below does not come from that option.
    writeParams(env, [](WizardPara& p) {
        for (int& invert : p.outputInvert)
            invert = 0;
        p.reserveOutputRole = 0;
        p.stopForbidsClamp = 0;
    });
    env.modalAnswers = {1, 0};   // the box, then the time dialog cancelled
    new MoJuWizard;
    QCOMPARE(gpWin->runState, int(RunStateStopped));
    // Bit 0x1 of the logical word is the closing block.
    QCOMPARE((boardWord() ^ releasedWord(*gpWPara, false)) & 0x1, 0x1);
    // Bit 4 of the LED byte must be clear.
    QCOMPARE((LEDByte() >> 4) & 1, 0);
    const QStringList recs = records();
    const int error = recs.indexOf(QString::fromUtf8("系统时间出错，导致停止检测"));
    const int stopped = recs.indexOf(Msg(141));
    // The order must be the start-up record, then the clock error, then Msg(141).
    QVERIFY(error >= 0 && stopped > error);
    QVERIFY(recs.indexOf(Msg(150).arg(2)) < error);
    // Exactly two prompts: the warning and the time dialog.
    QCOMPARE(int(env.modalRequests.size()), 2);
}

void TestMainWindowStartup::emptyBusAsksAndCountsVirtualCameras()
{
    loadBus(0, "CAMW");
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // The one answer, 1, goes to question 134 about the empty bus.
    env.modalAnswers = {1};
    new MoJuWizard;
    QCOMPARE(int(env.modalRequests.size()), 1);
    QCOMPARE(env.modalRequests[0].messageId, 134);
    QCOMPARE(gCameraID, int(CameraKindNone));
    // With no camera kind found, the window counts gFindCamera virtual cameras and uses that as
    // numCamera and as the shown view.
    QVERIFY(gFindCamera > 0);
    QCOMPARE(numCamera, gFindCamera);
    QCOMPARE(gpWin->viewCamera, numCamera);
    QVERIFY(records().contains(Msg(150).arg(numCamera)));
    // Each virtual camera gets a complete, visible view and its NG folder.
    for (int k = 0; k < numCamera; ++k) {
        QVERIFY(gpWin->cameraViews[k]->complete());
        QVERIFY(!gpWin->cameraViews[k]->isHidden());
        QVERIFY(QDir(env.path(QString("alarmimage/camera%1/detect1/NG").arg(k + 1))).exists());
    }
    // Yes cleared the stored serials.
    QSqlQuery q(QSqlDatabase::database("dbT"));
    QVERIFY(q.exec("select value from sysparam where name='serialNB0'"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QString("0"));
    // Clearing the serials here does not issue a reboot.
    QVERIFY(env.runner->lines().filter("reboot").isEmpty());
}

void TestMainWindowStartup::writerRunsAndEndsWithTheWindow()
{
    // Many windows are built in one run: each one's writer ends with it.
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    new MoJuWizard;
    // A QPointer becomes null when its object is deleted, so it shows whether the writer itself
    // ended, not just whether the global was reset.
    QPointer<SaveFialImageThread> writer = gpSaveFialImageThread;
    QVERIFY(writer);
    cleanup();
    QVERIFY(!gpSaveFialImageThread);
    QVERIFY(!writer);
}

void TestMainWindowStartup::picturesNumberedOverTheFoldersInUse()
{
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    // The first two pictures have no running number; the third has 100500. The camera3 picture
    // lies outside the two cameras in use.
    env.writeFile("alarmimage/camera1/detect1/NG/2026-01-01_10.00.00.000.jpg", "a");
    env.writeFile("alarmimage/camera1/detect1/NG/2026-01-02_10.00.00.000.jpg", "b");
    env.writeFile("alarmimage/camera2/detect3/OK/100500_2026-01-02_11.00.00.000.jpg", "c");
    // A camera not in use: left as it is.
    env.writeFile("alarmimage/camera3/detect1/NG/2026-01-03_10.00.00.000.jpg", "d");
    new MoJuWizard;
    QCOMPARE(numCamera, 2);
    const QStringList ng = QDir(env.path("alarmimage/camera1/detect1/NG")).entryList({"*.jpg"}, QDir::Files, QDir::Name);
    // The unnumbered pictures are numbered in name order and end at 99999: the older one gets
    // 99998 and the newer one 99999. The contents stay with their names.
    QCOMPARE(ng, QStringList({"99998_2026-01-01_10.00.00.000.jpg", "99999_2026-01-02_10.00.00.000.jpg"}));
    QCOMPARE(env.readFile("alarmimage/camera1/detect1/NG/99999_2026-01-02_10.00.00.000.jpg"), QByteArray("b"));
    QVERIFY(QFile::exists(env.path("alarmimage/camera3/detect1/NG/2026-01-03_10.00.00.000.jpg")));
    // The next running number is above the highest existing number, 100500.
    QCOMPARE(gpWin->failImageSerial, qint64(100600));
}

void TestMainWindowStartup::writerWritesIntoTheWindowsFolders()
{
    // A flagged picture reaches the NG folder of its camera and detection
    // under the window's running number, off the GUI thread.
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    writeParams(env, [](WizardPara& p) {
        // Three pictures are kept per NG and OK folder.
        p.ngImageKeep = 3;
        p.okImageKeep = 3;
    });
    new MoJuWizard;
    const qint64 serial = gpWin->failImageSerial;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // Camera index 1 and detection index 0 map to the 1-based folders camera2/detect1. The picture
    // is stored first, then flagged under pMutexSaveFail, so the writer finds it when it sees the
    // flag.
    StoreFailImage(1, 0, 0, picture);
    {
        QMutexLocker lock(pMutexSaveFail);
        gisSaveFail[1][0][0] = true;
    }
    const QDir ng(env.path("alarmimage/camera2/detect1/NG"));
    // The writer runs off the GUI thread, so the folder is polled for up to 15000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(ng.entryList({"*.jpg"}).size(), 1, 15000);
    // The file name begins with the running number read before the write, followed by an
    // underscore.
    QVERIFY(ng.entryList({"*.jpg"})[0].startsWith(QString::number(serial) + "_"));
    QVERIFY(!QImage(ng.filePath(ng.entryList({"*.jpg"})[0])).isNull());
    cleanup();   // the writer ends before the test's clock goes
}

void TestMainWindowStartup::memoryInfoOnlyToALiveRelay_data()
{
    QTest::addColumn<int>("netEnabled");
    QTest::addColumn<bool>("alive");
    QTest::addColumn<bool>("sent");
    QTest::newRow("linked and alive") << 1 << true << true;
    QTest::newRow("linked, not answering") << 1 << false << false;
    // The memory info is sent only when networking is on and the relay answers; the other two rows
    // expect nothing sent.
    QTest::newRow("remote system off") << 0 << true << false;
}

void TestMainWindowStartup::memoryInfoOnlyToALiveRelay()
{
    QFETCH(int, netEnabled);
    QFETCH(bool, alive);
    QFETCH(bool, sent);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    writeParams(env, [&](WizardPara& p) { p.netEnabled = netEnabled; });
    // Being static, the relay outlives this function; it is cleared and set for each row.
    static RecordingRelayLink relay;   // outlives a window left by a failed check
    relay.clear();
    relay.alive = alive;
    RelayLink* saved = gpNet;
    // gpNet is pointed at the recording relay while the window is built, and is restored after the
    // window is closed.
    gpNet = &relay;
    new MoJuWizard;
    QCOMPARE(relay.calls().contains("memoryinfo"), sent);
    cleanup();
    gpNet = saved;
}

QTEST_MAIN(TestMainWindowStartup)
#include "tst_mainwindow_startup.moc"
