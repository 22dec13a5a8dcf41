/*
 * Copies the program directory onto a removable disk found by FindAU, into a new folder named
 * after a time stamp, then verifies the copy, deletes the raw camera pictures that reached the
 * disk and unmounts. ExportRun does the work on a worker thread as a chain of stages; any failing
 * stage records the outcome, removes a half-made folder and unmounts. On the GUI thread, start
 * asks the operator, launch takes a Job snapshot of the GUI state and starts the worker, and the
 * worker posts its progress and final Outcome back through inbox_. finishWorker then reports the
 * outcome, and after a missing or failing disk it may launch again at the operator's word.
 */
#include "dataexport.h"

#include "dbsnapshot.h"

#include "cameraglobals.h"
#include "clock.h"
#include "flushedcopy.h"
#include "messages.h"
#include "paths.h"
#include "progressbox.h"
#include "projectmessages.h"
#include "sharedboxes.h"
#include "usbmount.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <glog/logging.h>

#include <atomic>
#include <sys/statvfs.h>

namespace {

// One entry of the program directory to copy.
struct Entry {
    QString rel;   // path below the program directory
    bool dir = false;
    bool database = false;
    qint64 size = 0;   // at listing; a plain file's copied size after the copy
};

// Only the 16-byte SQLite header decides; a shorter or unreadable file counts as a plain file and
// is copied byte for byte.
bool isSqliteFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// The slash keeps siblings apart: "/a/bc" is not inside "/a/b", but "/a/b/c" is.
bool inside(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Everything below root but the mount point (when it lies inside, as in the
// tests) and what a link leads to outside the tree: folders first, parents
// before children.  Journals of a database are left out: the snapshot is
// whole without them, and a journal beside it would be rolled into it.
QVector<Entry> listTree(const QString& root, const QStringList& skip)
{
    // Folders are listed one after another from the pending queue, and each folder is added to out
    // before its own contents, so a parent always precedes its children.
    QVector<Entry> out;
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString dir = pending.takeFirst();
        const QFileInfoList infos = QDir(dir).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
        for (const QFileInfo& fi : infos) {
            const QString abs = fi.absoluteFilePath();
            bool skipped = false;
            for (const QString& s : skip)
                skipped = skipped || inside(abs, s);
            if (skipped)
                continue;
            Entry e;
            e.rel = QDir(root).relativeFilePath(abs);
            if (fi.isDir()) {
                // A linked folder is not descended, so a link back up the tree cannot make the
                // listing loop.
                if (fi.isSymLink()) {
                    LOG(INFO) << "export: linked folder " << e.rel.toStdString() << " not followed";
                    continue;
                }
                e.dir = true;
                out.push_back(e);
                pending.push_back(abs);
            } else if (fi.isFile()) {
                e.size = fi.size();
                e.database = isSqliteFile(abs);
                out.push_back(e);
            }
        }
    }
    // Example: if data.db is a database, then data.db-wal, data.db-shm and data.db-journal are
    // dropped; a file x-wal with no database x beside it is kept.
    QSet<QString> databases;
    for (const Entry& e : out)
        if (e.database)
            databases.insert(e.rel);
    QVector<Entry> kept;
    kept.reserve(out.size());
    for (const Entry& e : out) {
        bool journal = false;
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            const QLatin1String s(suffix);
            journal = journal || (e.rel.endsWith(s) && databases.contains(e.rel.chopped(s.size())));
        }
        if (!journal)
            kept.push_back(e);
    }
    return kept;
}

// Copies src to dst (a new file), flushed to the device; the bytes written.
bool copyFile(const QString& src, const QString& dst, qint64* copied, bool* sourceFault, QString* why)
{
    // sourceFault tells the caller whether the source rather than the target went wrong, which
    // decides between skipping a vanished file and abandoning the export.
    const FlushedCopy c = CopyFlushed(src, dst);
    *sourceFault = c.sourceFault;
    *copied = c.bytes;
    if (c.failure == FlushedCopy::SourceUnreadable)
        *why = QStringLiteral("cannot read %1: %2").arg(src, c.sourceError);
    else if (c.failure == FlushedCopy::TargetNotMade)
        *why = QStringLiteral("cannot create %1: %2").arg(dst, c.targetError);
    else if (c.failure == FlushedCopy::CopyFailed)
        *why = QStringLiteral("copy of %1 failed: %2").arg(src, c.sourceFault ? c.sourceError : c.targetError);
    return c.ok();
}

bool snapshotSound(const QString& file)
{
    OwnConnection c(file, true);
    if (!c.db().open())
        return false;
    QSqlQuery q(c.db());
    // Passes only when the first row that quick_check returns is exactly "ok"; an open or query
    // error counts as unsound.
    return q.exec(QStringLiteral("PRAGMA quick_check")) && q.next() && q.value(0).toString() == QLatin1String("ok");
}

bool diskMounted(const QString& mountPoint)
{
    QFile f(paths().procMounts);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The disk counts as mounted when at least one line of the mounts file names its mount point.
    return CountMountLines(f.readAll(), mountPoint) > 0;
}

}   // namespace

