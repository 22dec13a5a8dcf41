#pragma once
// The copy both exports make onto the USB disk: into a new file (never
// replacing one), in 1 MiB pieces, flushed and synced to the device before
// it counts as done, so a copy reported whole is on the disk when the disk
// is unmounted.  What a failure is called (and whether a partial file goes)
// is the caller's: each export words its own record.  Any thread.
#include <QString>

struct FlushedCopy {
    enum Failure {
        None,
        SourceUnreadable,   // src could not be opened
        TargetNotMade,      // dst could not be created (or exists)
        CopyFailed,         // a read, write, flush or sync failed
    };
    Failure failure = None;
    bool sourceFault = false;   // the source could not be opened or read
    qint64 bytes = 0;           // written into dst
    qint64 sourceSize = 0;      // of src when the copy ended
    QString sourceError;        // the files' error texts at the end
    QString targetError;

    bool ok() const { return failure == None; }
};

// Copies src to dst; dst is closed when this returns.
FlushedCopy CopyFlushed(const QString& src, const QString& dst);
