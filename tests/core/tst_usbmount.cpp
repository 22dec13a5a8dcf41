// USB disk mount: the blkid rule, the command sequence and the shared lease.
#include "paths.h"
#include "testenv.h"
#include "usbmount.h"

#include <QtTest>
#include <thread>

// Each test gets its own TestEnv with a scripted command runner and a fake mounts file; the global
// paths point into that environment only for the length of one test.
class TestUsbMount : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and every data row, so each row starts with an empty command
    // log and no mounts file.
    void init();
    void cleanup();
    void parseBlkid_data();
    void parseBlkid();
    void mountLinesAndCheck();
    void findAU_data();
    void findAU();
    void findAUWithoutMountsTable();
    void holdKeepsDiskUntilReleased();
    void changeWaitsForHolder();
    void unmount_data();
    void unmount();
    void unmountWaitsForHolder();

private:
    // Replaced in each init and reset in each cleanup, so files and recorded commands never carry
    // over from one test to the next.
    std::unique_ptr<TestEnv> env_;
    // A copy of the global paths taken before init changes them, written back in cleanup so later
    // tests see the original values.
    Paths savedPaths_;
};

void TestUsbMount::init()
{
    env_ = std::make_unique<TestEnv>();
    // Taken before the assignments below; copied after them, cleanup would put back the test
    // paths.
    savedPaths_ = paths();
    paths().procMounts = env_->path("mounts");
    // Only named in the recorded commands and the fake mounts file, never touched.
    paths().mountPoint = "/mnt";
}

void TestUsbMount::cleanup()
{
    // Put back before the environment goes, so the global paths stop naming files inside the
    // directory that env_.reset() removes.
    paths() = savedPaths_;
    env_.reset();
}

// Each row gives a blkid listing, the expected system disk (the device of the last ext4 line with
// its trailing partition digits dropped) and the candidate devices in listing order.
void TestUsbMount::parseBlkid_data()
{
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("systemDisk");
    QTest::addColumn<QStringList>("candidates");

    // The ext4 line on /dev/sda1 makes "/dev/sda" the system disk once its digit "1" is dropped.
    const QByteArray sda1 = "/dev/sda1: UUID=\"a\" TYPE=\"ext4\" PARTUUID=\"1\"\n";
    QTest::newRow("system then usb")
        << sda1 + "/dev/sdb1: LABEL=\"USB\" UUID=\"B1\" TYPE=\"vfat\"\n"
        << "/dev/sda" << QStringList{"/dev/sdb1"};
    // The vfat line comes before any ext4 line and is not taken, although /dev/sdb is not the
    // system disk.
    QTest::newRow("usb before any ext4")
        << "/dev/sdb1: UUID=\"B1\" TYPE=\"vfat\"\n" + sda1 << "/dev/sda" << QStringList{};
    // SEC_TYPE before TYPE still reads as vfat, and /dev/sda2 shares the "/dev/sda" prefix, so it
    // is no candidate.
    QTest::newRow("fat on the system disk")
        << sda1 + "/dev/sda2: SEC_TYPE=\"msdos\" UUID=\"x\" TYPE=\"vfat\"\n"
        << "/dev/sda" << QStringList{};
    // The candidates stay in listing order, /dev/sdc1 before /dev/sdb1, and are not sorted.
    QTest::newRow("two disks keep blkid order")
        << sda1 + "/dev/sdc1: TYPE=\"ntfs\"\n/dev/sdb1: TYPE=\"exfat\"\n"
        << "/dev/sda" << QStringList{"/dev/sdc1", "/dev/sdb1"};
    // Only trailing digits are dropped: "/dev/mmcblk0p2" gives "/dev/mmcblk0p", which also covers
    // the vfat partition mmcblk0p1.
    QTest::newRow("mmc system disk")
        << QByteArray("/dev/mmcblk0p2: TYPE=\"ext4\"\n/dev/mmcblk0p1: TYPE=\"vfat\"\n"
                      "/dev/sda1: TYPE=\"vfat\"\n")
        << "/dev/mmcblk0p" << QStringList{"/dev/sda1"};
    // The blank line in the listing is passed over without ending the scan.
    QTest::newRow("nvme system disk")
        << QByteArray("/dev/nvme0n1p2: TYPE=\"ext4\"\n/dev/nvme0n1p1: TYPE=\"vfat\"\n\n"
                      "/dev/sdb1: TYPE=\"exfat\"\n")
        << "/dev/nvme0n1p" << QStringList{"/dev/sdb1"};
    // Without an ext4 line the system disk stays empty and no line is taken, not even the vfat
    // one.
    QTest::newRow("no ext4 line")
        << QByteArray("/dev/sdb1: TYPE=\"vfat\"\n/dev/sda1: TYPE=\"xfs\"\n")
        << QString() << QStringList{};
    // The second ext4 line moves the system disk to /dev/sdb, so /dev/sdb2 is dropped and
    // /dev/sda5 becomes a candidate.
    QTest::newRow("later ext4 replaces earlier")
        << QByteArray("/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"ext4\"\n"
                      "/dev/sda5: TYPE=\"vfat\"\n/dev/sdb2: TYPE=\"vfat\"\n")
        << "/dev/sdb" << QStringList{"/dev/sda5"};
    // /dev/sdb1 comes before the ext4 line that names /dev/sdb, and it is still dropped:
    // candidates are checked against the final system disk.
    QTest::newRow("fat on a system disk a later ext4 line names")
        << QByteArray("/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n/dev/sdc1: TYPE=\"vfat\"\n"
                      "/dev/sdb2: TYPE=\"ext4\"\n")
        << "/dev/sdb" << QStringList{"/dev/sdc1"};
    // swap and ext3 are passed over; in these rows only vfat, ntfs and exfat lines become
    // candidates.
    QTest::newRow("other file systems ignored")
        << sda1 + "/dev/sdb1: TYPE=\"swap\"\n/dev/sdb2: TYPE=\"ext3\"\n"
        << "/dev/sda" << QStringList{};
    // A line whose name before the colon is empty or not a /dev path yields nothing, whatever its
    // TYPE.
    QTest::newRow("no device path")
        << sda1 + ": TYPE=\"vfat\"\n-o remount: TYPE=\"vfat\"\n"
        << "/dev/sda" << QStringList{};
}

