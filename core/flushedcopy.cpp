/*
 * Copies a file in 1 MiB reads into a target that must not exist yet, then flushes and fsyncs it.
 * The result records which side failed and how many bytes were written.
 */
#include "flushedcopy.h"

#include <QFile>

#include <unistd.h>

FlushedCopy CopyFlushed(const QString& src, const QString& dst)
{
    FlushedCopy c;
    QFile in(src);
    QFile out(dst);
    if (!in.open(QIODevice::ReadOnly)) {
        c.failure = FlushedCopy::SourceUnreadable;
        c.sourceFault = true;
        c.sourceError = in.errorString();
        return c;
    }
    // NewOnly makes the open fail when dst already exists, so no file is ever replaced.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        c.failure = FlushedCopy::TargetNotMade;
        c.targetError = out.errorString();
        return c;
    }
    bool ok = true;
    while (ok) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty read means either the end of the file or a read error; only error() tells them
        // apart.
        if (chunk.isEmpty()) {
            if (in.error() != QFileDevice::NoError) {
                c.sourceFault = true;
                ok = false;
            }
            break;
        }
        ok = out.write(chunk) == chunk.size();
        c.bytes += chunk.size();
    }
    // Short-circuits, so fsync runs only if every read and write succeeded and the flush worked.
    ok = ok && out.flush() && ::fsync(out.handle()) == 0;
    c.sourceSize = in.size();
    c.sourceError = in.errorString();
    c.targetError = out.errorString();
    out.close();
    if (!ok)
        c.failure = FlushedCopy::CopyFailed;
    return c;
}
