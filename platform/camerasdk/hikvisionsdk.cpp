/*
 * Answers the Hikvision SDK's calls from devices of the Hikvision family on the simulated bus.
 * Enumeration fills a process-wide array of device entries. A handle is created from one entry and
 * must be opened before features can be read or written; it may be closed and opened again before
 * it is destroyed. Features are addressed by name, and writes to Width, Height, PixelFormat and
 * TriggerMode also change the device's window, output format or trigger. Grabbing pushes each
 * frame to the registered image callback and sends a disconnect to the exception callback.
 */
#include "hikvisionsdk.h"

#include "simsession.h"

#include <cstring>

namespace simsdk::hik {

using namespace camsim;

namespace {
// opened tracks MV_CC_OpenDevice separately from the shared closed flag; the two callbacks and
// their user pointers can be set whether or not the handle is open.
struct HikSession : Session {
    using Session::Session;
    bool opened = false;
    ImageCallback imageCb = nullptr;
    void* imageUser = nullptr;
    ExceptionCallback excCb = nullptr;
    void* excUser = nullptr;
};

// Guards gEntries while an enumeration rebuilds it.
std::mutex gListMutex;
// Each enumeration clears it, so the pointers in an earlier DeviceInfoList no longer refer to
// valid entries.
std::vector<DeviceInfo> gEntries;   // the SDK's storage behind DeviceInfoList

void log(const QString& s) { bus().log().add(s); }
// Handles are HikSession pointers cast back without a check; the callers catch only a null handle.
HikSession* S(Handle h) { return static_cast<HikSession*>(h); }

uint32_t ipv4(const QString& text) { return ipFromText(text); }

DeviceInfo infoOf(const Device& d)
{
    DeviceInfo i;
    const auto& c = d.config();
    // Transport 4 is reported as USB and every other value as GigE, and the serial goes to
    // usbSerial or serialNumber to match.
    i.transportType = c.transport == 4 ? MV_USB_DEVICE : MV_GIGE_DEVICE;
    const QByteArray sn = c.serial.toLatin1().left(63);
    if (i.transportType == MV_GIGE_DEVICE)
        std::memcpy(i.serialNumber, sn.constData(), static_cast<size_t>(sn.size()));
    else
        std::memcpy(i.usbSerial, sn.constData(), static_cast<size_t>(sn.size()));
    const QByteArray m = c.model.toLatin1().left(63);
    std::memcpy(i.modelName, m.constData(), static_cast<size_t>(m.size()));
    i.currentIp = ipv4(d.ip());
    i.currentSubnetMask = ipv4(c.mask);
    i.netExport = ipv4(c.localIp);
    // The MAC text is split on colons and each part read as hex, so "00:1A:2B:3C:4D:5E" gives
    // mac[1] = 0x1A; parts beyond six are ignored, and missing parts leave their bytes as they
    // were.
    const QStringList mac = c.mac.split(QLatin1Char(':'));
    for (int k = 0; k < 6 && k < mac.size(); ++k)
        i.mac[k] = static_cast<uint8_t>(mac[k].toUInt(nullptr, 16));
    return i;
}

// The device behind an entry, by its serial: the bus may have changed since
// the enumeration, and a layer filter leaves gaps, so positions do not pair.
std::shared_ptr<Device> deviceOf(const DeviceInfo* info)
{
    const char* sn = info->transportType == MV_USB_DEVICE ? info->usbSerial : info->serialNumber;
    // The length is bounded by the field size, so a serial that fills all 64 bytes without a
    // terminator is read without running past the field.
    const QString serial = QString::fromLatin1(sn, static_cast<int>(qstrnlen(sn, sizeof(info->serialNumber))));
    if (serial.isEmpty())
        return nullptr;
    auto d = bus().find(serial);
    return d && d->config().family == Family::Hikvision ? d : nullptr;
}

// Logs with up to 12 significant digits before the handle is checked. An unopened handle answers
// MV_E_HANDLE and a name the device lacks answers MV_E_SUPPORT, so no new features are created.
int setNumber(Handle h, const char* call, const char* name, double v)
{
    log(QStringLiteral("%1 %2 %3").arg(QLatin1String(call), QLatin1String(name), QString::number(v, 'g', 12)));
    if (!h || !S(h)->opened)
        return MV_E_HANDLE;
    if (!S(h)->dev->hasFeature(QString::fromLatin1(name)))
        return MV_E_SUPPORT;
    S(h)->dev->setValue(QString::fromLatin1(name), v);
    const QString n = QString::fromLatin1(name);
    // Width or Height re-applies both stored values to the window, so changing one keeps the
    // other. PixelFormat gives Mono8 only for PixelType_Mono8 and BayerRG8 otherwise, and a
    // non-zero TriggerMode turns the external trigger on.
    if (n == QLatin1String("Width") || n == QLatin1String("Height"))
        S(h)->dev->setWindow(static_cast<int>(S(h)->dev->value(QStringLiteral("Width"))),
                             static_cast<int>(S(h)->dev->value(QStringLiteral("Height"))));
    else if (n == QLatin1String("PixelFormat"))
        S(h)->dev->setFormat(static_cast<unsigned>(v) == PixelType_Mono8 ? PixelFormat::Mono8 : PixelFormat::BayerRG8);
    else if (n == QLatin1String("TriggerMode"))
        S(h)->dev->setExternalTrigger(v != 0);
    return MV_OK;
}
}

int MV_CC_EnumDevices(unsigned layers, DeviceInfoList* list)
{
    // The bus is read before the lock is taken, so the lock covers only the rebuild of gEntries.
    const auto devs = bus().devices(Family::Hikvision);
    std::lock_guard<std::mutex> lk(gListMutex);
    gEntries.clear();
    for (const auto& d : devs) {
        const DeviceInfo i = infoOf(*d);
        // layers is a bitmask of transport types: a device is listed when its type shares a bit
        // with it, and at most 256 are kept.
        if ((i.transportType & layers) && gEntries.size() < 256)
            gEntries.push_back(i);
    }
    *list = DeviceInfoList{};
    // The caller's list is reset first, then each of its entries points into gEntries.
    list->count = static_cast<unsigned>(gEntries.size());
    for (size_t k = 0; k < gEntries.size(); ++k)
        list->entries[k] = &gEntries[k];
    log(QStringLiteral("MV_CC_EnumDevices %1 %2").arg(layers).arg(list->count));
    return MV_OK;
}

int MV_CC_CreateHandle(Handle* h, const DeviceInfo* info)
{
    // The serialNumber field is logged even for a USB entry, whose serial is in usbSerial.
    log(QStringLiteral("MV_CC_CreateHandle %1").arg(QString::fromLatin1(info ? info->serialNumber : "")));
    if (!info)
        return MV_E_PARAMETER;
    // A handle needs a Hikvision device currently on the bus with the entry's serial; it is
    // created unopened.
    auto d = deviceOf(info);
    if (!d)
        return MV_E_PARAMETER;
    *h = new HikSession(d);
    return MV_OK;
}

int MV_CC_DestroyHandle(Handle h)
{
    log(QStringLiteral("MV_CC_DestroyHandle"));
    if (!h)
        return MV_E_HANDLE;
    // A still-open handle is closed before its session is deleted.
    if (S(h)->opened)
        MV_CC_CloseDevice(h);
    delete S(h);
    return MV_OK;
}

int MV_CC_OpenDevice(Handle h, unsigned accessMode, unsigned short key)
{
    log(QStringLiteral("MV_CC_OpenDevice %1 %2").arg(accessMode).arg(key));
    if (!h)
        return MV_E_HANDLE;
    // openDevice answers 0 on success; any other value is returned, and the handle stays unopened.
    if (const int rc = openDevice(*S(h)->dev, MV_E_NODATA, MV_E_ACCESS_DENIED))
        return rc;
    S(h)->opened = true;
    S(h)->closed = false;   // a handle may open its device again
    return MV_OK;
}

int MV_CC_CloseDevice(Handle h)
{
    log(QStringLiteral("MV_CC_CloseDevice"));
    if (!h || !S(h)->opened)
        return MV_E_HANDLE;
    // Closing does not delete the session, so the handle stays usable for MV_CC_OpenDevice or
    // MV_CC_DestroyHandle.
    S(h)->close();
    S(h)->opened = false;
    return MV_OK;
}

int MV_CC_GetIntValue(Handle h, const char* name, IntValue* v)
{
    if (!h || !S(h)->opened)
        return MV_E_HANDLE;
    if (!S(h)->dev->hasFeature(QString::fromLatin1(name)))
        return MV_E_SUPPORT;
    // The current value, minimum and maximum are truncated from the stored doubles to integers.
    const Feature f = S(h)->dev->feature(QString::fromLatin1(name));
    *v = IntValue{static_cast<int64_t>(f.value), static_cast<int64_t>(f.min), static_cast<int64_t>(f.max)};
    return MV_OK;
}

int MV_CC_SetIntValue(Handle h, const char* name, int64_t v) { return setNumber(h, "MV_CC_SetIntValue", name, static_cast<double>(v)); }

int MV_CC_GetFloatValue(Handle h, const char* name, FloatValue* v)
{
    if (!h || !S(h)->opened)
        return MV_E_HANDLE;
    if (!S(h)->dev->hasFeature(QString::fromLatin1(name)))
        return MV_E_SUPPORT;
    const Feature f = S(h)->dev->feature(QString::fromLatin1(name));
    *v = FloatValue{static_cast<float>(f.value), static_cast<float>(f.min), static_cast<float>(f.max)};
    return MV_OK;
}

int MV_CC_SetFloatValue(Handle h, const char* name, float v) { return setNumber(h, "MV_CC_SetFloatValue", name, v); }
int MV_CC_SetEnumValue(Handle h, const char* name, unsigned v) { return setNumber(h, "MV_CC_SetEnumValue", name, v); }

int MV_CC_GetEnumValue(Handle h, const char* name, unsigned* v)
{
    IntValue i;
    const int rc = MV_CC_GetIntValue(h, name, &i);
    // Enumerations go through the integer path, so the current value is truncated to unsigned and
    // the range is dropped.
    if (rc == MV_OK)
        *v = static_cast<unsigned>(i.cur);
    return rc;
}

int MV_CC_SetBoolValue(Handle h, const char* name, bool v) { return setNumber(h, "MV_CC_SetBoolValue", name, v ? 1 : 0); }

int MV_CC_SetCommandValue(Handle h, const char* name)
{
    log(QStringLiteral("MV_CC_SetCommandValue %1").arg(QLatin1String(name)));
    if (!h || !S(h)->opened)
        return MV_E_HANDLE;
    // Only UserSetLoad has an effect; any other command name is accepted with MV_OK.
    if (QLatin1String(name) == QLatin1String("UserSetLoad")) {
        // Loading the default user set restores the factory values, but the
        // camera keeps its window.
        Device& d = *S(h)->dev;
        const int w = d.windowWidth(), hh = d.windowHeight();
        d.resetFeatures();
        d.defineFeature(QStringLiteral("Width"), w, 16, d.config().width);
        d.defineFeature(QStringLiteral("Height"), hh, 16, d.config().height);
    }
    return MV_OK;
}

int MV_CC_GetStringValue(Handle h, const char* name, char* buffer, unsigned size)
{
    // A null or zero-size buffer is answered with MV_E_HANDLE.
    if (!h || !S(h)->opened || !buffer || size == 0)
        return MV_E_HANDLE;
    // The text is cut to size - 1 bytes and the buffer zeroed first, so it is always terminated; a
    // size of 8 holds at most 7 characters.
    const QByteArray t = S(h)->dev->feature(QString::fromLatin1(name)).text.toLatin1().left(static_cast<int>(size) - 1);
    std::memset(buffer, 0, size);
    std::memcpy(buffer, t.constData(), static_cast<size_t>(t.size()));
    return MV_OK;
}

int MV_CC_GetGain(Handle h, FloatValue* v) { return MV_CC_GetFloatValue(h, "Gain", v); }
int MV_CC_GetSharpness(Handle h, IntValue* v) { return MV_CC_GetIntValue(h, "Sharpness", v); }
int MV_CC_GetGamma(Handle h, FloatValue* v) { return MV_CC_GetFloatValue(h, "Gamma", v); }
int MV_CC_SetBalanceWhiteAuto(Handle h, unsigned mode) { return setNumber(h, "MV_CC_SetBalanceWhiteAuto", "BalanceWhiteAuto", mode); }

int MV_CC_RegisterImageCallBack(Handle h, ImageCallback cb, void* user)
{
    log(QStringLiteral("MV_CC_RegisterImageCallBack"));
    if (!h)
        return MV_E_HANDLE;
    // Works on an unopened handle and replaces any earlier callback; with a null callback, frames
    // are not delivered.
    S(h)->imageCb = cb;
    S(h)->imageUser = user;
    return MV_OK;
}

int MV_CC_RegisterExceptionCallBack(Handle h, ExceptionCallback cb, void* user)
{
    log(QStringLiteral("MV_CC_RegisterExceptionCallBack"));
    if (!h)
        return MV_E_HANDLE;
    S(h)->excCb = cb;
    S(h)->excUser = user;
    return MV_OK;
}

int MV_CC_StartGrabbing(Handle h)
{
    log(QStringLiteral("MV_CC_StartGrabbing"));
    if (!h || !S(h)->opened)
        return MV_E_HANDLE;
    HikSession* s = S(h);
    // The handlers run on the bus's camera thread and capture the raw session, which must stay
    // alive until grabbing stops.
    s->dev->startStream(
        [s](const Frame& f) {
            if (!s->imageCb)
                return;
            FrameOutInfo info;
            info.width = static_cast<unsigned>(f.width);
            info.height = static_cast<unsigned>(f.height);
            // Mono8 and BayerRG8 keep their types; every other format is reported as packed RGB.
            info.pixelType = f.format == PixelFormat::Mono8 ? PixelType_Mono8
                : f.format == PixelFormat::BayerRG8         ? PixelType_BayerRG8
                                                            : PixelType_RGB8_Packed;
            info.frameLen = static_cast<unsigned>(f.data.size());
            info.frameNum = f.number;
            s->imageCb(const_cast<unsigned char*>(f.data.data()), &info, s->imageUser);
        },
        [s] {
            // The second handler reports MV_EXCEPTION_DEV_DISCONNECT to the exception callback,
            // and only when one is registered.
            if (s->excCb)
                s->excCb(MV_EXCEPTION_DEV_DISCONNECT, s->excUser);
        });
    return MV_OK;
}

int MV_CC_StopGrabbing(Handle h)
{
    log(QStringLiteral("MV_CC_StopGrabbing"));
    if (!h)
        return MV_E_HANDLE;
    // Unlike starting, stopping does not require an opened handle.
    S(h)->stop();
    return MV_OK;
}

int MV_CC_ConvertPixelType(Handle h, ConvertParam* p)
{
    if (!h || !p || !p->srcData || !p->dstBuffer)
        return MV_E_PARAMETER;
    // Output is packed RGB only, at three bytes per pixel: 640 x 480 is 307200 pixels, so
    // dstBufferSize must be at least 921600.
    const size_t px = static_cast<size_t>(p->width) * p->height;
    if (p->dstPixelType != PixelType_RGB8_Packed || p->dstBufferSize < px * 3)
        return MV_E_PARAMETER;
    // The source must hold one byte per pixel for Bayer and Mono8, or three for RGB; any other
    // type or a shorter source fails with MV_E_PARAMETER.
    if (p->srcPixelType == PixelType_BayerRG8 && p->srcDataLen >= px)
        bayerRGToRgb(p->srcData, p->dstBuffer, static_cast<int>(p->width), static_cast<int>(p->height));
    else if (p->srcPixelType == PixelType_Mono8 && p->srcDataLen >= px)
        monoToRgb(p->srcData, p->dstBuffer, static_cast<int>(p->width), static_cast<int>(p->height));
    else if (p->srcPixelType == PixelType_RGB8_Packed && p->srcDataLen >= px * 3)
        std::memcpy(p->dstBuffer, p->srcData, px * 3);
    else
        return MV_E_PARAMETER;
    // dstLen is set only on success.
    p->dstLen = static_cast<unsigned>(px * 3);
    return MV_OK;
}

int MV_GIGE_ForceIpEx(Handle h, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    log(QStringLiteral("MV_GIGE_ForceIpEx %1 %2 %3").arg(ipToText(ip), ipToText(mask), ipToText(gateway)));
    if (!h)
        return MV_E_HANDLE;
    // Only transport 1 accepts a new address; the mask and gateway are logged but not stored.
    if (S(h)->dev->config().transport != 1)
        return MV_E_SUPPORT;
    S(h)->dev->setIp(ipToText(ip));
    return MV_OK;
}

}   // namespace simsdk::hik