void TestUsbMount::parseBlkid()
{
    QFETCH(QByteArray, listing);
    QFETCH(QString, systemDisk);
    QFETCH(QStringList, candidates);
    const BlkidListing r = ParseBlkid(listing);
    QCOMPARE(r.systemDisk, systemDisk);
    QCOMPARE(r.candidates, candidates);
}

void TestUsbMount::mountLinesAndCheck()
{
    const QByteArray mounts = "/dev/sda1 / ext4 rw 0 0\n"
                              "/dev/sdb1 /mnt vfat rw 0 0\n"
                              "/dev/sdc1 /mnt vfat rw 0 0\n"
                              "/dev/sdd1 /mnt2 vfat rw 0 0\n";
    QCOMPARE(CountMountLines(mounts, "/mnt"), 3);
    // IsMountedOn needs both the device and the mount point to match on one line.
    QVERIFY(IsMountedOn(mounts, "/dev/sdb1", "/mnt"));
    QVERIFY(!IsMountedOn(mounts, "/dev/sdd1", "/mnt"));
    // "/dev/sdb" is only a prefix of "/dev/sdb1" and does not match.
    QVERIFY(!IsMountedOn(mounts, "/dev/sdb", "/mnt"));
    // An empty table means the device is not mounted.
    QVERIFY(!IsMountedOn(QByteArray(), "/dev/sdb1", "/mnt"));
}

// Columns: the blkid output, the mounts table before the call, whether the fake mount adds a line,
// the expected command log, and the mount point FindAU returns (empty when it gives up).
void TestUsbMount::findAU_data()
{
    QTest::addColumn<QByteArray>("blkid");
    QTest::addColumn<QByteArray>("mountsBefore");
    QTest::addColumn<bool>("mountWorks");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("result");

    // /dev/sda is the system disk here, which leaves /dev/sdb1 and /dev/sdc1 as candidates; only
    // the first is ever mounted.
    const QByteArray listing = "/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n"
                               "/dev/sdc1: TYPE=\"vfat\"\n";
    const QByteArray root = "/dev/sda1 / ext4 rw 0 0\n";
    QTest::newRow("mounts the first candidate")
        << listing << root << true << QStringList{"blkid", "mount /dev/sdb1 /mnt"} << "/mnt";
    // Two lines on /mnt lead to two umounts, each taking one line away, before /dev/sdb1 is
    // mounted.
    QTest::newRow("unmounts twice over")
        << listing << root + "/dev/sdc1 /mnt vfat rw 0 0\n/dev/sdc1 /mnt vfat rw 0 0\n"
        << true
        << QStringList{"blkid", "umount /mnt", "umount /mnt", "mount /dev/sdb1 /mnt"} << "/mnt";
    // After the one mount that leaves no line on /mnt, FindAU returns empty and tries no second
    // candidate.
    QTest::newRow("mount fails")
        << listing << root + "/dev/sdc1 /mnt vfat rw 0 0\n"
        << false
        << QStringList{"blkid", "umount /mnt", "mount /dev/sdb1 /mnt"} << QString();
    // With no blkid output nothing is unmounted or mounted.
    QTest::newRow("no blkid output") << QByteArray() << root << true << QStringList{"blkid"}
                                     << QString();
    // Every partition is on the system disk, so nothing is unmounted or mounted.
    QTest::newRow("only the system disk")
        << QByteArray("/dev/sda1: TYPE=\"ext4\"\n/dev/sda2: TYPE=\"vfat\"\n") << root << true
        << QStringList{"blkid"} << QString();
}

