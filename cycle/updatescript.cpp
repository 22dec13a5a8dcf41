#include "updatescript.h"

#include "clock.h"
#include "commandrunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <glog/logging.h>

namespace updatescript {

bool Run(CommandRunner& runner, Clock& clock, int timeoutMs)
{
    // What the script does is not this program's business; it is run and
    // removed through the command runner, so off the panel it is only logged.
    if (!QFile::exists(QString::fromLatin1(kFile)))
        return false;
    LOG(INFO) << "update.sh: started, waited for up to " << timeoutMs / 1000 << " s";
    QElapsedTimer took;
    took.start();
    const CommandResult r = runner.run(QStringLiteral("./update.sh"), {}, timeoutMs);
    if (r.ok())
        LOG(INFO) << "update.sh: ended after " << took.elapsed() << " ms";
    else
        LOG(ERROR) << "update.sh: " << (r.started ? "failed" : "did not start") << " after " << took.elapsed()
                   << " ms, exit code " << r.exitCode << (took.elapsed() >= timeoutMs ? " (time limit: killed)" : "");
    clock.sleepMs(300);
    runner.run(QStringLiteral("rm"), {QStringLiteral("-f"), QString::fromLatin1(kFile)});
    return true;
}

}   // namespace updatescript
