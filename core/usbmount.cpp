/*
 * Finds, mounts and unmounts the USB disk on the configured mount point, and keeps users of that
 * disk in step through one process-wide lease. ParseBlkid turns blkid output into the system disk
 * and the candidate partitions, and the mounts-table helpers read paths().procMounts to count and
 * check entries. FindAU and UnmountAU run umount, mount and sync between MountLease::beginChange
 * and endChange, and the lease mutex stays locked for that whole span, so no new holder can come
 * in. MountHold owns one unit of the lease's holder count, and ReleasedDisks remembers devices
 * unmounted for removal.
 */
#include "usbmount.h"

#include "commandrunner.h"
#include "paths.h"

#include <algorithm>
#include <chrono>
#include <QDebug>
#include <QFile>

namespace {

// Wait limit for each blkid, mount and umount run; sync gets its own longer limit.
constexpr int kCommandWaitMs = 1000;

// A substring test on the quoted TYPE token, so the token may sit anywhere in the line.
bool isFatNtfsOrExfat(const QByteArray& line)
{
    return line.contains("TYPE=\"vfat\"") || line.contains("TYPE=\"ntfs\"")
        || line.contains("TYPE=\"exfat\"");
}

// A blkid line starts with "device:", so "/dev/sdb1: UUID=..." gives "/dev/sdb1"; a line without a
// colon is returned whole, trimmed.
QString devicePath(const QByteArray& line)
{
    const int colon = line.indexOf(':');
    return QString::fromLocal8Bit(colon < 0 ? line : line.left(colon)).trimmed();
}

// "/dev/sda1" gives "/dev/sda"; only ASCII digits are chopped, because QChar::isDigit also accepts
// digits from other scripts.
QString withoutTrailingDigits(QString device)
{
    while (!device.isEmpty() && device.back().isDigit() && device.back().unicode() < 128)
        device.chop(1);
    return device;
}

// The last part of the last UUID piece of the line: a PARTUUID after the
// UUID wins.  Only ASCII letters and digits are kept, so that whatever blkid
// prints can never leave the folder the tag names.
QString ext4LineTag(const QByteArray& line)
{
    QByteArray tag;
    for (const QByteArray& piece : line.split(' ')) {
        if (!piece.contains("UUID"))
            continue;
        // Example: UUID="1234-abcd" loses "UUID=" and its quotes to give 1234-abcd, and the part
        // after the last '-' is "abcd". With no UUID piece the tag stays empty.
        QByteArray value = piece;
        value.replace("UUID=", "");
        value.replace('"', "");
        tag = value.split('-').last();
    }
    QString clean;
    for (const char c : tag)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            clean += QLatin1Char(c);
    return clean;
}

}   // namespace

// Reads the whole table at once; on failure *out is left as it was.
bool ReadMountsTable(QByteArray* out)
{
    QFile f(paths().procMounts);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *out = f.readAll();
    return true;
}

