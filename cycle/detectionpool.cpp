/*
 * Sizes and runs the detection worker pool. The worker count comes from the CPUs the process may
 * use: its affinity mask and the cgroup v2 quotas of the root and its own group, with the tightest
 * winning. One batch at a time is described by job_, count_, next_ and running_ under mutex_, and
 * workers and run's caller pull indices through takeOne. settle waits for running_ to reach 0 and
 * clears the batch; run, post, idle, wait and the destructor all settle before going on.
 */
#include "detectionpool.h"

#include "globals.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <pthread.h>

int CpusInMask(const cpu_set_t& mask) { return CPU_COUNT(&mask); }

int CpusFromQuota(const std::string& cpuMax)
{
    std::istringstream in(cpuMax);
    std::string quota;
    long long period = 0;
    // Quota first, then period; "max", a missing field or a period of 0 or less all mean no known
    // limit.
    if (!(in >> quota >> period) || period <= 0 || quota == "max")
        return 0;
    char* end = nullptr;
    const long long q = std::strtoll(quota.c_str(), &end, 10);
    // The whole quota token must be a positive number, so "150000x" or "" gives 0.
    if (end == quota.c_str() || *end != '\0' || q <= 0)
        return 0;
    // Rounds up: "150000 100000" gives (150000 + 99999) / 100000 = 2; the cap keeps the cast to
    // int in range.
    return static_cast<int>(std::min<long long>((q + period - 1) / period, 1 << 16));
}

int UsableCpus(int affinityCpus, int quotaCpus, int hardwareCpus)
{
    int cpus = 0;
    // Zero counts are skipped: affinity 8 with quota 2 gives 2, affinity 8 with quota 0 gives 8.
    for (int n : {affinityCpus, quotaCpus})
        if (n > 0)
            cpus = cpus > 0 ? std::min(cpus, n) : n;
    if (cpus == 0)
        cpus = hardwareCpus;
    // A hardware count of 0 (unknown) still yields 1.
    return std::max(cpus, 1);
}

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// The tightest quota of the root's and the process's own group ("0::/path"
// in /proc/self/cgroup); 0 when neither sets one.
int quotaCpus()
{
    int cpus = CpusFromQuota(readText("/sys/fs/cgroup/cpu.max"));
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // Only the unified cgroup v2 entry, which starts with "0::", is used.
        if (line.rfind("0::", 0) != 0)
            continue;
        const std::string own = line.substr(3);
        // The root group was read above, and a path containing ".." is not joined onto
        // /sys/fs/cgroup.
        if (own.empty() || own == "/" || own.find("..") != std::string::npos)
            break;
        const int n = CpusFromQuota(readText("/sys/fs/cgroup" + own + "/cpu.max"));
        if (n > 0)
            cpus = cpus > 0 ? std::min(cpus, n) : n;
        break;
    }
    return cpus;
}

}   // namespace

int ProcessCpus()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // A failed call counts as 0, which UsableCpus treats as no affinity limit.
    const int affinity = sched_getaffinity(0, sizeof mask, &mask) == 0 ? CpusInMask(mask) : 0;
    return UsableCpus(affinity, quotaCpus(), static_cast<int>(std::thread::hardware_concurrency()));
}

// For example, 4 CPUs give 3 workers plus the calling thread, and 1 CPU still gives 1 worker.
int DetectionPool::WorkersFor(int cpus) { return std::clamp(cpus - 1, 1, kCameraSlots - 1); }

int DetectionPool::DefaultWorkers() { return WorkersFor(ProcessCpus()); }

DetectionPool::DetectionPool(int workers)
{
    // 0 workers is allowed; run and post then do every job on the calling thread.
    workers = std::clamp(workers, 0, kCameraSlots - 1);
    threads_.reserve(static_cast<size_t>(workers));
    for (int k = 0; k < workers; ++k)
        threads_.emplace_back([this] { work(); });
}

DetectionPool::~DetectionPool()
{
    {
        // A posted batch ends first: its jobs use what its poster owns.
        std::unique_lock<std::mutex> lock(mutex_);
        // A posted batch still out must finish before stop_ lets the workers return.
        settle(lock);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

bool DetectionPool::takeOne(std::unique_lock<std::mutex>& lock)
{
    if (!job_ || next_ >= count_)
        return false;
    // The index is claimed under the lock, so each index runs exactly once.
    const int index = next_++;
    const std::function<void(int)>* job = job_;
    lock.unlock();
    (*job)(index);
    lock.lock();
    // running_ starts at n and drops once per returned job, so 0 means every index has returned.
    if (--running_ == 0)
        done_.notify_all();
    return true;
}

void DetectionPool::settle(std::unique_lock<std::mutex>& lock)
{
    done_.wait(lock, [this] { return running_ == 0; });
    // No index is left, so no worker touches the job after this.
    job_ = nullptr;
    count_ = next_ = 0;
    // Drops the posted function and whatever it captured.
    posted_ = nullptr;
}

void DetectionPool::run(int n, const std::function<void(int)>& job)
{
    if (n <= 0)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    settle(lock);
    job_ = &job;
    count_ = n;
    next_ = 0;
    running_ = n;
    // With a single job, or no workers, the caller does it all and no wake is needed.
    if (!threads_.empty() && n > 1)
        wake_.notify_all();
    // The caller takes indices until none are left; settle then waits for the jobs still on
    // workers.
    while (takeOne(lock)) {
    }
    settle(lock);
}

void DetectionPool::post(int n, std::function<void(int)> job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // settle comes before the n check, so even post(0) waits for an earlier batch.
    settle(lock);
    if (n <= 0)
        return;
    if (threads_.empty()) {
        lock.unlock();
        for (int k = 0; k < n; ++k)
            job(k);
        return;
    }
    posted_ = std::move(job);
    // job_ points into the pool, so the caller's argument may go away once post returns.
    job_ = &posted_;
    count_ = n;
    next_ = 0;
    running_ = n;
    wake_.notify_all();
}

bool DetectionPool::idle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Does not block: false while any job is out; otherwise settle returns at once and clears the
    // batch.
    if (running_ != 0)
        return false;
    settle(lock);
    return true;
}

void DetectionPool::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    settle(lock);
}

void DetectionPool::work()
{
    pthread_setname_np(pthread_self(), "detect");   // told apart in per-thread CPU figures
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || (job_ && next_ < count_); });
        if (stop_)
            return;
        // The result is not needed, because the wait predicate re-checks for work.
        takeOne(lock);
    }
}
