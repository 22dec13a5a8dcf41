/*
 * Implements the simulated camera bus: name and address helpers, a Device, a bounded CallLog of
 * facade calls, and a Bus holding shared devices that is created once per process. A Device keeps
 * its features, window, format and trigger mode under one QMutex, and keeps its stream thread,
 * trigger count and callbacks under a second mutex with a condition variable. startStream spawns
 * run(), which waits for the next period or a trigger, reports an unplug once through the lost
 * handler, then rereads files, makes a frame and hands it to the sink. setPlugged,
 * setExternalTrigger and softTrigger notify that condition variable so a waiting stream reacts at
 * once; stopStream wakes and joins the thread before dropping the callbacks.
 */
#include "simcamerabus.h"
#include "simcommands.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>
#include <chrono>

#include <pthread.h>

namespace camsim {

QString familyName(Family f)
{
    switch (f) {
    case Family::Galaxy: return QStringLiteral("galaxy");
    case Family::UEye: return QStringLiteral("ueye");
    case Family::MindVision: return QStringLiteral("mindvision");
    case Family::Hikvision: return QStringLiteral("hikvision");
    case Family::Dvp: return QStringLiteral("dvp");
    case Family::Uvc: return QStringLiteral("uvc");
    }
    // Reached only for a value outside the enum, which yields an empty name.
    return {};
}

bool familyFromName(const QString& name, Family* f)
{
    for (Family x : {Family::Galaxy, Family::UEye, Family::MindVision, Family::Hikvision,
                     Family::Dvp, Family::Uvc}) {
        // Case-insensitive, so "UVC" gives Family::Uvc; *f is written only on a match.
        if (familyName(x).compare(name, Qt::CaseInsensitive) == 0) {
            *f = x;
            return true;
        }
    }
    return false;
}

int bytesPerPixel(PixelFormat f)
{
    // Mono8 and BayerRG8 both take one byte per pixel.
    return f == PixelFormat::Rgb24 ? 3 : 1;
}

uint32_t ipFromText(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    uint32_t ip = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok);
        if (!ok || v > 255)
            return 0;
        ip = (ip << 8) | v;
    }
    return ip;
}

QString ipToText(uint32_t ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip >> 24).arg((ip >> 16) & 0xFF).arg((ip >> 8) & 0xFF).arg(ip & 0xFF);
}

// ---------------------------------------------------------------- device

Device::Device(const DeviceConfig& cfg)
    : cfg_(cfg),
      source_(cfg.source == QLatin1String("sequence")    ? Source::Sequence
                  : cfg.source == QLatin1String("files") ? Source::Files
                                                         : Source::Synthetic),
      plugged_(cfg.plugged), stalled_(cfg.stalled), openFail_(cfg.openFailCode),
      wrongSize_(cfg.wrongFrameSize)
{
    // The loader refuses a window outside the sensor; a config built in code
    // is held to it as well.
    winW_ = cfg.windowWidth > 0 ? std::min(cfg.windowWidth, cfg.width) : cfg.width;
    winH_ = cfg.windowHeight > 0 ? std::min(cfg.windowHeight, cfg.height) : cfg.height;
    external_ = cfg.externalTrigger;
    ip_ = cfg.ip;
    format_ = cfg.mono ? PixelFormat::Mono8 : PixelFormat::Rgb24;
    defineDefaults();
}

Device::~Device()
{
    // The stream thread captures this, so it must be joined before the members go away.
    stopStream();
}

void Device::setPlugged(bool plugged)
{
    plugged_ = plugged;
    // Notifying under streamMutex_ means a trigger wait, whose predicate reads plugged_, cannot
    // miss the change between checking and sleeping.
    std::lock_guard<std::mutex> lk(streamMutex_);
    streamCv_.notify_all();
}

void Device::setIp(const QString& ip)
{
    QMutexLocker lock(&mutex_);
    ip_ = ip;
}

QString Device::ip() const
{
    QMutexLocker lock(&mutex_);
    return ip_;
}

bool Device::hasFeature(const QString& name) const
{
    QMutexLocker lock(&mutex_);
    return features_.count(name) != 0;
}

Feature Device::feature(const QString& name) const
{
    QMutexLocker lock(&mutex_);
    auto it = features_.find(name);
    return it == features_.end() ? Feature{} : it->second;
}