// ------------------------------------------------------------------ worker

namespace {

// One export on the worker, stage by stage.  Each stage returns false once
// the export has ended; the outcome then says why.  Whatever happens once
// the disk is mounted, the export leaves it unmounted.
class ExportRun {
public:
    using Result = DataExport::Result;

    // Only references are kept: the run exists just for the span of DataExport::run, and the job,
    // hooks and stop flag must outlive it.
    ExportRun(const DataExport::Job& job, const std::function<void(const QString&)>& stepHook,
              const std::function<qint64(const QString&)>& freeSpace, const std::atomic<bool>& stop)
        : job_(job), stepHook_(stepHook), freeSpace_(freeSpace), stop_(stop)
    {
    }

    DataExport::Outcome run(const std::function<void(int, int)>& progress)
    {
        // The stages short-circuit on the first false; only a fully verified copy records its file
        // count and target, clears raw pictures and unmounts.
        if (findDisk() && listProgram() && checkRoom() && makeTarget() && copyAll(progress) && verify()) {
            o_.files = done_;
            o_.target = target_;
            clearRawPictures();
            finish();
        }
        return o_;
    }

private:
    void step(const char* name) const
    {
        if (stepHook_)
            stepHook_(QString::fromLatin1(name));
    }

    // mounted_ is cleared first, so a fail after a failed unmount does not try to unmount a second
    // time.
    bool unmount()
    {
        mounted_ = false;
        hold_.release();
        step("unmount");
        return UnmountAU();
    }
    // Returns false so that every stage can end with return fail(...).
    bool fail(Result r, const QString& why)
    {
        o_.result = r;
        o_.detail = why;
        if (mounted_ && !unmount())
            LOG(WARNING) << "export: the disk was not unmounted after the failure";
        return false;
    }
    // Once the target folder is made, a failure takes the unfinished folder
    // away again, so no partial copy on the disk passes for an export.
    bool abandon(Result r, const QString& why)
    {
        if (!QDir(target_).removeRecursively())
            LOG(WARNING) << "export: unfinished " << target_.toStdString() << " not removed";
        // A write that failed on a disk that left, filled up or turned
        // read-only is the disk's fault.
        if (r == Result::Failure
            && (!diskMounted(disk_) || (freeSpace_ ? freeSpace_(disk_) : 0) < (1 << 20) || !QFileInfo(disk_).isWritable()))
            r = Result::DiskFailure;
        return fail(r, why);
    }

    bool findDisk();
    bool listProgram();
    bool checkRoom();
    bool makeTarget();
    bool copyAll(const std::function<void(int, int)>& progress);
    bool copyEntry(Entry& e);
    bool verify();
    void clearRawPictures();
    void finish();

