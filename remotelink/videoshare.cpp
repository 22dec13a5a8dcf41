/*
 * Makes and removes the System V objects of the video shares, describes them as JSON for the
 * relay, and runs the worker that fills them. make builds a Slot per id, with the segment attached
 * and the semaphore set to 1. handOver copies a BGRA frame into the slot's pending buffer under
 * mutex_ and starts the worker on first use. run takes the pending frames, converts them to I420
 * outside the lock, and copies them into the segment while holding the slot's copyMutex and the
 * semaphore. Every live set is registered so that process exit calls removeAll on it.
 */
#include "videoshare.h"

#include <QFile>
#include <cjson/cJSON.h>
#include <glog/logging.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

// These are permission bits, compared with and written into the low 9 bits of an object's mode.
constexpr int kOwnerOnly = 0600;

// semctl takes this union as its fourth argument, and the caller has to declare it.
union SemArg {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

// Every live set, so that the process's end removes what they made.  Never
// destroyed: the exit handler may run after other statics are gone.
struct LiveSets {
    std::mutex mutex;
    std::set<VideoShareSet*> sets;
};

LiveSets& liveSets()
{
    static LiveSets* sets = new LiveSets;
    return *sets;
}

// The sets are copied out under the registry lock and released after it is let go. removeAll takes
// each set's own mutex and joins its worker, so it never runs while the registry lock is held.
void removeAtExit()
{
    std::vector<VideoShareSet*> sets;
    {
        std::lock_guard<std::mutex> lock(liveSets().mutex);
        sets.assign(liveSets().sets.begin(), liveSets().sets.end());
    }
    for (VideoShareSet* set : sets)
        set->removeAll();
}

void registerLive(VideoShareSet* set)
{
    // The exit handler is installed once, when the first set is registered.
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(removeAtExit); });
    std::lock_guard<std::mutex> lock(liveSets().mutex);
    liveSets().sets.insert(set);
}

void unregisterLive(VideoShareSet* set)
{
    std::lock_guard<std::mutex> lock(liveSets().mutex);
    liveSets().sets.erase(set);
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// An object of another user is never written or taken: it could be anyone's.
bool ownedByUs(const ipc_perm& perm) { return perm.uid == ::geteuid(); }

// The segment of key with at least size bytes, owner-only; -1 when none.
int openSegment(key_t key, int size, int id)
{
    // Without IPC_EXCL, an existing segment of the key is found rather than made. An existing
    // segment smaller than size makes shmget fail with EINVAL.
    int shmid = ::shmget(key, size_t(size), IPC_CREAT | kOwnerOnly);
    if (shmid == -1 && errno == EINVAL) {
        // An earlier run with a larger image left a segment too small for
        // this size: made again, when it is ours.
        const int old = ::shmget(key, 0, 0);
        shmid_ds ds{};
        // Only a segment of ours that is too small is removed. Any other EINVAL case falls through
        // and gives -1.
        if (old != -1 && ::shmctl(old, IPC_STAT, &ds) == 0 && ownedByUs(ds.shm_perm)
            && ds.shm_segsz < size_t(size)) {
            LOG(INFO) << "video share " << id << ": segment of " << ds.shm_segsz << " bytes left from an earlier run, made again with " << size;
            ::shmctl(old, IPC_RMID, nullptr);
            // IPC_EXCL makes sure the id returned is of a segment made just now.
            shmid = ::shmget(key, size_t(size), IPC_CREAT | IPC_EXCL | kOwnerOnly);
        }
    }
    if (shmid == -1) {
        LOG(WARNING) << "video share " << id << ": no segment: " << errnoText().toStdString();
        return -1;
    }
    // A found segment is checked for its owner as well, not only a remade one.
    shmid_ds ds{};
    if (::shmctl(shmid, IPC_STAT, &ds) != 0 || !ownedByUs(ds.shm_perm)) {
        LOG(WARNING) << "video share " << id << ": the segment of the key belongs to another user, not used";
        return -1;
    }
    // Only the permission bits are replaced; the other mode bits are kept.
    if ((ds.shm_perm.mode & 0777) != kOwnerOnly) {
        // Left by a run that made it readable and writable by everyone.
        ds.shm_perm.mode = (ds.shm_perm.mode & ~0777) | kOwnerOnly;
        ::shmctl(shmid, IPC_SET, &ds);
    }
    return shmid;
}

}   // namespace

