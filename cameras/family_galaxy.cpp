// Galaxy cameras: polled; the software contrast of the SDK's image library
// replaces the camera's own.
#include "cameraglobals.h"
#include "family_rows.h"
#include "framehandover.h"
#include "galaxysdk.h"
#include "rangemap.h"

#include <QMutexLocker>

#include <glog/logging.h>

#include <vector>

namespace gx = simsdk::gx;

namespace {

// Runs once to detect the family. It lists the devices and opens the device at index 1 only to
// read its full width and height into gOW and gOH. It then picks the probed size from that width
// and closes the device again on every path after a successful open. A failed GXInitLib is only
// logged; the device-list update decides the outcome.
bool probeGalaxy()
{
    int st = gx::GXInitLib();
    if (st != 0)
        LOG(INFO) << st;
    uint32_t n = 0;
    // The second argument is the enumeration timeout; countGalaxy passes 1000 where the probe
    // passes 20.
    st = gx::GXUpdateDeviceList(&n, 20);
    if (st != 0) {
        LOG(INFO) << st;
        return false;
    }
    if (n == 0) {
        LOG(INFO) << "find 0 MerCamera ";
        return false;
    }
    gx::DeviceHandle h = nullptr;
    st = gx::GXOpenDeviceByIndex(1, &h);
    if (st != 0) {
        LOG(INFO) << "Open MerCamera Error : " << st;
        return false;
    }
    int64_t v = 0;
    st = gx::GXGetInt(h, gx::GX_INT_WIDTH, &v);
    if (st != 0) {
        LOG(INFO) << "Get MerCamera width Error : " << st;
        gx::GXCloseDevice(h);
        return false;
    }
    gOW = static_cast<int>(v);
    st = gx::GXGetInt(h, gx::GX_INT_HEIGHT, &v);
    if (st != 0) {
        LOG(INFO) << "Get MerCamera height Error : " << st;
        gx::GXCloseDevice(h);
        return false;
    }
    gOH = static_cast<int>(v);
    // Cropped sizes apply only when gisCut is set. A 2592-wide sensor always takes half its width
    // and half its height, e.g. gOH 1944 gives 1296 x 972.
    if (gOW == 1280 && gisCut)
        setProbedSize(1120, 840);
    else if (gOW == 2048 && gisCut)
        setProbedSize(1600, 1200);
    else if (gOW == 2592)
        setProbedSize(1296, gOH / 2);
    else
        setProbedSize(gOW, gOH);
    LOG(INFO) << "find MerCamera count : " << n;
    gCameraID = CameraKindGalaxy;
    // gFindCamera holds the listed count even though only one device was opened here.
    gFindCamera = static_cast<int>(n);
    gx::GXCloseDevice(h);
    return true;
}

int countGalaxy()
{
    uint32_t n = 0;
    // A failed list update reports zero cameras rather than an error.
    return gx::GXUpdateDeviceList(&n, 1000) == 0 ? static_cast<int>(n) : 0;
}

class GalaxyDriver : public CameraDriver {
public:
    // frame_ makes the SDK write each image straight into image_, which is sized to gImageLen
    // here. image_ must not be resized afterwards, or frame_.imgBuf would point at freed memory.
    explicit GalaxyDriver(const DriverSlot& slot) : CameraDriver(slot)
    {
        image_.assign(static_cast<size_t>(gImageLen), 0);
        frame_.imgBuf = image_.data();
        frame_.imgBufSize = gImageLen;
    }

    CameraCapabilities capabilities() const override { return {true}; }

