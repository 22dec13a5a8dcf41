/*
 * Implements the area editor's hit tests, selection, cursors and placement rules over detection d
 * of a CammerSingleton work set. Each shape helper picks the rectangle, circle or polygon array by
 * the area's shape code in roiShape. The searches walk only roiCount[d] areas, clamped to
 * 0..kAreas. AreaAt and NextAreaAt start at an index and wrap, so repeated presses over
 * overlapping areas can cycle through them. FirstAreaValues chooses a new area's method and values
 * from the method table and the system parameters, and AreaValuesOf and SetAreaValues carry those
 * values between the set and an AreaValues.
 */
#include "areaeditor.h"

#include "areamethodtable.h"

#include "wizardpara.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

QPoint ViewPointOf(QPoint widget, double zoom, double panX, double panY)
{
    // A zoom of zero or below counts as 1, so the division never divides by zero; e.g. widget x
    // 250, pan 50, zoom 2 gives view x 100.
    const double z = zoom > 0.0 ? zoom : 1.0;
    return {static_cast<int>((widget.x() - panX) / z), static_cast<int>((widget.y() - panY) / z)};
}

bool EditableShape(int shape)
{
    return shape == RoiShapeRect || shape == RoiShapeCircle || shape == RoiShapePolygon;
}

bool AreaUnder(const CammerSingleton& set, int d, int i, QPoint p)
{
    // PtInCtrl writes a handle index here, but only whether the point is inside or on a handle
    // matters to the result.
    int handle = 0;
    switch (set.roiShape[d][i]) {
    case RoiShapeRect:
        return set.roiRect[d][i].Contains(p) || set.roiRect[d][i].PtInCtrl(p, &handle);
    case RoiShapeCircle:
        return set.roiCircle[d][i].Contains(p) || set.roiCircle[d][i].PtInCtrl(p, &handle);
    default:
        return set.roiPolygon[d][i].Contains(p) || set.roiPolygon[d][i].PtInCtrl(p, &handle);
    }
}

bool AreaSelected(const CammerSingleton& set, int d, int i)
{
    // Unlike AreaUnder, which tests any unknown shape code as a polygon, an unknown code here
    // reports unselected.
    switch (set.roiShape[d][i]) {
    case RoiShapeRect:
        return set.roiRect[d][i].IsSelected();
    case RoiShapeCircle:
        return set.roiCircle[d][i].IsSelected();
    case RoiShapePolygon:
        return set.roiPolygon[d][i].IsSelected();
    default:
        return false;
    }
}

void SetAreaSelected(CammerSingleton& set, int d, int i, bool selected)
{
    switch (set.roiShape[d][i]) {
    case RoiShapeRect:
        set.roiRect[d][i].SetSelected(selected);
        break;
    case RoiShapeCircle:
        set.roiCircle[d][i].SetSelected(selected);
        break;
    case RoiShapePolygon:
        set.roiPolygon[d][i].SetSelected(selected);
        break;
    default:
        break;
    }
}

namespace {

// Clamping keeps a stored count outside 0..kAreas from indexing past the per-detection arrays or
// looping a negative number of times.
int areaCount(const CammerSingleton& set, int d) { return std::clamp(set.roiCount[d], 0, kAreas); }

}   // namespace

int SelectedArea(const CammerSingleton& set, int d)
{
    const int n = areaCount(set, d);
    for (int i = 0; i < n; ++i)
        if (AreaSelected(set, d, i))
            return i;
    return -1;
}

int AreaAt(const CammerSingleton& set, int d, int from, QPoint p)
{
    const int n = areaCount(set, d);
    // With n 5 and from 3 the loop tries 3, 4, 0, 1, 2; with n 0 the loop never runs, so the
    // modulo never divides by zero.
    const int start = from >= 0 && from < n ? from : 0;
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        if (EditableShape(set.roiShape[d][i]) && AreaUnder(set, d, i, p))
            return i;
    }
    return -1;
}

bool AnyAreaAt(const CammerSingleton& set, int d, QPoint p) { return AreaAt(set, d, 0, p) >= 0; }

int NextAreaAt(const CammerSingleton& set, int d, int selected, QPoint p)
{
    const int n = areaCount(set, d);
    int i = selected;
    for (int k = 0; k < n; ++k) {
        // Wrapping also catches a selected of -1, which starts at 0; e.g. n 3 and selected 1 tries
        // 2, 0, 1, so the selected area comes last. Every shape code is tested here, with no
        // EditableShape check.
        i = (i + 1 >= n || i + 1 < 0) ? 0 : i + 1;
        if (AreaUnder(set, d, i, p))
            return i;
    }
    return -1;
}

