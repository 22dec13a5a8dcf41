// The simulated bus's configuration: the JSON file read and checked, key
// by key, before any device is made.
#include "simcamerabus.h"

#include <QFile>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace camsim {

namespace {
// Returns the string value or def without recording an error; used for labels and the family
// before the checked reading.
QString jsonText(const cJSON* o, const char* key, const QString& def = {})
{
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? QString::fromUtf8(v->valuestring) : def;
}

// Limits of a configuration: what a test or the demo can ask for without
// exhausting the machine (a frame is made per device at its frame rate).
constexpr int kMaxDevices = 64;
// Limits on frame sides, on "files" in a source, and on "features" entries.
constexpr int kMaxSide = 8192;
constexpr int kMaxFiles = 16;
constexpr int kMaxFeatures = 64;

// Reads the keys of one JSON object, each checked before it is used.  The
// first problem is kept, naming its key; the caller refuses the device.
class JsonFields {
public:
    // Every nested JsonFields shares error_ and the device label, so the first problem anywhere in
    // a device is the one reported.
    JsonFields(const cJSON* object, const QString& where, QString* error)
        : o_(object), where_(where), error_(error) {}

    bool ok() const { return error_->isEmpty(); }
    const cJSON* item(const char* key) const { return cJSON_GetObjectItemCaseSensitive(o_, key); }

    // Later failures are dropped once one is recorded.
    void fail(const QString& key, const QString& what)
    {
        if (ok())
            *error_ = QStringLiteral("camera simulation: %1: \"%2\" %3").arg(where_, key, what);
    }

    // An absent key silently gives def; a key of another type fails and also gives def.
    QString text(const char* key, const QString& def = {})
    {
        const cJSON* v = item(key);
        if (!v)
            return def;
        if (!cJSON_IsString(v)) {
            fail(QLatin1String(key), QStringLiteral("must be a text"));
            return def;
        }
        return QString::fromUtf8(v->valuestring);
    }

    // One of the allowed texts; the first when the key is absent.
    QString choice(const char* key, const QStringList& allowed)
    {
        // Matching ignores case and the result is lowercased, so "USB" gives "usb". An absent or
        // non-text key gives the first allowed value.
        const QString v = text(key, allowed.first());
        if (!allowed.contains(v, Qt::CaseInsensitive)) {
            fail(QLatin1String(key), QStringLiteral("must be one of \"%1\"").arg(allowed.join(QLatin1String("\", \""))));
            return allowed.first();
        }
        return v.toLower();
    }

    // A dotted quad, or empty.
    QString address(const char* key, const QString& def = {})
    {
        const QString v = text(key, def);
        const QStringList parts = v.split(QLatin1Char('.'));
        bool good = parts.size() == 4;
        for (const QString& p : parts) {
            bool isNumber = false;
            const uint byte = p.toUInt(&isNumber);
            good = good && p.size() <= 3 && isNumber && byte <= 255;
        }
        if (!v.isEmpty() && !good)
            fail(QLatin1String(key), QStringLiteral("must be an address like 192.0.2.1"));
        return v;
    }

    // Six hexadecimal bytes separated by ':', or empty.
    QString mac(const char* key)
    {
        // Each of six parts must be exactly two characters that parse as hexadecimal;
        // "0:11:22:33:44:55" fails.
        const QString v = text(key);
        const QStringList parts = v.split(QLatin1Char(':'));
        bool good = parts.size() == 6;
        for (const QString& p : parts) {
            bool isNumber = false;
            p.toUInt(&isNumber, 16);
            good = good && p.size() == 2 && isNumber;
        }
        if (!v.isEmpty() && !good)
            fail(QLatin1String(key), QStringLiteral("must be a MAC address like 00:11:22:33:44:55"));
        return v;
    }

    // Accepts true or false, or the numbers 0 and 1; 2 fails.
    bool flag(const char* key, bool def)
    {
        const cJSON* v = item(key);
        if (!v)
            return def;
        if (cJSON_IsBool(v))
            return cJSON_IsTrue(v);
        if (cJSON_IsNumber(v) && (v->valuedouble == 0 || v->valuedouble == 1))
            return v->valuedouble != 0;
        fail(QLatin1String(key), QStringLiteral("must be true or false"));
        return def;
    }

    double number(const char* key, double def, double min, double max)
    {
        const cJSON* v = item(key);
        if (!v)
            return def;
        // The test is written as a negation, so any value not inside [min, max], NaN included,
        // fails.
        if (!cJSON_IsNumber(v) || !(v->valuedouble >= min && v->valuedouble <= max)) {
            fail(QLatin1String(key), QStringLiteral("must be a number from %1 to %2").arg(min).arg(max));
            return def;
        }
        return v->valuedouble;
    }

