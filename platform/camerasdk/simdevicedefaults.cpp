// The features a simulated device starts with: our own documented default
// ranges per family (see README-cameras.md), then the configuration's
// overrides.
#include "simcamerabus.h"

namespace camsim {

namespace {

// What a family's defaults are made from, and where they go.
struct Defaults {
    // This is the device's own map: each definition is written straight into it.
    std::map<QString, Feature>& features;
    const DeviceConfig& cfg;
    // winW and winH are the device's current window, used as the starting value of the window-size
    // features, while cfg width and height give their maximum.
    int winW;
    int winH;

    // Each call replaces any existing entry under that name whole, with the given value, min and
    // max, and a default-constructed last member.
    void operator()(const char* name, double value, double lo, double hi) const
    {
        features[QString::fromLatin1(name)] = Feature{value, lo, hi, {}};
    }
};

void galaxyDefaults(const Defaults& def)
{
    // The first two start at the current window with range 16 up to the configured size; the next
    // two start at 0 with the same upper bounds.
    def("0x100003EE", def.winW, 16, def.cfg.width);
    def("0x100003EF", def.winH, 16, def.cfg.height);
    def("0x100003EC", 0, 0, def.cfg.width);
    def("0x100003ED", 0, 0, def.cfg.height);
    // Each of these four starts at 1 in the range 1 to 4.
    for (const char* b : {"0x100003F0", "0x100003F1", "0x100003F2", "0x100003F3"})
        def(b, 1, 1, 4);
    def("0x20000BC1", 10000, 20, 1000000);   // exposure time, us
    def("0x20001393", 0, 0, 24);             // gain, dB
    def("0x2000178B", 0, 0, 3);              // sharpness
    def("0x20001397", 1, 0.1, 4);            // gamma
    def("0x30000BC2", 0, 0, 2);
    def("0x300036B0", 0, 0, 1);
    def("0x30000BB8", 2, 0, 2);
    def("0x30000BBD", 0, 0, 1);
    def("0x10000BBB", 0, 0, 1);
    def("0x3000178A", 0, 0, 1);
    def("0x40001395", 0, 0, 1);
}

void ueyeDefaults(const Defaults& def)
{
    def("PixelClock", 5, 5, 40);
    def("Exposure", 10, 0.01, 1000);   // ms
    def("Gain", 0, 0, 100);
    def("Gamma", 100, 1, 1000);
}

void mindVisionDefaults(const Defaults& def)
{
    def("ExposureTime", 10000, 50, 1000000);   // us
    def("AnalogGain", 16, 16, 128);
    def("Sharpness", 0, 0, 100);
    def("Contrast", 100, 0, 200);
    def("Gamma", 100, 0, 1000);
    def("AeState", 0, 0, 1);
    def("FrameSpeed", 0, 0, 10);
    def("TriggerMode", 0, 0, 2);
    def("MirrorH", 0, 0, 1);
    def("MirrorV", 0, 0, 1);
    def("Monochrome", 0, 0, 1);
    def("MediaType", 0, 0, 1);
    def("WbMode", 0, 0, 1);
    // The starting value is picked by cfg.mono; the upper bound is the largest signed 32-bit
    // value.
    def("IspOutFormat", def.cfg.mono ? 0x01080001 : 0x02180014, 0, 0x7FFFFFFF);
}

void hikvisionDefaults(const Defaults& def)
{
    const DeviceConfig& cfg = def.cfg;
    // Value, min and max all equal the configured size, so the range holds only that one value.
    def("WidthMax", cfg.width, cfg.width, cfg.width);
    def("HeightMax", cfg.height, cfg.height, cfg.height);
    def("Width", def.winW, 16, cfg.width);
    def("Height", def.winH, 16, cfg.height);
    def("ExposureTime", 10000, 15, 10000000);
    def("Gain", 0, 0, 17);
    def("Sharpness", 0, 0, 100);
    def("Gamma", 0.7, 0, 4);
    def("PixelFormat", cfg.mono ? 0x01080001 : 0x01080009, 0, 0x7FFFFFFF);
    def("TriggerMode", 0, 0, 1);
    def("TriggerSource", 0, 0, 7);
    // This starts at the configured fps rather than a fixed number.
    def("AcquisitionFrameRate", cfg.fps, 0.1, 1000);
    def("AcquisitionFrameRateEnable", 0, 0, 1);
    def("GevHeartbeatTimeout", 3000, 500, 600000);
    def("UserSetSelector", 0, 0, 3);
    def("ExposureMode", 0, 0, 1);
    def("ExposureAuto", 0, 0, 2);
    def("GainAuto", 0, 0, 2);
    def("SharpnessEnable", 0, 0, 1);
    def("GammaEnable", 0, 0, 1);
    def("BalanceWhiteAuto", 0, 0, 2);
    // operator[] creates the entry when absent and only its text is set, so its numeric members
    // keep the Feature defaults.
    def.features[QStringLiteral("DeviceModelName")].text = cfg.model;
}

void dvpDefaults(const Defaults& def)
{
    def("Exposure", 10000, 10, 1000000);   // us
    def("AnalogGain", 1, 1, 16);
    def("Sharpness", 0, 0, 100);
    def("Contrast", 0, -100, 100);
    def("Gamma", 100, 1, 1000);
    def("AeOperation", 0, 0, 2);
    def("TriggerState", 0, 0, 1);
    def("TriggerSource", 0, 0, 8);
    // 30 is chosen for a mono device and 10 otherwise.
    def("TargetFormat", def.cfg.mono ? 30 : 10, 0, 100);
    def("GammaState", 0, 0, 1);
    def("ContrastState", 0, 0, 1);
    def("SharpnessState", 0, 0, 1);
}

// A family not listed (UVC) starts with no features.
const struct {
    // Every row whose family matches runs its function; a family with no row keeps an empty map
    // apart from overrides.
    Family family;
    void (*define)(const Defaults&);
} kFamilyDefaults[] = {
    {Family::Galaxy, galaxyDefaults},
    {Family::UEye, ueyeDefaults},
    {Family::MindVision, mindVisionDefaults},
    {Family::Hikvision, hikvisionDefaults},
    {Family::Dvp, dvpDefaults},
};

}   // namespace

void Device::defineDefaults()
{
    // Defaults holds references to features_ and cfg_, so each define function writes straight
    // into this device.
    const Defaults def{features_, cfg_, winW_, winH_};
    for (const auto& row : kFamilyDefaults)
        if (row.family == cfg_.family)
            row.define(def);
    // Overrides run after the family defaults and so win; an unknown name gets a new entry. One
    // number sets the value only, and so do two, the second being unused; three set value, min and
    // max, e.g. [5, 0, 10] gives value 5 in 0..10.
    for (const auto& o : cfg_.featureOverrides) {
        Feature& f = features_[o.first];
        if (o.second.size() >= 1) f.value = o.second[0];
        if (o.second.size() >= 3) {
            f.min = o.second[1];
            f.max = o.second[2];
        }
    }
}

}   // namespace camsim
