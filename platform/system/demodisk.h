#pragma once
// The demo's USB disk: a folder standing in for the stick.  Off the panel
// the program runs nothing, so "blkid", "mount" and "umount" would never
// find or mount a disk and the exports would stop at "insert a disk".  With
// MOULDMON_DEMO_DISK=DIR the demo's runner answers them for a pretend FAT
// partition mounted on DIR, kept in a mounts table of its own beside DIR;
// every other command stays a dry run.  The export tests play their disk
// with the same PretendStick.
#include "commandrunner.h"

#include <QMutex>
#include <QString>

#include <optional>

// One FAT partition (kDevice) on a folder: "blkid" lists it (after the
// system disk) while it is plugged in, "mount" and "umount" on the folder
// add and remove its line in the mounts table file, "sync" does nothing.
// Any thread.
class PretendStick {
public:
    static constexpr const char* kDevice = "/dev/sdz1";

    // mountsFile: the table paths().procMounts points at.
    PretendStick(const QString& mountPoint, const QString& mountsFile);

    // The answer to a command the stick plays; nothing for any other.
    std::optional<CommandResult> answer(const QString& program, const QStringList& args);
    // Unplugged, blkid lists only the system disk.
    void setPresent(bool present);
    // As the kernel does when the stick goes while mounted: the table no
    // longer lists it.  False when the table could not be written.
    bool dropMount() { return rewriteMounts(false); }
    // The table lists the stick.
    bool mounted() const;

private:
    bool rewriteMounts(bool mounted);

    mutable QMutex mutex_;
    QString mountPoint_;
    QString mountsFile_;
    bool present_ = true;
};

class DemoDiskCommandRunner : public DryRunCommandRunner {
public:
    static constexpr const char* kDevice = PretendStick::kDevice;

    DemoDiskCommandRunner(const QString& mountPoint, const QString& mountsFile);

protected:
    CommandResult execute(const QString& program, const QStringList& args, int timeoutMs) override;

private:
    PretendStick stick_;
};

// With MOULDMON_DEMO_DISK set, off the panel: points paths() at the folder
// and its table and installs the runner.  False when not asked for (or on
// the panel, where the real disk is used).
bool InstallDemoDiskFromEnvironment();
