/*
 * Plays a USB stick for the demo and the tests by answering "blkid", "mount", "umount" and "sync"
 * against a mounts table file of its own. DemoDiskCommandRunner asks PretendStick first and lets
 * the dry run take every other command. InstallDemoDiskFromEnvironment makes the folder and a
 * table that lists only the system disk, points paths() at both and installs the runner
 * process-wide.
 */
#include "demodisk.h"

#include "paths.h"
#include "savefilecommit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>

PretendStick::PretendStick(const QString& mountPoint, const QString& mountsFile)
    : mountPoint_(mountPoint), mountsFile_(mountsFile)
{
}

void PretendStick::setPresent(bool present)
{
    QMutexLocker lock(&mutex_);
    present_ = present;
}

bool PretendStick::mounted() const
{
    QMutexLocker lock(&mutex_);
    QFile in(mountsFile_);
    // The trailing space matches only the whole device field, so a line for "/dev/sdz10 " would
    // not count as the stick.
    return in.open(QIODevice::ReadOnly) && in.readAll().contains(QByteArray(kDevice) + ' ');
}

std::optional<CommandResult> PretendStick::answer(const QString& program, const QStringList& args)
{
    CommandResult done;
    if (program == QLatin1String("blkid")) {
        // The system disk first, as on the panel; then the stick.
        done.output = QByteArray("/dev/mmcblk0p2: UUID=\"demo-root\" TYPE=\"ext4\"\n");
        QMutexLocker lock(&mutex_);
        if (present_)
            done.output += QByteArray(kDevice) + ": LABEL=\"DEMO\" TYPE=\"vfat\"\n";
        return done;
    }
    // Only the exact argument lists the stick expects are played here; any other mount or umount
    // falls through to the dry run. Exit code 32 reports a failed mount or umount.
    if (program == QLatin1String("mount") && args == QStringList{QLatin1String(kDevice), mountPoint_}) {
        if (!QDir().mkpath(mountPoint_) || !rewriteMounts(true))
            done.exitCode = 32;
        return done;
    }
    if (program == QLatin1String("umount") && args == QStringList{mountPoint_}) {
        if (!rewriteMounts(false))
            done.exitCode = 32;
        return done;
    }
    if (program == QLatin1String("sync"))
        return done;
    return std::nullopt;
}

bool PretendStick::rewriteMounts(bool mounted)
{
    QMutexLocker lock(&mutex_);
    QByteArray table;
    QFile in(mountsFile_);
    if (in.open(QIODevice::ReadOnly))
        table = in.readAll();
    QByteArray out;
    const QByteArray point = mountPoint_.toLocal8Bit();
    // Every line naming the mount point is dropped, whatever its device, before the stick's line
    // is appended. Mounting twice therefore still leaves one line, and umount removes the line
    // even if it was never there.
    for (const QByteArray& line : table.split('\n'))
        if (!line.isEmpty() && !line.contains(point))
            out += line + '\n';
    if (mounted)
        out += QByteArray(kDevice) + ' ' + point + " vfat rw 0 0\n";
    QSaveFile file(mountsFile_);
    // The table is written through QSaveFile and CommitSaveFile, so a failed write leaves the old
    // table as it was.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size() && CommitSaveFile(file);
}

bool InstallDemoDiskFromEnvironment()
{
    const QString dir = qEnvironmentVariable("MOULDMON_DEMO_DISK");
    if (dir.isEmpty() || panelModeEnabled())
        return false;
    const QString mountPoint = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    const QString mountsFile = mountPoint + QStringLiteral(".mounts");
    QDir().mkpath(mountPoint);
    QFile table(mountsFile);
    // An existing table is kept, so a stick left mounted in an earlier run still counts as
    // mounted.
    if (!table.exists() && table.open(QIODevice::WriteOnly))
        table.write("/dev/mmcblk0p2 / ext4 rw 0 0\n");
    table.close();
    paths().mountPoint = mountPoint;
    paths().procMounts = mountsFile;
    setCommandRunner(std::make_shared<DemoDiskCommandRunner>(mountPoint, mountsFile));
    return true;
}

DemoDiskCommandRunner::DemoDiskCommandRunner(const QString& mountPoint, const QString& mountsFile)
    : stick_(mountPoint, mountsFile)
{
}

CommandResult DemoDiskCommandRunner::execute(const QString& program, const QStringList& args, int timeoutMs)
{
    if (const std::optional<CommandResult> answered = stick_.answer(program, args))
        return *answered;
    return DryRunCommandRunner::execute(program, args, timeoutMs);
}
