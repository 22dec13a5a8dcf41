#include "framehandover.h"

#include "globals.h"
#include "imageconvert.h"
#include "simcamerabus.h"

#include <QMutexLocker>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
size_t imageLen() { return static_cast<size_t>(gImageLen); }
size_t colorLen() { return static_cast<size_t>(gColorLen); }

// The image library's conversions, called on the whole frame as one row:
// OpenCV splits a conversion over its worker pool by rows, and a single row
// runs on the calling thread, so grab and SDK threads never hand frames to
// that pool.  Pixel by pixel the result is the same.
int onePass() { return gImageLen; }
}

FrameHandOver::FrameHandOver(int camIndex) : camIndex_(camIndex), imageBytes_(imageLen())
{
    recv_.assign(colorLen(), 0);
    grab_.assign(4 * imageLen(), 0);
    next_.assign(colorLen(), 0);
}

void FrameHandOver::deliver()
{
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    QMutexLocker lock(pMutex[camIndex_]);
    recvMs_ = now;
    recv_.swap(next_);
    isImageFill[camIndex_] = true;
    recvSequence_ = ++delivered_;
}

void FrameHandOver::deliverGrey(const uint8_t* grey)
{
    if (gisColor)
        Gray2RGBA(grey, next_.data(), onePass(), 1);
    else if (grey != next_.data())
        std::memcpy(next_.data(), grey, std::min(imageLen(), next_.size()));
    deliver();
}

void FrameHandOver::deliverRgb(const uint8_t* rgb)
{
    if (gisColor) {
        RGB2RGBA(next_.data(), rgb, onePass(), 1);   // the image library's layout, as the engine reads it
    } else {
        camsim::rgbToMono(rgb, next_.data(), gImageW, gImageH);   // the grey formula the SDK stand-ins use
    }
    deliver();
}

bool FrameHandOver::take(uint8_t* dst, quint64* sequence)
{
    QMutexLocker lock(pMutex[camIndex_]);
    if (!isImageFill[camIndex_])
        return false;
    std::memcpy(dst, recv_.data(), colorLen());
    if (sequence)
        *sequence = recvSequence_;
    takenMs_ = recvMs_;
    isImageFill[camIndex_] = false;
    return true;
}

bool FrameHandOver::take(std::vector<uint8_t>& frame, quint64* sequence)
{
    QMutexLocker lock(pMutex[camIndex_]);
    if (!isImageFill[camIndex_])
        return false;
    if (frame.size() == recv_.size())
        frame.swap(recv_);
    else
        std::memcpy(frame.data(), recv_.data(), std::min(frame.size(), colorLen()));
    if (sequence)
        *sequence = recvSequence_;
    takenMs_ = recvMs_;
    isImageFill[camIndex_] = false;
    return true;
}
