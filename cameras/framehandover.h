#pragma once
// The grab side of one slot's frame hand-over.  A frame is brought into the
// processed layout (grey, or RGBA with colour processing) in a buffer of the
// producer's, which is then swapped with the receive buffer under
// pMutex[slot], where the main loop takes it; the newest frame wins.  A frame
// already written into nextBuffer() is handed over without any copy, and a
// consumer that takes into a vector of the processed size swaps it out.
// One producer at a time (the grab thread or the SDK's callback thread)
// delivers; the buffers are sized from the geometry at construction.
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class FrameHandOver {
public:
    explicit FrameHandOver(int camIndex);
    FrameHandOver(const FrameHandOver&) = delete;
    FrameHandOver& operator=(const FrameHandOver&) = delete;

    // gImageLen bytes of grey; gImageLen x 3 bytes of RGB24.
    void deliverGrey(const uint8_t* grey);
    void deliverRgb(const uint8_t* rgb);
    // A frame that did not fit the processed size.
    void drop() { ++dropped_; }

    // Consumer side: when the slot's flag is set, copies gColorLen bytes into
    // dst and clears the flag; sequence (when given) gets the frame's
    // delivery number (delivered() just after it arrived, from 1).
    bool take(uint8_t* dst, quint64* sequence = nullptr);
    // The same into frame: a frame of gColorLen bytes is swapped with the
    // receive buffer (no copy; frame's old buffer becomes the producer's).
    bool take(std::vector<uint8_t>& frame, quint64* sequence = nullptr);

    // Scratch for the producer: 4 x gImageLen bytes.
    uint8_t* grabBuffer() { return grab_.data(); }
    size_t grabBufferSize() const { return grab_.size(); }
    // Where the producer best writes a grey frame of gImageLen bytes: with
    // grey processing the next receive buffer itself, else the scratch.
    uint8_t* greyBuffer() { return next_.size() == imageBytes_ ? next_.data() : grab_.data(); }

    uint64_t delivered() const { return delivered_.load(); }
    // When the frame last taken was delivered (its capture done), in ms of
    // the steady clock (Clock::monotonicMs of the program); 0 before any.
    // Consumer side only.
    qint64 takenDeliveredMs() const { return takenMs_; }
    uint64_t dropped() const { return dropped_.load(); }

private:
    // next_ holds the frame: swap it in.
    void deliver();

    const int camIndex_;
    const size_t imageBytes_;
    std::vector<uint8_t> recv_, grab_;
    std::vector<uint8_t> next_;   // the producer's next frame, gColorLen bytes
    quint64 recvSequence_ = 0;    // delivery number of the frame in recv_; under pMutex[camIndex_]
    qint64 recvMs_ = 0;           // when the frame in recv_ was delivered; under pMutex[camIndex_]
    qint64 takenMs_ = 0;          // recvMs_ of the frame last taken; the consumer's
    std::atomic<uint64_t> delivered_{0};
    std::atomic<uint64_t> dropped_{0};
};
