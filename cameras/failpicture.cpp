#include "failpicture.h"

#include "backgroundlane.h"
#include "cameraslotstate.h"
#include "cammersingleton.h"
#include "imageconvert.h"
#include "messages.h"
#include "viewtexts.h"
#include "wizardpara.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

const char kFontFamily[] = "WenQuanYi Micro Hei";
constexpr int kMarkPixels = 26;
constexpr int kLabelPixels = 16;
constexpr int kReasonLineGap = 30;
constexpr int kMarkX = 5;
constexpr int kStampX = 55;
constexpr int kLabelRise = 26;
constexpr int kLabelW = 400;
constexpr int kLabelH = 24;

constexpr int kMsgSafetyDoor = 265;
constexpr int kMsgClearMethod = 120;
constexpr int kMsgOkRedetect = 143;

// One row per picture state that stamps: its texts and the state after.
struct StampRow {
    int state;
    int firstMessage;
    int secondMessage;   // 0: none
    int next;
};
constexpr StampRow kStamps[] = {
    {4, kMsgClearMethod, 47, 9},    // "Don't Detect"
    {5, kMsgClearMethod, 48, 9},    // "Add As Temp"
    {6, kMsgClearMethod, 338, 9},   // re-detect switched to mould detection
    {7, kMsgClearMethod, 61, 8},    // "Re-detected"
    {8, kMsgOkRedetect, 0, 10},
};

const StampRow* stampRow(int state)
{
    for (const StampRow& row : kStamps)
        if (row.state == state)
            return &row;
    return nullptr;
}

QFont pictureFont(int pixels)
{
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(pixels);
    return font;
}

QPen areaPen(bool failed)
{
    // Cosmetic: one pixel wide in the picture whatever scale the outline is
    // drawn under.
    QPen pen(failed ? QColor(Qt::red) : QColor(Qt::green));
    pen.setCosmetic(true);
    return pen;
}

// What the picture reads of a camera slot: its geometry, its aligned frame
// and the results of the detection drawn.
struct SlotView {
    int imageW = 0;
    int imageH = 0;
    bool color = false;
    int colorLen = 0;
    const std::vector<uchar>* frame = nullptr;
    const uchar* roiOK = nullptr;                           // kAreas
    const int* roiValue = nullptr;                          // kAreas
    const std::array<RoiAlarm, kAreas>* alarms = nullptr;   // null: none
};

SlotView viewOf(const CameraSlotState& slot, int d)
{
    SlotView v;
    v.imageW = slot.imageW;
    v.imageH = slot.imageH;
    v.color = slot.color;
    v.colorLen = slot.colorLen;
    v.frame = &slot.alignedFrame;
    if (d >= 0 && d < kDetections) {
        v.roiOK = slot.roiOK[d];
        v.roiValue = slot.roiValue[d];
        if (static_cast<size_t>(d) < slot.roiAlarm.size())
            v.alarms = &slot.roiAlarm[static_cast<size_t>(d)];
    }
    return v;
}

// The frame as the picture's background: grey expanded, colour copied.
void drawFrame(QImage& picture, const SlotView& slot)
{
    const size_t pixels = static_cast<size_t>(slot.imageW) * static_cast<size_t>(slot.imageH);
    const size_t expected = slot.color ? 4 * pixels : pixels;
    if (slot.frame->size() != expected || static_cast<size_t>(slot.colorLen) != expected) {
        picture.fill(Qt::black);
        return;
    }
    // An RGB32 picture's rows are 4 * width bytes without padding, so the
    // whole picture is one run of words.
    if (slot.color)
        std::memcpy(picture.bits(), slot.frame->data(), expected);
    else
        Gray2RGBA(slot.frame->data(), picture.bits(), slot.imageW, slot.imageH);
}

QPoint toImage(const QPoint& view, double showAW, double showAH)
{
    return QPoint(static_cast<int>(view.x() / showAW), static_cast<int>(view.y() / showAH));
}

