/*
 * Implements the area parameter panel's rules as functions over plain data. The packed-value
 * helpers split and rebuild the spot grey bytes of A and the white-count halves of C. Each
 * method's table row, with defect standing in for an unknown code, supplies the slider ranges,
 * captions and visibility. The function button cycles over the offered methods. The step and move
 * functions edit the work set's shapes in place and report what changed so the caller can rebuild
 * masks. RemoveArea compacts the per-area arrays. The placement functions compute panel and
 * button-row rectangles in screen pixels and move them into the PageRoom the area page leaves,
 * narrowing the button row through FitRow.
 */
#include "areapanel.h"

#include "areaeditor.h"
#include "messages.h"
#include "screenstates.h"
#include "slotlayout.h"
#include "wizardpara.h"

#include <algorithm>

// ------------------------------------------------------------ packed values

int SpotGray(int a, bool maximum)
{
    // Working in unsigned keeps the shift defined for negative stored values; e.g. a 0x3214 gives
    // a minimum of 0x14 (20) and a maximum of 0x32 (50).
    return static_cast<int>((static_cast<unsigned>(a) >> (maximum ? 8 : 0)) & 0xFFu);
}

int WithSpotGray(int a, int value, bool maximum)
{
    const unsigned shift = maximum ? 8 : 0;
    // keep clears only the target byte and value is cut to 8 bits, so 300 stores 44; e.g. a 0x3214
    // with value 60 as maximum gives 0x3C14.
    const unsigned keep = ~(0xFFu << shift);
    return static_cast<int>((static_cast<unsigned>(a) & keep) | ((static_cast<unsigned>(value) & 0xFFu) << shift));
}

int WhiteCountNumber(int c, bool maximum)
{
    // e.g. c 0x00C80010 gives a minimum of 16 and a maximum of 200 (0xC8).
    return static_cast<int>((static_cast<unsigned>(c) >> (maximum ? 16 : 0)) & 0xFFFFu);
}

int WithWhiteCountNumber(int c, int value, bool maximum)
{
    const unsigned shift = maximum ? 16 : 0;
    const unsigned keep = ~(0xFFFFu << shift);
    // As with the spot bytes, only the selected half changes and a value above 65535 keeps just
    // its low 16 bits.
    return static_cast<int>((static_cast<unsigned>(c) & keep) | ((static_cast<unsigned>(value) & 0xFFFFu) << shift));
}

int WithSliderValue(int method, PanelSliderId slider, int stored, int value, bool paraSwitch)
{
    const AreaMethod* m = areaMethod(method);
    // An unknown method has no pair, so every slider then replaces the stored value whole.
    const AreaPair pair = m ? m->pair : AreaPair::None;
    if (slider == PanelSliderId::A && pair == AreaPair::SpotGrayInA)
        return WithSpotGray(stored, value, paraSwitch);
    if (slider == PanelSliderId::C && pair == AreaPair::WhiteCountInC)
        return WithWhiteCountNumber(stored, value, paraSwitch);
    return value;
}

// ------------------------------------------------------------ method rows

namespace {

// The panel treats a code no method has as defect.
const AreaMethod& panelRow(int method)
{
    // areaMethod gives null for a code with no row, and the defect row stands in.
    const AreaMethod* m = areaMethod(method);
    return m ? *m : *areaMethod(AreaFuncDefect);
}

PanelSlider slider(const AreaSlider& row, int value)
{
    PanelSlider s;
    s.used = row.used;
    s.min = row.min;
    s.max = row.max;
    s.captionId = row.captionId;
    s.value = value;
    return s;
}

bool knownMethod(int method) { return method >= 0 && method < kAreaFuncCount; }

}   // namespace

// Ranges and captions come from the row; for a paired method the shown value is the half selected
// by paraSwitch, and the caption switches to pairMaxCaptionId when the maximum is shown.
PanelSliders PanelSlidersFor(int method, int a, int b, int c, bool paraSwitch)
{
    const AreaMethod& m = panelRow(method);
    PanelSliders s;
    s.funcCaptionId = m.captionId;
    s.a = slider(m.a, a);
    s.b = slider(m.b, b);
    s.c = slider(m.c, c);
    if (m.pair == AreaPair::SpotGrayInA) {
        s.a.value = SpotGray(a, paraSwitch);
        if (paraSwitch)
            s.a.captionId = m.pairMaxCaptionId;
    } else if (m.pair == AreaPair::WhiteCountInC) {
        s.c.value = WhiteCountNumber(c, paraSwitch);
        if (paraSwitch)
            s.c.captionId = m.pairMaxCaptionId;
    }
    return s;
}

