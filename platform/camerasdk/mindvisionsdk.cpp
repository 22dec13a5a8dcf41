/*
 * Emulates the MindVision camera API on the simulated bus. Each handle from CameraInit maps,
 * through a handle table, to an MvSession that wraps a bus Device, and most setters and getters
 * log the call and then write or read a named feature on that device. Frames are polled with
 * CameraGetImageBuffer, which waits for a frame into the session's held buffer, hands out a
 * pointer into it, and then runs one automatic-exposure step under the session's ae mutex.
 * Switching automatic exposure on or off and reloading the factory defaults take that same mutex.
 * Every call except CameraSdkInit and CameraSdkGetVersionString needs a handle from CameraInit;
 * after CameraUnInit the handle is unknown and calls with it fail.
 */
#include "mindvisionsdk.h"

#include "simsession.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simsdk::mv {

using namespace camsim;

namespace {
// Per-handle state on top of Session. The raw pointer from CameraGetImageBuffer points into
// held.data, so a later CameraGetImageBuffer on the same handle that writes held may invalidate
// it.
struct MvSession : Session {
    using Session::Session;
    Frame held;   // the buffer handed out by CameraGetImageBuffer
    // Set by CameraSetConnectionStatusCallback and read by the loss lambda that CameraPlay
    // installs.
    ConnectionCallback cb = nullptr;
    void* cbContext = nullptr;
    // The table key of this session, passed back as the first argument of the connection callback.
    CameraHandle handle = 0;
    // Held by an automatic-exposure step and by switching it on or off, so
    // that no step lands after CameraSetAeState(0) has returned.
    std::mutex ae;
};

// CameraInit adds sessions, CameraUnInit takes them out, and get looks them up; when get returns
// null, every API turns that into CAMERA_STATUS_FAILED.
HandleTable gHandles;
void log(const QString& s) { bus().log().add(s); }
MvSession* get(CameraHandle h) { return static_cast<MvSession*>(gHandles.get(h)); }

// Logs the call name and value first, even for an unknown handle, then writes the value as a
// double into the named feature; any bounds on the value are left to the Device.
int setFeature(CameraHandle h, const char* call, const char* name, double v)
{
    log(QStringLiteral("%1 %2").arg(QLatin1String(call)).arg(v));
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    s->dev->setValue(QString::fromLatin1(name), v);
    return CAMERA_STATUS_SUCCESS;
}

// The double feature value is truncated to int by static_cast, so a stored 12.7 is reported as 12.
int getFeature(CameraHandle h, const char* name, int* v)
{
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    *v = static_cast<int>(s->dev->value(QString::fromLatin1(name)));
    return CAMERA_STATUS_SUCCESS;
}

// Reads the feature's limits and truncates them to int; it serves the capability ranges and
// CameraGetAeAnalogGainRange.
Range range(const Device& d, const char* name)
{
    const Feature f = d.feature(QString::fromLatin1(name));
    return Range{static_cast<int>(f.min), static_cast<int>(f.max)};
}

// ---------------------------------------------------------------- automatic exposure

constexpr double kReferenceUs = 10000;   // the exposure the simulated pictures stand for
// The brightness factor is 1 + (gain - min) / 16, so 16 units above the minimum doubles the
// modelled brightness and 8 units gives 1.5 times.
constexpr double kGainPerFactor = 16;    // analog gain units per 1x above the minimum
constexpr double kFlickerUs = 10000;     // half a 50 Hz mains period

// These names must match the feature names passed to setFeature and getFeature below ("AeState",
// "AeTarget", "AntiFlick", "ExposureTime", "AnalogGain"), since both paths reach the same device
// features.
const QString kAeState = QStringLiteral("AeState");
const QString kAeTarget = QStringLiteral("AeTarget");
const QString kAeMin = QStringLiteral("AeExposureMin");
const QString kAeMax = QStringLiteral("AeExposureMax");
const QString kAntiFlick = QStringLiteral("AntiFlick");
const QString kExposure = QStringLiteral("ExposureTime");
const QString kGain = QStringLiteral("AnalogGain");

// The automatic-exposure settings are the stand-in's own features; a
// device configuration may override them, and the factory defaults bring
// them back.
void defineAeFeatures(Device& d)
{
    // Only absent features are defined, so a feature that already exists, for example from the
    // device configuration, keeps its value and range.
    auto def = [&d](const QString& name, double v, double lo, double hi) {
        if (!d.hasFeature(name))
            d.defineFeature(name, v, lo, hi);
    };
    // Defaults: target mean grey 120, automatic range 50 µs to 1 s, anti-flicker off.
    def(kAeTarget, 120, 0, 255);
    def(kAeMin, 50, 0, 10000000);
    def(kAeMax, 1000000, 0, 10000000);
    def(kAntiFlick, 0, 0, 1);
}

// Mean grey of a frame (every fourth byte; the frame stamp of the first
// eight bytes left out).
double frameMean(const Frame& f)
{
    const size_t n = f.data.size();
    // A frame of 8 bytes or fewer is sampled from byte 0. A 16-byte frame samples bytes 8 and 12,
    // so count is 2.
    const size_t first = n > 8 ? 8 : 0;
    uint64_t sum = 0;
    size_t count = 0;
    for (size_t i = first; i < n; i += 4) {
        sum += f.data[i];
        ++count;
    }
    // An empty frame gives 0; aeStep then uses a mean of at least 1, so it never divides by zero.
    return count ? double(sum) / double(count) : 0;
}

// One step of the automatic exposure on a frame just taken; s.ae held.
void aeStep(Device& d, const Frame& f)
{
    // With automatic exposure off, neither exposure nor gain changes.
    if (d.value(kAeState) == 0)
        return;
    const Feature exposure = d.feature(kExposure);
    const Feature gain = d.feature(kGain);
    // Effective exposure at the minimum gain, now and for the target.
    const double now = exposure.value * (1 + (gain.value - gain.min) / kGainPerFactor);
    // The exposure at minimum gain that would bring the modelled mean to the target. A mean of 60
    // with target 120 gives want = 20000 µs.
    const double want = kReferenceUs * d.value(kAeTarget) / std::max(1.0, frameMean(f));
    // Half-way step: now 10000 and want 20000 give step 5000 and next 15000. Once less than 1 µs
    // remains, the whole remainder is taken, so the exposure settles exactly on want.
    double step = (want - now) / 2;
    if (std::abs(step) < 1)
        step = want - now;
    if (step == 0)
        return;
    const double next = now + step;
    const double lo = std::max(exposure.min, d.value(kAeMin));
    // hi is raised to at least lo, so std::clamp never receives hi below lo, even when the
    // automatic range lies outside the exposure feature's limits.
    const double hi = std::max(lo, std::min(exposure.max, d.value(kAeMax)));
    double e = std::clamp(next, lo, hi);
    // With anti-flicker on, 25000 µs becomes 20000 µs, but only if that stays at or above lo.
    // Exposures under 10 ms are left alone.
    if (d.value(kAntiFlick) != 0 && e >= kFlickerUs) {
        const double whole = std::floor(e / kFlickerUs) * kFlickerUs;
        if (whole >= lo)
            e = whole;
    }
    // Whole microseconds, never below lo.
    e = std::max(lo, std::floor(e));
    // Gain supplies what exposure could not. If next is 15000 but e is capped at 10000, the factor
    // 1.5 gives gain min + 8. When e reaches next, the gain returns to its minimum, and the result
    // is clamped to the gain limits and rounded.
    const double g = std::clamp(gain.min + (next / e - 1) * kGainPerFactor, gain.min, gain.max);
    d.setValue(kExposure, e);
    d.setValue(kGain, std::round(g));
}
}

