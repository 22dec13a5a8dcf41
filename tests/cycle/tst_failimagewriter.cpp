// The result-picture writer, pass by pass through processOnce() with a fake
// sleep and a fake clock on the folders of a temporary program directory.
#include "backgroundlane.h"
#include "failimagestore.h"
#include "globals.h"
#include "globalsguard.h"
#include "readonlyfolder.h"
#include "relaylink.h"
#include "projectmessages.h"
#include "savefialimagethread.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMutex>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <future>
#include <memory>
#include <thread>

namespace {

// Builds a solid single-colour RGB32 picture, 64x48 unless sized otherwise; the tests tell
// pictures apart by colour, read back from the written files.
QImage Picture(QRgb colour, int w = 64, int h = 48)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// What the verdict does: the picture into its slot, then its flag.
void Queue(int camera, int d, int slot, const QImage& picture)
{
    // The picture goes into the slot before the flag is raised under pMutexSaveFail, so a pass
    // that sees the flag already finds this picture stored.
    StoreFailImage(camera, d, slot, picture);
    QMutexLocker lock(pMutexSaveFail);
    gisSaveFail[camera][d][slot] = true;
}

// Reads the flag under the same mutex Queue and the writer use; true means no pass has taken this
// slot yet.
bool Pending(int camera, int d, int slot)
{
    QMutexLocker lock(pMutexSaveFail);
    return gisSaveFail[camera][d][slot];
}

// Records the thread every announcement arrives on.
class ThreadRecordingRelay : public RecordingRelayLink {
public:
    // Both overrides note the calling thread first and then forward, so calls() still lists every
    // announcement while threads() lists where each arrived.
    void CNT_SendAlarmPic(const QString& path) override
    {
        note();
        RecordingRelayLink::CNT_SendAlarmPic(path);
    }
    void CNT_SendStatistics(const QString& image) override
    {
        note();
        RecordingRelayLink::CNT_SendStatistics(image);
    }
    // Returns a copy under the lock, because announcements may still be arriving from another
    // thread.
    QList<QThread*> threads() const
    {
        QMutexLocker lock(&m_);
        return threads_;
    }

private:
    void note()
    {
        QMutexLocker lock(&m_);
        threads_ << QThread::currentThread();
    }
    // Mutable so the const threads() can lock it.
    mutable QMutex m_;
    QList<QThread*> threads_;
};

// The program directory with the folders of camera 1 and 2, detections 1
// and 2, and the writer's ports pointing at recorders.
struct Rig {
    TestEnv env;
    // Per camera and detection, index 0 is the NG folder and index 1 the OK folder, handed to the
    // writer as written, doubled slashes included.
    QString dirs[kCameraSlots][kDetections][2];
    // The next picture number, read and advanced by the writer through the pointer in ports();
    // each test's first picture is therefore named 100000_.
    qint64 serial = 100000;
    // The counts are read through lambdas on each pass, so a test can change them between passes
    // and the next pass sees the new values.
    int cameras = 2;
    int detections = 2;
    int keepNg = 5;
    int keepOk = 5;
    bool relayOn = false;
    // Set by the relayOn port to the thread that asked, so tests can check which thread consulted
    // the switch.
    QThread* relayOnAskedOn = nullptr;
    QMutex m;
    QList<int> sleeps;
    QStringList usb;    // "folder|base WxH"
    QStringList told;   // "message detail"
    ThreadRecordingRelay relay;
    // Handed to the writer as its context; created on the test thread, so it belongs to that
    // thread.
    QObject gui;   // lives on the test's (GUI) thread

    Rig()
    {
        // Emptied on construction and destruction so no picture from another test is still in a
        // slot.
        ClearFailImages();
        for (int c = 0; c < kCameraSlots; ++c)
            for (int d = 0; d < kDetections; ++d) {
                // Folder names count cameras and detections from 1, so slot [0][0] maps to
                // camera1/detect1.
                dirs[c][d][0] = QStringLiteral("./alarmimage//camera%1//detect%2//NG").arg(c + 1).arg(d + 1);
                dirs[c][d][1] = QStringLiteral("./alarmimage//camera%1//detect%2//OK").arg(c + 1).arg(d + 1);
                // Only cameras 1-2 and detections 1-2 get folders on disk; the other entries are
                // strings only.
                if (c < 2 && d < 2) {
                    QDir().mkpath(dirs[c][d][0]);
                    QDir().mkpath(dirs[c][d][1]);
                }
            }
    }
    ~Rig() { ClearFailImages(); }