    // A whole number within [min, max]; only then is it converted.
    qint64 whole(const char* key, qint64 def, qint64 min, qint64 max)
    {
        const cJSON* v = item(key);
        if (!v)
            return def;
        // A non-number becomes NaN, which fails the range test. The floor test rejects fractions
        // such as 2.5, and the conversion happens only after both tests pass, so it stays in
        // range.
        const double x = cJSON_IsNumber(v) ? v->valuedouble : std::nan("");
        if (!(x >= double(min) && x <= double(max)) || std::floor(x) != x) {
            fail(QLatin1String(key), QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
            return def;
        }
        return static_cast<qint64>(x);
    }

    // A nested object, or null when absent (or not an object: then refused).
    const cJSON* object(const char* key)
    {
        const cJSON* v = item(key);
        // An absent key gives null with no error; a present non-object gives null and fails.
        if (v && !cJSON_IsObject(v)) {
            fail(QLatin1String(key), QStringLiteral("must be an object"));
            return nullptr;
        }
        return v;
    }

    JsonFields nested(const cJSON* object) const { return JsonFields(object, where_, error_); }

private:
    const cJSON* o_;
    QString where_;
    QString* error_;
};

// Feature overrides: "name": value, or "name": [value, min, max].
void readFeatures(JsonFields& d, DeviceConfig* c)
{
    const cJSON* fs = d.object("features");
    if (!fs)
        return;
    // More than 64 entries are refused before any is read.
    if (cJSON_GetArraySize(fs) > kMaxFeatures) {
        d.fail(QStringLiteral("features"), QStringLiteral("may name at most %1 features").arg(kMaxFeatures));
        return;
    }
    const cJSON* f = nullptr;
    cJSON_ArrayForEach(f, fs)
    {
        const QString name = QString::fromUtf8(f->string);
        std::vector<double> v;
        bool good = true;
        if (cJSON_IsNumber(f)) {
            v.push_back(f->valuedouble);
        } else if (cJSON_IsArray(f)) {
            const cJSON* n = nullptr;
            cJSON_ArrayForEach(n, f)
            {
                // Once a non-number element is seen, good stays false and no further element is
                // pushed.
                good = good && cJSON_IsNumber(n);
                if (good)
                    v.push_back(n->valuedouble);
            }
        }
        // Each entry needs one or three finite numbers and a name, and the second number must not
        // exceed the third: [5, 0, 10] is kept, [5, 10, 0] fails. The value itself is not checked
        // against min and max. The first bad entry stops the reading.
        good = good && (v.size() == 1 || v.size() == 3) && !name.isEmpty()
            && std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); })
            && (v.size() == 1 || v[1] <= v[2]);
        if (!good) {
            d.fail(name, QStringLiteral("must be a number or [value, min, max] with min <= max"));
            return;
        }
        c->featureOverrides.emplace_back(name, v);
    }
}