// Only logs; nothing needs initialising.
int CameraSdkInit(int language)
{
    log(QStringLiteral("CameraSdkInit %1").arg(language));
    return CAMERA_STATUS_SUCCESS;
}

int CameraSdkGetVersionString(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return CAMERA_STATUS_FAILED;
    // At most size - 1 characters are copied and the last byte is set to NUL, so a short buffer
    // gets a truncated, terminated text; a size of 8 gives 7 characters.
    std::strncpy(buffer, "MindVision SDK (simulated) 2.1.0", size_t(size) - 1);
    buffer[size - 1] = '\0';
    return CAMERA_STATUS_SUCCESS;
}

// Fills at most *count entries. Each entry is zeroed first and names are cut to 31 bytes, so the
// 32-byte fields stay terminated. The result is CAMERA_STATUS_NO_DEVICE_FOUND whenever nothing is
// listed, including a capacity of 0.
int CameraEnumerateDevice(DeviceInfo* list, int* count)
{
    const auto devs = bus().devices(Family::MindVision);
    const int n = std::min(*count, static_cast<int>(devs.size()));
    for (int i = 0; i < n; ++i) {
        list[i] = DeviceInfo{};
        const QByteArray sn = devs[i]->serial().toLatin1().left(31);
        const QByteArray model = devs[i]->config().model.toLatin1().left(31);
        std::memcpy(list[i].serial, sn.constData(), static_cast<size_t>(sn.size()));
        std::memcpy(list[i].productName, model.constData(), static_cast<size_t>(model.size()));
        list[i].index = i;
    }
    *count = n;
    log(QStringLiteral("CameraEnumerateDevice %1").arg(n));
    return n > 0 ? CAMERA_STATUS_SUCCESS : CAMERA_STATUS_NO_DEVICE_FOUND;
}

