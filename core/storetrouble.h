#pragma once
// Write trouble of one store (a read-only or full filesystem, a lock held
// elsewhere, a damaged file that is not written into), told once per
// episode: the first failed write after working ones begins an episode and
// is told; a working write ends it.  Any thread.
#include <QString>

#include <atomic>
#include <functional>

class StoreTrouble {
public:
    // True when this failure begins an episode: tell the user.
    bool failed() { return !failing_.exchange(true); }
    // True when this success ends an episode.
    bool worked() { return failing_.exchange(false); }
    bool failing() const { return failing_.load(); }

private:
    std::atomic<bool> failing_{false};
};

// How a store tells the user: a message of the table and a line of detail
// (the file, where its damaged bytes were kept).
using StoreTell = std::function<void(int messageId, const QString& detail)>;