// semid stays -1 after any failure, but the value returned is semget's, so a caller has to check
// semid rather than the result.
int CNT_Semaphore::create_sem(int n)
{
    const int id = ::semget(key, n, IPC_CREAT | kOwnerOnly);
    if (id == -1) {
        LOG(WARNING) << "video share: no semaphore: " << errnoText().toStdString();
        return id;
    }
    semid_ds ds{};
    SemArg arg{};
    arg.buf = &ds;
    if (::semctl(id, 0, IPC_STAT, arg) != 0 || !ownedByUs(ds.sem_perm)) {
        LOG(WARNING) << "video share: the semaphore of the key belongs to another user, not used";
        return id;
    }
    if ((ds.sem_perm.mode & 0777) != kOwnerOnly) {
        ds.sem_perm.mode = (ds.sem_perm.mode & ~0777) | kOwnerOnly;
        arg.buf = &ds;
        ::semctl(id, 0, IPC_SET, arg);
    }
    SemArg one{};
    one.val = 1;
    // A found set gets 1 as well, whatever value an earlier run left in it.
    if (::semctl(id, 0, SETVAL, one) != 0) {
        LOG(WARNING) << "video share: semaphore not set: " << errnoText().toStdString();
        return id;
    }
    semid = id;
    return id;
}