FunctionDefaults FunctionDefaultsFor(int method)
{
    const AreaMethod* m = areaMethod(method);
    // An unknown code gives a default FunctionDefaults, so the caller keeps every old value.
    return m ? m->defaults : FunctionDefaults{};
}

OfferedFunctions OfferedFunctionsOf(const WizardPara& p)
{
    OfferedFunctions offered{};
    for (int code = 0; code < kAreaFuncCount; ++code)
        offered[static_cast<size_t>(code)] = p.*(areaMethod(code)->offer) != 0;
    return offered;
}

int OfferedCount(const OfferedFunctions& offered)
{
    return static_cast<int>(std::count(offered.begin(), offered.end(), true));
}

int NextFunction(int current, const OfferedFunctions& offered)
{
    // Ten steps cover every code once with current last; e.g. with 0 and 3 offered, current 3
    // tries 4..9 and then 0, returning 0, and with only current offered it returns current.
    int code = current + 1;
    for (int step = 0; step < kAreaFuncCount; ++step, ++code) {
        if (!knownMethod(code))
            code = 0;
        if (offered[static_cast<size_t>(code)])
            return code;
    }
    return -1;
}

PanelVisibility PanelVisibilityFor(const PanelVisibilityInput& in)
{
    PanelVisibility v;
    // Nothing shows without a selection; with one, the move buttons show in every mode, and the
    // rest only in MoveModeShowPanel.
    if (!in.selected)
        return v;
    v.moveButtons = true;
    if (in.moveMode != MoveModeShowPanel)
        return v;
    // The pair's switch, and the details' sliders that the method uses.
    const AreaMethod& m = panelRow(in.method);
    v.paraSwitch = m.pair != AreaPair::None;
    v.minSize = in.details && m.a.used;
    v.maxArea = in.details && m.c.used;
    // The function button is useful only when it can switch to another offered method.
    v.funcButton = in.offeredCount > 1;
    v.sensibility = true;
    v.adjustPart = true;
    v.roiSwitch = true;
    // Output numbers exist only for detection 0's areas, matching RemoveArea shifting roiOutput
    // only there.
    v.outputCombo = in.detect == 0 && in.outputsOffered;
    return v;
}

// ------------------------------------------------------------ captions

int AdjustPartCount(int shape, int polygonPoints)
{
    switch (shape) {
    case RoiShapeRect:
        return 2;
    case RoiShapeCircle:
        return 3;
    case RoiShapePolygon:
        // One part per polygon point; a negative count gives 0.
        return std::max(polygonPoints, 0);
    default:
        return 0;
    }
}

int NextAdjustPart(int part, int count)
{
    const int next = part + 1;
    // A negative part + 1 and a count of 0 both give 0.
    return next >= count || next < 0 ? 0 : next;
}

QString AdjustPartCaption(int shape, int part)
{
    // The part numbers follow StepArea: rectangle part 1 is the bottom-right corner and any other
    // the top-left; circle part 0 is r2, part 1 r1 and any other the centre; a polygon part is a
    // point, shown one-based.
    switch (shape) {
    case RoiShapeRect:
        return Msg(part == 1 ? 29 : 30);
    case RoiShapeCircle:
        return Msg(part == 0 ? 28 : part == 1 ? 26
                                              : 27);
    case RoiShapePolygon:
        return Msg(31).arg(part + 1);
    default:
        return {};
    }
}

std::array<QString, 4> StepCaptions(int shape, int part)
{
    // Circle parts 0 and 1 are radii, so the buttons read as kRadiusStep's changes; every other
    // part moves a point in kStepDx and kStepDy's order.
    if (shape == RoiShapeCircle && (part == 0 || part == 1))
        return {QStringLiteral("+10"), QStringLiteral("+1"), QStringLiteral("-1"), QStringLiteral("-10")};
    return {QStringLiteral("Y -1"), QStringLiteral("X -1"), QStringLiteral("Y +1"), QStringLiteral("X +1")};
}

QString MoveModeCaption(int moveMode)
{
    // Message 32 for MoveModeHidePanel, 34 for MoveModeAll and 12 for any other mode.
    return Msg(moveMode == MoveModeHidePanel ? 32 : moveMode == MoveModeAll ? 34
                                                                            : 12);
}