double Device::value(const QString& name, double fallback) const
{
    QMutexLocker lock(&mutex_);
    auto it = features_.find(name);
    return it == features_.end() ? fallback : it->second.value;
}

void Device::setValue(const QString& name, double v)
{
    QMutexLocker lock(&mutex_);
    // operator[] creates an unknown name with an empty range, so its value is stored unclamped;
    // with a range 0..100, 150 becomes 100.
    Feature& f = features_[name];
    if (f.max > f.min)
        v = std::clamp(v, f.min, f.max);
    f.value = v;
}

void Device::setText(const QString& name, const QString& text)
{
    QMutexLocker lock(&mutex_);
    features_[name].text = text;
}

void Device::defineFeature(const QString& name, double value, double min, double max)
{
    QMutexLocker lock(&mutex_);
    // Replaces any existing entry, including its text.
    features_[name] = Feature{value, min, max, {}};
}

void Device::resetFeatures()
{
    QMutexLocker lock(&mutex_);
    // Defined and overridden features are dropped before the defaults are added again.
    features_.clear();
    defineDefaults();
}

void Device::setWindow(int w, int h)
{
    QMutexLocker lock(&mutex_);
    // A width of 2000 on a 1280 sensor gives 1280 and 0 gives 1; max(1, …) keeps the clamp's range
    // valid for a sensor side below 1.
    winW_ = std::clamp(w, 1, std::max(1, cfg_.width));
    winH_ = std::clamp(h, 1, std::max(1, cfg_.height));
}

int Device::windowWidth() const
{
    QMutexLocker lock(&mutex_);
    return winW_;
}

int Device::windowHeight() const
{
    QMutexLocker lock(&mutex_);
    return winH_;
}

void Device::setFormat(PixelFormat f)
{
    QMutexLocker lock(&mutex_);
    // A mono sensor cannot deliver colour.
    format_ = cfg_.mono ? PixelFormat::Mono8 : f;
}

PixelFormat Device::format() const
{
    QMutexLocker lock(&mutex_);
    return format_;
}

void Device::setExternalTrigger(bool on)
{
    {
        QMutexLocker lock(&mutex_);
        external_ = on;
    }
    std::lock_guard<std::mutex> lk(streamMutex_);
    // Pending soft triggers are dropped so they cannot release frames in the new mode; the notify
    // lets a run loop waiting in the old mode recheck the mode.
    triggers_ = 0;
    streamCv_.notify_all();
}

bool Device::externalTrigger() const
{
    QMutexLocker lock(&mutex_);
    return external_;
}

void Device::softTrigger()
{
    std::lock_guard<std::mutex> lk(streamMutex_);
    // Triggers accumulate; each one releases one frame in run.
    ++triggers_;
    streamCv_.notify_all();
}

bool Device::tryOpen()
{
    QMutexLocker lock(&mutex_);
    // A second open while open fails; the facades turn that into their own error.
    if (open_)
        return false;
    open_ = true;
    return true;
}

void Device::close()
{
    stopStream();
    QMutexLocker lock(&mutex_);
    open_ = false;
}

bool Device::isOpen() const
{
    QMutexLocker lock(&mutex_);
    return open_;
}

void Device::startStream(Sink sink, LostHandler lost)
{
    // Only one stream thread per device: any previous one is joined first.
    stopStream();
    std::lock_guard<std::mutex> lk(streamMutex_);
    sink_ = std::move(sink);
    lost_ = std::move(lost);
    running_ = true;
    triggers_ = 0;
    // The files may have been replaced while the camera was closed: the
    // first frame of the stream shows them as they are now.
    nextRereadCheck_ = {};
    // Started after the callbacks are stored, since run copies them once on entry.
    thread_ = std::thread([this] { run(); });
}

void Device::stopStream()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lk(streamMutex_);
        running_ = false;
        streamCv_.notify_all();
        // The thread is joined outside the lock because run needs streamMutex_ to see running_
        // turn false; joining while holding it would deadlock.
        t = std::move(thread_);
    }
    if (t.joinable())
        t.join();
    std::lock_guard<std::mutex> lk(streamMutex_);
    // Cleared only after the join, so the thread has finished with them.
    sink_ = nullptr;
    lost_ = nullptr;
}

bool Device::streaming() const
{
    // streamMutex_ is not mutable, hence the cast in a const method.
    auto* self = const_cast<Device*>(this);
    std::lock_guard<std::mutex> lk(self->streamMutex_);
    return running_;
}