// Everything of one device but its family and its "uvc" object; empty when
// the device is accepted, else the reason naming the key.
QString readDevice(const cJSON* object, int index, DeviceConfig* c)
{
    QString error;
    // Read unchecked only to label error messages; the checked read follows.
    const QString serial = jsonText(object, "serial");
    JsonFields d(object, QStringLiteral("device %1 (\"%2\")").arg(index).arg(serial), &error);
    c->serial = d.text("serial");
    c->model = d.text("model");
    // "usb" gives 4 and "gige" gives 1, the same numbers as MV_USB_DEVICE and MV_GIGE_DEVICE.
    c->transport = d.choice("transport", {QStringLiteral("gige"), QStringLiteral("usb")}) == QLatin1String("usb") ? 4 : 1;
    c->width = static_cast<int>(d.whole("width", c->width, 1, kMaxSide));
    c->height = static_cast<int>(d.whole("height", c->height, 1, kMaxSide));
    // The window limits use the width and height just read, so those keys must be read first. A
    // window of 0 is allowed.
    c->windowWidth = static_cast<int>(d.whole("windowWidth", 0, 0, c->width));
    c->windowHeight = static_cast<int>(d.whole("windowHeight", 0, 0, c->height));
    c->mono = d.flag("mono", true);
    c->fps = d.number("fps", 30, 0.1, 1000);
    c->externalTrigger = d.choice("trigger", {QStringLiteral("continuous"), QStringLiteral("external")})
        == QLatin1String("external");
    c->mac = d.mac("mac");
    c->ip = d.address("ip");
    c->mask = d.address("mask", QStringLiteral("255.255.255.0"));
    c->localIp = d.address("localIp");
    if (const cJSON* so = d.object("source")) {
        JsonFields s = d.nested(so);
        c->source = s.choice("kind", {QStringLiteral("synthetic"), QStringLiteral("sequence"), QStringLiteral("files")});
        c->seed = static_cast<quint32>(s.whole("seed", 1, 0, 0xFFFFFFFFLL));
        c->reread = s.flag("reread", false);
        if (const cJSON* files = s.item("files")) {
            const cJSON* f = nullptr;
            // Strings are collected only from an array of at most 16 entries. A non-string
            // element, or a longer array, leaves fewer names than elements, and the size test
            // below then fails.
            if (cJSON_IsArray(files) && cJSON_GetArraySize(files) <= kMaxFiles)
                cJSON_ArrayForEach(f, files) if (cJSON_IsString(f)) c->files << QString::fromUtf8(f->valuestring);
            if (!cJSON_IsArray(files) || c->files.size() != cJSON_GetArraySize(files))
                s.fail(QStringLiteral("files"), QStringLiteral("must be a list of at most %1 file names").arg(kMaxFiles));
        }
    }
    if (const cJSON* fo = d.object("faults")) {
        JsonFields f = d.nested(fo);
        c->openFailCode = static_cast<int>(f.whole("openFail", 0, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
        c->wrongFrameSize = f.flag("wrongFrameSize", false);
        c->stalled = f.flag("stall", false);
        // Devices are plugged unless "unplugged" is true.
        c->plugged = !f.flag("unplugged", false);
    }
    // Features are read last; the returned error is the first problem in any of the keys.
    readFeatures(d, c);
    return error;
}
}

bool Bus::loadJson(const QByteArray& json, QString* error)
{
    // The bus is cleared before parsing, so a failed load leaves it empty.
    clear();
    cJSON* root = cJSON_ParseWithLength(json.constData(), static_cast<size_t>(json.size()));
    if (!root) {
        if (error)
            *error = QStringLiteral("camera simulation: not valid JSON");
        return false;
    }
    std::vector<DeviceConfig> cfgs;
    QString err;
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(root, "devices");
    if (!cJSON_IsArray(list))
        err = QStringLiteral("camera simulation: \"devices\" must be an array");
    const cJSON* d = nullptr;
    if (err.isEmpty()) {
        cJSON_ArrayForEach(d, list)
        {
            DeviceConfig c;
            // The check runs as each element starts, so the 65th device stops the load.
            if (cfgs.size() >= size_t(kMaxDevices)) {
                err = QStringLiteral("camera simulation: \"devices\" may hold at most %1 devices").arg(kMaxDevices);
                break;
            }
            // The family must be a text that familyFromName knows; the index in the message is the
            // device's position in the array.
            if (!cJSON_IsObject(d) || !familyFromName(jsonText(d, "family"), &c.family)) {
                err = QStringLiteral("camera simulation: device %1 has no known \"family\"").arg(cfgs.size());
                break;
            }
            err = readDevice(d, static_cast<int>(cfgs.size()), &c);
            if (!err.isEmpty())
                break;
            // A "uvc" object is kept as unformatted JSON text without being checked here; a "uvc"
            // of any other type is ignored.
            if (const cJSON* u = cJSON_GetObjectItemCaseSensitive(d, "uvc"); cJSON_IsObject(u)) {
                char* text = cJSON_PrintUnformatted(u);
                c.uvcJson = QByteArray(text);
                cJSON_free(text);
            }
            cfgs.push_back(c);
        }
    }
    cJSON_Delete(root);
    if (!err.isEmpty()) {
        if (error)
            *error = err;
        return false;
    }
    // Devices are added only after every entry was accepted, so a load adds all of them or none.
    for (const auto& c : cfgs)
        addDevice(c);
    return true;
}

bool Bus::loadDefault(QString* error)
{
    // The MOULDMON_CAMSIM environment variable, when set and not empty, names the file; otherwise
    // camsim.json is looked for in the working directory.
    QString path = qEnvironmentVariable("MOULDMON_CAMSIM");
    if (path.isEmpty())
        path = QStringLiteral("./camsim.json");
    QFile f(path);
    // A missing file is not an error: the bus is left empty and the load succeeds.
    if (!f.exists()) {
        clear();
        return true;   // no configuration: an empty bus
    }
    // A file that exists but cannot be opened clears the bus and fails with the path in the
    // message.
    if (!f.open(QIODevice::ReadOnly)) {
        clear();
        if (error)
            *error = QStringLiteral("camera simulation: cannot read %1").arg(path);
        return false;
    }
    return loadJson(f.readAll(), error);
}

}   // namespace camsim
