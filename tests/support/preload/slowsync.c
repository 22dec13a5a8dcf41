/* Preloaded into a monitor under test (LD_PRELOAD): every fsync and
 * fdatasync first sleeps, as on a worn SD card or a USB disk that stalls,
 * and then syncs.
 *   MM_SLOW_SYNC_MS     the sleep, milliseconds (default 2000)
 *   MM_SLOW_SYNC_WHILE  a path: the sleep only while it exists (a fault
 *                       switched on and off by the test); unset, always
 * Test and benchmark builds only; never installed. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

typedef int (*SyncCall)(int);

static void slowDown(void)
{
    const char* gate = getenv("MM_SLOW_SYNC_WHILE");
    if (gate && *gate && access(gate, F_OK) != 0)
        return;
    const char* value = getenv("MM_SLOW_SYNC_MS");
    long ms = value && *value ? strtol(value, NULL, 10) : 2000;
    if (ms <= 0)
        return;
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    const int saved = errno;
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
    errno = saved;
}

static int callNext(const char* name, int fd)
{
    SyncCall next = (SyncCall)dlsym(RTLD_NEXT, name);
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    return next(fd);
}

int fsync(int fd)
{
    slowDown();
    return callNext("fsync", fd);
}

int fdatasync(int fd)
{
    slowDown();
    return callNext("fdatasync", fd);
}
