// MM_EXPECT: a broken invariant takes the safe action, is logged with its
// place through glog, and fails the test program it breaks in (on the test
// thread or any other) unless a catcher holds it.
#include "expect.h"
#include "expectfailure.h"

#include <QProcess>
#include <QTest>

#include <glog/logging.h>

#include <mutex>
#include <thread>

namespace {
// The glog lines of the test: severity, file without its folder, line, text.
class LogLines : public google::LogSink {
public:
    LogLines() { google::AddLogSink(this); }
    ~LogLines() override { google::RemoveLogSink(this); }
    void send(google::LogSeverity severity, const char*, const char* base, int line, const google::LogMessageTime&,
              const char* message, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_ << QStringLiteral("%1 %2:%3 %4").arg(severity).arg(QString::fromUtf8(base)).arg(line).arg(QString::fromUtf8(message, int(length)));
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// What a guarded setter does: ignores an index out of range.
int gSlots[4] = {};
constexpr int kExpectLine = __LINE__ + 3;   // the guard's line below
void SetSlot(int i, int value)
{
    MM_EXPECT(i >= 0 && i < 4, return );
    gSlots[i] = value;
}

const char kChildVariable[] = "MM_EXPECT_TEST_CHILD";
}

class TestExpect : public QObject {
    Q_OBJECT
private slots:
    void brokenTakesTheActionAndLogsThePlace();
    void clampedBringsTheValueInAndTellsIt();
    void brokenFailsTheTestProgram_data();
    void brokenFailsTheTestProgram();
    // Run only as the child of brokenFailsTheTestProgram.
    void childBreaks();
};

void TestExpect::brokenTakesTheActionAndLogsThePlace()
{
    LogLines log;
    ExpectCatcher catcher;
    SetSlot(2, 7);
    QCOMPARE(catcher.count(), 0);
    QCOMPARE(gSlots[2], 7);

    SetSlot(4, 9);
    SetSlot(-1, 9);
    QCOMPARE(gSlots[3], 0);   // nothing written past either end
    QCOMPARE(gSlots[0], 0);
    const QString place = QStringLiteral("tst_expect.cpp:%1 i >= 0 && i < 4").arg(kExpectLine);
    QCOMPARE(catcher.places(), QStringList({place, place}));
    const QStringList logged = log.lines().filter(QStringLiteral("MM_EXPECT broken"));
    QCOMPARE(logged.size(), 2);
    QCOMPARE(logged.at(0), QStringLiteral("%1 tst_expect.cpp:%2 MM_EXPECT broken: i >= 0 && i < 4").arg(google::GLOG_ERROR).arg(kExpectLine));
}

void TestExpect::clampedBringsTheValueInAndTellsIt()
{
    ExpectCatcher catcher;
    const int inside = 3, below = -1, above = 8;
    QCOMPARE(MM_CLAMPED(inside, 0, 7), 3);
    QCOMPARE(catcher.count(), 0);
    QCOMPARE(MM_CLAMPED(below, 0, 7), 0);
    QCOMPARE(MM_CLAMPED(above, 0, 7), 7);
    QCOMPARE(catcher.count(), 2);
    QVERIFY2(catcher.places().at(0).endsWith(QStringLiteral("below in [0, 7] (was -1)")), qPrintable(catcher.places().at(0)));
    QVERIFY2(catcher.places().at(1).endsWith(QStringLiteral("above in [0, 7] (was 8)")), qPrintable(catcher.places().at(1)));
}

void TestExpect::brokenFailsTheTestProgram_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("failLine");   // the test function itself is told failed
    QTest::newRow("test thread") << "test" << true;
    QTest::newRow("another thread") << "thread" << false;
}

// The program is run again as a child that breaks one expectation without a
// catcher: it must end failed, naming the place.
void TestExpect::brokenFailsTheTestProgram()
{
    QFETCH(QString, where);
    QFETCH(bool, failLine);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), where);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childBreaks")});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAll());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() != 0, qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("MM_EXPECT broken in a test: tst_expect.cpp:%1 i >= 0 && i < 4").arg(kExpectLine)), qPrintable(out));
    QCOMPARE(out.contains(QStringLiteral("FAIL!  : TestExpect::childBreaks()")), failLine);
}

void TestExpect::childBreaks()
{
    const QByteArray where = qgetenv(kChildVariable);
    if (where.isEmpty())
        QSKIP("runs only as the child of brokenFailsTheTestProgram");
    if (where == "test") {
        SetSlot(5, 1);
    } else {
        std::thread other([] { SetSlot(5, 1); });
        other.join();
    }
}

QTEST_GUILESS_MAIN(TestExpect)
#include "tst_expect.moc"
