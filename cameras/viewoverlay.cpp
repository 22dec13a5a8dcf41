/*
 * Turns a camera slot's shown picture into opaque 32-bit view pixels and marks area overlays on
 * them, either at picture size (ConvertShownFrame, then WriteViewPicture) or sampled into one part
 * of a scaled view (WriteScaledViewPicture: sample maps, then the picture, then the overlays).
 * Both paths apply the same overlays in the same order: red result pixels of failed areas on the
 * live alarm page when alarmShow is 1, cyan ignore points on the template source, then cyan result
 * pixels of the selected area while a test is shown. A later overlay overwrites an earlier one.
 * The rest hands the painter alarm boxes and distance rings and lines.
 */
#include "viewoverlay.h"

#include "imageconvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Negative sizes count as 0, so a garbled size gives an empty picture rather than a huge product.
size_t pictureWords(const CameraSlotState& slot)
{
    return static_cast<size_t>(std::max(slot.imageW, 0)) * static_cast<size_t>(std::max(slot.imageH, 0));
}

// Callers loop over this count, so clamping to [0, kAreas] keeps them inside the area arrays.
int areaCount(const CammerSingleton& set, int d)
{
    return std::clamp(set.roiCount[d], 0, kAreas);
}

// An unknown shape gives null, and OverlayRect then returns an empty rect, so that area is not
// drawn.
const ShapeImageRect* shapeImageRect(const CammerSingleton& set, int d, int i)
{
    switch (set.roiShape[d][i]) {
    case RoiShapeRect:
        return &set.roiRect[d][i];
    case RoiShapeCircle:
        return &set.roiCircle[d][i];
    case RoiShapePolygon:
        return &set.roiPolygon[d][i];
    default:
        return nullptr;
    }
}

// Sets the pixels of r (inside the picture) whose plane byte is not 0.
void markRect(uint32_t* rgba, const uchar* plane, int w, const cv::Rect& r, uint32_t colour)
{
    // r must already be clipped to the picture, as OverlayRect does; an empty r skips both loops.
    for (int y = r.y; y < r.y + r.height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
        const uchar* p = plane + row;
        uint32_t* out = rgba + row;
        for (int x = r.x; x < r.x + r.width; ++x) {
            if (p[x])
                out[x] = colour;
        }
    }
}

// Truncates toward zero, kept far inside int so a garbled record cannot
// overflow the conversion.
int truncated(double v)
{
    // For example, 2.5e9 becomes 1e9 and -3.7 becomes -3.
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

bool planeCovers(const std::vector<uchar>& plane, size_t words)
{
    // Callers skip a plane shorter than the picture instead of reading past its end.
    return plane.size() >= words;
}

}   // namespace

// Returns false only for a missing or too-small buffer; an empty picture writes nothing, and a
// shown picture shorter than the frame (none yet) gives opaque black.
bool ConvertShownFrame(const CameraSlotState& slot, ViewBuffer buffer)
{
    const size_t words = pictureWords(slot);
    if (words == 0)
        return true;
    if (!buffer.rgba || buffer.words < words)
        return false;
    // Colour frames are stored 4 bytes a pixel and copied as they stand; grey is 1 byte, e.g.
    // 640x480 grey is 307200 bytes.
    const size_t frameBytes = slot.color ? 4 * words : words;
    const std::vector<uchar>& shown = slot.shownPicture();
    if (shown.size() < frameBytes) {
        std::fill(buffer.rgba, buffer.rgba + words, 0xFF000000u);
        return true;
    }
    if (slot.color) {
        std::memcpy(buffer.rgba, shown.data(), frameBytes);
    } else {
        // As one row: OpenCV splits a conversion over its worker pool by
        // rows, and handing work to the pool costs an allocation per call.
        Gray2RGBA(shown.data(), buffer.rgba, static_cast<int>(words), 1);
    }
    return true;
}