// ------------------------------------------------------------ step and move

namespace {

// Step 0..3: the radius change of a circle's radius part.
constexpr int kRadiusStep[4] = {10, 1, -1, -10};
// Step 0..3: the point change of every other part (y - 1, x - 1, y + 1, x + 1).
constexpr int kStepDx[4] = {0, -1, 0, 1};
constexpr int kStepDy[4] = {-1, 0, 1, 0};

}   // namespace

bool StepArea(CammerSingleton& set, int d, int i, int part, int step)
{
    // Rejecting steps outside 0..3 comes before indexing the step tables.
    if (step < 0 || step > 3)
        return false;
    const int dx = kStepDx[step];
    const int dy = kStepDy[step];
    switch (set.roiShape[d][i]) {
    case RoiShapeRect: {
        ClustomRect& r = set.roiRect[d][i];
        // Part 1 moves the bottom and right edges, any other part the top and left; e.g. step 3 (X
        // +1) on part 1 widens the rectangle by one pixel.
        if (part == 1) {
            r.rect.setBottom(r.rect.bottom() + dy);
            r.rect.setRight(r.rect.right() + dx);
        } else {
            r.rect.setTop(r.rect.top() + dy);
            r.rect.setLeft(r.rect.left() + dx);
        }
        CheckInRange(&r.rect, false);
        r.setImageRect();
        return true;
    }
    case RoiShapeCircle: {
        Circle& c = set.roiCircle[d][i];
        if (part == 0) {
            // r2 never drops below 0; e.g. r2 5 with step 3 (-10) gives 0.
            c.r2 = std::max(c.r2 + kRadiusStep[step], 0);
        } else if (part == 1) {
            c.r1 += kRadiusStep[step];
            // The outline is rebuilt before the range check, so CheckInRange sees the changed
            // rectangle, and UpdateAll and setImageRect then run on the checked one.
            c.UpdateRect();
        } else {
            c.cx += dx;
            c.cy += dy;
            c.UpdateRect();
        }
        CheckInRange(&c.rect, false);
        c.UpdateAll();
        c.setImageRect();
        return true;
    }
    case RoiShapePolygon: {
        RePolygon& poly = set.roiPolygon[d][i];
        // The part comes from the panel's adjust-part counter, so it is checked against the
        // polygon's current point count.
        if (part < 0 || part >= poly.count())
            return false;
        QPoint& p = poly.point(part);
        int x = p.x() + dx;
        int y = p.y() + dy;
        CheckInRange(x, 1);
        CheckInRange(y, 0);
        p = QPoint(x, y);
        poly.setImageRect();
        return true;
    }
    default:
        return false;
    }
}

std::vector<int> MoveAreas(CammerSingleton& set, int d, int first, int last, int dx, int dy, QSize view)
{
    // The range is clamped to existing slots; first > last moves nothing and returns an empty
    // list.
    first = std::max(first, 0);
    last = std::min(last, kAreas - 1);
    // A group moves whole or not at all: a polygon that would leave the
    // margin stops the step before anything moved.
    for (int i = first; i <= last; ++i)
        if (set.roiShape[d][i] == RoiShapePolygon && !PolygonShiftFits(set.roiPolygon[d][i].points(), QPoint(dx, dy), view.width(), view.height()))
            return {};
    std::vector<int> moved;
    for (int i = first; i <= last; ++i) {
        switch (set.roiShape[d][i]) {
        case RoiShapeRect: {
            ClustomRect& r = set.roiRect[d][i];
            r.rect.translate(dx, dy);
            // Moves pass true to CheckInRange where StepArea passes false; the header describes
            // moved shapes as brought back whole.
            CheckInRange(&r.rect, true);
            r.setImageRect();
            break;
        }
        case RoiShapeCircle: {
            Circle& c = set.roiCircle[d][i];
            c.rect.translate(dx, dy);
            CheckInRange(&c.rect, true);
            c.UpdateAll();
            c.setImageRect();
            break;
        }
        case RoiShapePolygon: {
            RePolygon& poly = set.roiPolygon[d][i];
            poly.translate(dx, dy);
            poly.setImageRect();
            break;
        }
        default:
            // continue skips the push_back, so unknown shape codes are not reported for mask
            // rebuilding.
            continue;
        }
        moved.push_back(i);
    }
    return moved;
}