    // Every lambda captures this, so the Rig must outlive any writer built from these ports.
    SaveFialImageThread::Ports ports()
    {
        SaveFialImageThread::Ports p;
        p.dirs = dirs;
        p.serial = &serial;
        p.cameras = [this] { return cameras; };
        p.detections = [this] { return detections; };
        p.keepNg = [this] { return keepNg; };
        p.keepOk = [this] { return keepOk; };
        p.relay = &relay;
        p.context = &gui;
        p.relayOn = [this] {
            relayOnAskedOn = QThread::currentThread();
            return relayOn;
        };
        // Records "folder|base WxH" instead of copying anything, so tests can check the folder,
        // the name without extension and the picture size.
        p.usbCopy = [this](const QString& folder, const QString& base, const QImage& pic) {
            QMutexLocker lock(&m);
            usb << QStringLiteral("%1|%2 %3x%4").arg(folder, base).arg(pic.width()).arg(pic.height());
        };
        // Records each requested pause without waiting, so a pass runs at once and tests can
        // compare the pauses it asked for.
        p.sleep = [this](int ms) {
            QMutexLocker lock(&m);
            sleeps << ms;
        };
        p.clock = env.clock.get();
        // Records each message as "id detail", letting tests count how often the user was told.
        p.tell = [this](int id, const QString& detail) {
            QMutexLocker lock(&m);
            told << QStringLiteral("%1 %2").arg(id).arg(detail);
        };
        return p;
    }