int CameraInit(const DeviceInfo* info, int paramLoad, int team, CameraHandle* h)
{
    // info must not be null. paramLoad and team are only logged.
    log(QStringLiteral("CameraInit %1 %2 %3").arg(QString::fromLatin1(info->serial)).arg(paramLoad).arg(team));
    auto d = bus().find(QString::fromLatin1(info->serial));
    // A serial that belongs to another family is reported as not found.
    if (!d || d->config().family != Family::MindVision)
        return CAMERA_STATUS_NO_DEVICE_FOUND;
    // A nonzero result from openDevice is returned as is, and no session is made.
    if (const int rc = openDevice(*d, CAMERA_STATUS_NO_DEVICE_FOUND, CAMERA_STATUS_ACCESS_DENY))
        return rc;
    // The automatic-exposure features exist before the handle is handed out, so the AE getters and
    // aeStep always find them.
    defineAeFeatures(*d);
    auto* s = new MvSession(d);
    s->handle = gHandles.add(s);
    *h = s->handle;
    return CAMERA_STATUS_SUCCESS;
}

int CameraUnInit(CameraHandle h)
{
    log(QStringLiteral("CameraUnInit"));
    // Taking the session out of the table first makes later calls with this handle fail before the
    // session is closed and deleted.
    auto* s = static_cast<MvSession*>(gHandles.take(h));
    if (!s)
        return CAMERA_STATUS_FAILED;
    closeAndDelete(s);
    return CAMERA_STATUS_SUCCESS;
}