// The deadline is computed once, so a retry after EINTR waits only for the rest. With a limit of
// 20 ms and an interruption at 12 ms, the retry waits 8 ms. The remaining time is clamped at zero,
// so the last try does not wait. Any error other than EINTR, a timeout among them, gives false.
bool CNT_Semaphore::P_sem(int limitMs)
{
    if (semid == -1)
        return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
        sembuf op{0, -1, SEM_UNDO};
        if (::semtimedop(semid, &op, 1, &ts) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool CNT_Semaphore::V_sem()
{
    if (semid == -1)
        return false;
    // The +1 with SEM_UNDO cancels the undo adjustment left by P_sem's -1.
    sembuf op{0, 1, SEM_UNDO};
    return ::semop(semid, &op, 1) == 0;
}

bool CNT_Semaphore::retInitPV()
{
    if (semid == -1)
        return false;
    // An addition would free a semaphore nobody held and break the
    // exclusion from then on; setting it frees only what was held.
    SemArg one{};
    one.val = 1;
    return ::semctl(semid, 0, SETVAL, one) == 0;
}

int CNT_Semaphore::value() const { return semid == -1 ? -1 : ::semctl(semid, 0, GETVAL); }

// semid becomes -1 even when removal fails, so every later operation does nothing.
bool CNT_Semaphore::remove()
{
    if (semid == -1)
        return false;
    const bool ok = ::semctl(semid, 0, IPC_RMID) == 0;
    semid = -1;
    return ok;
}

// An index out of range takes the nearest end: 7 gives 25 and -1 gives 5.
int VideoShareFps(int index)
{
    static const int kFps[] = {5, 10, 15, 20, 25};
    return kFps[std::clamp(index, 0, 4)];
}

JsonObject NewMemoryInfo()
{
    // The deleter, cJSON_Delete, frees the whole tree, the array included.
    JsonObject root(cJSON_CreateObject(), cJSON_Delete);
    cJSON_AddItemToObject(root.get(), "memoryinfo", cJSON_CreateArray());
    return root;
}

void AppendMemoryInfo(cJSON* memoryInfo, const VideoShareInfo& share)
{
    // An object without the array is left unchanged. Once added, the entry belongs to the array.
    cJSON* list = cJSON_GetObjectItemCaseSensitive(memoryInfo, "memoryinfo");
    if (!list)
        return;
    cJSON* entry = cJSON_CreateObject();
    cJSON_AddNumberToObject(entry, "shmid", share.shmid);
    cJSON_AddNumberToObject(entry, "semid", share.semid);
    cJSON_AddNumberToObject(entry, "cameraid", share.cameraid);
    cJSON_AddNumberToObject(entry, "size", share.size);
    cJSON_AddNumberToObject(entry, "width", share.width);
    cJSON_AddNumberToObject(entry, "height", share.height);
    cJSON_AddNumberToObject(entry, "fps", share.fps);
    cJSON_AddItemToArray(list, entry);
}

QByteArray PrintMemoryInfo(const cJSON* memoryInfo)
{
    // cJSON_Print gives formatted text, or null when printing fails, which returns an empty array.
    // The text is copied into the QByteArray before cJSON_free releases it.
    char* text = cJSON_Print(memoryInfo);
    if (!text)
        return {};
    QByteArray bytes(text);
    cJSON_free(text);
    return bytes;
}

// pending and hasPending belong to mutex_. work and i420 are touched only by the worker. copyMutex
// is taken by the worker for each copy and by releaseAll. The counters are atomic so that stats
// can read them.
struct VideoShareSet::Slot {
    VideoShareInfo info;
    std::vector<uchar> pending;   // handed over, not yet taken (mutex_)
    bool hasPending = false;      // (mutex_)
    std::vector<uchar> work;      // the worker's
    cv::Mat i420;                 // the worker's
    std::mutex copyMutex;         // held from taking the semaphore to giving it back
    std::atomic<quint64> copied{0};
    std::atomic<quint64> replaced{0};
    std::atomic<quint64> skippedBusy{0};
};

VideoShareSet::VideoShareSet() : VideoShareSet(Options()) {}

VideoShareSet::VideoShareSet(const Options& options) : options_(options) { registerLive(this); }

VideoShareSet::~VideoShareSet()
{
    unregisterLive(this);
    removeAll();
}

VideoShareInfo VideoShareSet::make(const QString& keyPath, int id, int width, int height, int fps)
{
    // stopWorker joins the thread, so no copy still uses the old slot. The worker starts again on
    // the next handOver.
    if (slots_.count(id)) {
        // Registered again: the old objects go before the new are made.
        stopWorker();
        std::lock_guard<std::mutex> lock(mutex_);
        releaseObjects(*slots_[id]);
        slots_.erase(id);
    }
    auto slot = std::make_unique<Slot>();
    VideoShareInfo& info = slot->info;
    info.cameraid = id;
    // I420 needs even sides; each frame is cropped to them.
    info.width = std::max(width, 0) & ~1;
    info.height = std::max(height, 0) & ~1;
    info.size = info.width * info.height * 3 / 2;
    info.fps = fps;
    if (info.width != width || info.height != height)
        LOG(INFO) << "video share " << id << ": " << width << "x" << height << " shared as " << info.width << "x"
                  << info.height;

    const QByteArray path = QFile::encodeName(keyPath);
    const key_t shmKey = ::ftok(path.constData(), 1000 + id);
    const key_t semKey = ::ftok(path.constData(), 2000 + id);
    if (shmKey == -1 || semKey == -1) {
        // -1 would otherwise serve as the key of every share.
        LOG(WARNING) << "video share " << id << ": no key from " << keyPath.toStdString() << ": "
                     << errnoText().toStdString();
    } else if (info.size > 0) {
        info.shmid = openSegment(shmKey, info.size, id);
        if (info.shmid != -1) {
            // A segment that cannot be attached is removed at once, so no unused segment is left
            // behind.
            void* address = ::shmat(info.shmid, nullptr, 0);
            if (address == reinterpret_cast<void*>(-1)) {
                LOG(WARNING) << "video share " << id << ": segment not attached: " << errnoText().toStdString();
                ::shmctl(info.shmid, IPC_RMID, nullptr);
                info.shmid = -1;
            } else {
                info.address = address;
            }
        }
        // The semaphore is made even when the segment failed. It stays in semaphores_ until the
        // set is destroyed, because info.semaphore points into it; a remake removes only the
        // system object.
        auto semaphore = std::make_unique<CNT_Semaphore>(int(semKey));
        semaphore->create_sem(1);
        info.semid = semaphore->semid;
        info.semaphore = semaphore.get();
        semaphores_.push_back(std::move(semaphore));
    }
    // The copy is taken before the slot is moved into the map.
    const VideoShareInfo made = info;
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[id] = std::move(slot);
    return made;
}

// The segment is detached before IPC_RMID. The system destroys it only after its last process
// detaches.
void VideoShareSet::releaseObjects(Slot& slot)
{
    VideoShareInfo& info = slot.info;
    if (info.address) {
        ::shmdt(info.address);
        info.address = nullptr;
    }
    if (info.shmid != -1) {
        ::shmctl(info.shmid, IPC_RMID, nullptr);
        info.shmid = -1;
    }
    if (info.semaphore && info.semaphore->semid != -1)
        info.semaphore->remove();
    info.semid = -1;
}

// Only width * 4 bytes of each row are copied. For width 640 the row is 2560 bytes: rows of 2560
// go in one memcpy, and rows of 2576 are copied row by row. A frame not yet taken is overwritten
// and counted as replaced.
bool VideoShareSet::handOver(int id, const uchar* bgra, int bytesPerLine)
{
    if (!bgra)
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        auto it = slots_.find(id);
        if (it == slots_.end())
            return false;
        Slot& slot = *it->second;
        const VideoShareInfo& info = slot.info;
        if (info.shmid == -1 || info.semid == -1 || !info.address || info.size == 0)
            return false;
        const size_t row = size_t(info.width) * 4;
        slot.pending.resize(row * size_t(info.height));
        if (bytesPerLine == int(row)) {
            std::memcpy(slot.pending.data(), bgra, slot.pending.size());
        } else {
            for (int y = 0; y < info.height; ++y)
                std::memcpy(slot.pending.data() + row * size_t(y), bgra + size_t(bytesPerLine) * size_t(y), row);
        }
        if (slot.hasPending)
            ++slot.replaced;
        slot.hasPending = true;
        // The worker is started on the first frame, with mutex_ held, so two calls cannot both
        // start it.
        if (!worker_.joinable())
            startWorker();
    }
    // The notification comes after the lock is released, so the worker can take the lock as soon
    // as it wakes.
    wake_.notify_one();
    return true;
}

void VideoShareSet::startWorker()
{
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
}

void VideoShareSet::stopWorker()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stopping_ is set under the lock so that the worker's wait predicate sees it. Any
        // handOver in the meantime returns false.
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // After the join, stopping_ is reset so that a later handOver can restart the worker, and the
    // frames left waiting are dropped.
    stopping_ = false;
    for (auto& [id, slot] : slots_)
        slot->hasPending = false;
}