// The script stands in for the real commands and writes the mounts file after each one, so FindAU
// sees the effect of every umount and mount through procMounts.
void TestUsbMount::findAU()
{
    QFETCH(QByteArray, blkid);
    QFETCH(QByteArray, mountsBefore);
    QFETCH(bool, mountWorks);
    QFETCH(QStringList, commands);
    QFETCH(QString, result);

    env_->writeFile("mounts", mountsBefore);
    // The script's working copy of the mount table, captured by reference and changed by each
    // scripted umount and mount.
    QByteArray table = mountsBefore;
    env_->runner->setScript([&](const CommandCall& c) {
        CommandResult r;
        if (c.program == "blkid")
            r.output = blkid;
        // Only the last matching line goes per umount, so stacked mounts on /mnt need one umount
        // each.
        if (c.program == "umount") {   // drops the last line on the mount point
            QList<QByteArray> lines = table.split('\n');
            for (int k = lines.size() - 1; k >= 0; --k)
                if (lines[k].contains(" /mnt ")) {
                    lines.removeAt(k);
                    break;
                }
            table = lines.join('\n');
        }
        // A working mount adds a line for its first argument, the device, on /mnt.
        if (c.program == "mount" && mountWorks)
            table += c.args[0].toLocal8Bit() + " /mnt vfat rw 0 0\n";
        // Written after every command, blkid included, so the file always matches the table.
        env_->writeFile("mounts", table);
        return r;
    });

    QCOMPARE(FindAU(), result);
    QCOMPARE(env_->runner->lines(), commands);
    // A call without a hold must leave the shared lease with no holders.
    QCOMPARE(MountLease::shared().holders(), 0);
}

// No mounts file is written, so after blkid FindAU returns empty without any umount or mount.
void TestUsbMount::findAUWithoutMountsTable()
{
    CommandResult blk;
    blk.output = "/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n";
    env_->runner->answer("blkid", blk);
    QCOMPARE(FindAU(), QString());
    QCOMPARE(env_->runner->lines(), QStringList{"blkid"});
}

void TestUsbMount::holdKeepsDiskUntilReleased()
{
    CommandResult blk;
    blk.output = "/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n";
    env_->runner->answer("blkid", blk);
    env_->writeFile("mounts", "/dev/sdb1 /mnt vfat rw 0 0\n");

    // The same lease object FindAU and UnmountAU use, as the holder counts below show.
    MountLease& lease = MountLease::shared();
    {
        // The hold is released when it leaves the block, which brings holders back to 0.
        MountHold hold;
        QCOMPARE(FindAU(&hold), QString("/mnt"));
        QVERIFY(hold.held());
        QCOMPARE(lease.holders(), 1);
        // While the disk is held nobody may unmount it.
        QVERIFY(!lease.beginChange(0));
        // A second FindAU with the same hold gives up the old hold first.
        QCOMPARE(FindAU(&hold), QString("/mnt"));
        // Still 1, not 2: the second call gave up the first hold before taking a new one.
        QCOMPARE(lease.holders(), 1);
    }
    QCOMPARE(lease.holders(), 0);
    // A change begun here must be ended so that the lease is left free for the next test.
    QVERIFY(lease.beginChange(0));
    lease.endChange();
}