BlkidListing ParseBlkid(const QByteArray& output, BlkidRule rule)
{
    BlkidListing r;
    // Blank lines are dropped so that they add no empty device path.
    QList<QByteArray> lines;
    for (const QByteArray& line : output.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line;

    // ImageCopy finds the system disk in a pass of its own, so candidates listed before the ext4
    // line still pass the system-disk test below.
    if (rule == BlkidRule::ImageCopy) {
        // The first ext4 line decides, and candidates may come before it.
        for (const QByteArray& line : lines)
            if (line.contains("TYPE=\"ext4\"")) {
                r.systemDisk = withoutTrailingDigits(devicePath(line));
                r.systemTag = ext4LineTag(line);
                break;
            }
    }
    // Every line's device goes into devices, whatever its type.
    for (const QByteArray& line : lines) {
        r.devices << devicePath(line);
        if (line.contains("TYPE=\"ext4\"")) {
            if (rule == BlkidRule::FindAU) {
                const QString disk = withoutTrailingDigits(devicePath(line));
                // Under FindAU each later ext4 line with a non-empty disk overwrites the disk and
                // the tag. Once set, systemDisk never becomes empty again.
                if (!disk.isEmpty()) {
                    r.systemDisk = disk;
                    r.systemTag = ext4LineTag(line);
                }
            }
        } else if (isFatNtfsOrExfat(line)) {
            const QString dev = devicePath(line);
            // Only absolute device paths: anything else would reach mount as
            // an option rather than a device.  By FindAU's rule the system
            // disk is known here only after an ext4 line.
            if (!r.systemDisk.isEmpty() && dev.startsWith(QLatin1Char('/')))
                r.candidates << dev;
        }
    }
    // By FindAU's rule a later ext4 line may still name another system disk:
    // only the final one decides, so a partition of it is never offered.
    r.candidates.removeIf([&r](const QString& dev) { return dev.contains(r.systemDisk); });
    return r;
}

// A plain substring test: a line counts when the mount point text appears anywhere in it, not only
// in the mount-point field.
int CountMountLines(const QByteArray& mounts, const QString& mountPoint)
{
    const QByteArray point = mountPoint.toLocal8Bit();
    int n = 0;
    for (const QByteArray& line : mounts.split('\n'))
        if (line.contains(point))
            ++n;
    return n;
}

bool IsMountedOn(const QByteArray& mounts, const QString& device, const QString& mountPoint)
{
    const QByteArray dev = device.toLocal8Bit();
    const QByteArray point = mountPoint.toLocal8Bit();
    for (const QByteArray& line : mounts.split('\n')) {
        // simplified() collapses runs of whitespace, so the first two fields are the device and
        // the mount point, and both are compared exactly.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[0] == dev && fields[1] == point)
            return true;
    }
    return false;
}

// A device mounted on the point twice is listed twice.
QStringList MountedDevices(const QByteArray& mounts, const QString& mountPoint)
{
    const QByteArray point = mountPoint.toLocal8Bit();
    QStringList devices;
    for (const QByteArray& line : mounts.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 2 && fields[1] == point)
            devices << QString::fromLocal8Bit(fields[0]);
    }
    return devices;
}

// ---------------------------------------------------------------- lease
MountLease& MountLease::shared()
{
    // A function-local static, so there is one lease per process, made on first use.
    static MountLease lease;
    return lease;
}

void MountLease::acquire()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // While a change runs, beginChange keeps mutex_ locked, so this lock blocks until endChange;
    // that is how holders wait.
    ++holders_;
}

void MountLease::release()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A release without a matching acquire leaves the count at zero instead of going negative.
    if (holders_ > 0)
        --holders_;
    if (holders_ == 0)
        released_.notify_all();
}

int MountLease::holders() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return holders_;
}

bool MountLease::beginChange(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Wakes on the notify in release. A negative timeout is clamped to 0, so the count is checked
    // once without waiting; on timeout the unique_lock unlocks as it goes out of scope.
    if (!released_.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [this] { return holders_ == 0; }))
        return false;
    // unique_lock::release detaches the lock without unlocking. Each true return needs exactly one
    // endChange, on the same thread, because a std::mutex must be unlocked by the thread that
    // locked it.
    lock.release();   // mutex_ stays locked until endChange
    return true;
}

void MountLease::endChange(bool keepHold)
{
    // The count goes up while the mutex is still held, so no beginChange can slip in before the
    // caller's hold.
    if (keepHold)
        ++holders_;
    mutex_.unlock();
}

