// The inbox that carries work from worker threads to a receiver's thread:
// everything posted runs there, in each poster's order, and a call that
// deletes the receiver (and so the inbox) ends the drain cleanly.
#include "threadinbox.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

class TestThreadInbox : public QObject {
    Q_OBJECT
private slots:
    void postsFromManyThreadsRunOnTheReceiversThreadInOrder();
    void aCallDeletingTheReceiverEndsTheDrain();
    void anInboxGoneBeforeItsDrainRunsNothing();
    void aPosterStillRunningHandsOverItsCallOrdered();
    void anInboxEndsAfterItsLastDrainOnAnotherThread();
};

void TestThreadInbox::postsFromManyThreadsRunOnTheReceiversThreadInOrder()
{
    QObject receiver;
    auto* inbox = new ThreadInbox(&receiver);
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::vector<int>> seen(kThreads);   // touched on this thread only
    std::atomic<int> offThread{0};
    const QThread* home = QThread::currentThread();

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k)
                inbox->post([&, t, k] {
                    if (QThread::currentThread() != home)
                        ++offThread;
                    seen[static_cast<size_t>(t)].push_back(k);
                });
        });
    for (auto& p : posters)
        p.join();
    QTRY_VERIFY(inbox->empty());

    QCOMPARE(offThread.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        const auto& s = seen[static_cast<size_t>(t)];
        QCOMPARE(int(s.size()), kEach);
        for (int k = 0; k < kEach; ++k)
            QCOMPARE(s[static_cast<size_t>(k)], k);
    }
}

void TestThreadInbox::aCallDeletingTheReceiverEndsTheDrain()
{
    auto* receiver = new QObject;
    auto* inbox = new ThreadInbox(receiver);
    int ran = 0;
    inbox->post([&] { ++ran; });
    inbox->post([&] {
        ++ran;
        delete receiver;   // takes the inbox with it, mid-drain
    });
    inbox->post([&] { ++ran; });   // goes with the inbox
    QTest::qWait(50);
    QCOMPARE(ran, 2);
}

void TestThreadInbox::anInboxGoneBeforeItsDrainRunsNothing()
{
    int ran = 0;
    {
        QObject receiver;
        auto* inbox = new ThreadInbox(&receiver);
        std::thread([&] { inbox->post([&] { ++ran; }); }).join();
    }
    QTest::qWait(50);
    QCOMPARE(ran, 0);
}

// The poster goes on running (no join orders it) while the receiver's thread
// runs the work and Qt frees the queued call the poster made: under the race
// checker that call must be seen made before it is freed.
void TestThreadInbox::aPosterStillRunningHandsOverItsCallOrdered()
{
    QObject receiver;
    auto* inbox = new ThreadInbox(&receiver);
    for (int round = 0; round < 20; ++round) {
        bool ran = false;
        std::promise<void> done;
        std::thread poster([&] {
            inbox->post([&] { ran = true; });
            done.get_future().wait();
        });
        QTRY_VERIFY(ran);
        QCoreApplication::processEvents();
        done.set_value();
        poster.join();
    }
}

// The last drain runs on a thread that then ends (QThread::wait, a join the
// race checker cannot see); the inbox's end here must be seen after all of
// that drain.
void TestThreadInbox::anInboxEndsAfterItsLastDrainOnAnotherThread()
{
    QThread thread;
    auto* receiver = new QObject;
    auto* inbox = new ThreadInbox(receiver);
    receiver->moveToThread(&thread);
    thread.start();
    std::atomic<bool> ran{false};
    inbox->post([&] { ran = true; });
    QTRY_VERIFY(ran.load());
    thread.quit();
    // Ended before the wait, so the wait does not block on Qt's condition
    // (which the checker would see).
    QTRY_VERIFY_WITH_TIMEOUT(thread.isFinished(), 60000);
    QVERIFY(thread.wait(60000));
    delete receiver;
}

QTEST_GUILESS_MAIN(TestThreadInbox)
#include "tst_threadinbox.moc"