int CameraGetCapability(CameraHandle h, Capability* cap)
{
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    const Device& d = *s->dev;
    *cap = Capability{};
    cap->maxWidth = d.config().width;
    cap->maxHeight = d.config().height;
    cap->isMono = d.config().mono ? 1 : 0;
    cap->sharpnessRange = range(d, "Sharpness");
    cap->contrastRange = range(d, "Contrast");
    cap->gammaRange = range(d, "Gamma");
    // Presets: the full sensor, then a centred 2/3 window when the sensor is large.
    cap->presetCount = 1;
    // Only one preset is filled. A sensor at least 2592 wide gets a centred 2048x1536 window with
    // index 1; for 2592x1944 the offsets are 272 and 204. Smaller sensors get the full frame with
    // index 0.
    if (d.config().width >= 2592) {
        const int w = 2048, hgt = 1536;
        cap->presets[0] = ImageResolution{1, (d.config().width - w) / 2, (d.config().height - hgt) / 2, w, hgt, w, hgt};
    } else {
        cap->presets[0] = ImageResolution{0, 0, 0, d.config().width, d.config().height, d.config().width, d.config().height};
    }
    return CAMERA_STATUS_SUCCESS;
}

int CameraReadSN(CameraHandle h, char* buffer, int level)
{
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    // The caller's buffer must hold 32 bytes. It is zeroed, and at most 31 serial bytes are
    // copied, so it stays terminated. level is only logged.
    std::memset(buffer, 0, 32);
    const QByteArray sn = s->dev->serial().toLatin1().left(31);
    std::memcpy(buffer, sn.constData(), static_cast<size_t>(sn.size()));
    log(QStringLiteral("CameraReadSN %1").arg(level));
    return CAMERA_STATUS_SUCCESS;
}

int CameraSetImageResolution(CameraHandle h, const ImageResolution* res)
{
    log(QStringLiteral("CameraSetImageResolution %1 %2 %3 %4 %5")
            .arg(res->index)
            .arg(res->hOffsetFov)
            .arg(res->vOffsetFov)
            .arg(res->width)
            .arg(res->height));
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    // Only the output width and height reach the device; index and offsets are only logged.
    s->dev->setWindow(res->width, res->height);
    return CAMERA_STATUS_SUCCESS;
}

int CameraSetIspOutFormat(CameraHandle h, unsigned format)
{
    log(QStringLiteral("CameraSetIspOutFormat 0x%1").arg(format, 8, 16, QLatin1Char('0')));
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    s->dev->setValue(QStringLiteral("IspOutFormat"), format);
    // Any format other than CAMERA_MEDIA_TYPE_RGB8 selects Mono8 frames; the raw value is kept as
    // the IspOutFormat feature as well.
    s->dev->setFormat(format == CAMERA_MEDIA_TYPE_RGB8 ? PixelFormat::Rgb24 : PixelFormat::Mono8);
    return CAMERA_STATUS_SUCCESS;
}

int CameraSetMonochrome(CameraHandle h, int on) { return setFeature(h, "CameraSetMonochrome", "Monochrome", on); }
int CameraSetWbMode(CameraHandle h, int automatic) { return setFeature(h, "CameraSetWbMode", "WbMode", automatic); }
int CameraSetMediaType(CameraHandle h, int index) { return setFeature(h, "CameraSetMediaType", "MediaType", index); }
int CameraSetFrameSpeed(CameraHandle h, int speed) { return setFeature(h, "CameraSetFrameSpeed", "FrameSpeed", speed); }

int CameraSetConnectionStatusCallback(CameraHandle h, ConnectionCallback cb, void* context)
{
    log(QStringLiteral("CameraSetConnectionStatusCallback"));
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    s->cb = cb;
    s->cbContext = context;
    return CAMERA_STATUS_SUCCESS;
}

// command has no effect; result, when given, is set to an empty string.
int CameraCommonCall(CameraHandle h, const char* command, char* result, int size)
{
    log(QStringLiteral("CameraCommonCall %1").arg(QString::fromLatin1(command)));
    if (result && size > 0)
        result[0] = 0;
    return get(h) ? CAMERA_STATUS_SUCCESS : CAMERA_STATUS_FAILED;
}

