// The message log: on/off, file per run, line format, pruning, threads.
#include "globalsguard.h"
#include "logmanager.h"
#include "paths.h"
#include "testenv.h"
#include "wizardpara.h"

#include <QProcess>
#include <QThread>
#include <QtTest>
#include <sys/resource.h>

// Each test gets a fresh TestEnv whose fake clock stands at 2026-01-01 08:00:00.000, so the file
// name logLines reads, "20260101_080000_log.txt", follows from that clock.
class TestLogging : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void offWritesNothing();
    void switchedOnMidRunCreatesFileWithHeader();
    void levelLetters_data();
    void levelLetters();
    void fatalIsWrittenBeforeTheEnd();
    void deletedFileIsCreatedAgain();
    void installedAsHandlerUntilDestroyed();
    void pruneDeletesOneOldestFile_data();
    void pruneDeletesOneOldestFile();
    void unwritableFolderDropsMessages();
    void messageWhileWritingGoesToPreviousHandler();
    void threadsWriteWholeLines();

private:
    // Resolves inside the current TestEnv, so it can only be called between init and cleanup,
    // while env_ exists.
    QString logDir() const { return env_->path("RECORD/LOG"); }
    QStringList logLines() const;
    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<WizardPara> para_;
    // Holds paths() as init found it; cleanup copies it back so the qtLogDir redirect made here
    // does not outlast the test.
    Paths savedPaths_;
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestLogging::init()
{
    env_ = std::make_unique<TestEnv>();
    // The clock is set before any LogManager is made. The file name is fixed at construction: in
    // switchedOnMidRunCreatesFileWithHeader the name still reads 080000 while the lines say 08:05.
    env_->clock->set(QDateTime(QDate(2026, 1, 1), QTime(8, 0, 0)));
    savedPaths_ = paths();
    paths().qtLogDir = logDir();
    para_ = std::make_unique<WizardPara>();
    // Logging starts on so most tests write; offWritesNothing and
    // switchedOnMidRunCreatesFileWithHeader turn it off themselves.
    para_->logEnabled = 1;
    gpWPara = para_.get();
}

void TestLogging::cleanup()
{
    // The global is cleared before para_ is destroyed, so it never points at a freed WizardPara.
    // env_ goes last because the clock and the folder come from it.
    gpWPara = nullptr;
    para_.reset();
    paths() = savedPaths_;
    env_.reset();
}

QStringList TestLogging::logLines() const
{
    // SkipEmptyParts drops the empty piece after the final '\n', so the list holds exactly the
    // written lines.
    return QString::fromUtf8(env_->readFile("RECORD/LOG/20260101_080000_log.txt"))
        .split('\n', Qt::SkipEmptyParts);
}

void TestLogging::offWritesNothing()
{
    para_->logEnabled = 0;
    LogManager manager;
    LogManager::outputMessage(QtWarningMsg, QMessageLogContext(), "not kept");
    // With logging off the folder still exists after the manager is made, but no file is created
    // in it.
    QVERIFY(QFileInfo(logDir()).isDir());
    QCOMPARE(QDir(logDir()).entryList(QDir::Files), QStringList{});
}

void TestLogging::switchedOnMidRunCreatesFileWithHeader()
{
    para_->logEnabled = 0;
    LogManager manager;
    QCOMPARE(LogManager::__CurName, QString("20260101_080000_log.txt"));
    QCOMPARE(LogManager::__CurTaskPath, logDir());
    LogManager::outputMessage(QtDebugMsg, QMessageLogContext(), "dropped");
    // 08:00:00.000 plus 300123 ms gives 08:05:00.123. Both the header and the line carry that
    // time, because the file is only created by the first message sent while logging is on.
    env_->clock->advanceMs(5 * 60 * 1000 + 123);
    para_->logEnabled = 1;
    // Non-ASCII text checks that the message is written as UTF-8 and read back unchanged.
    LogManager::outputMessage(QtDebugMsg, QMessageLogContext(), QString::fromUtf8("相机 1 open"));
    QCOMPARE(logLines(), QStringList({"create newlog version 15.12.2.51 2026/01/01-08:05:00.123", QString::fromUtf8("[I 2026/01/01-08:05:00.123] 相机 1 open")}));
}