// Draws the outline of area (d, i) in view coordinates (the painter carries
// the scale to image pixels) and moves *anchor to its label point in image
// pixels; an area without an outline leaves *anchor alone.
void drawOutline(QPainter& p, const CammerSingleton& set, int d, int i, double showAW, double showAH,
                 QPoint* anchor)
{
    switch (set.roiShape[d][i]) {
    case RoiShapeRect: {
        const QRect r = set.roiRect[d][i].rect.normalized();
        p.drawRect(r);
        *anchor = toImage(r.topLeft(), showAW, showAH);
        break;
    }
    case RoiShapePolygon: {
        const RePolygon& polygon = set.roiPolygon[d][i];
        if (polygon.count() == 0)
            break;
        p.drawPolygon(polygon.points().data(), polygon.count());
        *anchor = toImage(polygon.point(0), showAW, showAH);
        break;
    }
    case RoiShapeCircle: {
        const Circle& circle = set.roiCircle[d][i];
        p.drawEllipse(QPoint(circle.cx, circle.cy), circle.r1, circle.r1);
        if (circle.r2 > 0)
            p.drawEllipse(QPoint(circle.cx, circle.cy), circle.r2, circle.r2);
        *anchor = toImage(circle.rect.topLeft(), showAW, showAH);
        break;
    }
    default:
        break;
    }
}

void drawAlarmBoxes(QPainter& p, const SlotView& slot, const CammerSingleton& set, int d, int i)
{
    // A distance area's record holds edge points, not boxes.
    if (set.roiMethod[d][i] == AreaFuncDistance || !slot.alarms)
        return;
    const RoiAlarm& alarm = (*slot.alarms)[static_cast<size_t>(i)];
    const int boxes = std::clamp(alarm.boxCount(), 0, RoiAlarm::kMaxBoxes);
    for (int k = 1; k <= boxes; ++k) {
        const cv::Rect b = alarm.box(k);
        p.drawRect(QRect(b.x, b.y, b.width, b.height));
    }
}

QImage renderPicture(const FailPictureScene& scene, const SlotView& slot)
{
    if (slot.imageW <= 0 || slot.imageH <= 0)
        return QImage();
    QImage picture(slot.imageW, slot.imageH, QImage::Format_RGB32);
    if (picture.isNull())
        return picture;
    drawFrame(picture, slot);

    const int top = FailPictureTopLine(scene.showW);
    const QColor markColor = scene.kind == 0 ? QColor(Qt::red) : QColor(Qt::green);
    QPainter p(&picture);
    p.setPen(markColor);
    p.setFont(pictureFont(kMarkPixels));
    p.drawText(QPoint(kMarkX, top), scene.kind == 0 ? QStringLiteral("NG") : QStringLiteral("OK"));
    if (scene.safetyDoorFired)
        p.drawText(QPoint(kMarkX, top + kReasonLineGap), Msg(kMsgSafetyDoor));

    const int d = scene.d;
    if (!scene.set || !scene.para || d < 0 || d >= kDetections)
        return picture;
    const CammerSingleton& set = *scene.set;
    const double showAW = scene.showAW > 0 ? scene.showAW : 1.0;
    const double showAH = scene.showAH > 0 ? scene.showAH : 1.0;
    const int areas = std::clamp(set.roiCount[d], 0, kAreas);
    p.setFont(pictureFont(kLabelPixels));
    QPoint anchor(kMarkX, top);
    for (int i = 0; i < areas; ++i) {
        const bool failed = slot.roiOK && slot.roiOK[i] == 0;
        const QPen pen = areaPen(failed);
        p.setPen(pen);
        if (failed)
            drawAlarmBoxes(p, slot, set, d, i);
        p.save();
        p.scale(1.0 / showAW, 1.0 / showAH);
        drawOutline(p, set, d, i, showAW, showAH, &anchor);
        p.restore();
        p.setPen(pen);
        p.drawText(QRect(anchor.x(), anchor.y() - kLabelRise, kLabelW, kLabelH), Qt::AlignLeft | Qt::AlignVCenter,
                   PictureAreaLabel(set, d, i, slot.roiValue ? slot.roiValue[i] : 0, *scene.para));
    }
    return picture;
}

}   // namespace

