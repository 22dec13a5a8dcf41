/*
 * Checks an update archive's kind by its name and its leading bytes, then copies it through
 * "<target>.part", which is flushed, read back and hashed before it is renamed onto the target.
 * CopyPackageChecked does all of this on the calling thread. PackageCopy runs that function on a
 * worker thread of its own. The worker posts progress and the final result through the ThreadInbox
 * to the owner's thread, where finish joins the worker and calls done. Only one copy runs at a
 * time, and the destructor raises stop_ and waits for the worker.
 */
#include "updatepackage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <glog/logging.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Both the copy and the read-back hash work in 1 MiB pieces, so memory stays bounded for any
// archive size and progress moves once per MiB.
constexpr qint64 kChunk = 1 << 20;

QByteArray magicOf(PackageKind kind)
{
    // None has no magic, and the empty result makes PackageMagicMatches false.
    switch (kind) {
    case PackageKind::TarGz:
        return QByteArray("\x1f\x8b", 2);
    case PackageKind::TarXz:
        return QByteArray("\xfd\x37\x7a\x58\x5a\x00", 6);
    case PackageKind::Rar:
        return QByteArray("Rar!\x1a\x07", 6);
    case PackageKind::None:
        break;
    }
    return QByteArray();
}

// SHA-256 of a whole file as it lies on its disk now.
bool hashFile(const QString& path, QByteArray* digest, qint64* size)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash h(QCryptographicHash::Sha256);
    qint64 n = 0;
    for (;;) {
        const QByteArray chunk = f.read(kChunk);
        if (chunk.isEmpty())
            break;
        h.addData(chunk);
        n += chunk.size();
    }
    // An empty read means either end of file or a failure, so the error state decides which one
    // ended the loop.
    if (f.error() != QFileDevice::NoError)
        return false;
    *digest = h.result();
    *size = n;
    return true;
}

}   // namespace

// Matching is by substring anywhere in the name, so "x.tar.gz.rar" gives TarGz because that test
// comes first.
PackageKind PackageKindByName(const QString& fileName)
{
    // The order decides for a name holding more than one of them.
    if (fileName.contains(QLatin1String(".tar.gz")))
        return PackageKind::TarGz;
    if (fileName.contains(QLatin1String(".tar.xz")))
        return PackageKind::TarXz;
    if (fileName.contains(QLatin1String(".rar")))
        return PackageKind::Rar;
    return PackageKind::None;
}

QString PackageTargetName(PackageKind kind)
{
    switch (kind) {
    case PackageKind::TarGz:
        return QStringLiteral("newupdate.tar.gz");
    case PackageKind::TarXz:
        return QStringLiteral("newupdate.tar.xz");
    case PackageKind::Rar:
        return QStringLiteral("newupdate.rar");
    case PackageKind::None:
        break;
    }
    return QString();
}

bool PackageMagicMatches(PackageKind kind, const QByteArray& head)
{
    const QByteArray magic = magicOf(kind);
    // A head shorter than the magic cannot start with it, so a file too short to hold it is
    // refused.
    return !magic.isEmpty() && head.startsWith(magic);
}