void TestLogging::levelLetters_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("letter");
    QTest::newRow("debug") << int(QtDebugMsg) << "I";
    QTest::newRow("info") << int(QtInfoMsg) << "I";
    QTest::newRow("warning") << int(QtWarningMsg) << "W";
    QTest::newRow("critical") << int(QtCriticalMsg) << "E";
    QTest::newRow("fatal") << int(QtFatalMsg) << "F";
}

void TestLogging::levelLetters()
{
    QFETCH(int, type);
    QFETCH(QString, letter);
    const QDateTime t(QDate(2026, 2, 3), QTime(4, 5, 6, 7));
    // The text is copied exactly as given, with its spaces, so two spaces follow the bracket and
    // one precedes the '\n'. A millisecond value of 7 is padded to 007.
    QCOMPARE(LogManager::FormatLine(QtMsgType(type), t, " text "),
             "[" + letter + " 2026/02/03-04:05:06.007]  text \n");
}

void TestLogging::fatalIsWrittenBeforeTheEnd()
{
    // The same function runs twice. The parent has no MM_FATAL_CHILD_DIR, so it starts itself as
    // the child. The child has the variable, takes this branch, and never returns from qFatal.
    const QByteArray childDir = qgetenv("MM_FATAL_CHILD_DIR");
    if (!childDir.isEmpty()) {
        // This child ends by abort: no core file, no temporary folder left behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // env_ is dropped first so its temporary folder is removed before the abort. That also
        // removes the clock it supplied, so a fresh fake clock at the same time is installed.
        env_.reset();
        setAppClock(std::make_shared<FakeClock>(QDateTime(QDate(2026, 1, 1), QTime(8, 0))));
        paths().qtLogDir = QString::fromLocal8Bit(childDir);
        LogManager::__instance = new LogManager;
        qFatal("mould lost");   // ends this child process
    }
    QProcess child;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("MM_FATAL_CHILD_DIR", logDir());
    child.setProcessEnvironment(e);
    // Without the test library's crash handler: it would run a debugger for
    // a stack dump of the expected abort, which under the race checker on a
    // loaded machine takes longer than the wait.
    child.start(QCoreApplication::applicationFilePath(), {"-nocrashhandler", "fatalIsWrittenBeforeTheEnd"});
    QVERIFY(child.waitForFinished(30000));
    // qFatal aborts, so either a crash exit or a non-zero exit code counts as the expected end.
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    // The child's fake clock stands at the same time as ours.
    QCOMPARE(logLines(), QStringList({"create newlog version 15.12.2.51 2026/01/01-08:00:00.000", "[F 2026/01/01-08:00:00.000] mould lost"}));
}

void TestLogging::deletedFileIsCreatedAgain()
{
    LogManager manager;
    LogManager::outputMessage(QtDebugMsg, QMessageLogContext(), "one");
    QVERIFY(QFile::remove(logDir() + "/20260101_080000_log.txt"));
    env_->clock->advanceMs(1000);
    LogManager::outputMessage(QtDebugMsg, QMessageLogContext(), "two");
    // The file is removed while the manager lives. The next message creates it again with a new
    // header at 08:00:01.000, and "one" is gone with the old file.
    QCOMPARE(logLines(), QStringList({"create newlog version 15.12.2.51 2026/01/01-08:00:01.000", "[I 2026/01/01-08:00:01.000] two"}));
}

void TestLogging::installedAsHandlerUntilDestroyed()
{
    {
        LogManager manager;
        qDebug("application start");
        qWarning("a %s", "warning");
    }
    // ignoreMessage fails the test if the message never arrives at QtTest's handler. That proves
    // the handler was put back when the manager was destroyed.
    QTest::ignoreMessage(QtDebugMsg, "after the manager");   // back with the test's handler
    qDebug("after the manager");
    QCOMPARE(logLines(), QStringList({"create newlog version 15.12.2.51 2026/01/01-08:00:00.000", "[I 2026/01/01-08:00:00.000] application start", "[W 2026/01/01-08:00:00.000] a warning"}));
}

void TestLogging::pruneDeletesOneOldestFile_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("left");
    // A manager deletes at most one file when it is made, and only when at least 50 "_log.txt"
    // files are present: 55 leaves 54, 50 leaves 49, and 49 leaves 49.
    QTest::newRow("55 files") << 55 << 54;
    QTest::newRow("50 files") << 50 << 49;
    QTest::newRow("49 files") << 49 << 49;
}