    bool open() override
    {
        const QString sn = slot_.storedSerial();
        int st;
        // A stored serial opens that exact device. Without one, the slot opens by its 1-based
        // position, so camIndex 0 opens device 1, as the probe does.
        if (!sn.isEmpty()) {
            gx::OpenParam p;
            p.content = sn;
            p.openMode = 0;
            p.accessMode = 4;
            st = gx::GXOpenDevice(&p, &device_);
        } else {
            st = gx::GXOpenDeviceByIndex(static_cast<uint32_t>(slot_.camIndex + 1), &device_);
        }
        // device_ is reset to null on failure, so the driver keeps no handle from a failed open.
        if (st != gx::GX_STATUS_SUCCESS) {
            device_ = nullptr;
            return false;
        }
        gx::GXSetInt(device_, gx::GX_INT_ACQUISITION_SPEED_LEVEL, 0);
        // When the image is exactly half the sensor width (e.g. gOW 2592 and gImageW 1296),
        // binning and decimation halve the sensor output and the region starts at the origin.
        // Otherwise the full-resolution region is centred, e.g. gOW 1280 and gImageW 1120 give an
        // X offset of 80.
        if (gImageW * 2 == gOW) {
            for (uint32_t id : {gx::GX_INT_BINNING_HORIZONTAL, gx::GX_INT_BINNING_VERTICAL,
                                gx::GX_INT_DECIMATION_HORIZONTAL, gx::GX_INT_DECIMATION_VERTICAL})
                gx::GXSetInt(device_, id, gx::GX_HALF_RESOLUTION);
            gx::GXSetInt(device_, gx::GX_INT_OFFSET_X, 0);
            gx::GXSetInt(device_, gx::GX_INT_OFFSET_Y, 0);
        } else {
            gx::GXSetInt(device_, gx::GX_INT_OFFSET_X, (gOW - gImageW) / 2);
            gx::GXSetInt(device_, gx::GX_INT_OFFSET_Y, (gOH - gImageH) / 2);
        }
        // These are the same gImageW and gImageH that grab checks every frame against.
        gx::GXSetInt(device_, gx::GX_INT_WIDTH, gImageW);
        gx::GXSetInt(device_, gx::GX_INT_HEIGHT, gImageH);
        gx::GXSetEnum(device_, gx::GX_ENUM_SHARPNESS_MODE, gx::GX_SHARPNESS_MODE_ON);
        gx::GXSetBool(device_, gx::GX_BOOL_GAMMA_ENABLE, true);
        return true;
    }

    bool start() override
    {
        gx::GXSendCommand(device_, gx::GX_COMMAND_ACQUISITION_START);
        return true;
    }

    void stop() override { gx::GXSendCommand(device_, gx::GX_COMMAND_ACQUISITION_STOP); }

    void close() override
    {
        gx::GXCloseDevice(device_);
        device_ = nullptr;
    }

    GrabResult grab() override
    {
        // Waits up to 100 ms for one frame into image_. A timeout is reported as Nothing so
        // polling simply continues; any other failure is Error.
        const int rc = gx::GXGetImage(device_, &frame_, 100);
        if (rc != gx::GX_STATUS_SUCCESS)
            return rc != gx::GX_STATUS_TIMEOUT ? GrabResult::Error : GrabResult::Nothing;
        // A non-zero frame status skips the frame without counting it as dropped.
        if (frame_.status != 0)
            return GrabResult::Nothing;
        FrameHandOver& frames = *slot_.frames;
        // A frame whose width, height or byte size differs from the configured image is counted as
        // dropped and not delivered.
        if (frame_.width != gImageW || frame_.height != gImageH || frame_.imgSize != gImageLen) {
            frames.drop();
            return GrabResult::Nothing;
        }
        int contrast;
        {
            // The contrast is copied under the slot's mutex because setContrast writes it under
            // the same mutex; DxContrast then runs without the lock.
            QMutexLocker lock(pMutex[slot_.camIndex]);
            contrast = gContrast[slot_.camIndex];
        }
        uint8_t* const grey = frames.greyBuffer();
        // The camera's own contrast is not used. DxContrast writes the adjusted copy of image_
        // into the hand-over's grey buffer, which is then delivered.
        gx::DxContrast(image_.data(), grey, gImageLen, contrast);
        frames.deliverGrey(grey);
        return GrabResult::Frame;
    }