namespace {

// Frame buffers of copies that were rendered, for the next copies: one per
// camera slot, so an alarm on every camera copies into pages already mapped
// (a fresh buffer costs the GUI thread its page faults, several ms a frame).
std::mutex gFrameBuffersMutex;
std::vector<std::vector<uchar>> gFrameBuffers;
constexpr size_t kFrameBuffersKept = kCameraSlots;

// One that holds the frame without growing, else any other.
std::vector<uchar> takeFrameBuffer(size_t bytes)
{
    std::lock_guard<std::mutex> lock(gFrameBuffersMutex);
    if (gFrameBuffers.empty())
        return {};
    auto it = std::find_if(gFrameBuffers.begin(), gFrameBuffers.end(),
                           [bytes](const std::vector<uchar>& b) { return b.capacity() >= bytes; });
    if (it == gFrameBuffers.end())
        it = gFrameBuffers.end() - 1;
    std::vector<uchar> buffer = std::move(*it);
    gFrameBuffers.erase(it);
    return buffer;
}

void giveFrameBuffer(std::vector<uchar>&& buffer)
{
    std::lock_guard<std::mutex> lock(gFrameBuffersMutex);
    if (gFrameBuffers.size() < kFrameBuffersKept) {
        gFrameBuffers.push_back(std::move(buffer));
        return;
    }
    // Full: the larger ones stay, so frames of a new size are not copied
    // into buffers that must grow.
    auto smallest = std::min_element(
        gFrameBuffers.begin(), gFrameBuffers.end(),
        [](const std::vector<uchar>& a, const std::vector<uchar>& b) { return a.capacity() < b.capacity(); });
    if (smallest->capacity() < buffer.capacity())
        *smallest = std::move(buffer);
}

}   // namespace

void WarmFailPictureBuffer(size_t bytes)
{
    if (bytes == 0)
        return;
    PostBackgroundWork([bytes] {
        // The zero fill maps every page here, on the lane, not in a verdict.
        std::vector<uchar> buffer(bytes, 0);
        giveFrameBuffer(std::move(buffer));
    });
}

struct FailPictureCopy::Data {
    FailPictureScene scene;   // slot unused: the view below reads the copies
    std::vector<uchar> frame;
    uchar roiOK[kAreas] = {};
    int roiValue[kAreas] = {};
    std::unique_ptr<std::array<RoiAlarm, kAreas>> alarms;
    std::unique_ptr<CammerSingleton> set;
    std::unique_ptr<WizardPara> para;
    SlotView view;
};

FailPictureCopy::FailPictureCopy(const FailPictureScene& scene) : data_(std::make_unique<Data>())
{
    Data& c = *data_;
    c.scene = scene;
    c.scene.slot = nullptr;
    if (scene.slot) {
        const SlotView from = viewOf(*scene.slot, scene.d);
        c.view = from;
        c.frame = takeFrameBuffer(from.frame->size());
        c.frame.assign(from.frame->begin(), from.frame->end());
        c.view.frame = &c.frame;
        if (from.roiOK) {
            std::copy(from.roiOK, from.roiOK + kAreas, c.roiOK);
            std::copy(from.roiValue, from.roiValue + kAreas, c.roiValue);
            c.view.roiOK = c.roiOK;
            c.view.roiValue = c.roiValue;
        }
        if (from.alarms) {
            c.alarms = std::make_unique<std::array<RoiAlarm, kAreas>>(*from.alarms);
            c.view.alarms = c.alarms.get();
        }
    }
    if (scene.set) {
        c.set = std::make_unique<CammerSingleton>(*scene.set);
        c.scene.set = c.set.get();
    }
    if (scene.para) {
        c.para = std::make_unique<WizardPara>(*scene.para);
        c.scene.para = c.para.get();
    }
}

FailPictureCopy::~FailPictureCopy()
{
    if (data_ && data_->frame.capacity() > 0)
        giveFrameBuffer(std::move(data_->frame));
}

QImage FailPictureCopy::render() const
{
    if (!data_->view.frame)
        return QImage();   // the scene had no slot
    return renderPicture(data_->scene, data_->view);
}

QImage RenderFailPicture(const FailPictureScene& scene)
{
    if (!scene.slot)
        return QImage();
    return renderPicture(scene, viewOf(*scene.slot, scene.d));
}

int FailPictureTopLine(int showW)
{
    return showW <= 1024 ? 70 : 80;
}

QString FailImageStampText(int state)
{
    const StampRow* row = stampRow(state);
    if (!row)
        return QString();
    return QStringLiteral("%1%2").arg(Msg(row->firstMessage), row->secondMessage ? Msg(row->secondMessage) : QString());
}

StampedFailImage StampFailImage(QImage picture, int state, int showW)
{
    const StampRow* row = stampRow(state);
    if (!row)
        return {std::move(picture), state};
    if (!picture.isNull()) {
        // The stored picture is shared with the store; painting detaches it.
        QPainter p(&picture);
        p.setPen(QColor(Qt::red));
        p.setFont(pictureFont(kMarkPixels));
        p.drawText(QPoint(kStampX, FailPictureTopLine(showW)), FailImageStampText(state));
    }
    return {std::move(picture), row->next};
}