// Clips the area's inclusive image corners to the picture and adds 1 for the size: imgLeft -5 and
// imgRight 10 in a picture 8 wide give x 0, width 8.
cv::Rect OverlayRect(const CammerSingleton& set, int d, int i, int w, int h)
{
    if (d < 0 || d >= kDetections || i < 0 || i >= kAreas)
        return {};
    const ShapeImageRect* r = shapeImageRect(set, d, i);
    if (!r)
        return {};
    const int left = std::max(r->imgLeft, 0);
    const int top = std::max(r->imgTop, 0);
    const int right = std::min(r->imgRight, w - 1);
    const int bottom = std::min(r->imgBottom, h - 1);
    if (right < left || bottom < top)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

bool WriteViewPicture(const CameraSlotState& slot, const CammerSingleton& set, int d,
                      const ViewOverlayContext& context, ViewBuffer buffer)
{
    // A failed conversion is passed on; overlays are drawn only on a converted frame.
    if (!ConvertShownFrame(slot, buffer))
        return false;
    const size_t words = pictureWords(slot);
    if (words == 0 || d < 0 || d >= kDetections)
        return true;
    const int w = slot.imageW;
    const int h = slot.imageH;
    const int count = areaCount(set, d);
    // Each overlay below reads its plane only once the plane covers the whole picture.
    const bool results = planeCovers(slot.resultImage, words);

    if (results && context.pageMode == PageModeAlarm && context.source == PictureSourceLive
        && slot.alarmShow == 1) {
        for (int i = 0; i < count; ++i) {
            if (slot.roiOK[d][i] == 0)
                markRect(buffer.rgba, slot.resultImage.data(), w, OverlayRect(set, d, i, w, h), kOverlayRed);
        }
    }
    // The template source shows the area page's unsaved ignore points.
    const std::vector<uchar>& ignore = slot.shownIgnoreMask(d);
    if (context.source == PictureSourceTemplate && planeCovers(ignore, words)) {
        for (int i = 0; i < count; ++i)
            markRect(buffer.rgba, ignore.data(), w, OverlayRect(set, d, i, w, h), kOverlayCyan);
    }
    if (results && slot.testShown && context.selRoi >= 0 && context.selRoi < count)
        markRect(buffer.rgba, slot.resultImage.data(), w, OverlayRect(set, d, context.selRoi, w, h), kOverlayCyan);
    return true;
}

namespace {

// The grey word of every byte value.
const uint32_t* greyWords()
{
    // Built once on first use; g * 0x010101 copies the grey into all three colour bytes under an
    // opaque alpha, e.g. 0x80 gives 0xFF808080.
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t g = 0; g < 256; ++g)
            t[g] = 0xFF000000u | g * 0x010101u;
        return t;
    }();
    return table.data();
}

// Output pixels [first, last) whose centre maps into picture index range
// [from, to) along one axis, for a monotonic map.
std::pair<int, int> outputRange(const int* map, int n, int from, int to)
{
    // The map must not decrease. Map {0,0,1,2,2,3} with from 1 and to 3 gives outputs [2,5). The
    // second search starts at first.
    const int first = static_cast<int>(std::lower_bound(map, map + n, from) - map);
    const int last = static_cast<int>(std::lower_bound(map + first, map + n, to) - map);
    return {first, last};
}

// The picture's pixel under each output column and row of a part.
struct Sampling {
    int* xs;
    int* ys;
    int ow;
    int oh;
    int w;   // the picture's width
};

// Each output pixel samples the picture at its centre: (part.left + x + 0.5 - target.left) * w /
// target.width, floored and clamped. With w 640, a target 320 wide at 0 and x 0, this gives 0.5 *
// 2 = 1, so column 1.
Sampling sampleMaps(const CameraSlotState& slot, const QRectF& target, const QRect& part, ViewScaler& scaler)
{
    const int w = slot.imageW;
    const int h = slot.imageH;
    const int ow = part.width();
    const int oh = part.height();
    // Both maps live in the scaler's one buffer, xs first and ys after max(ow, oh) entries, so the
    // returned pointers last only until it is resized.
    scaler.columns.resize(static_cast<size_t>(std::max(ow, oh)) * 2);
    int* xs = scaler.columns.data();
    int* ys = xs + std::max(ow, oh);
    const double fx = w / target.width();
    const double fy = h / target.height();
    for (int x = 0; x < ow; ++x)
        xs[x] = std::clamp(static_cast<int>(std::floor((part.left() + x + 0.5 - target.left()) * fx)), 0, w - 1);
    for (int y = 0; y < oh; ++y)
        ys[y] = std::clamp(static_cast<int>(std::floor((part.top() + y + 0.5 - target.top()) * fy)), 0, h - 1);
    return {xs, ys, ow, oh, w};
}

