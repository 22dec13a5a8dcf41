// The simulated devices' pictures: the pixel conversions, the pictures a
// device renders once per change (synthetic, or its files), and the frames
// made from them.
#include "simcamerabus.h"

#include <QFile>
#include <QImage>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include <sys/stat.h>

namespace camsim {

// ---------------------------------------------------------------- pixels

void rgbToBayerRG(const uint8_t* rgb, uint8_t* bayer, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = rgb + 3 * (static_cast<size_t>(y) * w + x);
            const int c = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            bayer[static_cast<size_t>(y) * w + x] = p[c];
        }
}

void bayerRGToRgb(const uint8_t* bayer, uint8_t* rgb, int w, int h)
{
    // Nearest-neighbour demosaic over 2x2 cells: enough for a simulator.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int x0 = x & ~1, y0 = y & ~1;
            const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
            uint8_t* o = rgb + 3 * (static_cast<size_t>(y) * w + x);
            o[0] = bayer[static_cast<size_t>(y0) * w + x0];
            o[1] = static_cast<uint8_t>((bayer[static_cast<size_t>(y0) * w + x1]
                                         + bayer[static_cast<size_t>(y1) * w + x0])
                                        / 2);
            o[2] = bayer[static_cast<size_t>(y1) * w + x1];
        }
}

void rgbToMono(const uint8_t* rgb, uint8_t* mono, int w, int h)
{
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i)
        mono[i] = static_cast<uint8_t>((rgb[3 * i] * 77 + rgb[3 * i + 1] * 150 + rgb[3 * i + 2] * 29) >> 8);
}

void monoToRgb(const uint8_t* mono, uint8_t* rgb, int w, int h)
{
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = mono[i];
}

// ---------------------------------------------------------------- frames

namespace {
// An RGB picture in the given format.
std::vector<uint8_t> fromRgb(std::vector<uint8_t> rgb, PixelFormat f, int w, int h)
{
    if (f == PixelFormat::Rgb24)
        return rgb;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h);
    if (f == PixelFormat::Mono8)
        rgbToMono(rgb.data(), out.data(), w, h);
    else
        rgbToBayerRG(rgb.data(), out.data(), w, h);
    return out;
}
}   // namespace

void Device::numberBase()
{
    // called with mutex_ held; ids are unique in the process, so a buffer
    // that moves between devices is never taken for another's picture
    static std::atomic<uint64_t> nextId{1};
    baseIds_.clear();
    for (size_t k = 0; k < base_.size(); ++k)
        baseIds_.push_back(nextId++);
}

void Device::buildBase()
{
    // called with mutex_ held
    base_.clear();
    baseW_ = winW_;
    baseH_ = winH_;
    baseFormat_ = format_;
    const int w = winW_, h = winH_;
    const size_t px = static_cast<size_t>(w) * h;
    if (source_ == Source::Files) {
        stamps_.clear();
        for (const QString& file : cfg_.files)
            stamps_.push_back(stampOf(file));
        base_ = loadFiles(w, h, format_);
        if (!base_.empty()) {
            numberBase();
            return;
        }
    }
    // Synthetic: a gradient, a "part" rectangle that alternates between two
    // places, and seeded noise; four variants, stamped with the frame number.
    quint32 rng = cfg_.seed ? cfg_.seed : 1;
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> rgb(px * 3);
        const int rx = (k & 1) ? w / 2 : w / 6, ry = h / 3, rw = w / 4, rh = h / 3;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                rng = rng * 1664525u + 1013904223u;
                int v = (x * 160) / std::max(1, w) + (y * 60) / std::max(1, h) + static_cast<int>((rng >> 28) & 7);
                if (x >= rx && x < rx + rw && y >= ry && y < ry + rh)
                    v = 230 - static_cast<int>((rng >> 29) & 3);
                uint8_t* p = rgb.data() + 3 * (static_cast<size_t>(y) * w + x);
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(std::min(255, v + 10));
                p[2] = static_cast<uint8_t>(std::max(0, v - 10));
            }
        base_.push_back(fromRgb(std::move(rgb), format_, w, h));
    }
    numberBase();
}

Device::FileStamp Device::stampOf(const QString& file)
{
    FileStamp st;
    struct stat sb;
    if (::stat(QFile::encodeName(file).constData(), &sb) != 0)
        return st;
    st.present = true;
    st.inode = static_cast<quint64>(sb.st_ino);
    st.device = static_cast<quint64>(sb.st_dev);
    st.size = static_cast<quint64>(sb.st_size);
    st.changedNs = static_cast<qint64>(sb.st_ctim.tv_sec) * 1000000000LL + sb.st_ctim.tv_nsec;
    return st;
}