void TestUsbMount::changeWaitsForHolder()
{
    CommandResult blk;
    blk.output = "/dev/sda1: TYPE=\"ext4\"\n/dev/sdb1: TYPE=\"vfat\"\n";
    env_->runner->answer("blkid", blk);
    env_->writeFile("mounts", "/dev/sdb1 /mnt vfat rw 0 0\n");

    // The copy task holds the disk for a moment; FindAU waits for it and
    // unmounts only afterwards.
    MountLease& lease = MountLease::shared();
    // Taken on the test thread and released on the copier thread, so FindAU has to wait for
    // another thread.
    lease.acquire();
    // Written on the copier thread and read on the test thread, hence atomic.
    std::atomic<bool> released{false};
    std::thread copier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before release, so if FindAU returns only after the release the flag is already
        // true.
        released = true;
        lease.release();
    });
    QCOMPARE(FindAU(), QString("/mnt"));
    QVERIFY(released);
    copier.join();
    QCOMPARE(env_->runner->lines(),
             QStringList({"blkid", "umount /mnt", "mount /dev/sdb1 /mnt"}));
}

// Columns: the mounts table, whether umount removes the line, the exit code of sync, the expected
// command log and UnmountAU's result.
void TestUsbMount::unmount_data()
{
    QTest::addColumn<QByteArray>("mountsBefore");
    QTest::addColumn<bool>("umountWorks");
    QTest::addColumn<int>("syncExit");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("result");
    const QByteArray root = "/dev/sda1 / ext4 rw 0 0\n";
    const QByteArray disk = "/dev/sdb1 /mnt vfat rw 0 0\n";
    QTest::newRow("mounted once") << root + disk << true << 0 << QStringList{"sync", "umount /mnt"} << true;
    QTest::newRow("mounted twice")
        << root + disk + disk << true << 0 << QStringList{"sync", "umount /mnt", "umount /mnt"} << true;
    // Nothing on /mnt: only sync runs and the call still succeeds.
    QTest::newRow("not mounted") << root << true << 0 << QStringList{"sync"} << true;
    // A refused umount is tried once, leaves the line in place and gives false.
    QTest::newRow("umount refused") << root + disk << false << 0 << QStringList{"sync", "umount /mnt"} << false;
    // A failed sync does not stop the umount, but the result is false.
    QTest::newRow("sync failed") << root + disk << true << 1 << QStringList{"sync", "umount /mnt"} << false;
}

void TestUsbMount::unmount()
{
    QFETCH(QByteArray, mountsBefore);
    QFETCH(bool, umountWorks);
    QFETCH(int, syncExit);
    QFETCH(QStringList, commands);
    QFETCH(bool, result);
    env_->writeFile("mounts", mountsBefore);
    QByteArray table = mountsBefore;
    env_->runner->setScript([&](const CommandCall& c) {
        CommandResult r;
        if (c.program == "sync")
            r.exitCode = syncExit;
        if (c.program == "umount" && umountWorks) {
            // lastIndexOf takes the last /dev/sdb1 line, so one umount removes one line; the
            // removed length runs up to and including that line's newline.
            const int at = table.lastIndexOf("/dev/sdb1 /mnt");
            if (at >= 0)
                table.remove(at, table.indexOf('\n', at) - at + 1);
            env_->writeFile("mounts", table);
        }
        return r;
    });
    QCOMPARE(UnmountAU(), result);
    QCOMPARE(env_->runner->lines(), commands);
    QCOMPARE(MountLease::shared().holders(), 0);
}

void TestUsbMount::unmountWaitsForHolder()
{
    // The disk is mounted and a holder exists before UnmountAU is called.
    env_->writeFile("mounts", "/dev/sdb1 /mnt vfat rw 0 0\n");
    MountLease::shared().acquire();
    // While the lease is held the call gives up and returns false without running any command, not
    // even sync.
    QVERIFY(!UnmountAU(50));
    QVERIFY(env_->runner->lines().isEmpty());
    MountLease::shared().release();
    // The new table has nothing on /mnt, so once the lease is free only sync is needed.
    env_->writeFile("mounts", "/dev/sda1 / ext4 rw 0 0\n");   // the holder's unmount went through
    std::atomic<bool> done{false};
    MountLease::shared().acquire();
    // Runs on another thread, because it blocks until the test thread releases the lease.
    std::thread t([&] { done = UnmountAU(5000); });
    // Gives the thread time to start waiting; as the lease is still held, no command may have run
    // yet.
    QThread::msleep(50);
    QVERIFY(env_->runner->lines().isEmpty());
    MountLease::shared().release();
    t.join();
    QVERIFY(done);
    // value(0) yields an empty string if nothing ran, so the comparison fails instead of reading
    // past the list.
    QCOMPARE(env_->runner->lines().value(0), QStringLiteral("sync"));
}

QTEST_GUILESS_MAIN(TestUsbMount)
#include "tst_usbmount.moc"
