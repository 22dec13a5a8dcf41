/*
 * Holds the result pictures and pending flags, and alongside them a count of outstanding render
 * work per slot, kept under a std::mutex of its own. Begin and End raise and lower the count.
 * FailImage blocks until the count reaches zero, while TakeFailImage refuses while it is above
 * zero. Every path that holds both locks takes gBusyMutex before pMutexSaveFail.
 */
#include "failimagestore.h"

#include <QMutexLocker>

#include <condition_variable>
#include <mutex>
#include <utility>

QImage gpFailImage[kCameraSlots][kDetections][2];
bool gisSaveFail[kCameraSlots][kDetections][2] = {};

namespace {
// Work asked for and not yet done, per slot, under a lock of its own (taken
// before pMutexSaveFail where both are held): standard primitives, whose
// waits the race checker sees, unlike a Qt wait condition's.
std::mutex gBusyMutex;
// EndFailImageWork notifies all waiters; each one rechecks only its own slot's count.
std::condition_variable gWorkDone;
// These are counts, not flags. Two Begins followed by one End leave 1, so the writer still stays
// away from the slot.
int gBusy[kCameraSlots][kDetections][2] = {};
}

namespace {
bool inRange(int camera, int d, int slot)
{
    return camera >= 0 && camera < kCameraSlots && d >= 0 && d < kDetections && (slot == 0 || slot == 1);
}
}

void StoreFailImage(int camera, int d, int slot, QImage picture)
{
    // Indices out of range are ignored without any report.
    if (!inRange(camera, d, slot))
        return;
    {
        QMutexLocker lock(pMutexSaveFail);
        gpFailImage[camera][d][slot].swap(picture);
    }
    // The picture replaced is released here, outside the lock.
}

QImage FailImage(int camera, int d, int slot)
{
    if (!inRange(camera, d, slot))
        return {};
    std::unique_lock<std::mutex> busy(gBusyMutex);
    // The wait gives up gBusyMutex while it blocks, but it holds gBusyMutex again when it takes
    // pMutexSaveFail, keeping the lock order.
    gWorkDone.wait(busy, [&] { return gBusy[camera][d][slot] == 0; });
    QMutexLocker lock(pMutexSaveFail);
    return gpFailImage[camera][d][slot];
}

QImage FailImageNow(int camera, int d, int slot)
{
    if (!inRange(camera, d, slot))
        return {};
    // There is no wait here, because the work calls this while its own Begin still counts;
    // FailImage would block on itself.
    QMutexLocker lock(pMutexSaveFail);
    return gpFailImage[camera][d][slot];
}

void BeginFailImageWork(int camera, int d, int slot)
{
    if (!inRange(camera, d, slot))
        return;
    std::lock_guard<std::mutex> busy(gBusyMutex);
    ++gBusy[camera][d][slot];
}

void EndFailImageWork(int camera, int d, int slot)
{
    if (!inRange(camera, d, slot))
        return;
    {
        std::lock_guard<std::mutex> busy(gBusyMutex);
        // An End without a matching Begin leaves the count at 0 instead of going negative.
        if (gBusy[camera][d][slot] > 0)
            --gBusy[camera][d][slot];
    }
    // The notification comes after the lock is released, so woken waiters do not block on it
    // straight away.
    gWorkDone.notify_all();
}

void FailImageFlags(int camera, int d, bool* ngPending, bool* okPending)
{
    bool ng = false, ok = false;
    // Both kinds share (camera, d), so slot 0 stands in for the range check.
    if (inRange(camera, d, 0)) {
        QMutexLocker lock(pMutexSaveFail);
        ng = gisSaveFail[camera][d][0];
        ok = gisSaveFail[camera][d][1];
    }
    if (ngPending)
        *ngPending = ng;
    if (okPending)
        *okPending = ok;
}

bool TakeFailImage(int camera, int d, int slot, QImage* picture)
{
    if (!inRange(camera, d, slot) || !picture)
        return false;
    QImage taken;
    {
        // gBusyMutex is held across the flag check and the swap, so no Begin can slip in between
        // them.
        std::lock_guard<std::mutex> busy(gBusyMutex);
        if (gBusy[camera][d][slot] > 0)
            return false;
        QMutexLocker lock(pMutexSaveFail);
        if (!gisSaveFail[camera][d][slot])
            return false;
        gisSaveFail[camera][d][slot] = false;
        taken.swap(gpFailImage[camera][d][slot]);
    }
    // The writer's previous picture goes here, outside the lock.
    picture->swap(taken);
    return true;
}

void ClearFailImages()
{
    // old is declared before the locker, and locals are destroyed in reverse order, so the old
    // pictures are released after pMutexSaveFail is given back.
    QImage old[kCameraSlots][kDetections][2];
    QMutexLocker lock(pMutexSaveFail);
    for (int c = 0; c < kCameraSlots; ++c)
        for (int d = 0; d < kDetections; ++d)
            for (int s = 0; s < 2; ++s) {
                old[c][d][s].swap(gpFailImage[c][d][s]);
                gisSaveFail[c][d][s] = false;
            }
}