Qt::CursorShape HandleCursor(int handle)
{
    // Handles pair up by cursor; handles 3, 4 and any other number fall to the horizontal cursor.
    switch (handle) {
    case 0:
    case 7:
        return Qt::SizeFDiagCursor;
    case 1:
    case 6:
        return Qt::SizeVerCursor;
    case 2:
    case 5:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::SizeHorCursor;
    }
}

bool MoveStepReached(QPoint last, QPoint p, double showAW, double showAH)
{
    // Dividing a widget distance by the display scale gives image pixels; e.g. showAW 0.5 and a
    // 2-pixel widget move is 4 image pixels, which reaches the 3-pixel step.
    return std::abs(last.x() - p.x()) / showAW >= kMoveStepImagePixels || std::abs(last.y() - p.y()) / showAH >= kMoveStepImagePixels;
}

bool PolygonShiftFits(const std::vector<QPoint>& points, QPoint d, int width, int height)
{
    for (const QPoint& q : points) {
        const int x = q.x() + d.x();
        const int y = q.y() + d.y();
        // Each shifted point must keep 3 <= x <= width - 4 and 3 <= y <= height - 4; the first
        // point outside rejects the whole shift.
        if (x <= 2 || x >= width - 3 || y <= 2 || y >= height - 3)
            return false;
    }
    return true;
}

PolygonClick ClassifyPolygonClick(int count, QPoint first, QPoint p)
{
    // The full-buffer test comes first, so a click near the first point with a full buffer is not
    // a close.
    if (count >= RePolygon::kMaxPoints)
        return PolygonClick::BufferFull;
    // e.g. first point (100, 100) and a click at (108, 91) is within 9 on both axes and closes the
    // polygon; with no points placed a click only appends.
    if (count >= 1 && std::abs(p.x() - first.x()) <= kPolygonCloseReach && std::abs(p.y() - first.y()) <= kPolygonCloseReach)
        return PolygonClick::Close;
    return PolygonClick::Append;
}

AreaValues FirstAreaValues(const WizardPara& para, int shape, AreaValues kept)
{
    const bool polygon = shape == RoiShapePolygon;
    // Defect stays chosen when no method both admits this shape and has its offer switch set in
    // para.
    const AreaMethod* chosen = areaMethod(AreaFuncDefect);
    for (int code = 0; code < kAreaFuncCount; ++code) {
        const AreaMethod* m = areaMethod(code);
        const bool admits = m->first == AreaFirst::AnyShape || (m->first == AreaFirst::NotPolygon && !polygon);
        if (admits && para.*(m->offer) != 0) {
            chosen = m;
            break;
        }
    }
    // A polygon gets empty shape-specific values, so each of a, b, c falls back first to the
    // method's defaults and then to kept; any other shape takes firstNotPolygon's value first when
    // it has one.
    const AreaDefaults shaped = polygon ? AreaDefaults{} : chosen->firstNotPolygon;
    const AreaDefaults& d = chosen->defaults;
    AreaValues v = kept;
    v.method = chosen->code;
    v.a = shaped.a.value_or(d.a.value_or(kept.a));
    v.b = shaped.b.value_or(d.b.value_or(kept.b));
    v.c = shaped.c.value_or(d.c.value_or(kept.c));
    return v;
}

AreaValues AreaValuesOf(const CammerSingleton& set, int d, int i)
{
    // The order is method, then roiMinSize as a, roiSensibility as b and roiMaxArea as c, the same
    // mapping SetAreaValues writes back.
    return {set.roiMethod[d][i], set.roiMinSize[d][i], set.roiSensibility[d][i], set.roiMaxArea[d][i]};
}

void SetAreaValues(CammerSingleton& set, int d, int i, const AreaValues& v)
{
    set.roiMethod[d][i] = v.method;
    set.roiMinSize[d][i] = v.a;
    set.roiSensibility[d][i] = v.b;
    set.roiMaxArea[d][i] = v.c;
}

QRect CentredCopy(const QRect& source, QPoint p)
{
    // Integer halves truncate toward zero, as the placement always has.
    const int dx = p.x() - (source.left() + source.right()) / 2;
    const int dy = p.y() - (source.top() + source.bottom()) / 2;
    // e.g. a source spanning left 10 to right 19 has centre 14, so p.x 50 gives dx 36 and the copy
    // spans 46 to 55.
    return source.translated(dx, dy);
}

QPoint PointInPicture(QPoint p)
{
    int x = p.x();
    int y = p.y();
    // The second argument is 1 for x and 0 for y, the same pairing StepArea uses for a polygon
    // point.
    CheckInRange(x, 1);
    CheckInRange(y, 0);
    return {x, y};
}
