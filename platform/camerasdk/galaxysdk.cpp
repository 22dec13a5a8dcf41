/*
 * Answers the Galaxy SDK's calls from devices of the Galaxy family on the simulated bus. Feature
 * ids become text names, "0x" plus eight uppercase hex digits, which index the device's feature
 * values. A DeviceHandle is the session pointer itself, created when a device opens and passed to
 * GXCloseDevice at the end. Frames are pulled rather than pushed: the start command begins a
 * polled stream, and GXGetImage waits for the next frame and copies it into the caller's buffer.
 */
#include "galaxysdk.h"

#include "simsession.h"

#include <algorithm>
#include <cstring>

namespace simsdk::gx {

using namespace camsim;

// Adds nothing to the shared session; it exists so DeviceHandle can point to it.
struct GxSession : Session {
    using Session::Session;
};

namespace {
// For example, 0x100003EE gives "0x100003ee" from arg, "0X100003EE" after toUpper, and
// "0x100003EE" once the prefix is turned back.
QString idName(uint32_t id)
{
    return QStringLiteral("0x%1").arg(id, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}
void log(const QString& s) { bus().log().add(s); }

// A null device, as from an unmatched search, is reported as not found; on success the new session
// becomes the handle.
int openDevice(const std::shared_ptr<Device>& d, DeviceHandle* h)
{
    if (!d)
        return GX_STATUS_NOT_FOUND_DEVICE;
    if (const int rc = camsim::openDevice(*d, GX_STATUS_NOT_FOUND_DEVICE, GX_STATUS_ERROR))
        return rc;
    *h = new GxSession(d);
    return GX_STATUS_SUCCESS;
}

// Applies the stored width and height features (GX_INT_WIDTH and GX_INT_HEIGHT) to the device's
// window; offsets, binning and decimation are not applied.
void applyWindow(DeviceHandle h)
{
    Device& d = *h->dev;
    d.setWindow(static_cast<int>(d.value(QStringLiteral("0x100003EE"))),
                static_cast<int>(d.value(QStringLiteral("0x100003EF"))));
}
}

int GXInitLib()
{
    log(QStringLiteral("GXInitLib"));
    return GX_STATUS_SUCCESS;
}

int GXUpdateDeviceList(uint32_t* count, uint32_t timeoutMs)
{
    log(QStringLiteral("GXUpdateDeviceList %1").arg(timeoutMs));
    *count = static_cast<uint32_t>(bus().devices(Family::Galaxy).size());
    return GX_STATUS_SUCCESS;
}

int GXOpenDeviceByIndex(uint32_t index, DeviceHandle* h)
{
    log(QStringLiteral("GXOpenDeviceByIndex %1").arg(index));
    const auto list = bus().devices(Family::Galaxy);
    // Indexes start at 1, so 1 opens list[0] and 0 is rejected.
    if (index < 1 || index > list.size())
        return GX_STATUS_NOT_FOUND_DEVICE;
    return openDevice(list[index - 1], h);
}

int GXOpenDevice(const OpenParam* param, DeviceHandle* h)
{
    log(QStringLiteral("GXOpenDevice %1 %2 %3").arg(param->content).arg(param->openMode).arg(param->accessMode));
    // Matches the serial only; the open and access modes are logged and otherwise ignored.
    for (const auto& d : bus().devices(Family::Galaxy))
        if (d->serial() == param->content)
            return openDevice(d, h);
    return GX_STATUS_NOT_FOUND_DEVICE;
}

int GXCloseDevice(DeviceHandle h)
{
    log(QStringLiteral("GXCloseDevice"));
    // Only a null handle is rejected; after this the handle must not be used again.
    if (!h)
        return GX_STATUS_INVALID_HANDLE;
    closeAndDelete(h);
    return GX_STATUS_SUCCESS;
}

int GXGetInt(DeviceHandle h, uint32_t id, int64_t* value)
{
    // A null handle and an unknown feature both give GX_STATUS_NOT_IMPLEMENTED, not
    // GX_STATUS_INVALID_HANDLE.
    if (!h || !h->dev->hasFeature(idName(id)))
        return GX_STATUS_NOT_IMPLEMENTED;
    *value = static_cast<int64_t>(h->dev->value(idName(id)));
    return GX_STATUS_SUCCESS;
}

// Unlike the getters, stores under any id without checking that the device has that feature.
static int setNumber(DeviceHandle h, const char* kind, uint32_t id, double v)
{
    log(QStringLiteral("%1 %2 %3").arg(QLatin1String(kind), idName(id)).arg(v));
    if (!h)
        return GX_STATUS_INVALID_HANDLE;
    h->dev->setValue(idName(id), v);
    // A new width or height reaches the window at once, and again when acquisition starts.
    if (id == 0x100003EE || id == 0x100003EF)
        applyWindow(h);
    return GX_STATUS_SUCCESS;
}

int GXSetInt(DeviceHandle h, uint32_t id, int64_t value) { return setNumber(h, "GXSetInt", id, static_cast<double>(value)); }
int GXSetEnum(DeviceHandle h, uint32_t id, int64_t value) { return setNumber(h, "GXSetEnum", id, static_cast<double>(value)); }
int GXSetBool(DeviceHandle h, uint32_t id, bool value) { return setNumber(h, "GXSetBool", id, value ? 1 : 0); }
int GXSetFloat(DeviceHandle h, uint32_t id, double value) { return setNumber(h, "GXSetFloat", id, value); }

int GXGetFloat(DeviceHandle h, uint32_t id, double* value)
{
    if (!h || !h->dev->hasFeature(idName(id)))
        return GX_STATUS_NOT_IMPLEMENTED;
    *value = h->dev->value(idName(id));
    return GX_STATUS_SUCCESS;
}

int GXGetFloatRange(DeviceHandle h, uint32_t id, FloatRange* range)
{
    if (!h || !h->dev->hasFeature(idName(id)))
        return GX_STATUS_NOT_IMPLEMENTED;
    const Feature f = h->dev->feature(idName(id));
    range->min = f.min;
    range->max = f.max;
    // No increment is reported; it is always 0.
    range->inc = 0;
    return GX_STATUS_SUCCESS;
}

int GXSendCommand(DeviceHandle h, uint32_t id)
{
    log(QStringLiteral("GXSendCommand %1").arg(idName(id)));
    if (!h)
        return GX_STATUS_INVALID_HANDLE;
    // Acquisition start re-applies the window, forces Mono8 output and begins the polled stream,
    // and stop ends it; any other command id is accepted and does nothing.
    if (id == 0x70000BB9) {
        applyWindow(h);
        h->dev->setFormat(PixelFormat::Mono8);
        h->startPolled();
    } else if (id == 0x70000BBA) {
        h->stop();
    }
    return GX_STATUS_SUCCESS;
}

int GXGetImage(DeviceHandle h, FrameData* frame, uint32_t timeoutMs)
{
    if (!h)
        return GX_STATUS_INVALID_HANDLE;
    // One Frame per calling thread, reused by every call on that thread.
    thread_local Frame f;
    if (!h->waitFrame(&f, static_cast<int>(timeoutMs)))
        return h->dev->plugged() ? GX_STATUS_TIMEOUT : GX_STATUS_ERROR;
    frame->width = f.width;
    frame->height = f.height;
    frame->frameId = f.number;
    const int len = static_cast<int>(f.data.size());
    // The copy is cut to the caller's buffer: a 5,000,000-byte frame into a 4,000,000-byte buffer
    // writes 4,000,000 bytes with status -1.
    frame->imgSize = std::min(len, frame->imgBufSize);
    frame->status = len <= frame->imgBufSize ? 0 : -1;   // incomplete when it did not fit
    // With no buffer, the sizes and status are still filled in but nothing is copied.
    if (frame->imgBuf && frame->imgSize > 0)
        std::memcpy(frame->imgBuf, f.data.data(), static_cast<size_t>(frame->imgSize));
    return GX_STATUS_SUCCESS;
}

int DxContrast(const uint8_t* in, uint8_t* out, int length, int factor)
{
    // Out-of-range input gives -101 and leaves out untouched.
    if (!in || !out || length < 0 || factor < -50 || factor > 100)
        return -101;
    // Factor 0 is a plain copy, skipped when in and out are the same buffer.
    if (factor == 0) {
        if (in != out)
            std::memcpy(out, in, static_cast<size_t>(length));
        return 0;
    }
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v)
        lut[v] = static_cast<uint8_t>(std::clamp((v - 128) * (100 + factor) / 100 + 128, 0, 255));
    // Each byte is read before its own output is written, so in and out may be the same buffer.
    for (int i = 0; i < length; ++i)
        out[i] = lut[in[i]];
    return 0;
}

}   // namespace simsdk::gx
