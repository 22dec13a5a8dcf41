#pragma once
// A small filesystem of the test's own, to make a store's folder read-only
// or full while the program runs on it.
//
// The test process enters a mount namespace of its own before main (while
// it has one thread: see kPrivateMounts below), with every mount private, so
// nothing mounted here is seen outside the process and all of it goes when
// the process ends.  Without the right to (not root, no namespaces),
// SmallTmpfs::available() is false and the tests that need it skip.
#include <QDir>
#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>

namespace smalltmpfs {
inline bool& entered()
{
    static bool value = false;
    return value;
}
// Call from a static initializer of the test (one thread yet).
inline bool enter()
{
    entered() = ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered();
}
}

// Mounts a tmpfs of kib KiB on dir (the working folder of the test when it
// is the TestEnv's) and works in it; unmounted at the end.
class SmallTmpfs {
public:
    static bool available() { return smalltmpfs::entered(); }

    SmallTmpfs(const QString& dir, int kib) : dir_(QDir(dir).absolutePath())
    {
        if (!available())
            return;
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0755";
        ok_ = ::mount("tmpfs", QFile::encodeName(dir_).constData(), "tmpfs", 0, options.constData()) == 0;
        // The working folder was the one underneath.
        if (ok_)
            QDir::setCurrent(dir_);
    }
    ~SmallTmpfs()
    {
        if (!ok_)
            return;
        setReadOnly(false);
        free();
        QDir::setCurrent(QDir::rootPath());
        ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
        QDir::setCurrent(dir_);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool ok() const { return ok_; }

    // Read-only as a panel's filesystem turns read-only under a running
    // program: a read-only mount on top, which files already open for
    // writing do not stop (a remount of the tmpfs itself would refuse).
    bool setReadOnly(bool readOnly)
    {
        const QByteArray path = QFile::encodeName(dir_);
        if (readOnly == readOnly_)
            return true;
        if (readOnly) {
            if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                ::umount2(path.constData(), MNT_DETACH);
                return false;
            }
        } else if (::umount2(path.constData(), MNT_DETACH) != 0) {
            return false;
        }
        readOnly_ = readOnly;
        // Paths from the working folder resolve through the top mount.
        QDir::setCurrent(QDir::rootPath());
        QDir::setCurrent(dir_);
        return true;
    }
    // Takes every free byte (a filler file); free() gives them back.
    bool fill()
    {
        QFile filler(QDir(dir_).filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last partial block.
        for (int n = 0; n < 4096 && filler.write("f", 1) == 1 && filler.flush(); ++n) {
        }
        return true;
    }
    void free() { QFile::remove(QDir(dir_).filePath(QStringLiteral(".filler"))); }

private:
    QString dir_;
    bool ok_ = false;
    bool readOnly_ = false;
};