PackageCopyResult CopyPackageChecked(const QString& source, const QString& target, PackageKind kind,
                                     const std::function<void(qint64, qint64)>& progress,
                                     const std::atomic<bool>* stop,
                                     const std::function<void(const QString& part)>& afterWrite)
{
    PackageCopyResult r;
    const QString part = target + QStringLiteral(".part");
    // Each failure removes the ".part", so a refused or broken copy never stays beside the target,
    // and an existing target is untouched.
    const auto fail = [&](const QString& why) {
        QFile::remove(part);
        r.ok = false;
        r.detail = why;
        return r;
    };

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
    const qint64 total = in.size();
    // peek does not move the read position, so the copy below still starts at byte 0.
    const QByteArray head = in.peek(16);
    if (!PackageMagicMatches(kind, head))
        return fail(QStringLiteral("%1 does not start like a %2 archive").arg(source, PackageTargetName(kind)));

    // The open below uses NewOnly and would fail on an existing file, so a stale ".part" is
    // removed first.
    QFile::remove(part);   // left by a copy that was cut off
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(QStringLiteral("cannot create %1: %2").arg(part, out.errorString()));
    QCryptographicHash sourceHash(QCryptographicHash::Sha256);
    qint64 done = 0;
    for (;;) {
        // Stop is checked before every chunk, so a stop takes effect within one chunk and ends as
        // a failure.
        if (stop && *stop)
            return fail(QStringLiteral("stopped"));
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty())
            break;
        if (out.write(chunk) != chunk.size())
            return fail(QStringLiteral("cannot write %1: %2").arg(part, out.errorString()));
        sourceHash.addData(chunk);
        done += chunk.size();
        if (progress)
            progress(done, total);
    }
    if (in.error() != QFileDevice::NoError)
        return fail(QStringLiteral("reading %1 failed: %2").arg(source, in.errorString()));
    // flush moves QFile's buffer into the file, and fsync asks the system to commit it to disk,
    // before the copy is checked or renamed.
    if (!out.flush() || ::fsync(out.handle()) != 0)
        return fail(QStringLiteral("cannot flush %1").arg(part));
    out.close();
    // A source that shrank or grew while it was read is not the file that
    // was chosen.
    if (done != total || QFileInfo(source).size() != total)
        return fail(QStringLiteral("%1 changed while it was copied").arg(source));
    // The hook sees the closed, complete ".part". Anything it changes there is caught by the size
    // and digest check that follows.
    if (afterWrite)
        afterWrite(part);

    QByteArray copyDigest;
    qint64 copySize = -1;
    if (!hashFile(part, &copyDigest, &copySize))
        return fail(QStringLiteral("cannot read back %1").arg(part));
    // The copy is compared with the digest of the bytes that were actually read, not with a second
    // read of the source.
    if (copySize != total || copyDigest != sourceHash.result())
        return fail(QStringLiteral("%1 differs from %2 (%3 of %4 bytes)").arg(part, source).arg(copySize).arg(total));
    // rename(2) replaces an existing target in one step.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0)
        return fail(QStringLiteral("cannot rename %1 onto %2").arg(part, target));
    r.ok = true;
    r.bytes = total;
    return r;
}

// ------------------------------------------------------------ PackageCopy

PackageCopy::PackageCopy(QObject* parent) : QObject(parent) {}

PackageCopy::~PackageCopy()
{
    // Raising stop_ makes a running copy fail at its next chunk, so the join below does not wait
    // for the whole file.
    stop_ = true;
    if (worker_.joinable())
        worker_.join();
}

bool PackageCopy::start(const QString& source, const QString& target, PackageKind kind,
                        std::function<void(const PackageCopyResult&)> done)
{
    // running_ stays true from start until finish runs on this thread.
    if (running_)
        return false;
    // A finished worker that was not yet joined must be joined before worker_ is reassigned.
    // Assigning to a joinable std::thread terminates the program.
    if (worker_.joinable())
        worker_.join();
    running_ = true;
    stop_ = false;
    done_ = std::move(done);
    // A copy of the hook is taken, so changing afterWrite later does not reach a worker that is
    // already running.
    const std::function<void(const QString&)> hook = afterWrite;
    worker_ = std::thread([this, source, target, kind, hook] {
        int shown = -1;
        const auto progress = [this, &shown](qint64 k, qint64 n) {
            // Integer percent: for example, 3 MiB of 10 MiB gives 30. A total of 0 counts as 100,
            // and a post is made only when the value changes.
            const int percent = n > 0 ? int(k * 100 / n) : 100;
            if (percent == shown)
                return;
            shown = percent;
            inbox_.post([this, percent] {
                // A progress post that arrives after finish has cleared running_ is dropped.
                if (running_ && onProgress)
                    onProgress(percent);
            });
        };
        const PackageCopyResult r = CopyPackageChecked(source, target, kind, progress, &stop_, hook);
        // The result crosses to the owner's thread, and finish runs there.
        inbox_.post([this, r] { finish(r); });
    });
    return true;
}

void PackageCopy::finish(const PackageCopyResult& result)
{
    // The worker's last act was this post, so the join returns promptly.
    if (worker_.joinable())
        worker_.join();
    // running_ is cleared before done is called, so done can start another copy.
    running_ = false;
    if (!result.ok)
        LOG(ERROR) << "update package not copied: " << result.detail.toStdString();
    // The callback may start the next copy.
    std::function<void(const PackageCopyResult&)> done = std::move(done_);
    done_ = nullptr;
    if (done)
        done(result);
}
