/*
 * Answers the DVP SDK's calls from devices of the DVP family on the simulated bus. Opening a
 * device wraps it in a DvpSession kept in a process-wide handle table. Every later call looks its
 * session up by the numeric handle and answers DVP_STATUS_INVALID_HANDLE when the table has none.
 * Setters log the call and store a number or text under a feature name on the device, and a few
 * also change the device's window, pixel format or trigger. dvpStart gives the device a frame
 * handler that repackages each frame for the callback registered with dvpRegisterStreamCallback;
 * frames that arrive before registration are dropped.
 */
#include "dvpsdk.h"

#include "simsession.h"

#include <cstring>

namespace simsdk::dvp {

using namespace camsim;

namespace {
// Adds to the shared session the stream callback and its context, the handle the session was
// registered under (passed back to the callback) and whether dvpStart has run, which
// dvpGetStreamState reports.
struct DvpSession : Session {
    using Session::Session;
    StreamCallback cb = nullptr;
    void* context = nullptr;
    dvpHandle handle = 0;
    bool started = false;
};

// Maps numeric handles to sessions; dvpOpenByName adds to it and dvpClose takes from it.
HandleTable gHandles;
void log(const QString& s) { bus().log().add(s); }
// Null when the handle is not in the table; the cast relies on every entry being added as a
// DvpSession, which holds because only dvpOpenByName adds to this file-local table.
DvpSession* get(dvpHandle h) { return static_cast<DvpSession*>(gHandles.get(static_cast<int>(h))); }

// Logs the call and its value before the handle is checked, so failing calls still appear in the
// bus log; bools and integers arrive here widened to double.
int setNumber(dvpHandle h, const char* call, const char* name, double v)
{
    log(QStringLiteral("%1 %2").arg(QLatin1String(call)).arg(v));
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    s->dev->setValue(QString::fromLatin1(name), v);
    return DVP_STATUS_OK;
}

// Reads a feature's number, stored as double, and converts it to the caller's type, so an int
// getter truncates any fraction toward zero.
template <typename T>
int getNumber(dvpHandle h, const char* name, T* v)
{
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    *v = static_cast<T>(s->dev->value(QString::fromLatin1(name)));
    return DVP_STATUS_OK;
}

// Fills only the min and max of a descriptor from the feature's range, converted to the
// descriptor's field type.
template <typename D>
int descr(dvpHandle h, const char* name, D* d)
{
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    const Feature f = s->dev->feature(QString::fromLatin1(name));
    d->min = static_cast<decltype(d->min)>(f.min);
    d->max = static_cast<decltype(d->max)>(f.max);
    return DVP_STATUS_OK;
}
}

// Counts the DVP devices now on the bus; dvpEnum indexes a fresh copy of the same list, which may
// change between the two calls.
int dvpRefresh(uint32_t* count)
{
    *count = static_cast<uint32_t>(bus().devices(Family::Dvp).size());
    log(QStringLiteral("dvpRefresh %1").arg(*count));
    return DVP_STATUS_OK;
}

int dvpEnum(uint32_t index, CameraInfo* info)
{
    log(QStringLiteral("dvpEnum %1").arg(index));
    const auto list = bus().devices(Family::Dvp);
    // Indexes start at 0, so an index equal to the count is already out of range.
    if (index >= list.size())
        return DVP_STATUS_NOT_FOUND;
    *info = CameraInfo{};
    // Zeroing the block first and copying at most 63 bytes keeps both 64-byte fields
    // NUL-terminated; a 70-character serial is cut to its first 63.
    const QByteArray sn = list[index]->serial().toLatin1().left(63);
    std::memcpy(info->serial, sn.constData(), static_cast<size_t>(sn.size()));
    std::memcpy(info->friendlyName, sn.constData(), static_cast<size_t>(sn.size()));   // the name is the serial
    return DVP_STATUS_OK;
}

int dvpOpenByName(const char* name, int mode, dvpHandle* h)
{
    log(QStringLiteral("dvpOpenByName %1 0x%2").arg(QLatin1String(name)).arg(mode, 0, 16));
    // Opens by serial: the name is looked up on the whole bus and rejected unless the device is of
    // the DVP family.
    auto d = bus().find(QString::fromLatin1(name));
    if (!d || d->config().family != Family::Dvp)
        return DVP_STATUS_NOT_FOUND;
    // Any non-zero answer is returned as it stands, and no session is created.
    if (const int rc = openDevice(*d, DVP_STATUS_NOT_FOUND, DVP_STATUS_FAILED))   // 0: open (DVP_STATUS_OK is 1)
        return rc;
    // The session gets its handle only once it is in the table; the handle is stored in the
    // session so the frame handler can pass it to the callback.
    auto* s = new DvpSession(d);
    s->handle = static_cast<dvpHandle>(gHandles.add(s));
    *h = s->handle;
    return DVP_STATUS_OK;
}

int dvpClose(dvpHandle h)
{
    log(QStringLiteral("dvpClose"));
    auto* s = static_cast<DvpSession*>(gHandles.take(static_cast<int>(h)));
    // An unknown handle leaves everything as it was.
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    closeAndDelete(s);
    return DVP_STATUS_OK;
}

int dvpIsValid(dvpHandle h, bool* valid)
{
    // Always answers OK; validity means a known handle whose device is still plugged, so an
    // unplugged camera reads false without an error status.
    DvpSession* s = get(h);
    *valid = s && s->dev->plugged();
    return DVP_STATUS_OK;
}

int dvpGetSensorInfo(dvpHandle h, SensorInfo* info)
{
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    // Colour unless the device is configured as monochrome; the maximum size is the configured
    // sensor size, not the current window.
    info->colorSensor = s->dev->config().mono ? 0 : 1;
    info->maxWidth = s->dev->config().width;
    info->maxHeight = s->dev->config().height;
    return DVP_STATUS_OK;
}

int dvpGetRoi(dvpHandle h, Region* roi)
{
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    *roi = Region{0, 0, s->dev->windowWidth(), s->dev->windowHeight()};
    return DVP_STATUS_OK;
}

int dvpSetRoi(dvpHandle h, Region roi)
{
    log(QStringLiteral("dvpSetRoi %1 %2 %3 %4").arg(roi.x).arg(roi.y).arg(roi.w).arg(roi.h));
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    // Only the size reaches the device; x and y are logged but not applied.
    s->dev->setWindow(roi.w, roi.h);
    return DVP_STATUS_OK;
}

int dvpSetGammaState(dvpHandle h, bool on) { return setNumber(h, "dvpSetGammaState", "GammaState", on); }
int dvpSetContrastState(dvpHandle h, bool on) { return setNumber(h, "dvpSetContrastState", "ContrastState", on); }
int dvpSetSharpnessState(dvpHandle h, bool on) { return setNumber(h, "dvpSetSharpnessState", "SharpnessState", on); }

int dvpSetTargetFormat(dvpHandle h, int format)
{
    // The session is looked up separately so the format changes only for a known handle, while
    // setNumber supplies the status.
    DvpSession* s = get(h);
    const int rc = setNumber(h, "dvpSetTargetFormat", "TargetFormat", format);
    // Any format other than FORMAT_RGB24 makes the device produce Mono8.
    if (s)
        s->dev->setFormat(format == FORMAT_RGB24 ? PixelFormat::Rgb24 : PixelFormat::Mono8);
    return rc;
}

int dvpSetConfigString(dvpHandle h, const char* name, const char* value)
{
    log(QStringLiteral("dvpSetConfigString %1 %2").arg(QLatin1String(name), QLatin1String(value)));
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    // Stored as text under the given name; nothing here interprets it.
    s->dev->setText(QString::fromLatin1(name), QString::fromLatin1(value));
    return DVP_STATUS_OK;
}

int dvpSetAeOperation(dvpHandle h, int op) { return setNumber(h, "dvpSetAeOperation", "AeOperation", op); }
int dvpSetTriggerSource(dvpHandle h, int source) { return setNumber(h, "dvpSetTriggerSource", "TriggerSource", source); }

int dvpSetTriggerState(dvpHandle h, bool on)
{
    // Besides recording the number, switches the device's external trigger on or off, and only for
    // a known handle.
    DvpSession* s = get(h);
    const int rc = setNumber(h, "dvpSetTriggerState", "TriggerState", on);
    if (s)
        s->dev->setExternalTrigger(on);
    return rc;
}

int dvpRegisterStreamCallback(dvpHandle h, StreamCallback cb, int event, void* context)
{
    log(QStringLiteral("dvpRegisterStreamCallback %1").arg(event));
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    // Replaces any earlier callback; the event number is only logged, and every frame is reported
    // as EVENT_FRAME_END.
    s->cb = cb;
    s->context = context;
    return DVP_STATUS_OK;
}

int dvpGetStreamState(dvpHandle h, int* state)
{
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    *state = s->started ? STREAM_STARTED : STREAM_STOPPED;
    return DVP_STATUS_OK;
}

int dvpStart(dvpHandle h)
{
    log(QStringLiteral("dvpStart"));
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    // Set before the stream begins, so dvpGetStreamState reports STREAM_STARTED from now on.
    s->started = true;
    // The handler runs on the bus's camera thread and captures the raw session, so the session
    // must outlive the stream.
    s->dev->startStream([s](const camsim::Frame& f) {
        // Frames arriving while no callback is registered are dropped.
        if (!s->cb)
            return;
        dvp::Frame info;
        info.format = f.format == PixelFormat::Rgb24 ? FORMAT_RGB24 : FORMAT_MONO8;
        info.width = f.width;
        info.height = f.height;
        info.size = static_cast<int>(f.data.size());
        info.frameId = f.number;
        // The buffer is the frame's own data, cast to non-const for the callback's signature; the
        // callback's return value is ignored.
        s->cb(s->handle, EVENT_FRAME_END, s->context, &info, const_cast<uint8_t*>(f.data.data()));
    });
    return DVP_STATUS_OK;
}

int dvpStop(dvpHandle h)
{
    log(QStringLiteral("dvpStop"));
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    // The stream is stopped before the flag is cleared.
    s->dev->stopStream();
    s->started = false;
    return DVP_STATUS_OK;
}

int dvpSetExposure(dvpHandle h, double us) { return setNumber(h, "dvpSetExposure", "Exposure", us); }
int dvpGetExposure(dvpHandle h, double* us) { return getNumber(h, "Exposure", us); }
int dvpGetAnalogGainDescr(dvpHandle h, FloatDescr* d) { return descr(h, "AnalogGain", d); }
int dvpSetAnalogGain(dvpHandle h, float v) { return setNumber(h, "dvpSetAnalogGain", "AnalogGain", v); }
int dvpGetAnalogGain(dvpHandle h, float* v) { return getNumber(h, "AnalogGain", v); }
int dvpGetSharpnessDescr(dvpHandle h, IntDescr* d) { return descr(h, "Sharpness", d); }
int dvpSetSharpness(dvpHandle h, int v) { return setNumber(h, "dvpSetSharpness", "Sharpness", v); }
int dvpGetSharpness(dvpHandle h, int* v) { return getNumber(h, "Sharpness", v); }
int dvpGetContrastDescr(dvpHandle h, IntDescr* d) { return descr(h, "Contrast", d); }
int dvpSetContrast(dvpHandle h, int v) { return setNumber(h, "dvpSetContrast", "Contrast", v); }
int dvpGetContrast(dvpHandle h, int* v) { return getNumber(h, "Contrast", v); }
int dvpGetGammaDescr(dvpHandle h, IntDescr* d) { return descr(h, "Gamma", d); }
int dvpSetGamma(dvpHandle h, int v) { return setNumber(h, "dvpSetGamma", "Gamma", v); }
int dvpGetGamma(dvpHandle h, int* v) { return getNumber(h, "Gamma", v); }

int dvpLoadDefault(dvpHandle h)
{
    log(QStringLiteral("dvpLoadDefault"));
    DvpSession* s = get(h);
    if (!s)
        return DVP_STATUS_INVALID_HANDLE;
    // Resets the device's feature values; the session's callback and started flag are left as they
    // are.
    s->dev->resetFeatures();
    return DVP_STATUS_OK;
}

}   // namespace simsdk::dvp