    void setExposure(const CameraValues& v, const CameraSwitches& s) override
    {
        if (s.autoExposure) {
            gx::GXSetEnum(device_, gx::GX_ENUM_EXPOSURE_AUTO, gx::GX_EXPOSURE_AUTO_CONTINUOUS);
        } else {
            gx::GXSetEnum(device_, gx::GX_ENUM_EXPOSURE_AUTO, gx::GX_EXPOSURE_AUTO_OFF);
            gx::FloatRange r;
            double value = v.exposure;
            // If the range cannot be read, the panel value is sent unscaled. Otherwise
            // rangemap::truncated maps it from a panel scale of 100 onto the camera's exposure
            // range.
            if (gx::GXGetFloatRange(device_, gx::GX_FLOAT_EXPOSURE_TIME, &r) == gx::GX_STATUS_SUCCESS)
                value = rangemap::truncated(r.min, r.max, 100, v.exposure);
            gx::GXSetFloat(device_, gx::GX_FLOAT_EXPOSURE_TIME, value);
        }
        // Auto shading is applied in both exposure modes.
        gx::GXSetEnum(device_, gx::GX_ENUM_AUTO_SHADING, s.autoShading ? gx::GX_AUTO_SHADING_ON : gx::GX_AUTO_SHADING_OFF);
    }

    void setGain(int g) override
    {
        gx::FloatRange r;
        // Gain maps from a panel scale of 64; if the range cannot be read, the gain is left
        // unchanged.
        if (gx::GXGetFloatRange(device_, gx::GX_FLOAT_GAIN, &r) == gx::GX_STATUS_SUCCESS)
            gx::GXSetFloat(device_, gx::GX_FLOAT_GAIN, rangemap::truncated(r.min, r.max, 64, g));
    }

    void setSharpness(int s) override
    {
        gx::FloatRange r;
        // Sharpness maps from a panel scale of 100 and is left unchanged if its range cannot be
        // read.
        if (gx::GXGetFloatRange(device_, gx::GX_FLOAT_SHARPNESS, &r) == gx::GX_STATUS_SUCCESS)
            gx::GXSetFloat(device_, gx::GX_FLOAT_SHARPNESS, rangemap::truncated(r.min, r.max, 100, s));
    }

    void setContrast(int k) override
    {
        QMutexLocker lock(pMutex[slot_.camIndex]);
        // Maps the panel value to the DxContrast argument that grab reads: k 0 gives -50, k 100
        // gives 50, and any k from 150 up gives 100.
        gContrast[slot_.camIndex] = k > 150 ? 100 : k - 50;
    }

    void setGamma(int m) override
    {
        gx::FloatRange r;
        // Gamma uses rangemap::map rather than truncated, from a panel scale of 250.
        if (gx::GXGetFloatRange(device_, gx::GX_FLOAT_GAMMA, &r) == gx::GX_STATUS_SUCCESS)
            gx::GXSetFloat(device_, gx::GX_FLOAT_GAMMA, rangemap::map(r.min, r.max, 250, m));
    }

    void setTrigger(bool /*external*/, bool restart) override
    {
        // The external-trigger switch is not applied to this family.
        if (restart)
            gx::GXSendCommand(device_, gx::GX_COMMAND_ACQUISITION_STOP);
        // Acquisition is always continuous with triggering off. With restart set, the change
        // happens between a stop and a start of acquisition.
        gx::GXSetEnum(device_, gx::GX_ENUM_ACQUISITION_MODE, gx::GX_ACQ_MODE_CONTINUOUS);
        gx::GXSetEnum(device_, gx::GX_ENUM_TRIGGER_MODE, gx::GX_TRIGGER_MODE_OFF);
        if (restart)
            gx::GXSendCommand(device_, gx::GX_COMMAND_ACQUISITION_START);
    }

private:
    // Null whenever no device is open.
    gx::DeviceHandle device_ = nullptr;
    gx::FrameData frame_;
    std::vector<uint8_t> image_;
};

std::unique_ptr<CameraDriver> makeGalaxy(const DriverSlot& slot)
{
    return std::make_unique<GalaxyDriver>(slot);
}
}

// Registers the probe, count and factory functions for CameraKindGalaxy under the name galaxy.
const CameraFamily kGalaxyFamily{CameraKindGalaxy, "galaxy", &probeGalaxy, &countGalaxy, CameraFamily::Loss::Always, false, &makeGalaxy};