bool RemoveArea(CammerSingleton& set, AreaMaskArray& masks, int d, int a)
{
    const int count = set.roiCount[d];
    // A count above kAreas is rejected so the shifting never reads past the per-detection arrays.
    if (a < 0 || a >= count || count > kAreas)
        return false;
    // e.g. count 4 and a 1 copies slot 2 to 1 and 3 to 2, then releases mask 3 and leaves count 3;
    // a shape is copied only into the array its shape code names.
    for (int i = a; i + 1 < count; ++i) {
        const int from = i + 1;
        switch (set.roiShape[d][from]) {
        case RoiShapeRect:
            set.roiRect[d][i] = set.roiRect[d][from];
            break;
        case RoiShapeCircle:
            set.roiCircle[d][i] = set.roiCircle[d][from];
            break;
        case RoiShapePolygon:
            set.roiPolygon[d][i] = set.roiPolygon[d][from];
            break;
        default:
            break;
        }
        masks[d][i] = masks[d][from];
        set.roiShape[d][i] = set.roiShape[d][from];
        set.roiMethod[d][i] = set.roiMethod[d][from];
        set.roiMinSize[d][i] = set.roiMinSize[d][from];
        set.roiSensibility[d][i] = set.roiSensibility[d][from];
        set.roiMaxArea[d][i] = set.roiMaxArea[d][from];
        // The output numbers belong to the areas of detection 0.
        if (d == 0)
            set.roiOutput[i] = set.roiOutput[from];
    }
    masks[d][count - 1].release();
    set.roiCount[d] = count - 1;
    return true;
}

// ------------------------------------------------------------ placement

PanelAnchor PanelAnchorFor(const CammerSingleton& set, int d, int i, double showAW, double showAH)
{
    // The image rectangle is in image pixels and scaling by showAW and showAH gives screen pixels;
    // e.g. y 100, height 50, showAH 0.5 gives top 50 and bottom 75.
    const cv::Rect r = set.AreaImageRect(d, i);
    PanelAnchor a;
    a.left = static_cast<int>(r.x * showAW);
    a.top = static_cast<int>(r.y * showAH);
    a.bottom = static_cast<int>((r.y + r.height) * showAH);
    return a;
}

namespace {

// Offsets accumulate from the label's left; in the small table the buttons start at x + 43, 116,
// 189, 236, 309, 368, 427, 486 and 545, and the last ends at x + 600, the small slider's width.
struct PanelTable {
    int rowHeight, bottomMargin;
    int labelWidth;
    // Button row after the label: offset from the previous control's left
    // and width, in the order funcButton .. sub10.
    int offset[9], width[9];
};

constexpr PanelTable kSmallPanel{40, 50, 40, {43, 73, 73, 47, 73, 59, 59, 59, 59}, {70, 70, 44, 70, 56, 56, 56, 56, 56}};
constexpr PanelTable kLargePanel{45, 70, 80, {83, 123, 123, 58, 123, 96, 96, 96, 96}, {120, 120, 55, 120, 93, 93, 93, 93, 93}};

constexpr int kSmallPageWidth = 120;
constexpr int kLargePageWidth = 240;
constexpr int kLargePageRightOffset = 240;   // docked right, the page ends at the screen's edge

}   // namespace

PageRoom PageRoomFor(int showW, bool pageAtLeft)
{
    // Widths up to 1024 use the small page; e.g. showW 1920 docked right gives room 80 to 1680,
    // and docked left gives 240 to 1920.
    const bool small = showW <= 1024;
    if (pageAtLeft)
        return {small ? kSmallPageWidth : kLargePageWidth, showW};
    // Docked right, the single view's zoom buttons stand at the left edge.
    return {kZoomColumnRight, showW - (small ? kSmallPageWidth : kLargePageRightOffset)};
}

namespace {

// FitRow within left .. right instead of 0 .. right; a row reaching left of
// the room is first brought to its left edge.
std::vector<QRect> FitRowInRoom(std::vector<QRect> row, const PageRoom& room)
{
    if (row.empty())
        return row;
    // The row is made relative to room.left, a row starting left of the room moving to 0; e.g.
    // room.left 120 and a row at 100 starts at 0, a row at 200 at 80. FitRow then works on the
    // room's width and the row moves back.
    const int under = room.left - row.front().left();
    for (QRect& r : row)
        r.translate(std::max(under, 0) - room.left, 0);
    row = FitRow(row, room.right - room.left);
    for (QRect& r : row)
        r.translate(room.left, 0);
    return row;
}

}   // namespace

