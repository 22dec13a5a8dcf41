#pragma once
// Guards on the program's own invariants, after Qt Creator's QTC_ASSERT.
//
//     MM_EXPECT(out >= 0 && out < kOutputBits, return);
//
// When the condition does not hold the place and the condition are logged
// through glog (ERROR, "MM_EXPECT broken: ..."), the installed hook is told,
// and then the action runs: the safe way on (a return, a clamp, a skip).  The
// program keeps running, but the broken invariant is seen: in the log on the
// panel, and as a failed test in every test program (tests/support installs
// a hook that fails the test).
//
// Only for what the program itself guarantees.  Outside input (files,
// peers, the operator) gets its own error, never MM_EXPECT.

namespace expect {

// Told of every broken expectation after it is logged, on the thread that
// broke it.  condition is the text of the condition, file and line the place.
using Hook = void (*)(const char* condition, const char* file, int line);

// Installs hook (null: none, the program's default) and returns the one it
// replaces.  Any thread.
Hook SetHook(Hook hook);

// Logs a broken expectation and tells the hook; what MM_EXPECT calls.
void Broken(const char* condition, const char* file, int line);

// value brought into [lo, hi]; a value outside is a broken expectation.
int Clamped(int value, int lo, int hi, const char* condition, const char* file, int line);

}

#define MM_EXPECT(cond, action)                      \
    if (cond) {                                      \
    } else {                                         \
        ::expect::Broken(#cond, __FILE__, __LINE__); \
        action;                                      \
    }                                                \
    do {                                             \
    } while (0)

// An index that must already lie in [lo, hi], brought there if not:
// const int d = MM_CLAMPED(st.currentDetect, 0, kDetections - 1);
#define MM_CLAMPED(value, lo, hi) \
    ::expect::Clamped((value), (lo), (hi), #value " in [" #lo ", " #hi "]", __FILE__, __LINE__)