// The shown picture sampled into the scaler's image (black without one).
void samplePicture(const CameraSlotState& slot, const Sampling& s, ViewScaler& scaler)
{
    const int w = s.w;
    const int* xs = s.xs;
    const int* ys = s.ys;
    const int ow = s.ow;
    const int oh = s.oh;
    const size_t words = pictureWords(slot);
    const size_t frameBytes = slot.color ? 4 * words : words;
    const std::vector<uchar>& shown = slot.shownPicture();
    // Without a whole frame every sampled row is opaque black.
    const bool framed = shown.size() >= frameBytes;
    const uint32_t* grey = greyWords();
    for (int y = 0; y < oh; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(scaler.image.scanLine(y));
        if (!framed) {
            std::fill(out, out + ow, 0xFF000000u);
        } else if (slot.color) {
            // Alpha is forced opaque whatever the stored fourth byte holds.
            const auto* row = reinterpret_cast<const uint32_t*>(shown.data()) + static_cast<size_t>(ys[y]) * w;
            for (int x = 0; x < ow; ++x)
                out[x] = row[xs[x]] | 0xFF000000u;
        } else {
            const uchar* row = shown.data() + static_cast<size_t>(ys[y]) * w;
            // The frame comes fresh from the grab thread's core: the next
            // row's lines are fetched while this one is sampled.
            if (y + 1 < oh)
                for (int b = 0; b < w; b += 64)
                    __builtin_prefetch(shown.data() + static_cast<size_t>(ys[y + 1]) * w + b);
            int x = 0;
            // Four pixels a pass, their table lookups done before the stores.
            for (; x + 4 <= ow; x += 4) {
                const uint32_t a = grey[row[xs[x]]], b = grey[row[xs[x + 1]]];
                const uint32_t c = grey[row[xs[x + 2]]], e = grey[row[xs[x + 3]]];
                out[x] = a;
                out[x + 1] = b;
                out[x + 2] = c;
                out[x + 3] = e;
            }
            for (; x < ow; ++x)
                out[x] = grey[row[xs[x]]];
        }
    }
}

// The overlays, in WriteViewPicture's order, on the sampled pixels.
void markOverlays(const CameraSlotState& slot, const CammerSingleton& set, int d, const ViewOverlayContext& context,
                  const Sampling& s, ViewScaler& scaler)
{
    const int w = slot.imageW;
    const int h = slot.imageH;
    // Instead of testing every output pixel, the image rect is turned into output ranges through
    // the monotonic maps, and only the plane byte under each sampled pixel inside them is read.
    const auto mark = [&](const uchar* plane, const cv::Rect& r, uint32_t colour) {
        if (r.width <= 0 || r.height <= 0)
            return;
        const auto [x0, x1] = outputRange(s.xs, s.ow, r.x, r.x + r.width);
        const auto [y0, y1] = outputRange(s.ys, s.oh, r.y, r.y + r.height);
        for (int y = y0; y < y1; ++y) {
            const uchar* p = plane + static_cast<size_t>(s.ys[y]) * w;
            auto* out = reinterpret_cast<uint32_t*>(scaler.image.scanLine(y));
            for (int x = x0; x < x1; ++x)
                if (p[s.xs[x]])
                    out[x] = colour | 0xFF000000u;
        }
    };
    const size_t words = pictureWords(slot);
    const int count = areaCount(set, d);
    const bool results = planeCovers(slot.resultImage, words);
    if (results && context.pageMode == PageModeAlarm && context.source == PictureSourceLive && slot.alarmShow == 1) {
        for (int i = 0; i < count; ++i)
            if (slot.roiOK[d][i] == 0)
                mark(slot.resultImage.data(), OverlayRect(set, d, i, w, h), kOverlayRed);
    }
    const std::vector<uchar>& ignore = slot.shownIgnoreMask(d);
    if (context.source == PictureSourceTemplate && planeCovers(ignore, words)) {
        for (int i = 0; i < count; ++i)
            mark(ignore.data(), OverlayRect(set, d, i, w, h), kOverlayCyan);
    }
    if (results && slot.testShown && context.selRoi >= 0 && context.selRoi < count)
        mark(slot.resultImage.data(), OverlayRect(set, d, context.selRoi, w, h), kOverlayCyan);
}

}   // namespace