SlotControlsGeometry FitControlsToRoom(const SlotControlsGeometry& g, const PageRoom& room)
{
    SlotControlsGeometry out = g;
    // The move row is five rectangles and the sixteen cavity boxes are fitted as two rows of
    // eight.
    const std::vector<QRect> move = FitRowInRoom({g.moveButton, g.moveButton + 5}, room);
    std::copy(move.begin(), move.end(), out.moveButton);
    for (int half = 0; half < 2; ++half) {
        const std::vector<QRect> boxes = FitRowInRoom({g.cavityBox + 8 * half, g.cavityBox + 8 * half + 8}, room);
        std::copy(boxes.begin(), boxes.end(), out.cavityBox + 8 * half);
    }
    return out;
}

PanelPlacement PlacePanel(const PanelAnchor& anchor, bool details, int showW, int showH, bool pageAtLeft)
{
    const bool small = showW <= 1024;
    const PanelTable& t = small ? kSmallPanel : kLargePanel;
    const int h = t.rowHeight;
    // Details add two slider rows; e.g. the small h 40 gives 184 with details and 92 without.
    const int stack = details ? 4 * h + 24 : 2 * h + 12;

    int y;
    // e.g. small, showH 768, details: anchor bottom 500 gives 684 < 718, so the panel starts at
    // 505.
    if (anchor.bottom + stack < showH - t.bottomMargin)
        y = anchor.bottom + 5;
    else if (anchor.top > stack)
        y = anchor.top - stack;
    else
        y = showH - t.bottomMargin - stack;

    int x;
    int sliderWidth;
    if (small) {
        // The small panel follows the area's left edge but moves to showW - 760 when the slider
        // would reach within 160 of the right edge; the large one starts at 400 with a slider of
        // half the screen plus 25.
        x = anchor.left;
        sliderWidth = 600;
        if (x + sliderWidth >= showW - 160)
            x = showW - 760;
    } else {
        x = 400;
        sliderWidth = showW / 2 + 25;
    }

    std::vector<QRect> row;
    row.emplace_back(x, 0, t.labelWidth, h);
    int left = x;
    for (int k = 0; k < 9; ++k) {
        left += t.offset[k];
        row.emplace_back(left, 0, t.width[k], h);
    }

    // The panel keeps clear of the page column and the screen edges: the
    // sliders and the button row move sideways together, so they stay
    // aligned, and only then does the button row narrow.
    const PageRoom room = PageRoomFor(showW, pageAtLeft);
    // blockRight covers both sliders and button row. e.g. large, showW 1280, docked right: room 80
    // to 1040, x 400, blockRight 1387, so shift -347; x would be 53 < 80, so shift becomes -320
    // and x 80; the row, ending at 1067, then narrows.
    const int blockRight = std::max(x + sliderWidth, row.back().right() + 1);
    int shift = 0;
    if (blockRight > room.right)
        shift = room.right - blockRight;
    if (x + shift < room.left)
        shift = room.left - x;
    x += shift;
    sliderWidth = std::min(sliderWidth, room.right - x);
    for (QRect& r : row)
        r.translate(shift, 0);
    row = FitRowInRoom(row, room);

    PanelPlacement p;
    // Rows stand 5 pixels apart: sensibility first, then maxArea and minSize with details, and the
    // button row last.
    const int step = h + 5;
    int rowY = y;
    p.sensibility = QRect(x, rowY, sliderWidth, h);
    if (details) {
        rowY += step;
        p.maxArea = QRect(x, rowY, sliderWidth, h);
        rowY += step;
        p.minSize = QRect(x, rowY, sliderWidth, h);
    }
    rowY += step;
    for (QRect& r : row)
        r.moveTop(rowY);
    p.funcLabel = row[0];
    p.funcButton = row[1];
    p.paraSwitch = row[2];
    p.outputCombo = row[3];
    p.roiSwitch = row[4];
    p.adjustPart = row[5];
    // Row entries 6 to 9 are the four step buttons, in add10, add1, sub1, sub10 order.
    for (int k = 0; k < 4; ++k)
        p.step[k] = row[static_cast<size_t>(6 + k)];
    return p;
}
