#pragma once
// One camera's frame period as the cycle measures it: the median of the
// last gaps between the frames it took over.  The median lets one long gap
// (a stall, a restart) pass without stretching the estimate; a camera that
// really slows down wins the median within a few frames.  GUI thread only.
#include <QtGlobal>

#include <algorithm>
#include <array>

class FramePeriod {
public:
    // A frame was taken over at nowMs (monotonic).
    void frame(qint64 nowMs)
    {
        if (lastMs_ >= 0 && nowMs > lastMs_) {
            gaps_[next_] = nowMs - lastMs_;
            next_ = (next_ + 1) % kGaps;
            count_ = std::min(count_ + 1, kGaps);
        }
        lastMs_ = nowMs;
    }
    // The gap running now is not a frame period (the camera was closed).
    void interrupt() { lastMs_ = -1; }
    // 0 until a few gaps were seen.
    qint64 periodMs() const
    {
        if (count_ < kMinGaps)
            return 0;
        // Insertion into a sorted copy: eight values at most.
        std::array<qint64, kGaps> sorted = {};
        for (int i = 0; i < count_; ++i) {
            int k = i;
            for (; k > 0 && sorted[size_t(k - 1)] > gaps_[size_t(i)]; --k)
                sorted[size_t(k)] = sorted[size_t(k - 1)];
            sorted[size_t(k)] = gaps_[size_t(i)];
        }
        return sorted[size_t(count_ / 2)];
    }

private:
    static constexpr int kGaps = 8;
    static constexpr int kMinGaps = 3;
    std::array<qint64, kGaps> gaps_ = {};
    int next_ = 0;
    int count_ = 0;
    qint64 lastMs_ = -1;
};