    // The folder (relative, "alarmimage/cameraC/detectD/NG|OK") as the
    // writer hands it on.
    QString abs(const QString& relative) const { return QDir::cleanPath(env.path(relative)); }
    // Only *.jpg files, sorted by name; all() also lists hidden files, so a leftover temporary
    // file would show there.
    QStringList jpgs(const QString& relative) const
    {
        return QDir(env.path(relative)).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    }
    QStringList all(const QString& relative) const
    {
        return QDir(env.path(relative)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    void put(const QString& relative, const QStringList& names)
    {
        for (const QString& n : names)
            env.writeFile(relative + QLatin1Char('/') + n, "old");
    }
};

// Slot [0][0][0] is written here; slot [0][0][1] of a lone OK picture goes to kOk11.
const QString kNg11 = QStringLiteral("alarmimage/camera1/detect1/NG");
const QString kOk11 = QStringLiteral("alarmimage/camera1/detect1/OK");
// The fake clock's time, as the names carry it.
const QString kStamp = QStringLiteral("2026-01-01_08.00.00.000");

// Returns 0 for an unreadable file, which fails both Reddish and Greenish, so a missing picture
// cannot pass a colour check.
QRgb CentreOf(const QString& file)
{
    QImageReader r(file);
    const QImage img = r.read();
    return img.isNull() ? 0 : img.pixel(img.width() / 2, img.height() / 2);
}

// Loose thresholds, because JPEG encoding shifts the pure colours slightly.
bool Reddish(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
bool Greenish(QRgb c) { return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60; }

}

class TestFailImageWriter : public QObject {
    Q_OBJECT
private slots:
    // PruneVictims returns the files to delete so that, once the new picture is added, the folder
    // holds keep; with five and keep 3, three go (102, 101, 100), leaving 103, 104 and the new
    // one. Victims come newest first.
    void pruneVictims_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QStringList>("victims");
        const QStringList five{"100_a_b.jpg", "101_a_b.jpg", "102_a_b.jpg", "103_a_b.jpg", "104_a_b.jpg"};
        QTest::newRow("keep 3 of five") << five << 3 << QStringList{"102_a_b.jpg", "101_a_b.jpg", "100_a_b.jpg"};
        QTest::newRow("keep 1 empties")
            << five << 1 << QStringList{"104_a_b.jpg", "103_a_b.jpg", "102_a_b.jpg", "101_a_b.jpg", "100_a_b.jpg"};
        QTest::newRow("keep 6 of five") << five << 6 << QStringList{};
        QTest::newRow("keep 5 of five: room for one") << five << 5 << QStringList{"100_a_b.jpg"};
        // keep 0 deletes nothing, matching the writer dropping the picture when the count is 0.
        QTest::newRow("keep 0 deletes nothing") << five << 0 << QStringList{};
        // Only names with a leading number followed by an underscore count as numbered; "12.jpg"
        // counts as numberless. Of five names with keep 3, three go, all numberless, leaving 9 and
        // 1000.
        QTest::newRow("names without a number go first")
            << QStringList{"9_a_b.jpg", "abc.jpg", "old_x.jpg", "1000_a_b.jpg", "12.jpg"} << 3
            << QStringList{"old_x.jpg", "abc.jpg", "12.jpg"};
        // Compared as strings, "99999" would sort above "9999999999"; compared as 64-bit numbers,
        // 10000000000 is the newest and is the one kept.
        QTest::newRow("numbers beyond 32 bits order as numbers")
            << QStringList{"10000000000_a_b.jpg", "9999999999_a_b.jpg", "99999_a_b.jpg"} << 2
            << QStringList{"9999999999_a_b.jpg", "99999_a_b.jpg"};
    }
    void pruneVictims()
    {
        QFETCH(QStringList, names);
        QFETCH(int, keep);
        QFETCH(QStringList, victims);
        QCOMPARE(PruneVictims(names, keep), victims);
    }

    // The path is made "./"-relative only when it lies inside the current directory at a
    // separator; /opt/mm2 only starts with the same characters as /opt/mm, so it stays absolute.
    void relayRelativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("relative");
        QTest::newRow("below") << "/opt/mm/alarmimage/camera1/detect1/NG/5_x.jpg"
                               << "/opt/mm"
                               << "./alarmimage/camera1/detect1/NG/5_x.jpg";
        QTest::newRow("trailing slash") << "/opt/mm/alarmimage/a.jpg"
                                        << "/opt/mm/"
                                        << "./alarmimage/a.jpg";
        QTest::newRow("root") << "/alarmimage/a.jpg"
                              << "/"
                              << "./alarmimage/a.jpg";
        QTest::newRow("a sibling with the same start") << "/opt/mm2/alarmimage/a.jpg"
                                                       << "/opt/mm"
                                                       << "/opt/mm2/alarmimage/a.jpg";
        QTest::newRow("elsewhere") << "/var/a.jpg"
                                   << "/opt/mm"
                                   << "/var/a.jpg";
    }
    void relayRelativePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, current);
        QFETCH(QString, relative);
        QCOMPARE(RelayRelativePath(path, current), relative);
    }

    // On disk: the folder after one more picture holds keep, the newest.
    void pruneOnDisk_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");   // besides the new picture
        const QStringList five{"500_2025-01-01_00.00.00.000.jpg", "501_2025-01-01_00.00.01.000.jpg",
                               "502_2025-01-01_00.00.02.000.jpg", "503_2025-01-01_00.00.03.000.jpg",
                               "504_2025-01-01_00.00.04.000.jpg"};
        // Of 500..504, keep 3 leaves 503 and 504 beside the new picture.
        QTest::newRow("keep 3 of n..n+4") << 3 << five << five.mid(3);
        QTest::newRow("keep 1") << 1 << five << QStringList{};
        // The numberless file is deleted first; the two numbered ones remain with the new picture,
        // three in all.
        QTest::newRow("numberless first") << 3 << QStringList{"2024-01-01_00.00.00.000.jpg", five[0], five[1]}
                                          << QStringList{five[0], five[1]};
        QTest::newRow("under the limit") << 5 << five.mid(0, 3) << five.mid(0, 3);
    }
    void pruneOnDisk()
    {
        QFETCH(int, keep);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        Rig rig;
        rig.keepNg = keep;
        rig.put(kNg11, before);
        // A file that is not a .jpg neither counts toward keep nor gets deleted.
        rig.env.writeFile(kNg11 + "/readme.txt", "kept");
        SaveFialImageThread w(rig.ports());
        Queue(0, 0, 0, Picture(qRgb(255, 0, 0)));
        // processOnce() returns how many pictures it wrote in this pass.
        QCOMPARE(w.processOnce(), 1);
        QStringList expected = after;
        // The new name is the serial, an underscore and the fake clock's stamp.
        expected << QStringLiteral("100000_%1.jpg").arg(kStamp);
        expected.sort();
        QCOMPARE(rig.jpgs(kNg11), expected);
        QVERIFY(QFile::exists(rig.env.path(kNg11 + "/readme.txt")));
    }

    // With NG and OK both pending for one camera and detection, both land in NG: NG first (100000,
    // red), then OK (100001, green), while the OK folder is left untouched.
    void ngAndOkPendingTogetherGoToNg()
    {
        Rig rig;
        rig.put(kOk11, {"7_2025-01-01_00.00.00.000.jpg"});
        SaveFialImageThread w(rig.ports());
        Queue(0, 0, 0, Picture(qRgb(255, 0, 0)));
        Queue(0, 0, 1, Picture(qRgb(0, 255, 0)));
        QCOMPARE(w.processOnce(), 2);
        const QString ngFile = QStringLiteral("100000_%1.jpg").arg(kStamp);
        const QString okFile = QStringLiteral("100001_%1.jpg").arg(kStamp);
        QCOMPARE(rig.jpgs(kNg11), QStringList({ngFile, okFile}));
        QVERIFY(Reddish(CentreOf(rig.env.path(kNg11 + "/" + ngFile))));
        QVERIFY(Greenish(CentreOf(rig.env.path(kNg11 + "/" + okFile))));
        QCOMPARE(rig.jpgs(kOk11), QStringList({"7_2025-01-01_00.00.00.000.jpg"}));
        // Written together, the two pictures bring pauses of 1000 then 200 ms; a picture written
        // alone brings 200, as okAloneGoesToOkAndKeepsOkCount shows.
        QCOMPARE(rig.sleeps, QList<int>({1000, 200}));
        QCOMPARE(rig.serial, qint64(100002));
        QVERIFY(!Pending(0, 0, 0) && !Pending(0, 0, 1));
        // Each flag is taken once: a second pass finds nothing.
        QCOMPARE(w.processOnce(), 0);
        QCOMPARE(w.written(), 2);
    }

    // A picture still being drawn on the background lane is flagged already
    // (the verdict goes on): the writer leaves its slot, and a read waits,
    // until the drawing stored it; then the drawn picture is written.
    void slotBeingDrawnWaitsForItsPicture()
    {
        Rig rig;
        SaveFialImageThread w(rig.ports());
        // A stale blue picture in the slot; if the writer ever wrote it, the red check below would
        // fail.
        StoreFailImage(0, 0, 0, Picture(qRgb(0, 0, 255)));   // the last cycle's
        // The gate holds the background job until the first pass has been checked, making the
        // order certain rather than timed.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // Marks the slot as being drawn before the job is posted, so the slot is busy when the
        // flag is raised.
        BeginFailImageWork(0, 0, 0);
        PostBackgroundWork([released] {
            released.wait();
            StoreFailImage(0, 0, 0, Picture(qRgb(255, 0, 0)));
            EndFailImageWork(0, 0, 0);
        });
        {
            QMutexLocker lock(pMutexSaveFail);
            gisSaveFail[0][0][0] = true;
        }
        // The busy slot is skipped and its flag stays set, rather than the stale blue picture
        // being written.
        QCOMPARE(w.processOnce(), 0);
        QVERIFY(Pending(0, 0, 0));
        QVERIFY(rig.jpgs(kNg11).isEmpty());
        release.set_value();
        // Reading the slot waits until the job has stored the red picture and ended its work, so
        // the next pass is sure to find it.
        QVERIFY(Reddish(FailImage(0, 0, 0).pixel(10, 10)));
        QCOMPARE(w.processOnce(), 1);
        QVERIFY(!Pending(0, 0, 0));
        QCOMPARE(rig.jpgs(kNg11).size(), 1);
        QVERIFY(Reddish(CentreOf(rig.env.path(kNg11 + "/" + rig.jpgs(kNg11).first()))));
        // Lets the job finish before the Rig's destructor clears the slots.
        WaitBackgroundWork();
    }

    // A lone OK picture is kept by keepOk: with 2, files 5 and 6 go and 7 stays beside the new
    // one, while keepNg 0 does not stop it.
    void okAloneGoesToOkAndKeepsOkCount()
    {
        Rig rig;
        rig.keepOk = 2;
        rig.keepNg = 0;   // the NG count does not apply
        rig.put(kOk11, {"5_2025-01-01_00.00.00.000.jpg", "6_2025-01-01_00.00.01.000.jpg", "7_2025-01-01_00.00.02.000.jpg"});
        SaveFialImageThread w(rig.ports());
        // Queued before camera 1, yet camera 2's picture gets 100001: the pass takes camera 1
        // first whatever the order of queuing.
        Queue(1, 1, 1, Picture(qRgb(0, 255, 0)));   // camera 2, detection 2
        Queue(0, 0, 1, Picture(qRgb(0, 255, 0)));
        QCOMPARE(w.processOnce(), 2);
        QCOMPARE(rig.jpgs(kOk11),
                 QStringList({"100000_" + kStamp + ".jpg", "7_2025-01-01_00.00.02.000.jpg"}));
        QCOMPARE(rig.jpgs("alarmimage/camera2/detect2/OK"), QStringList({"100001_" + kStamp + ".jpg"}));
        QVERIFY(rig.jpgs(kNg11).isEmpty());
        QCOMPARE(rig.sleeps, QList<int>({200, 200}));
    }

    // Slots beyond the current counts are not taken; they stay pending until the counts grow, then
    // the next pass writes both.
    void camerasAndDetectionsBeyondTheCountWait()
    {
        Rig rig;
        rig.cameras = 1;
        rig.detections = 1;
        SaveFialImageThread w(rig.ports());
        Queue(1, 0, 0, Picture(qRgb(255, 0, 0)));
        Queue(0, 1, 0, Picture(qRgb(255, 0, 0)));
        QCOMPARE(w.processOnce(), 0);
        QVERIFY(Pending(1, 0, 0) && Pending(0, 1, 0));
        rig.cameras = 2;
        rig.detections = 2;
        QCOMPARE(w.processOnce(), 2);
    }

    // With the relay off, the USB copy still gets the cleaned absolute folder, the base name
    // without ".jpg" and the 80x60 picture.
    void relayOffStillOffersTheUsbCopy()
    {
        Rig rig;
        SaveFialImageThread w(rig.ports());
        Queue(0, 0, 0, Picture(qRgb(255, 0, 0), 80, 60));
        QCOMPARE(w.processOnce(), 1);
        QCOMPARE(rig.usb, QStringList({rig.abs(kNg11) + "|100000_" + kStamp + " 80x60"}));
        QVERIFY(!rig.usb.first().contains("//"));
        // Lets any queued announcement run; none arrives, so none is sent while the relay is off.
        QCoreApplication::processEvents();
        QCOMPARE(rig.relay.calls(), QStringList());
        // processOnce() ran on this thread, and here the switch was asked here too.
        QCOMPARE(rig.relayOnAskedOn, QThread::currentThread());
    }

    // The writer runs on a thread of its own; the link belongs to the GUI thread.
    void relayOnAnnouncesOnTheGuiThreadInOrder()
    {
        Rig rig;
        rig.relayOn = true;
        SaveFialImageThread w(rig.ports());
        Queue(0, 0, 0, Picture(qRgb(255, 0, 0)));
        Queue(0, 0, 1, Picture(qRgb(0, 255, 0)));
        // processOnce() runs on a thread of its own while the test thread keeps its event loop
        // free for delivery.
        std::unique_ptr<QThread> t(QThread::create([&w] { w.processOnce(); }));
        t->start();
        QVERIFY(t->wait(20000));
        const QString abs0 = rig.abs(kNg11) + "/100000_" + kStamp + ".jpg";
        const QString abs1 = rig.abs(kNg11) + "/100001_" + kStamp + ".jpg";
        const QString rel0 = "./" + kNg11 + "/100000_" + kStamp + ".jpg";
        const QString rel1 = "./" + kNg11 + "/100001_" + kStamp + ".jpg";
        // QTRY spins the event loop, which delivers the announcements queued for the GUI thread.
        QTRY_COMPARE_WITH_TIMEOUT(rig.relay.calls().size(), 4, 20000);
        // For each picture in turn: the alarm picture by absolute path, then the statistics by
        // path relative to the current directory.
        QCOMPARE(rig.relay.calls(), QStringList({"alarmpic " + abs0, "statistics " + rel0, "alarmpic " + abs1, "statistics " + rel1}));
        for (QThread* th : rig.relay.threads())
            QCOMPARE(th, QCoreApplication::instance()->thread());
        // Even the relay switch is read on the GUI thread, not on the writer's.
        QCOMPARE(rig.relayOnAskedOn, QCoreApplication::instance()->thread());
    }

    void writeFailure_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file in the folder's place") << "file";
        // Encoded and written beside, then the rename into place fails.
        QTest::newRow("the picture's name taken by a folder") << "taken";
    }
    // Logged; neither copied nor announced; no file, whole or partial; the
    // number is used up.
    void writeFailure()
    {
        QFETCH(QString, how);
        Rig rig;
        rig.relayOn = true;
        const QString ng = rig.env.path(kNg11);
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (how == "readonly") {
            // processOnce() writes on this thread, whose rights the guard drops.
            readOnly = std::make_unique<ReadOnlyFolder>(ng);
            QVERIFY(readOnly->ok());
        } else if (how == "missing") {
            QVERIFY(QDir(ng).removeRecursively());
        } else if (how == "file") {
            QVERIFY(QDir(ng).removeRecursively());
            rig.env.writeFile(kNg11, "not a folder");
        } else {
            // A folder with the first picture's exact name: the folder stays writable, so only
            // placing the file under that name fails.
            QVERIFY(QDir(ng).mkpath("100000_" + kStamp + ".jpg"));
        }
        SaveFialImageThread w(rig.ports());
        Queue(0, 0, 0, Picture(qRgb(255, 0, 0)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write .*100000_"));
        QCOMPARE(w.processOnce(), 0);
        QCOMPARE(w.failed(), 1);
        QCOMPARE(w.written(), 0);
        // A failed picture still uses up its number: 100000 is gone and serial stands at 100001.
        QCOMPARE(rig.serial, qint64(100001));
        // The user is told the pictures are lost, once while it lasts.
        QCOMPARE(rig.told, QStringList{QStringLiteral("%1 %2").arg(kMsgPicturesNotSaved).arg(rig.abs(kNg11))});
        // In the taken case number 100001 would be free, so a second attempt would not fail; the
        // repeat runs only in the other cases.
        if (how != "taken") {   // only that one name is taken
            Queue(0, 0, 0, Picture(qRgb(255, 0, 0)));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write .*100001_"));
            QCOMPARE(w.processOnce(), 0);
            // A second failure is not told again.
            QCOMPARE(rig.told.size(), 1);
            // Undoes the number the second failure used up, so every case expects 100001 from the
            // recovery below.
            rig.serial = 100001;
        }
        QVERIFY(rig.usb.isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(rig.relay.calls().isEmpty());
        // Gives the folder its rights back before checking and writing.
        readOnly.reset();
        if (how == "readonly" || how == "taken")
            QVERIFY(rig.all(kNg11).isEmpty());
        else
            QVERIFY(!QFileInfo(ng).isDir());
        // No stray file with the failed number is left in the parent folder either.
        QVERIFY(rig.all("alarmimage/camera1/detect1").filter("100000").isEmpty());

        // The folder back: the next picture takes the next number.
        if (how == "missing" || how == "file") {
            // In the file case this removes the file standing in the folder's place; then the
            // folder is created again.
            QFile::remove(ng);
            QVERIFY(QDir().mkpath(ng));
        }
        Queue(0, 0, 0, Picture(qRgb(255, 0, 0)));
        QCOMPARE(w.processOnce(), 1);
        QCOMPARE(rig.jpgs(kNg11), QStringList({"100001_" + kStamp + ".jpg"}));
        QCOMPARE(rig.all(kNg11), rig.jpgs(kNg11));   // no temporary file left
        // A successful write after the failure brings no further message.
        QCOMPARE(rig.told.size(), 1);
    }

    // A count lowered to 0 while a picture waited: taken and dropped, the
    // folder left as it is.
    void keepZeroWritesAndDeletesNothing()
    {
        // With keep 0 the pending picture is taken and dropped: flag cleared, no file, no serial
        // used, no copy, and no failure counted.
        Rig rig;
        rig.keepNg = 0;
        rig.put(kNg11, {"5_2025-01-01_00.00.00.000.jpg", "6_2025-01-01_00.00.01.000.jpg"});
        SaveFialImageThread w(rig.ports());
        Queue(0, 0, 0, Picture(qRgb(255, 0, 0)));
        QCOMPARE(w.processOnce(), 0);
        QCOMPARE(rig.jpgs(kNg11), QStringList({"5_2025-01-01_00.00.00.000.jpg", "6_2025-01-01_00.00.01.000.jpg"}));
        QVERIFY(!Pending(0, 0, 0));
        QCOMPARE(rig.serial, qint64(100000));
        QVERIFY(rig.usb.isEmpty());
        QCOMPARE(w.failed(), 0);
    }

    // The verdict's store never waits for the writer: while the writer holds
    // a taken picture (named, then encoded and written), the slot takes the
    // next one.  The writer is held by latches, not by timing.
    void storeReturnsWhileTheWriterWorks()
    {
        Rig rig;
        QSemaphore atName, goOn, atCopy, goOn2;

        // Blocks the writer inside now(), where it names the taken picture, until the test
        // releases it; it returns a fixed time, and its pause and monotonic time do nothing.
        struct HeldClock : Clock {
            QSemaphore* reached;
            QSemaphore* release;
            QDateTime now() const override
            {
                reached->release();
                release->acquire();
                return QDateTime(QDate(2026, 1, 1), QTime(8, 0));
            }
            void sleepMs(int) override {}
            qint64 monotonicMs() const override { return 0; }
        } clock;
        clock.reached = &atName;
        clock.release = &goOn;

        SaveFialImageThread::Ports p = rig.ports();
        p.clock = &clock;
        // Blocks the writer a second time once the picture is written, when the copy is offered.
        p.usbCopy = [&](const QString&, const QString&, const QImage&) {
            atCopy.release();
            goOn2.acquire();
        };
        SaveFialImageThread w(p);
        // A large picture, so that naming, encoding and writing are all held while it belongs to
        // the writer.
        const QImage big = Picture(qRgb(200, 10, 10), 2592, 1944);
        Queue(0, 0, 0, big);
        std::unique_ptr<QThread> t(QThread::create([&w] { w.processOnce(); }));
        t->start();

        // Stores the next picture on a thread of its own; true when the store
        // returned while the writer is still held.
        auto storeWhileHeld = [](QRgb colour) {
            QSemaphore done;
            const QImage next = Picture(colour, 1280, 1024);
            std::thread store([&] {
                Queue(0, 0, 0, next);
                done.release();
            });
            const bool returned = done.tryAcquire(1, 20000);
            store.join();
            return returned;
        };

        QVERIFY(atName.tryAcquire(1, 20000));
        const bool beforeEncode = storeWhileHeld(qRgb(0, 0, 200));
        goOn.release();
        QVERIFY(atCopy.tryAcquire(1, 20000));
        const bool afterEncode = storeWhileHeld(qRgb(0, 255, 0));
        goOn2.release();
        QVERIFY(t->wait(20000));
        QVERIFY(beforeEncode);
        QVERIFY(afterEncode);

        // The writer wrote the picture it took; the later one waits in its slot.
        QCOMPARE(w.written(), 1);
        QImageReader r(rig.env.path(kNg11 + "/100000_" + kStamp + ".jpg"));
        // The file has the size of the picture the writer took, not of either later one.
        QCOMPARE(r.size(), QSize(2592, 1944));
        QVERIFY(Pending(0, 0, 0));
        // The green picture replaced the blue one in the slot and waits, flagged, for the next
        // pass.
        QCOMPARE(FailImage(0, 0, 0).size(), QSize(1280, 1024));
        QVERIFY(Greenish(FailImage(0, 0, 0).pixel(10, 10)));
    }

    // run() repeats the passes with the pause between them until stopped.
    void runLoopsUntilInterrupted()
    {
        Rig rig;
        SaveFialImageThread::Ports p = rig.ports();
        // Records each pause and sleeps 1 ms, so run() keeps looping without spinning hard.
        p.sleep = [&rig](int ms) {
            {
                QMutexLocker lock(&rig.m);
                rig.sleeps << ms;
            }
            QThread::msleep(1);
        };
        SaveFialImageThread w(p);
        // run() loops on its own thread; QTRY polls written() until each queued picture has been
        // handled.
        w.start();
        Queue(0, 0, 0, Picture(qRgb(255, 0, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(w.written(), 1, 20000);
        Queue(1, 1, 1, Picture(qRgb(0, 255, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(w.written(), 2, 20000);
        w.requestInterruption();
        QVERIFY(w.wait(20000));
        QMutexLocker lock(&rig.m);
        // 100 is the pause between passes; the two 200s come one for each picture written alone.
        QVERIFY(rig.sleeps.contains(100));
        QCOMPARE(rig.sleeps.count(200), 2);
        QCOMPARE(rig.jpgs("alarmimage/camera2/detect2/OK"), QStringList({"100001_" + kStamp + ".jpg"}));
    }

private:
    // Declared as a member so its destructor runs when the test object is destroyed.
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

QTEST_MAIN(TestFailImageWriter)
#include "tst_failimagewriter.moc"
