#pragma once
// The USB disk of the export tests: the demo's pretend stick on the test's
// mount folder (paths().mountPoint, listed in paths().procMounts), answering
// "blkid", "mount", "umount" and "sync" through the recording runner; every
// other command answers as a dry run.
#include "demodisk.h"
#include "paths.h"
#include "testenv.h"

#include <QDir>

struct FolderDisk {
    PretendStick stick{paths().mountPoint, paths().procMounts};

    explicit FolderDisk(TestEnv& env)
    {
        QDir().mkpath(paths().mountPoint);
        env.writeFile(QStringLiteral("proc/mounts"), "/dev/sda1 / ext4 rw 0 0\n");
        env.runner->setScript(
            [this](const CommandCall& c) { return stick.answer(c.program, c.args).value_or(CommandResult{}); });
    }
    // "mount DEVICE POINT" as the runner records it.
    static QString mountLine() { return QStringLiteral("mount %1 %2").arg(QLatin1String(PretendStick::kDevice), paths().mountPoint); }
};