int CameraPlay(CameraHandle h)
{
    log(QStringLiteral("CameraPlay"));
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    // The lambda reads s->cb when it runs, not when CameraPlay is called, so a callback registered
    // after CameraPlay is still used; it reports message 0 and param 0.
    s->startPolled([s] {
        if (s->cb)
            s->cb(s->handle, 0, 0, s->cbContext);   // 0: connection lost
    });
    return CAMERA_STATUS_SUCCESS;
}

int CameraStop(CameraHandle h)
{
    log(QStringLiteral("CameraStop"));
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    s->stop();
    return CAMERA_STATUS_SUCCESS;
}

int CameraGetImageBuffer(CameraHandle h, FrameHead* head, uint8_t** raw, unsigned timeoutMs)
{
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    // Without a frame in time, a plugged device gives CAMERA_STATUS_TIME_OUT and an unplugged one
    // CAMERA_STATUS_DEVICE_LOST; head and raw are then left untouched.
    if (!s->waitFrame(&s->held, static_cast<int>(timeoutMs)))
        return s->dev->plugged() ? CAMERA_STATUS_TIME_OUT : CAMERA_STATUS_DEVICE_LOST;
    head->width = s->held.width;
    head->height = s->held.height;
    // The byte count CameraImageProcess copies.
    head->length = static_cast<int>(s->held.data.size());
    head->mediaType = s->held.format == PixelFormat::Rgb24 ? CAMERA_MEDIA_TYPE_RGB8 : CAMERA_MEDIA_TYPE_MONO8;
    head->number = s->held.number;
    *raw = s->held.data.data();
    {
        // The step runs after the frame is described, so it measures this frame's brightness and
        // only affects frames taken later.
        std::lock_guard<std::mutex> lk(s->ae);
        aeStep(*s->dev, s->held);
    }
    return CAMERA_STATUS_SUCCESS;
}

int CameraImageProcess(CameraHandle h, const uint8_t* raw, uint8_t* out, FrameHead* head)
{
    MvSession* s = get(h);
    if (!s || !raw || !out)
        return CAMERA_STATUS_FAILED;
    // Copies head->length bytes unchanged with no pixel conversion; out must hold that many bytes.
    std::memcpy(out, raw, static_cast<size_t>(head->length));
    return CAMERA_STATUS_SUCCESS;
}

// Only checks the handle; the held buffer stays with the session.
int CameraReleaseImageBuffer(CameraHandle h, uint8_t*)
{
    if (!get(h))
        return CAMERA_STATUS_FAILED;
    return CAMERA_STATUS_SUCCESS;
}

int CameraSetAeState(CameraHandle h, int on)
{
    MvSession* s = get(h);
    if (!s) {
        // Logged here because setFeature, which would log, is not reached.
        log(QStringLiteral("CameraSetAeState %1").arg(on));
        return CAMERA_STATUS_FAILED;
    }
    // Holding ae while writing AeState means a step already running in CameraGetImageBuffer
    // finishes first, and every later step sees the new state.
    std::lock_guard<std::mutex> lk(s->ae);
    return setFeature(h, "CameraSetAeState", "AeState", on ? 1 : 0);
}

int CameraGetAeState(CameraHandle h, int* on) { return getFeature(h, "AeState", on); }
int CameraSetAeTarget(CameraHandle h, int target) { return setFeature(h, "CameraSetAeTarget", "AeTarget", target); }
int CameraGetAeTarget(CameraHandle h, int* target) { return getFeature(h, "AeTarget", target); }

int CameraSetAeExposureRange(CameraHandle h, double minUs, double maxUs)
{
    log(QStringLiteral("CameraSetAeExposureRange %1 %2").arg(minUs).arg(maxUs));
    MvSession* s = get(h);
    // Refused when min exceeds max; an equal pair is accepted. The range is not checked against
    // the exposure limits here, because aeStep clamps against them.
    if (!s || minUs > maxUs)
        return CAMERA_STATUS_FAILED;
    s->dev->setValue(kAeMin, minUs);
    s->dev->setValue(kAeMax, maxUs);
    return CAMERA_STATUS_SUCCESS;
}