// Returns the device rect it wrote into the top left of scaler.image, or an empty rect when
// nothing is visible.
QRect WriteScaledViewPicture(const CameraSlotState& slot, const CammerSingleton* set, int d,
                             const ViewOverlayContext& context, const QRectF& target, const QRect& view,
                             ViewScaler& scaler)
{
    const int w = slot.imageW;
    const int h = slot.imageH;
    if (w <= 0 || h <= 0 || target.width() <= 0 || target.height() <= 0)
        return {};
    // Pixels whose centre lies inside the target, as an unsmoothed draw fills them.
    const int left = std::max(view.left(), static_cast<int>(std::ceil(target.left() - 0.5)));
    const int top = std::max(view.top(), static_cast<int>(std::ceil(target.top() - 0.5)));
    const int right = std::min(view.right(), static_cast<int>(std::floor(target.right() - 0.5 - 1e-9)));
    const int bottom = std::min(view.bottom(), static_cast<int>(std::floor(target.bottom() - 0.5 - 1e-9)));
    if (right < left || bottom < top)
        return {};
    const QRect part(QPoint(left, top), QPoint(right, bottom));
    // The image only grows, so repeated draws of similar size reuse it; it may be larger than
    // part.
    if (scaler.image.width() < part.width() || scaler.image.height() < part.height())
        scaler.image = QImage(std::max(part.width(), scaler.image.width()),
                              std::max(part.height(), scaler.image.height()), QImage::Format_RGB32);
    const Sampling sampling = sampleMaps(slot, target, part, scaler);
    // Counts sampling passes on the scaler.
    ++scaler.conversions;
    samplePicture(slot, sampling, scaler);
    // set may be null: then only the picture is drawn.
    if (set && d >= 0 && d < kDetections)
        markOverlays(slot, *set, d, context, sampling, scaler);
    return part;
}

// Box k is stored in entry k + 1 as corners x0, y0, x1, y1; width and height are their
// differences.
QRect AlarmBoxes::box(int k) const
{
    const auto& e = alarm->entry[k + 1];
    return {e[0], e[1], e[2] - e[0], e[3] - e[1]};
}

// Gives no boxes outside the live alarm page, when the slot or area passed, or for a distance
// area; the count is clamped to what the record can hold.
AlarmBoxes AlarmBoxesToDraw(const CameraSlotState& slot, const CammerSingleton& set, int d, int i,
                            const ViewOverlayContext& context)
{
    if (d < 0 || d >= kDetections || i < 0 || i >= areaCount(set, d)
        || static_cast<size_t>(d) >= slot.roiAlarm.size())
        return {};
    if (context.pageMode != PageModeAlarm || context.source != PictureSourceLive || slot.isOK != 0
        || slot.roiOK[d][i] != 0 || set.roiMethod[d][i] == AreaFuncDistance)
        return {};
    const RoiAlarm& alarm = slot.roiAlarm[static_cast<size_t>(d)][static_cast<size_t>(i)];
    return {&alarm, std::clamp(alarm.boxCount(), 0, RoiAlarm::kMaxBoxes)};
}

// Draws one ring for each found edge point: two only when the count is exactly 2, plus a line
// between them. Point (10, 20) at scale 2 lies at (20, 40) and gives the ring corners (17, 40) to
// (21, 44) and the line end (20, 42).
DistanceMarkers DistanceMarkersToDraw(const CameraSlotState& slot, const CammerSingleton& set, int d, int i,
                                      double scaleX, double scaleY)
{
    DistanceMarkers m;
    if (d < 0 || d >= kDetections || i < 0 || i >= areaCount(set, d)
        || static_cast<size_t>(d) >= slot.roiAlarm.size() || set.roiMethod[d][i] != AreaFuncDistance)
        return m;
    const RoiAlarm& alarm = slot.roiAlarm[static_cast<size_t>(d)][static_cast<size_t>(i)];
    const int found = alarm.edgeFoundCount();
    // No edge found means no rings and no line.
    if (found < 1)
        return m;
    const cv::Point edge[2] = {alarm.edgeFoundPoint1(), alarm.edgeFoundPoint2()};
    QPoint at[2];
    m.rings = found == 2 ? 2 : 1;
    for (int k = 0; k < m.rings; ++k) {
        const double x = edge[k].x * scaleX;
        const double y = edge[k].y * scaleY;
        // The ring hangs below the point; the line joins the rings' middles.
        const int left = truncated(x - 2.5);
        const int top = truncated(y);
        m.ring[k] = QRect(QPoint(left, top), QPoint(left + 4, top + 4));
        at[k] = QPoint(truncated(x), truncated(y + 2.5));
    }
    if (m.rings == 2) {
        m.hasLine = true;
        m.line = QLine(at[0], at[1]);
    }
    return m;
}
