// The I/O board's reply scanner over any byte stream, fed in pieces of any
// size: it finds exactly the replies one pass over the whole stream finds
// by its rules, every one of them valid, and never holds more than its room.
#include "ioframe.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool validAt(const uint8_t* p)
{
    return p[0] == kIoStartByte && p[7] == kIoEndByte && calcLRC(p, 6) == p[6];
}

// The scan rules of ioframe.h, on the whole stream at once.
std::vector<IoReplyFrame> reference(const uint8_t* data, size_t size)
{
    std::vector<IoReplyFrame> frames;
    size_t i = 0;
    while (size - i >= 8) {
        if (data[i] != kIoStartByte || !validAt(data + i)) {
            ++i;
            continue;
        }
        IoReplyFrame f;
        std::memcpy(&f, data + i, sizeof f);
        frames.push_back(f);
        i += 8;
    }
    return frames;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte sets the piece sizes; the stream is the rest.
    const int step = size > 0 ? 1 + data[0] % 64 : 1;
    const uint8_t* stream = size > 0 ? data + 1 : data;
    const size_t length = size > 0 ? size - 1 : 0;

    IoReplyScanner scanner;
    std::vector<IoReplyFrame> found;
    size_t fed = 0;
    int piece = step;
    while (fed < length) {
        const int want = int(std::min<size_t>(size_t(piece), length - fed));
        const int taken = scanner.append(stream + fed, want);
        if (taken < 0 || taken > want || scanner.size() > IoReplyScanner::kCapacity)
            std::abort();
        fed += size_t(taken);
        IoReplyFrame f;
        while (scanner.next(f)) {
            if (!validAt(reinterpret_cast<const uint8_t*>(&f)))
                std::abort();
            found.push_back(f);
        }
        if (scanner.freeRoom() < IoReplyScanner::kCapacity - 7)
            std::abort();
        piece = piece * 5 % 67 + 1;   // pieces of changing sizes
    }
    const std::vector<IoReplyFrame> expected = reference(stream, length);
    if (found.size() != expected.size())
        std::abort();
    for (size_t k = 0; k < found.size(); ++k)
        if (std::memcmp(&found[k], &expected[k], sizeof(IoReplyFrame)) != 0)
            std::abort();
    return 0;
}