    const DataExport::Job& job_;
    const std::function<void(const QString&)>& stepHook_;
    const std::function<qint64(const QString&)>& freeSpace_;
    const std::atomic<bool>& stop_;
    DataExport::Outcome o_;
    MountHold hold_;
    bool mounted_ = false;
    QString disk_;
    QString root_;
    QVector<Entry> entries_;
    qint64 total_ = 0;
    int files_ = 0;
    QString target_;
    QDir copyRoot_;
    int done_ = 0;
};

bool ExportRun::findDisk()
{
    step("search");
    disk_ = FindAU(&hold_);
    // An empty path means no disk: nothing is mounted, so fail has nothing to undo.
    if (disk_.isEmpty())
        return fail(Result::NoDisk, QString());
    mounted_ = true;
    return true;
}

bool ExportRun::listProgram()
{
    root_ = QDir(job_.programDir).canonicalPath();
    if (root_.isEmpty())
        return fail(Result::Failure, QStringLiteral("program directory %1 not found").arg(job_.programDir));
    // Both the absolute and the canonical disk path are skipped, so a mount point inside the
    // program directory is not copied onto itself.
    QStringList skip{QDir(disk_).absolutePath()};
    const QString canonicalDisk = QDir(disk_).canonicalPath();
    if (!canonicalDisk.isEmpty())
        skip << canonicalDisk;
    entries_ = listTree(root_, skip);
    for (const Entry& e : entries_)
        if (!e.dir) {
            total_ += e.size;
            ++files_;
        }
    return true;
}

bool ExportRun::checkRoom()
{
    step("space");
    // Without a freeSpace function, free is -1, which is below any total including 0, so the check
    // refuses the export.
    const qint64 free = freeSpace_ ? freeSpace_(disk_) : -1;
    if (free < total_)
        return fail(Result::DiskFailure, QStringLiteral("%1 bytes to copy, %2 free on the disk").arg(total_).arg(free));
    if (!diskMounted(disk_))
        return fail(Result::DiskFailure, QStringLiteral("the disk is no longer mounted on %1").arg(disk_));
    return true;
}

bool ExportRun::makeTarget()
{
    const QString target = DataExport::freeFolderName(disk_, job_.stamp);
    if (!QDir().mkdir(target))
        return fail(Result::DiskFailure, QStringLiteral("cannot make %1").arg(target));
    // target_ is set only after its folder exists, which is why the first mkdir failure uses fail
    // and not abandon: there is nothing to remove yet.
    target_ = target;
    copyRoot_ = QDir(QDir(target_).filePath(QFileInfo(root_).fileName()));
    if (!QDir().mkdir(copyRoot_.path()))
        return abandon(Result::DiskFailure, QStringLiteral("cannot make %1").arg(copyRoot_.path()));
    return true;
}

bool ExportRun::copyAll(const std::function<void(int, int)>& progress)
{
    step("copy");
    QElapsedTimer shown;
    shown.start();
    if (progress)
        progress(0, files_);
    // Entries come in listing order, so each folder is made before anything inside it; mkdir also
    // fails on a folder that already exists.
    for (Entry& e : entries_) {
        if (stop_)
            return abandon(Result::Failure, QStringLiteral("stopped"));
        if (e.dir) {
            const QString dst = copyRoot_.filePath(e.rel);
            if (!QDir().mkdir(dst))
                return abandon(Result::Failure, QStringLiteral("cannot make %1").arg(dst));
            continue;
        }
        if (!copyEntry(e))
            return false;
        ++done_;
        // Progress goes out at most about once per 40 ms, and always for the last file, so the bar
        // ends at files_ of files_; folders are not counted.
        if (progress && (shown.elapsed() >= 40 || done_ == files_)) {
            progress(done_, files_);
            shown.restart();
        }
    }
    return true;
}

// One file: a database as a snapshot, else its bytes.
bool ExportRun::copyEntry(Entry& e)
{
    const QString src = QDir(root_).filePath(e.rel);
    const QString dst = copyRoot_.filePath(e.rel);
    QString why;
    if (e.database) {
        if (SnapshotDatabase(src, dst, &why)) {
            o_.bytes += QFileInfo(dst).size();
            return true;
        }
        // A database SQLite cannot read whole goes as it lies.
        LOG(WARNING) << "export: " << e.rel.toStdString() << " copied without a snapshot: " << why.toStdString();
        // The partial snapshot is removed and database is cleared, so verify compares sizes for
        // this file instead of running quick_check.
        QFile::remove(dst);
        e.database = false;
    }
    bool sourceFault = false;
    qint64 n = 0;
    if (copyFile(src, dst, &n, &sourceFault, &why)) {
        // The size becomes what was actually copied, so a file that grew or shrank since the
        // listing still verifies against its copy.
        e.size = n;
        o_.bytes += n;
        return true;
    }
    // Only a source that failed and no longer exists is skipped; any other failure abandons the
    // export.
    if (!sourceFault || QFileInfo::exists(src))
        return abandon(Result::Failure, why);
    // Gone since the listing (a log rolled over): nothing to keep.
    LOG(INFO) << "export: " << e.rel.toStdString() << " left before it was copied";
    QFile::remove(dst);
    // A size of -1 marks the file as skipped, so verify and clearRawPictures pass over it.
    e.size = -1;
    return true;
}

bool ExportRun::verify()
{
    step("verify");
    for (const Entry& e : entries_) {
        if (stop_)
            return abandon(Result::Failure, QStringLiteral("stopped"));
        if (e.size < 0)
            continue;
        const QFileInfo copy(copyRoot_.filePath(e.rel));
        // A folder need only exist; a database snapshot must pass quick_check; any other file must
        // match its copied size exactly.
        const bool ok = e.dir ? copy.isDir()
                              : copy.isFile() && (e.database ? snapshotSound(copy.absoluteFilePath()) : copy.size() == e.size);
        if (!ok)
            return abandon(Result::Failure, QStringLiteral("%1 differs on the disk").arg(e.rel));
    }
    return true;
}

// The raw pictures that are safely on the disk; a folder keeps what arrived
// after the listing.  The export itself is complete and verified: a picture
// left behind is only exported again next time.
void ExportRun::clearRawPictures()
{
    step("clear");
    QStringList rawFolders;
    // Example: 2 cameras with 2 detections give cammer11, cammer12, cammer21 and cammer22; only
    // entries below those folders match, never the folders themselves.
    for (int c = 1; c <= job_.cameras; ++c)
        for (int d = 1; d <= job_.detections; ++d)
            rawFolders << QStringLiteral("originalimage/cammer%1%2").arg(c).arg(d);
    int notRemoved = 0;
    // Walking the listing backwards removes a folder's files before the folder.
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it) {
        bool raw = false;
        for (const QString& f : rawFolders)
            raw = raw || it->rel.startsWith(f + QLatin1Char('/'));
        if (!raw || it->size < 0)
            continue;
        const QString src = QDir(root_).filePath(it->rel);
        // A folder that refuses rmdir but still holds files counts as handled, since it keeps
        // pictures that arrived after the listing.
        const bool removed = it->dir ? QDir(root_).rmdir(it->rel) || !QDir(src).isEmpty() : QFile::remove(src);
        if (!removed) {
            LOG(WARNING) << "export: raw picture " << it->rel.toStdString() << " not removed";
            ++notRemoved;
        }
    }
    if (notRemoved > 0)
        LOG(WARNING) << "export: " << target_.toStdString() << " written, " << notRemoved << " raw pictures not removed";
}