int CameraGetAeExposureRange(CameraHandle h, double* minUs, double* maxUs)
{
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    *minUs = s->dev->value(kAeMin);
    *maxUs = s->dev->value(kAeMax);
    return CAMERA_STATUS_SUCCESS;
}

int CameraSetAntiFlick(CameraHandle h, int on) { return setFeature(h, "CameraSetAntiFlick", "AntiFlick", on ? 1 : 0); }
int CameraGetAntiFlick(CameraHandle h, int* on) { return getFeature(h, "AntiFlick", on); }
int CameraSetExposureTime(CameraHandle h, double us) { return setFeature(h, "CameraSetExposureTime", "ExposureTime", us); }

int CameraGetExposureTime(CameraHandle h, double* us)
{
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    *us = s->dev->value(QStringLiteral("ExposureTime"));
    return CAMERA_STATUS_SUCCESS;
}

int CameraGetAeAnalogGainRange(CameraHandle h, int* min, int* max)
{
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    const Range r = range(*s->dev, "AnalogGain");
    *min = r.min;
    *max = r.max;
    return CAMERA_STATUS_SUCCESS;
}

int CameraSetAnalogGain(CameraHandle h, int gain) { return setFeature(h, "CameraSetAnalogGain", "AnalogGain", gain); }
int CameraGetAnalogGain(CameraHandle h, int* gain) { return getFeature(h, "AnalogGain", gain); }
int CameraSetSharpness(CameraHandle h, int v) { return setFeature(h, "CameraSetSharpness", "Sharpness", v); }
int CameraGetSharpness(CameraHandle h, int* v) { return getFeature(h, "Sharpness", v); }
int CameraSetContrast(CameraHandle h, int v) { return setFeature(h, "CameraSetContrast", "Contrast", v); }
int CameraGetContrast(CameraHandle h, int* v) { return getFeature(h, "Contrast", v); }
int CameraSetGamma(CameraHandle h, int v) { return setFeature(h, "CameraSetGamma", "Gamma", v); }
int CameraGetGamma(CameraHandle h, int* v) { return getFeature(h, "Gamma", v); }

int CameraSetMirror(CameraHandle h, int direction, int on)
{
    // Direction 0 is horizontal; any other value is vertical.
    return setFeature(h, direction == 0 ? "CameraSetMirror 0" : "CameraSetMirror 1",
                      direction == 0 ? "MirrorH" : "MirrorV", on);
}

int CameraSetOnceWB(CameraHandle h)
{
    log(QStringLiteral("CameraSetOnceWB"));
    // Logs and checks the handle only; no white-balance value changes.
    return get(h) ? CAMERA_STATUS_SUCCESS : CAMERA_STATUS_FAILED;
}

int CameraSetTriggerMode(CameraHandle h, int mode)
{
    MvSession* s = get(h);
    // For an unknown handle setFeature fails, s is null, and the trigger is left alone. Any
    // nonzero mode, such as 2, turns the external trigger on.
    const int rc = setFeature(h, "CameraSetTriggerMode", "TriggerMode", mode);
    if (s)
        s->dev->setExternalTrigger(mode != 0);
    return rc;
}

int CameraLoadParameter(CameraHandle h, int team)
{
    log(QStringLiteral("CameraLoadParameter %1").arg(team));
    MvSession* s = get(h);
    if (!s)
        return CAMERA_STATUS_FAILED;
    // Only team 0xFF does anything. Under ae, so no exposure step sees a half-reset device, the
    // features are reset, and the automatic-exposure ones that are then missing are defined again
    // at their defaults.
    if (team == 0xFF) {
        std::lock_guard<std::mutex> lk(s->ae);
        s->dev->resetFeatures();
        defineAeFeatures(*s->dev);
    }
    return CAMERA_STATUS_SUCCESS;
}

}   // namespace simsdk::mv