MountHold& MountHold::operator=(MountHold&& other) noexcept
{
    if (this != &other) {
        // The hold being overwritten gives up its own count first, so the lease count drops once
        // for it.
        release();
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

MountHold MountHold::take()
{
    // Blocks while a change holds the mutex; adopt then ties the count to the returned hold, whose
    // destructor gives it back.
    MountLease::shared().acquire();
    MountHold hold;
    hold.adopt();
    return hold;
}

void MountHold::release()
{
    if (held_) {
        // Cleared first, so that a second release, or the destructor after an explicit release,
        // does nothing.
        held_ = false;
        MountLease::shared().release();
    }
}

// ---------------------------------------------------------------- FindAU
QString FindAU(MountHold* hold)
{
    if (hold)
        hold->release();   // an earlier hold would make us wait for ourselves
    CommandRunner& runner = commandRunner();
    const QString mountPoint = paths().mountPoint;

    const CommandResult blkid = runner.run(QStringLiteral("blkid"), {}, kCommandWaitMs);
    if (blkid.output.trimmed().isEmpty())
        return QString();
    const BlkidListing listing = ParseBlkid(blkid.output);
    if (listing.candidates.isEmpty())
        return QString();
    const QString device = listing.candidates.first();

    MountLease& lease = MountLease::shared();
    if (!lease.beginChange(kMountChangeWaitMs)) {
        qWarning() << "USB disk busy, not remounted";
        return QString();
    }
    QByteArray mounts;
    // Every path after a true beginChange must reach endChange, or the mutex stays locked and
    // every later acquire and change blocks.
    if (!ReadMountsTable(&mounts)) {
        lease.endChange();
        return QString();
    }
    // One umount per line naming the point, so stacked mounts all come off; the exit codes are not
    // checked, because success is judged below by reading the table again.
    const int mounted = CountMountLines(mounts, mountPoint);
    for (int k = 0; k < mounted; ++k)
        runner.run(QStringLiteral("umount"), {mountPoint}, kCommandWaitMs);
    runner.run(QStringLiteral("mount"), {device, mountPoint}, kCommandWaitMs);

    const bool ok = ReadMountsTable(&mounts) && IsMountedOn(mounts, device, mountPoint);
    // Only a successful mount with a caller's hold keeps the count; endChange raises it under the
    // lock, and adopt records it in that hold.
    const bool keep = ok && hold;
    lease.endChange(keep);
    if (keep)
        hold->adopt();
    return ok ? mountPoint : QString();
}

QString FindAU()
{
    return FindAU(nullptr);
}

// ---------------------------------------------------------------- unmount

ReleasedDisks& ReleasedDisks::shared()
{
    static ReleasedDisks disks;
    return disks;
}

void ReleasedDisks::note(const QStringList& devices)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const QString& d : devices)
        if (!devices_.contains(d))
            devices_ << d;
}

bool ReleasedDisks::contains(const QString& device) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_.contains(device);
}

void ReleasedDisks::keepOnly(const QStringList& listed)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.removeIf([&listed](const QString& d) { return !listed.contains(d); });
}

bool UnmountAU(int timeoutMs, UnmountPurpose purpose)
{
    MountLease& lease = MountLease::shared();
    if (!lease.beginChange(timeoutMs)) {
        qWarning() << "USB disk still in use, not unmounted";
        return false;
    }
    CommandRunner& runner = commandRunner();
    const QString mountPoint = paths().mountPoint;
    // Writing back a large file to a slow stick takes its time.
    const CommandResult sync = runner.run(QStringLiteral("sync"), {}, 60000);
    if (!sync.ok())
        qWarning() << "sync failed with" << sync.exitCode;
    QByteArray mounts;
    bool ok = ReadMountsTable(&mounts);
    QStringList released;
    if (ok) {
        // Taken before unmounting, because afterwards the table no longer lists these devices.
        released = MountedDevices(mounts, mountPoint);
        const int mounted = CountMountLines(mounts, mountPoint);
        for (int k = 0; k < mounted; ++k)
            runner.run(QStringLiteral("umount"), {mountPoint}, kCommandWaitMs);
        // Success means the re-read table has no line mentioning the mount point at all.
        ok = ReadMountsTable(&mounts) && CountMountLines(mounts, mountPoint) == 0;
    }
    // Noted before the change ends, so the image copy cannot mount the disk
    // again in between.
    if (ok && purpose == UnmountPurpose::Removal)
        ReleasedDisks::shared().note(released);
    lease.endChange();
    if (!ok)
        qWarning() << "USB disk still mounted on" << mountPoint;
    // A failed sync returns false even when the disk did come off and was noted.
    return ok && sync.ok();
}