void ExportRun::finish()
{
    // mounted_ is already false here, so fail records the outcome without another unmount.
    if (!unmount()) {
        fail(Result::Failure, QStringLiteral("%1 written, but the disk was not unmounted").arg(target_));
        return;
    }
    o_.result = Result::Done;
    o_.detail = target_;
}

}   // namespace

DataExport::Outcome DataExport::run(const Job& job, const std::function<void(int, int)>& progress)
{
    return ExportRun(job, stepHook, freeSpace, stop_).run(progress);
}

// ------------------------------------------------------------ GUI thread

DataExport::DataExport(QObject* parent) : QObject(parent)
{
    // statvfs of the disk's folder itself: QStorageInfo looks the folder up
    // in the mount table first, which a chroot or a private mount namespace
    // does not show, and a disk with room would then count as full.
    freeSpace = [](const QString& path) -> qint64 {
        // Free bytes are blocks available to unprivileged users times the fragment size; a failed
        // call gives -1, which checkRoom treats as no room.
        struct statvfs s;
        if (::statvfs(QFile::encodeName(path).constData(), &s) != 0)
            return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    };
}

DataExport::~DataExport()
{
    // Setting stop makes the worker abandon at its next entry; the join must finish before the
    // progress box it may post to is deleted.
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
    delete progressBox_;
}