void VideoShareSet::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Slot* next = nullptr;
        // The first waiting slot in id order is served, so lower ids go first when several wait.
        wake_.wait(lock, [&] {
            if (stopping_)
                return true;
            for (auto& [id, slot] : slots_)
                if (slot->hasPending) {
                    next = slot.get();
                    return true;
                }
            return false;
        });
        if (stopping_)
            return;
        Slot& slot = *next;
        // Swapping the buffers hands the frame over without a copy and reuses both allocations.
        // busy_ lets waitIdle see a copy in progress after hasPending is cleared.
        std::swap(slot.pending, slot.work);
        slot.hasPending = false;
        ++busy_;
        // The conversion runs outside mutex_, so handOver on the GUI thread never waits for it.
        lock.unlock();

        const VideoShareInfo& info = slot.info;
        const cv::Mat bgra(info.height, info.width, CV_8UC4, slot.work.data());
        cv::cvtColor(bgra, slot.i420, cv::COLOR_BGRA2YUV_I420);
        {
            std::lock_guard<std::mutex> copy(slot.copyMutex);
            // The I420 image has height * 3 / 2 rows of width bytes: for 640x480 that is 720 rows,
            // 460800 bytes, which equals size.
            if (slot.i420.isContinuous() && slot.i420.total() == size_t(info.size)
                && info.semaphore->P_sem(options_.takeLimitMs)) {
                std::memcpy(info.address, slot.i420.data, size_t(info.size));
                info.semaphore->V_sem();
                ++slot.copied;
            } else {
                // The reader holds it (or hangs): this frame is dropped, the
                // next one tries again.
                ++slot.skippedBusy;
            }
        }

        // The lock is taken again before busy_ changes and before the next wait, which needs it
        // held.
        lock.lock();
        --busy_;
        idle_.notify_all();
    }
}

// Waiting frames are dropped first, under mutex_, so the worker starts no new copy from them.
void VideoShareSet::releaseAll()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, slot] : slots_)
            slot->hasPending = false;
    }
    // Slots change only on this thread, so the map can be walked unlocked;
    // the copy lock keeps a reset out of a copy in progress, which would
    // otherwise leave the value at 2 when the copy gives it back.
    for (auto& [id, slot] : slots_) {
        std::lock_guard<std::mutex> copy(slot->copyMutex);
        if (slot->info.semaphore)
            slot->info.semaphore->retInitPV();
    }
}

void VideoShareSet::removeAll()
{
    // The worker is stopped before the objects are released, so no copy writes into a detached
    // address.
    stopWorker();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, slot] : slots_)
        releaseObjects(*slot);
    slots_.clear();
}

VideoShareStats VideoShareSet::stats(int id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = slots_.find(id);
    // An unknown id gives all counters as zero.
    if (it == slots_.end())
        return {};
    return {it->second->copied.load(), it->second->replaced.load(), it->second->skippedBusy.load()};
}

bool VideoShareSet::waitIdle(int limitMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // idle_ is notified only after a copy, so the predicate decides at once when nothing is busy
    // or waiting, and the call then returns true without waiting.
    return idle_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
        if (busy_ > 0)
            return false;
        for (auto& [id, slot] : slots_)
            if (slot->hasPending)
                return false;
        return true;
    });
}