void TestLogging::pruneDeletesOneOldestFile()
{
    QFETCH(int, files);
    QFETCH(int, left);
    QVERIFY(QDir().mkpath(logDir()));
    const QDateTime base(QDate(2025, 5, 1), QTime(9, 0));
    // Name order runs against age, so only the time can pick the oldest.
    for (int k = 0; k < files; ++k) {
        // For k = 0 the oldest file gets the highest name, 202599. The later files count down to
        // 2025(99 - files + 1).
        QFile f(logDir() + QStringLiteral("/2025%1_log.txt").arg(99 - k));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.setFileTime(base.addSecs(k), QFileDevice::FileModificationTime));
    }
    env_->writeFile("RECORD/LOG/other.txt", "not a log");
    LogManager manager;
    const QStringList rest = QDir(logDir()).entryList({"*_log.txt"}, QDir::Files);
    QCOMPARE(rest.size(), left);
    // "202599_log.txt" is the oldest, so it is missing exactly when one file was deleted.
    QCOMPARE(rest.contains("202599_log.txt"), left == files);
    QVERIFY(QFile::exists(logDir() + "/other.txt"));
}

void TestLogging::unwritableFolderDropsMessages()
{
    // A plain file stands where the folder should be, so the folder cannot be made. Both messages
    // are dropped, and the file keeps its content.
    env_->writeFile("RECORD/LOG", "a file where the folder belongs");
    LogManager manager;
    LogManager::outputMessage(QtWarningMsg, QMessageLogContext(), "lost");
    LogManager::outputMessage(QtWarningMsg, QMessageLogContext(), "lost again");
    QCOMPARE(env_->readFile("RECORD/LOG"), QByteArray("a file where the folder belongs"));
}

namespace {
// A clock that complains whenever it is read, as a Qt part might while the
// handler is busy writing.
class NoisyClock : public FakeClock {
public:
    using FakeClock::FakeClock;
    // Each read emits a warning, so a message is raised from inside the handler while it builds a
    // line.
    QDateTime now() const override
    {
        qWarning("clock read");
        return FakeClock::now();
    }
};
}

void TestLogging::messageWhileWritingGoesToPreviousHandler()
{
    LogManager manager;
    auto saved = setAppClock(std::make_shared<NoisyClock>(env_->clock->now()));
    QTest::ignoreMessage(QtWarningMsg, "clock read");
    // The nested "clock read" goes to the previous handler, QtTest's, where ignoreMessage expects
    // it. The log itself gets only the header and "outer".
    LogManager::outputMessage(QtDebugMsg, QMessageLogContext(), "outer");
    // setAppClock returned the previous clock, which is put back here so no later code reads the
    // noisy one.
    setAppClock(saved);
    QCOMPARE(logLines(), QStringList({"create newlog version 15.12.2.51 2026/01/01-08:00:00.000", "[I 2026/01/01-08:00:00.000] outer"}));
}

void TestLogging::threadsWriteWholeLines()
{
    LogManager manager;
    constexpr int kThreads = 4, kLines = 300;
    std::vector<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(QThread::create([t] {
            for (int k = 0; k < kLines; ++k)
                LogManager::outputMessage(QtDebugMsg, QMessageLogContext(),
                                          QStringLiteral("thread %1 line %2 ").arg(t).arg(k)
                                              + QString(40, QChar('a' + t)));
        }));
        threads.back()->start();
    }
    for (QThread* t : threads) {
        QVERIFY(t->wait(30000));
        delete t;
    }
    const QStringList lines = logLines();
    // 4 threads times 300 lines, plus the one header line, gives 1201 lines.
    QCOMPARE(lines.size(), kThreads * kLines + 1);
    const QRegularExpression whole(
        R"(^\[I 2026/01/01-08:00:00\.000\] thread (\d) line \d+ ([a-d])\2{39}$)");
    for (int k = 1; k < lines.size(); ++k) {
        const auto m = whole.match(lines[k]);
        QVERIFY2(m.hasMatch(), qPrintable(lines[k]));
        // The letter must be 'a' plus the thread number. A line that mixed text from two threads
        // fails either here or in the pattern.
        QCOMPARE(m.captured(2).at(0), QChar('a' + m.captured(1).toInt()));
    }
}

QTEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