std::vector<std::vector<uint8_t>> Device::loadFiles(int w, int h, PixelFormat f) const
{
    std::vector<std::vector<uint8_t>> out;
    const size_t px = static_cast<size_t>(w) * h;
    for (const QString& file : cfg_.files) {
        QImage img(file);
        if (img.isNull())
            continue;
        // Scaled and converted here, a row at a time: Qt scales and converts
        // a large picture on threads of its own pool, and this runs on the
        // device's thread, where the pool's hand-over is one the race
        // checker cannot see.  A row stays on the calling thread.  Nearest
        // pixel, sampled at the centre of each target pixel.
        std::vector<uint8_t> rgb(px * 3);
        const int sw = img.width(), sh = img.height();
        std::vector<int> column(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            column[static_cast<size_t>(x)] = std::min(sw - 1, static_cast<int>((2LL * x + 1) * sw / (2LL * w)));
        int shownRow = -1;
        QImage row;
        for (int y = 0; y < h; ++y) {
            const int sy = std::min(sh - 1, static_cast<int>((2LL * y + 1) * sh / (2LL * h)));
            if (sy != shownRow) {
                row = img.copy(0, sy, sw, 1).convertToFormat(QImage::Format_RGB888);
                shownRow = sy;
            }
            const uint8_t* from = row.constScanLine(0);
            uint8_t* to = rgb.data() + static_cast<size_t>(y) * w * 3;
            for (int x = 0; x < w; ++x)
                std::memcpy(to + 3 * x, from + 3 * column[static_cast<size_t>(x)], 3);
        }
        out.push_back(fromRgb(std::move(rgb), f, w, h));
    }
    return out;
}

void Device::rereadFiles()
{
    if (source_ != Source::Files || !cfg_.reread)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextRereadCheck_)
        return;
    nextRereadCheck_ = now + std::chrono::milliseconds(100);
    std::vector<FileStamp> stamps;
    for (const QString& file : cfg_.files)
        stamps.push_back(stampOf(file));
    int w, h;
    PixelFormat f;
    {
        QMutexLocker lock(&mutex_);
        if (base_.empty() || stamps == stamps_)
            return;   // nothing made yet (the first frame reads the files), or nothing replaced
        w = baseW_;
        h = baseH_;
        f = baseFormat_;
    }
    // Decoding a full picture takes a while: not under the lock the
    // facades' setters share.
    auto pictures = loadFiles(w, h, f);
    QMutexLocker lock(&mutex_);
    // Stamps only of what was taken in: pictures of a base made anew
    // meanwhile are dropped and the files read again at the next check.
    if (baseW_ != w || baseH_ != h || baseFormat_ != f)
        return;
    stamps_ = stamps;   // an unreadable replacement is not retried until it changes again
    if (pictures.empty())
        return;
    base_ = std::move(pictures);
    numberBase();
    ++reread_;
}

void Device::makeFrame(Frame* out)
{
    const uint64_t n = ++produced_;
    QMutexLocker lock(&mutex_);
    int w = winW_;
    const int h = winH_;
    if (wrongSize_)
        w = std::max(1, w - 16);
    out->width = w;
    out->height = h;
    out->format = format_;
    out->number = n;
    const size_t len = static_cast<size_t>(w) * h * bytesPerPixel(format_);
    out->data.resize(len);
    if (source_ == Source::Sequence) {
        out->picture = 0;
        std::memset(out->data.data(), static_cast<int>(n & 0xFF), len);
        return;
    }
    if (base_.empty() || baseW_ != winW_ || baseH_ != winH_ || baseFormat_ != format_)
        buildBase();
    const size_t k = n % base_.size();
    const auto& b = base_[k];
    if (w == baseW_ && b.size() == len) {
        // A buffer that already holds this picture (it came back from the
        // facade unchanged) gets the stamp alone.
        if (out->picture != baseIds_[k])
            std::memcpy(out->data.data(), b.data(), len);
        out->picture = baseIds_[k];
    } else if (w == baseW_) {
        out->picture = 0;
        std::memcpy(out->data.data(), b.data(), std::min(len, b.size()));
    } else {
        out->picture = 0;
        const int bpp = bytesPerPixel(format_);
        for (int y = 0; y < h; ++y)
            std::memcpy(out->data.data() + static_cast<size_t>(y) * w * bpp,
                        b.data() + static_cast<size_t>(y) * baseW_ * bpp, static_cast<size_t>(w) * bpp);
    }
    if (source_ != Source::Files && len >= 8)
        std::memcpy(out->data.data(), &n, 8);   // frame stamp: consecutive frames differ
}

}   // namespace camsim