QString DataExport::freeFolderName(const QString& dir, const QString& stamp)
{
    const QDir d(dir);
    QString path = d.filePath(stamp);
    // The first free name wins: stamp, then stamp_2, stamp_3 and so on.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = d.filePath(QStringLiteral("%1_%2").arg(stamp).arg(n));
    return path;
}

bool DataExport::start()
{
    // false means only that an export is already running; a declined question still returns true
    // after ending as Cancelled.
    if (running_)
        return false;
    running_ = true;
    stop_ = false;
    if (!AskShared(kAskMessage)) {
        end(Result::Cancelled);
        return true;
    }
    launch();
    return true;
}

void DataExport::launch()
{
    if (worker_.joinable())
        worker_.join();
    // What the worker needs of the GUI thread's state, taken here.
    Job job;
    // Everything the worker reads of the GUI state is copied into job here and captured by value,
    // so the worker never touches those globals.
    job.programDir = QDir::currentPath();
    job.stamp = appClock().now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss"));
    job.cameras = numCamera;
    job.detections = gDNum;
    setProgress(0, 0);
    worker_ = std::thread([this, job] {
        // Progress and the outcome are posted through inbox_ instead of being called from the
        // worker thread.
        const Outcome o = run(job, [this](int k, int n) {
            inbox_.post([this, k, n] { setProgress(k, n); });
        });
        inbox_.post([this, o] { finishWorker(o); });
    });
}

void DataExport::finishWorker(const Outcome& o)
{
    // finishWorker is the worker's last post, so this join waits only for the thread to return.
    if (worker_.joinable())
        worker_.join();
    if (progressBox_)
        progressBox_->hide();
    progressText_.clear();
    switch (o.result) {
    case Result::Done:
        lastTarget_ = o.target;
        LOG(INFO) << "data exported to " << o.detail.toStdString() << ": " << o.files << " files, " << o.bytes
                  << " bytes";
        TellShared(kDoneMessage);
        end(Result::Done);
        return;
    case Result::NoDisk:
        // Declining ends the export as NoDisk; accepting launches again with a fresh Job and stamp
        // while running_ stays true.
        if (AskShared(kNoDiskMessage))
            launch();
        else
            end(Result::NoDisk);
        return;
    case Result::DiskFailure:
        LOG(ERROR) << "data export: " << o.detail.toStdString();
        if (AskShared(kNoDiskMessage))
            launch();
        else
            end(Result::DiskFailure);
        return;
    // Both results get the failure message and end as Failure.
    case Result::Cancelled:
    case Result::Failure:
        LOG(ERROR) << "data export failed: " << o.detail.toStdString();
        TellShared(kMsgExportFailed);
        end(Result::Failure);
        return;
    }
}

void DataExport::end(Result result)
{
    // running_ is cleared before onFinished, so the callback may call start again.
    running_ = false;
    if (onFinished)
        onFinished(result);
}

void DataExport::setProgress(int k, int n)
{
    // Progress that arrives after end is ignored; the box is made on first use with no parent and
    // deleted in the destructor.
    if (!running_)
        return;
    if (!progressBox_)
        progressBox_ = new ProgressBox(nullptr);
    progressBox_->setProgress(k, n);
    progressText_ = ProgressBox::progressText(k, n);
    if (!progressBox_->isVisible())
        progressBox_->show();
}