void Device::run()
{
    pthread_setname_np(pthread_self(), "camsim");   // told apart in per-thread CPU figures
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / std::max(0.1, cfg_.fps)));
    auto next = clock::now() + period;
    bool lostFired = false;
    Frame frame;
    Sink sink;
    LostHandler lost;
    {
        std::lock_guard<std::mutex> lk(streamMutex_);
        // Copied once so the loop calls them without holding streamMutex_.
        sink = sink_;
        lost = lost_;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(streamMutex_);
            // Takes mutex_ while streamMutex_ is held; the mode is checked again on every pass.
            if (externalTrigger()) {
                // An unplug also wakes the wait, so the lost path below runs without a trigger.
                streamCv_.wait(lk, [this] { return !running_ || triggers_ > 0 || !plugged_; });
                if (!running_)
                    break;
                if (triggers_ > 0)
                    --triggers_;
            } else {
                streamCv_.wait_until(lk, next, [this] { return !running_; });
                if (!running_)
                    break;
                next += period;
                const auto now = clock::now();
                if (next < now)
                    next = now + period;   // behind: no burst of stale frames
            }
        }
        if (!plugged_) {
            // Fires once per unplug; the reset below re-arms it once the device is plugged again.
            if (!lostFired && lost) {
                lostFired = true;
                lost();
            }
            if (externalTrigger()) {
                std::unique_lock<std::mutex> lk(streamMutex_);
                // While unplugged the trigger wait returns at once, so this 20 ms pause keeps the
                // loop from spinning; timed mode already waits a period.
                streamCv_.wait_for(lk, std::chrono::milliseconds(20), [this] { return !running_; });
            }
            continue;
        }
        lostFired = false;
        // A stall consumes the tick or trigger but delivers nothing.
        if (stalled_)
            continue;
        rereadFiles();
        makeFrame(&frame);
        if (sink)
            sink(frame);
    }
}

// ---------------------------------------------------------------- log

void CallLog::add(const QString& line)
{
    QMutexLocker lock(&mutex_);
    if (lines_.size() > 20000)
        lines_.erase(lines_.begin(), lines_.begin() + 10000);   // bounded for long runs
    lines_.append(line);
}

QStringList CallLog::lines() const
{
    QMutexLocker lock(&mutex_);
    return lines_;
}

QStringList CallLog::linesStartingWith(const QString& prefix) const
{
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (const QString& l : lines_)
        if (l.startsWith(prefix))
            out.append(l);
    return out;
}

void CallLog::clear()
{
    QMutexLocker lock(&mutex_);
    lines_.clear();
}

// ---------------------------------------------------------------- bus

void Bus::clear()
{
    std::vector<std::shared_ptr<Device>> old;
    {
        QMutexLocker lock(&mutex_);
        // Devices are taken out under the lock and their streams are joined after it is released,
        // so the bus stays usable while a join waits on a delivery; holders of the shared pointers
        // keep their devices alive.
        old.swap(devices_);
    }
    for (auto& d : old)
        d->stopStream();
    log_.clear();
}

void Bus::addDevice(const DeviceConfig& cfg)
{
    // Constructed before taking the bus lock.
    auto d = std::make_shared<Device>(cfg);
    QMutexLocker lock(&mutex_);
    devices_.push_back(std::move(d));
}

std::vector<std::shared_ptr<Device>> Bus::devices(Family f) const
{
    QMutexLocker lock(&mutex_);
    std::vector<std::shared_ptr<Device>> out;
    for (const auto& d : devices_)
        if (d->config().family == f && d->plugged())
            out.push_back(d);
    return out;
}

std::shared_ptr<Device> Bus::find(const QString& serial) const
{
    QMutexLocker lock(&mutex_);
    for (const auto& d : devices_)
        if (d->serial() == serial)
            return d;
    return nullptr;
}

std::vector<std::shared_ptr<Device>> Bus::all() const
{
    QMutexLocker lock(&mutex_);
    return devices_;
}

Bus& bus()
{
    // A function-local static is initialised once even under concurrent first calls; the bus is
    // never deleted.
    static Bus* b = [] {
        auto* x = new Bus;   // lives to the end of the process: SDK threads may still hold devices
        x->loadDefault();
        // The fault commands of the program directory's FIFO, when there is one.
        startDefaultChannel(*x);
        return x;
    }();
    return *b;
}

}   // namespace camsim
