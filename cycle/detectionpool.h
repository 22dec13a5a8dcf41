#pragma once
// The detection step's own worker threads: the cameras of one detection are
// judged at once, one camera per thread, while the GUI thread takes a camera
// itself and then waits for the rest (run), or while the GUI thread goes on
// and asks later (post).  A fixed set of plain threads (no Qt pool): their
// hand-overs are standard mutexes and condition variables, which the race
// checker sees.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>

// The CPUs this process may use: those of its affinity mask, fewer when a
// CPU quota of its control group (cgroup v2 "cpu.max") allows less.  A pool
// sized by the machine's core count alone starts more threads than a pinned
// or containerised monitor can run.
// CPUs set in mask.
int CpusInMask(const cpu_set_t& mask);
// Whole CPUs a "cpu.max" text allows ("150000 100000" -> 2, rounded up);
// 0 for "max ...", an unreadable text or a period of 0 (no limit known).
int CpusFromQuota(const std::string& cpuMax);
// min(affinity, quota) of the two counts, a 0 count being no limit, with
// hardware standing in when both are 0; at least 1.
int UsableCpus(int affinityCpus, int quotaCpus, int hardwareCpus);
// UsableCpus of this process (sched_getaffinity, /sys/fs/cgroup/cpu.max and
// that of its own control group).
int ProcessCpus();

class DetectionPool {
public:
    // Workers besides the calling thread for cpus usable CPUs: one less,
    // at least one and at most one per further camera slot.
    static int WorkersFor(int cpus);
    // WorkersFor(ProcessCpus()).
    static int DefaultWorkers();

    explicit DetectionPool(int workers = DefaultWorkers());
    ~DetectionPool();
    DetectionPool(const DetectionPool&) = delete;
    DetectionPool& operator=(const DetectionPool&) = delete;

    int workers() const { return static_cast<int>(threads_.size()); }

    // Runs job(0) ... job(n - 1), each exactly once, on the workers and the
    // calling thread; returns when every one has returned, so whatever the
    // jobs wrote is then visible to the caller.  One run at a time; a
    // posted batch still out is waited for first.
    void run(int n, const std::function<void(int)>& job);

    // Starts job(0) ... job(n - 1) on the workers alone and returns at once
    // (a pool without workers runs them here before it returns).  The pool
    // keeps job until the batch is done; one batch at a time, a batch still
    // out is waited for first.
    void post(int n, std::function<void(int)> job);
    // True when every posted job has returned: what they wrote is then
    // visible to the caller.
    bool idle();
    // Returns once every posted job has returned.
    void wait();

private:
    void work();
    // Takes the next index of the current run and runs it; false when none
    // is left.  lock is held on entry and on return.
    bool takeOne(std::unique_lock<std::mutex>& lock);
    // Waits for the jobs out and forgets the batch; lock is held.
    void settle(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;   // a run started, or the pool ends
    std::condition_variable done_;   // the last job of a run returned
    const std::function<void(int)>* job_ = nullptr;
    std::function<void(int)> posted_;   // the batch post keeps
    int count_ = 0;
    int next_ = 0;
    int running_ = 0;   // jobs of the run not yet returned
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
