/*
 * Serves one camera family's SDK calls from the simulated bus: each is_ function logs itself,
 * finds the session for its handle and forwards to the Device. Open sessions sit in gOpen by
 * handle and image memory blocks in gMems by id, both guarded by gMutex. Each session's mutex
 * guards the registered memory, frame count and capture status that the stream callback writes.
 * Frames land in memory only after is_AllocImageMem and is_SetImageMem have registered a block.
 * Callers then poll is_GetFramesCaptured and read with is_CopyImageMem.
 */
#include "ueyesdk.h"

#include "simsession.h"

#include <cstring>

namespace simsdk::ueye {

using namespace camsim;

namespace {
// Image memory as is_AllocImageMem made it.
struct ImageMem {
    // The data pointer of bytes is the char* handed to the caller, and is_SetImageMem and
    // is_FreeImageMem compare against it.
    std::vector<char> bytes;
    int width = 0;
    int height = 0;
    // Bits are rounded up to whole bytes: 24 gives 3, 12 gives 2.
    int bytesPerPixel = 0;
};

struct UeyeSession : Session {
    using Session::Session;
    // This is the device's 1-based index in the family's list at open time.
    HIDS handle = 0;
    char* mem = nullptr;   // registered image memory
    int memId = 0;
    ImageMem* memInfo = nullptr;
    // Only frames copied into mem are counted here, and is_GetFramesCaptured reports this number.
    uint64_t frames = 0;    // frames written into mem
    CaptureStatus status;   // frames not written
};

std::mutex gMutex;
std::map<HIDS, UeyeSession*> gOpen;
// The blocks are owned here, not by sessions: a block stays until is_FreeImageMem, even after
// is_ExitCamera.
std::map<int, std::unique_ptr<ImageMem>> gMems;   // id -> memory
int gNextMemId = 1;

// Width, height, bytes per pixel and total size must all match exactly; a frame made narrower by
// the size command fails.
bool fits(const Frame& f, const ImageMem& m)
{
    return f.width == m.width && f.height == m.height && bytesPerPixel(f.format) == m.bytesPerPixel
        && f.data.size() == m.bytes.size();
}

void log(const QString& s) { bus().log().add(s); }

// The lock covers only the lookup; the pointer is returned after it is released.
UeyeSession* session(HIDS h)
{
    std::lock_guard<std::mutex> lk(gMutex);
    auto it = gOpen.find(h);
    return it == gOpen.end() ? nullptr : it->second;
}
}

int CameraUSBDeviceInit()
{
    log(QStringLiteral("CameraUSBDeviceInit"));
    return 0;
}

int is_GetNumberOfCameras(int* count)
{
    *count = static_cast<int>(bus().devices(Family::UEye).size());
    log(QStringLiteral("is_GetNumberOfCameras %1").arg(*count));
    return IS_SUCCESS;
}

int is_InitCamera(HIDS* h, void*)
{
    log(QStringLiteral("is_InitCamera 0x%1").arg(*h, 0, 16));
    const auto list = bus().devices(Family::UEye);
    // The low 15 bits of *h pick a 1-based camera, and 0 picks the first one not open: with camera
    // 1 open and camera 2 free, index becomes 2.
    int index = static_cast<int>(*h & 0x7FFF);
    if (index == 0) {   // first camera not yet open
        for (size_t i = 0; i < list.size() && index == 0; ++i)
            if (!list[i]->isOpen())
                index = static_cast<int>(i) + 1;
    }
    if (index < 1 || index > static_cast<int>(list.size()))
        return IS_NO_SUCCESS;
    const auto& d = list[index - 1];
    // A missing or busy device gives IS_NO_SUCCESS, while an injected failure code is returned
    // unchanged.
    if (const int rc = openDevice(*d, IS_NO_SUCCESS, IS_NO_SUCCESS))
        return rc;
    auto* s = new UeyeSession(d);
    // The handle is the index, so reopening the same camera after exit gives the same handle.
    s->handle = static_cast<HIDS>(index);
    {
        std::lock_guard<std::mutex> lk(gMutex);
        gOpen[s->handle] = s;
    }
    *h = s->handle;
    return IS_SUCCESS;
}

int is_ExitCamera(HIDS h)
{
    log(QStringLiteral("is_ExitCamera %1").arg(h));
    UeyeSession* s = nullptr;
    {
        std::lock_guard<std::mutex> lk(gMutex);
        auto it = gOpen.find(h);
        // The handle is unknown or already exited.
        if (it == gOpen.end())
            return IS_INVALID_CAMERA_HANDLE;
        s = it->second;
        gOpen.erase(it);
    }
    // The session is closed outside gMutex; once erased, no other lookup can find it.
    closeAndDelete(s);
    return IS_SUCCESS;
}

int is_GetSensorInfo(HIDS h, SensorInfo* info)
{
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    info->maxWidth = s->dev->config().width;
    info->maxHeight = s->dev->config().height;
    // 1 is reported for mono and 2 otherwise.
    info->colorMode = s->dev->config().mono ? 1 : 2;
    return IS_SUCCESS;
}

int is_GetCameraInfo(HIDS h, CameraInfo* info)
{
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    // The serial is cut to leave room for a terminating zero, and the memset zeroes the rest of
    // the field.
    const QByteArray sn = s->dev->serial().toLatin1().left(sizeof(info->serial) - 1);
    std::memset(info->serial, 0, sizeof(info->serial));
    std::memcpy(info->serial, sn.constData(), static_cast<size_t>(sn.size()));
    return IS_SUCCESS;
}

int is_GetColorDepth(HIDS h, int* bitsPerPixel, int* colorMode)
{
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    *bitsPerPixel = s->dev->config().mono ? 8 : 24;
    *colorMode = s->dev->config().mono ? 6 : 1;
    return IS_SUCCESS;
}

int is_SetColorMode(HIDS h, int mode)
{
    log(QStringLiteral("is_SetColorMode %1").arg(mode));
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    // Only mode 6 selects Mono8; any other value selects Rgb24.
    s->dev->setFormat(mode == 6 ? PixelFormat::Mono8 : PixelFormat::Rgb24);
    return IS_SUCCESS;
}

int is_AllocImageMem(HIDS h, int width, int height, int bitsPerPixel, char** mem, int* id)
{
    log(QStringLiteral("is_AllocImageMem %1 %2 %3").arg(width).arg(height).arg(bitsPerPixel));
    // Each side must be 1 to 8192 pixels and the depth 1 to 32 bits; an unknown handle fails too.
    if (!session(h) || width <= 0 || height <= 0 || width > 8192 || height > 8192 || bitsPerPixel <= 0
        || bitsPerPixel > 32)
        return IS_NO_SUCCESS;
    auto block = std::make_unique<ImageMem>();
    block->width = width;
    block->height = height;
    block->bytesPerPixel = (bitsPerPixel + 7) / 8;
    block->bytes.assign(static_cast<size_t>(width) * height * block->bytesPerPixel, 0);
    std::lock_guard<std::mutex> lk(gMutex);
    *id = gNextMemId++;
    *mem = block->bytes.data();
    gMems[*id] = std::move(block);
    return IS_SUCCESS;
}

int is_SetImageMem(HIDS h, char* mem, int id)
{
    log(QStringLiteral("is_SetImageMem %1").arg(id));
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    std::lock_guard<std::mutex> lk(gMutex);
    auto it = gMems.find(id);
    // The id and the pointer must name the same block; a pointer from another allocation fails.
    if (it == gMems.end() || it->second->bytes.data() != mem)
        return IS_NO_SUCCESS;
    // gMutex is taken before the session mutex here.
    std::lock_guard<std::mutex> sl(s->m);
    s->mem = mem;
    s->memId = id;
    s->memInfo = it->second.get();
    return IS_SUCCESS;
}

int is_FreeImageMem(HIDS h, char* mem, int id)
{
    log(QStringLiteral("is_FreeImageMem %1").arg(id));
    if (UeyeSession* s = session(h)) {
        std::lock_guard<std::mutex> sl(s->m);
        // The block is unregistered only if it is this session's current memory; it is then erased
        // from gMems even when the handle is unknown.
        if (s->mem == mem) {
            s->mem = nullptr;
            s->memInfo = nullptr;
        }
    }
    std::lock_guard<std::mutex> lk(gMutex);
    auto it = gMems.find(id);
    if (it == gMems.end() || it->second->bytes.data() != mem)
        return IS_NO_SUCCESS;
    gMems.erase(it);
    return IS_SUCCESS;
}

int is_AOI(HIDS h, int command, void* param, int size)
{
    UeyeSession* s = session(h);
    if (!s || !param)
        return IS_INVALID_CAMERA_HANDLE;
    // Only command 5 with at least two ints sets the window; any other command succeeds without
    // effect.
    if (command == 5 && size >= 8) {
        const int* wh = static_cast<const int*>(param);
        log(QStringLiteral("is_AOI 5 %1 %2").arg(wh[0]).arg(wh[1]));
        s->dev->setWindow(wh[0], wh[1]);
    }
    return IS_SUCCESS;
}

int is_SetAutoParameter(HIDS h, int param, double* value, double*)
{
    log(QStringLiteral("is_SetAutoParameter 0x%1 %2").arg(param, 0, 16).arg(value ? *value : 0));
    return session(h) ? IS_SUCCESS : IS_INVALID_CAMERA_HANDLE;
}

int is_SetHardwareGamma(HIDS h, int mode)
{
    log(QStringLiteral("is_SetHardwareGamma %1").arg(mode));
    return session(h) ? IS_SUCCESS : IS_INVALID_CAMERA_HANDLE;
}

int is_PixelClock(HIDS h, int command, void* param, int size)
{
    UeyeSession* s = session(h);
    if (!s || !param)
        return IS_INVALID_CAMERA_HANDLE;
    // Only command 6 stores the pixel clock; other commands are accepted and ignored.
    if (command == 6 && size >= 4) {
        const int v = *static_cast<const int*>(param);
        log(QStringLiteral("is_PixelClock 6 %1").arg(v));
        s->dev->setValue(QStringLiteral("PixelClock"), v);
    }
    return IS_SUCCESS;
}

int is_Exposure(HIDS h, int command, void* param, int size)
{
    UeyeSession* s = session(h);
    if (!s || !param)
        return IS_INVALID_CAMERA_HANDLE;
    // Command 12 reads a double, so size must cover 8 bytes.
    if (command == 12 && size >= 8) {
        const double v = *static_cast<const double*>(param);
        log(QStringLiteral("is_Exposure 12 %1").arg(v));
        s->dev->setValue(QStringLiteral("Exposure"), v);
    }
    return IS_SUCCESS;
}

int is_SetHardwareGain(HIDS h, int master, int red, int green, int blue)
{
    log(QStringLiteral("is_SetHardwareGain %1 %2 %3 %4").arg(master).arg(red).arg(green).arg(blue));
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    // Only the master gain is stored; red, green and blue are only logged.
    s->dev->setValue(QStringLiteral("Gain"), master);
    return IS_SUCCESS;
}

int is_Gamma(HIDS h, int command, void* param, int size)
{
    UeyeSession* s = session(h);
    if (!s || !param)
        return IS_INVALID_CAMERA_HANDLE;
    // Only command 1 stores gamma; other commands succeed without effect.
    if (command == 1 && size >= 4) {
        const int v = *static_cast<const int*>(param);
        log(QStringLiteral("is_Gamma 1 %1").arg(v));
        s->dev->setValue(QStringLiteral("Gamma"), v);
    }
    return IS_SUCCESS;
}

int is_CaptureVideo(HIDS h, int wait)
{
    log(QStringLiteral("is_CaptureVideo %1").arg(wait));
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    // wait is only logged. With no memory registered, frames are dropped without being counted; a
    // frame that does not fit is counted in both total and wrongSize.
    s->dev->startStream([s](const Frame& f) {
        std::lock_guard<std::mutex> lk(s->m);
        if (!s->mem)
            return;
        if (!fits(f, *s->memInfo)) {
            ++s->status.total;
            ++s->status.wrongSize;
            return;
        }
        std::memcpy(s->mem, f.data.data(), f.data.size());
        ++s->frames;
    });
    return IS_SUCCESS;
}

int is_StopLiveVideo(HIDS h, int wait)
{
    log(QStringLiteral("is_StopLiveVideo 0x%1").arg(wait, 0, 16));
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    // Only the stream stops; the session and its registered memory stay, so is_CaptureVideo can
    // start again.
    s->dev->stopStream();
    return IS_SUCCESS;
}

int is_GetFramesCaptured(HIDS h, uint64_t* count)
{
    UeyeSession* s = session(h);
    if (!s)
        return IS_INVALID_CAMERA_HANDLE;
    // An unplugged device fails here even though frames still holds its last count.
    if (!s->dev->plugged())
        return IS_NO_SUCCESS;
    std::lock_guard<std::mutex> lk(s->m);
    *count = s->frames;
    return IS_SUCCESS;
}

int is_CopyImageMem(HIDS h, char* mem, int, char* dest)
{
    UeyeSession* s = session(h);
    if (!s || !dest)
        return IS_INVALID_CAMERA_HANDLE;
    std::lock_guard<std::mutex> lk(s->m);
    // mem must be the currently registered block, and the full block size is copied into dest.
    if (!s->mem || s->mem != mem)
        return IS_NO_SUCCESS;
    std::memcpy(dest, s->mem, s->memInfo->bytes.size());
    return IS_SUCCESS;
}

int is_CaptureStatus(HIDS h, int command, void* param, int size)
{
    UeyeSession* s = session(h);
    if (!s || !param)
        return IS_INVALID_CAMERA_HANDLE;
    // Only the get command with a buffer at least as large as CaptureStatus is served; it copies
    // the counters as they are now.
    if (command != IS_CAPTURE_STATUS_INFO_CMD_GET || size < static_cast<int>(sizeof(CaptureStatus)))
        return IS_NO_SUCCESS;
    std::lock_guard<std::mutex> lk(s->m);
    *static_cast<CaptureStatus*>(param) = s->status;
    return IS_SUCCESS;
}

}   // namespace simsdk::ueye
