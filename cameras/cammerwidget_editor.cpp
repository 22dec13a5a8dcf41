// The camera view's touch handlers: navigation everywhere, and in the
// template source the area editor, which changes only the work set and work
// masks of the page detection.
#include "cammerwidget.h"

#include "areaeditor.h"
#include "cameraglobals.h"
#include "choosebox.h"
#include "messages.h"
#include "numberinput.h"
#include "warnbox.h"
#include "wizardpara.h"

#include <QMouseEvent>

#include <algorithm>

namespace {

// The side bar's hide delay in milliseconds, 120000 being two minutes; every press on any slot
// restarts the timer with it.
constexpr int kSideBarHideMs = 120000;

// Each editor step checks the page detection with this before indexing the per-detection arrays of
// the work set, since editDetect comes from the host's view state.
bool validDetect(int d) { return d >= 0 && d < kDetections; }

}   // namespace

// ------------------------------------------------------------------ events

void CammerWidget::mousePressEvent(QMouseEvent* event)
{
    ViewState& view = slotHost_->viewState();
    const QPoint pos = event->position().toPoint();
    // Only the camera shown alone records the drag anchor that panStep measures from and updates
    // the read-out; in the grid, viewCamera equals numCamera, so no slot matches.
    if (camIndex == view.viewCamera) {
        view.dragLastX = pos.x();
        view.dragLastY = pos.y();
        MUpdateXYV(pos.x(), pos.y());
    }
    // This runs before any early return, so even a press on an unused slot keeps the side bar from
    // hiding.
    slotHost_->restartSideBarHideTimer(kSideBarHideMs);

    const int pageMode = slotHost_->cyclePageMode();
    // On the idle and OK pages a press deals with the side bar first.
    if (pageMode == PageModeNone || pageMode == PageModeOKShown) {
        if (!slotHost_->sideBarVisible()) {
            // The first touch of an idle screen only brings the side bar back.
            slotHost_->showSideBar();
            if (gpNumPad)
                gpNumPad->HideUpdate();
            return;
        }
        // With the bar already visible, the press also unfolds it and goes on to the checks below.
        slotHost_->unfoldSideBar();
    }
    // Slots at or above the found camera count have no sets or frames, so the press goes straight
    // to QWidget.
    if (camIndex >= numCamera) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (view.viewCamera == numCamera) {
        // A press never edits in the grid: it shows this camera alone.
        view.viewCamera = camIndex;
        slotHost_->ChangeCammer();
        // On the alarm page with the live picture, the area page is moved to the camera just
        // chosen as well.
        if (pageMode == PageModeAlarm && gSource == PictureSourceLive)
            slotHost_->setAreaPageCamera(camIndex);
        QWidget::mousePressEvent(event);
        return;
    }
    // Outside the template source no area can be edited, so the press only resets the cursor.
    if (gSource != PictureSourceTemplate) {
        setCursor(Qt::ArrowCursor);
        QWidget::mousePressEvent(event);
        return;
    }
    // editorPress returns false only when a pending area copy used the press; that press then
    // never reaches QWidget.
    if (editorPress(editorViewPoint(pos)))
        QWidget::mousePressEvent(event);
}

void CammerWidget::mouseMoveEvent(QMouseEvent* event)
{
    ViewState& view = slotHost_->viewState();
    const QPoint pos = event->position().toPoint();
    // The same rule as the press: only the camera shown alone follows the finger in the read-out.
    if (camIndex == view.viewCamera)
        MUpdateXYV(pos.x(), pos.y());
    if (camIndex >= numCamera) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Live and empty pictures pan here; in the template source panning happens inside editorHover,
    // only when no gesture runs and no area lies under the finger.
    if (gSource == PictureSourceLive || gSource == PictureSourceNone)
        panStep(event);
    if (gSource == PictureSourceTemplate)
        editorMove(event, editorViewPoint(pos));
    QWidget::mouseMoveEvent(event);
}

void CammerWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases on unused slots or outside the template source leave the editor untouched.
    if (camIndex < numCamera && gSource == PictureSourceTemplate)
        editorRelease();
    QWidget::mouseReleaseEvent(event);
}

void CammerWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // QWidget's handling turns it into a further press.
    QWidget::mouseDoubleClickEvent(event);
}

// Moves the pan by the finger's step since the last anchor and makes the finger the new anchor;
// e.g. anchor (100, 50) and finger (110, 45) add 10 to panX and -5 to panY. It acts only with the
// left button alone held, zoom above 1.1 and zoomButtonState 2, and returns whether it panned.
bool CammerWidget::panStep(QMouseEvent* event)
{
    ViewState& view = slotHost_->viewState();
    if (view.zoomButtonState != 2 || view.zoom <= 1.1 || event->buttons() != Qt::LeftButton)
        return false;
    const QPoint pos = event->position().toPoint();
    view.panX += pos.x() - view.dragLastX;
    view.panY += pos.y() - view.dragLastY;
    view.dragLastX = pos.x();
    view.dragLastY = pos.y();
    update();
    return true;
}

// Maps a widget point through the current zoom and pan into the coordinates every editor step
// below compares with the areas.
QPoint CammerWidget::editorViewPoint(QPoint widget) const
{
    const ViewState& view = slotHost_->viewState();
    return ViewPointOf(widget, view.zoom, view.panX, view.panY);
}

// ------------------------------------------------------------------- press

bool CammerWidget::editorPress(QPoint p)
{
    ViewState& view = slotHost_->viewState();
    const int d = view.editDetect;
    // Each press clears the action and sets fingerDown even when it returns early, so a move after
    // it never carries on the previous action.
    editor.editAction = EditActionNone;
    editor.fingerDown = true;
    // Without a work set or a valid page detection the press still reaches QWidget but edits
    // nothing.
    if (!workSet || !validDetect(d))
        return true;

    if (view.copyAreaMode) {
        // The copy consumes the press.
        view.copyAreaMode = false;
        SlotCopyArea(p);
        return false;
    }

    // A drawing tool chosen on the area page takes precedence over picking areas.
    if (view.drawMode != 0) {
        editorPressDrawing(view, p);
        return true;
    }
    editorPressOnArea(*workSet, d, p);
    update();
    return true;
}

// A press that starts a new outline (rectangle, circle or polygon).
void CammerWidget::editorPressDrawing(ViewState& view, QPoint p)
{
    setCursor(Qt::CrossCursor);
    editor.curPoint = p;
    editor.lastPoint = p;
    // Rectangle and circle anchor the band's top-left here and wait in EditActionStart for the
    // first move; the polygon tool adds one point per press, unless freehand, where the moves
    // supply the points.
    if (view.drawMode == 1 || view.drawMode == 4) {
        QRect& band = view.drawMode == 1 ? editor.drawRect.rect : editor.drawCircle.rect;
        band.setTopLeft(p);
        editor.editAction = EditActionStart;
        editor.shapeGesture = true;
    } else if (view.drawMode == 2) {
        editor.editAction = EditActionDraw;
        editor.polyGesture = true;
        if (!view.freehandMode)
            polygonClick(p);
    }
}

// A press on, beside or off the selected area: a move or a resize starts,
// or the selection changes.
void CammerWidget::editorPressOnArea(CammerSingleton& set, int d, QPoint p)
{
    // startGesture reads the shape of selRoi, so it may run only once selRoi names the area to
    // work on, as set by GetSelectedRect or PtInRect below.
    auto startGesture = [this, &set, d, p](int action) {
        editor.editAction = action;
        editor.lastPoint = p;
        if (set.roiShape[d][selRoi] == RoiShapePolygon)
            editor.polyGesture = true;
        else
            editor.shapeGesture = true;
    };
    // GetSelectedRect brings selRoi in line with the area the set has flagged as selected.
    if (GetSelectedRect()) {
        const int i = selRoi;
        if (PtInRegion(p)) {
            int handle = -1;
            bool onHandle = false;
            // Any shape that is neither rectangle nor circle is tested as a polygon.
            switch (set.roiShape[d][i]) {
            case RoiShapeRect:
                onHandle = set.roiRect[d][i].PtInCtrl(p, &handle);
                break;
            case RoiShapeCircle:
                onHandle = set.roiCircle[d][i].PtInCtrl(p, &handle);
                break;
            default:
                onHandle = set.roiPolygon[d][i].PtInCtrl(p, &handle);
                break;
            }
            // A handle hit starts a resize and keeps the handle's index for the moves; anywhere
            // else inside the area starts a move.
            if (onHandle) {
                editor.ctrlIndex = handle;
                startGesture(EditActionResize);
            } else {
                setCursor(Qt::SizeAllCursor);
                startGesture(EditActionMove);
            }
        } else {
            // A press outside drops the selection and selects nothing else;
            // a copy started next still knows what was selected.
            if (i < set.roiCount[d])
                lastSelRoi = i;
            SetAreaSelected(set, d, i, false);
            selRoi = -1;
            setCursor(Qt::CrossCursor);
            editor.curPoint = p;
            editor.lastPoint = p;
        }
    } else if (PtInRect(p)) {
        // With nothing selected, the first area under the press becomes selected and its move
        // starts at once, the step buttons going back to part 0.
        setCursor(Qt::SizeAllCursor);
        SetAreaSelected(set, d, selRoi, true);
        adjustPart = 0;
        startGesture(EditActionMove);
    }
}

void CammerWidget::polygonClick(QPoint p)
{
    // The classification uses the points so far, the first point and the click: a full buffer
    // warns and pins the count at kEditorMaxPoints, Close hands over to the area page, and
    // anything else is appended.
    switch (ClassifyPolygonClick(editor.polyCount, editor.polyPoints[0], p)) {
    case PolygonClick::BufferFull:
        editor.polyCount = kEditorMaxPoints;
        WarnMessage(35);
        break;
    case PolygonClick::Close:
        slotHost_->areaPageDrawPolygon();
        break;
    case PolygonClick::Append:
        editor.polyPoints[static_cast<size_t>(editor.polyCount++)] = p;
        break;
    }
}

// -------------------------------------------------------------------- move

void CammerWidget::editorMove(QMouseEvent* event, QPoint p)
{
    ViewState& view = slotHost_->viewState();
    const int d = view.editDetect;
    if (!workSet || !validDetect(d))
        return;
    CammerSingleton& set = *workSet;
    // The selection is read again from the set's flags on each move, since a press or the area
    // page may have changed it.
    GetSelectedRect();
    const int i = selRoi;
    // selected is false for -1 or an index beyond the area count, and the shape is 0 then; each
    // handler tests it before indexing the area.
    const bool selected = i >= 0 && i < std::min(set.roiCount[d], kAreas);
    const EditTarget target{set, d, i, selected, selected ? set.roiShape[d][i] : 0};
    if (editor.shapeGesture)
        editorMoveShape(view, target, p);
    else if (editor.polyGesture)
        editorMovePolygon(view, target, p);
    else
        editorHover(event, target, p);
}

// A rectangle or circle moved or resized, or an outline being drawn.
void CammerWidget::editorMoveShape(ViewState& view, const EditTarget& t, QPoint p)
{
    switch (editor.editAction) {
    case EditActionMove: {
        if (!t.selected || (t.shape != RoiShapeRect && t.shape != RoiShapeCircle))
            return;
        // Until MoveStepReached accepts the step from lastPoint, lastPoint stays put, so small
        // finger steps add up instead of being dropped.
        if (!MoveStepReached(editor.lastPoint, p, gShowAW, gShowAH))
            return;
        editor.curPoint = p;
        QRect& r = t.shape == RoiShapeRect ? t.set.roiRect[t.d][t.i].rect : t.set.roiCircle[t.d][t.i].rect;
        // The area moves by the accepted step, CheckInRange brings it back into range, and a
        // circle's UpdateAll follows each change of its rect.
        r.translate(p - editor.lastPoint);
        CheckInRange(&r, true);
        if (t.shape == RoiShapeCircle)
            t.set.roiCircle[t.d][t.i].UpdateAll();
        editor.lastPoint = p;
        update();
        return;
    }
    case EditActionDraw: {
        // Later moves bring the band's far corner into the picture with PointInPicture.
        const QPoint q = PointInPicture(p);
        if (view.drawMode == 1) {
            editor.drawRect.rect.setBottomRight(q);
        } else if (view.drawMode == 4) {
            editor.drawCircle.rect.setBottomRight(q);
            editor.drawCircle.UpdateAll();
        }
        update();
        return;
    }
    case EditActionResize:
        if (!t.selected)
            return;
        editor.curPoint = p;
        if (t.shape == RoiShapeRect) {
            // lastPoint advances after each move, so Resize gets only the step since the previous
            // move, applied to the handle chosen at the press.
            t.set.roiRect[t.d][t.i].Resize(editor.ctrlIndex, editor.lastPoint, editor.curPoint);
            CheckInRange(&t.set.roiRect[t.d][t.i].rect, false);
        } else if (t.shape == RoiShapeCircle) {
            Circle& c = t.set.roiCircle[t.d][t.i];
            c.Resize(editor.ctrlIndex, editor.lastPoint, editor.curPoint);
            CheckInRange(&c.rect, false);
            c.UpdateAll();
        }
        editor.lastPoint = p;
        update();
        return;
    case EditActionStart:
        // The first move only turns the press into a drawing; the
        // outline is brought into the picture when the area is made.
        editor.editAction = EditActionDraw;
        if (view.drawMode == 1) {
            editor.drawRect.rect.setBottomRight(p);
        } else if (view.drawMode == 4) {
            editor.drawCircle.rect.setBottomRight(p);
            editor.drawCircle.UpdateAll();
        }
        return;
    default:
        return;
    }
}

// A polygon moved or resized, or a freehand outline growing.
void CammerWidget::editorMovePolygon(ViewState& view, const EditTarget& t, QPoint p)
{
    const bool polygon = t.selected && t.shape == RoiShapePolygon;
    switch (editor.editAction) {
    case EditActionMove: {
        // Polygon moves and resizes also need fingerDown, which the press sets and the release
        // clears.
        if (!editor.fingerDown || !polygon)
            return;
        if (!MoveStepReached(editor.lastPoint, p, gShowAW, gShowAH))
            return;
        editor.curPoint = p;
        RePolygon& poly = t.set.roiPolygon[t.d][t.i];
        const QPoint delta = p - editor.lastPoint;
        // All points or none: a polygon is never bent by the border.
        if (PolygonShiftFits(poly.points(), delta, width(), height())) {
            poly.translate(delta.x(), delta.y());
            poly.setImageRect();
            // lastPoint moves only when the shift fitted, so a refused step is tried again from
            // the same anchor and the polygon catches up in one jump once it fits.
            editor.lastPoint = p;
        }
        update();
        return;
    }
    case EditActionResize:
        if (!editor.fingerDown || !polygon)
            return;
        editor.curPoint = p;
        // Unlike rectangles and circles, the polygon's Resize gets gShowAW and gShowAH itself; no
        // CheckInRange follows.
        t.set.roiPolygon[t.d][t.i].Resize(editor.ctrlIndex, editor.lastPoint, editor.curPoint, gShowAW, gShowAH);
        editor.lastPoint = p;
        update();
        return;
    case EditActionDraw:
        // Freehand points are taken from every move until the buffer holds kEditorMaxPoints; later
        // moves add nothing but still repaint.
        if (view.freehandMode && editor.polyCount < kEditorMaxPoints)
            editor.polyPoints[static_cast<size_t>(editor.polyCount++)] = p;
        update();
        return;
    default:
        return;
    }
}

// No gesture: the cursor tells what a press here would do.
void CammerWidget::editorHover(QMouseEvent* event, const EditTarget& t, QPoint p)
{
    int handle = -1;
    if (t.selected && (t.shape == RoiShapeRect || t.shape == RoiShapeCircle)) {
        const bool onHandle = t.shape == RoiShapeRect ? t.set.roiRect[t.d][t.i].PtInCtrl(p, &handle)
                                                      : t.set.roiCircle[t.d][t.i].PtInCtrl(p, &handle);
        if (onHandle) {
            // Handles 0..7 get a cursor from HandleCursor; any other index keeps the current
            // cursor but still ends the hover.
            if (handle >= 0 && handle <= 7)
                setCursor(HandleCursor(handle));
            return;
        }
    } else if (t.selected && t.shape == RoiShapePolygon && t.set.roiPolygon[t.d][t.i].PtInCtrl(p, &handle)) {
        setCursor(Qt::SizeFDiagCursor);
        return;
    }
    if (PtInRectMove(p)) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    // Only over empty picture does a move pan, so dragging from an area never scrolls the view.
    panStep(event);
    setCursor(Qt::ArrowCursor);
    update();
}

// ----------------------------------------------------------------- release

void CammerWidget::editorRelease()
{
    ViewState& view = slotHost_->viewState();
    // The gesture that ended decides: a rectangle or circle band may become an area, a move or
    // resize rebuilds the selected area's mask, and a freehand outline may become a polygon area.
    if (editor.shapeGesture) {
        switch (editor.editAction) {
        case EditActionDraw: {
            // Differences, not sizes: only a drag towards the lower right
            // makes an area.
            const QRect band = view.drawMode == 1 ? editor.drawRect.rect : editor.drawCircle.rect;
            const bool tool = view.drawMode == 1 || view.drawMode == 4;
            // A band that fails either span test clears the tool and the action, so the next press
            // selects again instead of drawing.
            if (tool && band.right() - band.left() > kMinDrawSpan && band.bottom() - band.top() > kMinDrawSpan) {
                newShapeArea();
            } else {
                view.drawMode = 0;
                editor.editAction = EditActionNone;
            }
            break;
        }
        // A press released without moving leaves no area and clears the tool.
        case EditActionStart:
            view.drawMode = 0;
            editor.editAction = EditActionNone;
            break;
        case EditActionMove:
        case EditActionResize:
            rebuildSelectedMask();
            break;
        default:
            break;
        }
        editor.shapeGesture = false;
    } else if (editor.editAction == EditActionMove || editor.editAction == EditActionResize) {
        rebuildSelectedMask();
    } else if (editor.polyGesture && editor.editAction == EditActionDraw && view.freehandMode) {
        // Five freehand points or fewer are dropped and the tool cleared; six or more go to
        // SavePolygon.
        if (editor.polyCount <= 5) {
            editor.EndGestures();
            view.drawMode = 0;
            ShowHideROIPara();
            update();
        } else {
            SavePolygon();
        }
    }
    // Every release re-places or hides the parameter panel for the current selection, then clears
    // fingerDown, which polygon moves depend on.
    ShowHideROIPara();
    editor.fingerDown = false;
    update();
}

void CammerWidget::rebuildSelectedMask()
{
    // The mask is rebuilt only while the selection is still a counted area of an editable shape;
    // the gesture and action end either way, while shapeGesture is cleared by the caller.
    const int d = slotHost_->viewState().editDetect;
    if (workSet && validDetect(d) && selRoi >= 0 && selRoi < std::min(workSet->roiCount[d], kAreas) && EditableShape(workSet->roiShape[d][selRoi]))
        workMask[d][selRoi] = workSet->UpdateAreaMask(d, selRoi);
    editor.polyGesture = false;
    editor.editAction = EditActionNone;
}

// --------------------------------------------------------------- new areas

void CammerWidget::newShapeArea()
{
    ViewState& view = slotHost_->viewState();
    const int d = view.editDetect;
    // Reached only from a release after editorPress checked workSet and editDetect for this
    // gesture; it tests neither again.
    CammerSingleton& set = *workSet;
    const int n = set.roiCount[d];
    if (n >= kAreas) {
        // The tool stays chosen; the drawing state lasts until the next press.
        WarnMessage(36);
        return;
    }
    // All other areas are cleared first, so only the new one ends up flagged as selected.
    for (int k = 0; k < n; ++k)
        SetAreaSelected(set, d, k, false);
    // The band's far corner may lie beyond the picture; the stored outline
    // is the one judged, so it is brought inside.
    int shape = RoiShapeRect;
    if (view.drawMode == 1) {
        set.roiRect[d][n] = editor.drawRect;
        CheckInRange(&set.roiRect[d][n].rect, false);
    } else {
        shape = RoiShapeCircle;
        set.roiCircle[d][n] = editor.drawCircle;
        CheckInRange(&set.roiCircle[d][n].rect, false);
        set.roiCircle[d][n].UpdateAll();
    }
    // Shape and outline are stored before the mask of index n is computed, and roiCount grows only
    // after the area is filled, so n is counted only when complete.
    set.roiShape[d][n] = shape;
    workMask[d][n] = set.UpdateAreaMask(d, n);
    SetAreaSelected(set, d, n, true);
    fillNewArea(d, n, shape);
    set.roiCount[d] = n + 1;
    selRoi = n;
    view.drawMode = 0;
    editor.editAction = EditActionNone;
}

void CammerWidget::fillNewArea(int d, int n, int shape)
{
    CammerSingleton& set = *workSet;
    // The first area takes the host's live parameters for its shape, with area 0's current values
    // passed along; each later one copies the area before it, e.g. a new area 3 starts with area
    // 2's values.
    const AreaValues values = n == 0 ? FirstAreaValues(slotHost_->liveParameters(), shape, AreaValuesOf(set, d, 0))
                                     : AreaValuesOf(set, d, n - 1);
    SetAreaValues(set, d, n, values);
    set.roiNgCount[d][n] = 0;   // polygons too: a new area starts without NGs
    roiValue[d][n] = 0;
    // Output numbers are per area index and set from detection 0 only.
    if (d == 0)
        set.roiOutput[n] = 0;
}

void CammerWidget::SavePolygon()
{
    ViewState& view = slotHost_->viewState();
    const int d = view.editDetect;
    // Acts only while the polygon tool is drawing and the work set and page detection are valid.
    if (editor.editAction != EditActionDraw || view.drawMode != 2 || !workSet || !validDetect(d))
        return;
    CammerSingleton& set = *workSet;
    const int n = set.roiCount[d];
    if (n >= kAreas) {
        WarnMessage(36);
        return;
    }
    // Fewer than three points make no area and leave the drawing in progress.
    if (editor.polyCount < 3)
        return;
    // The count is capped at the buffer's size before the points are copied.
    const int count = std::min(editor.polyCount, kEditorMaxPoints);
    std::vector<QPoint> points(editor.polyPoints.begin(), editor.polyPoints.begin() + count);
    // Clicks and finger paths may lie beyond the picture; the stored outline
    // is the one judged, so every point is brought inside.
    for (QPoint& q : points)
        q = PointInPicture(q);
    for (int k = 0; k < n; ++k)
        SetAreaSelected(set, d, k, false);
    set.roiPolygon[d][n].setPoints(points);
    set.roiShape[d][n] = RoiShapePolygon;
    workMask[d][n] = set.UpdateAreaMask(d, n);
    set.roiPolygon[d][n].SetSelected(true);
    fillNewArea(d, n, RoiShapePolygon);
    set.roiCount[d] = n + 1;
    selRoi = n;
    editor.EndGestures();
    view.drawMode = 0;
    ShowHideROIPara();
    update();
}

void CammerWidget::SlotCopyArea(QPoint p)
{
    const int d = slotHost_->viewState().editDetect;
    if (!workSet || !validDetect(d))
        return;
    CammerSingleton& set = *workSet;
    const int n = std::min(set.roiCount[d], kAreas);
    // The user is asked before anything else, so a full set warns only after the question has been
    // answered yes.
    if (n <= 0 || !AskYes(38))
        return;
    if (n >= kAreas) {
        WarnMessage(36);
        return;
    }
    // The source is the selected area, else the one selected before the last deselection, else the
    // last; e.g. selRoi -1, lastSelRoi 2 and n 4 copy area 2.
    const int s = selRoi >= 0 && selRoi < n ? selRoi : (lastSelRoi >= 0 && lastSelRoi < n ? lastSelRoi : n - 1);
    selRoi = s;
    const int shape = set.roiShape[d][s];
    set.roiShape[d][n] = shape;
    if (shape == RoiShapeRect) {
        set.roiRect[d][n] = set.roiRect[d][s];
        QRect& r = set.roiRect[d][n].rect;
        r = CentredCopy(r, p);
        CheckInRange(&r, true);
    } else if (shape == RoiShapeCircle) {
        Circle& c = set.roiCircle[d][n];
        c = set.roiCircle[d][s];
        c.rect = CentredCopy(c.rect, p);
        CheckInRange(&c.rect, true);
        c.UpdateAll();
    } else {
        const RePolygon& source = set.roiPolygon[d][s];
        std::vector<QPoint> points = source.points();
        // A polygon is shifted so its first point lands on p, then each point is brought into the
        // picture, so a copy placed near the edge can lose its shape.
        const QPoint shift = points.empty() ? QPoint() : p - points.front();
        for (QPoint& q : points)
            q = PointInPicture(q + shift);
        set.roiPolygon[d][n].setPoints(points);
    }
    // The selection moves from the source to the copy.
    SetAreaSelected(set, d, s, false);
    SetAreaSelected(set, d, n, true);
    workMask[d][n] = set.UpdateAreaMask(d, n);
    set.roiNgCount[d][n] = 0;
    // The copy takes the source's values but starts without NGs or a value.
    SetAreaValues(set, d, n, AreaValuesOf(set, d, s));
    roiValue[d][n] = 0;
    if (d == 0)
        set.roiOutput[n] = set.roiOutput[s];
    set.roiCount[d] = n + 1;
    selRoi = n;
    ShowHideROIPara();
    update();
}

// --------------------------------------------------------------- selection

bool CammerWidget::GetSelectedRect()
{
    const int d = slotHost_->viewState().editDetect;
    if (!workSet || !validDetect(d))
        return false;
    // When no area is flagged selected, selRoi keeps its previous value.
    const int i = SelectedArea(*workSet, d);
    if (i < 0)
        return false;
    selRoi = i;
    return true;
}

bool CammerWidget::PtInRegion(QPoint p)
{
    const int d = slotHost_->viewState().editDetect;
    // selRoi must name a counted area before the set is indexed.
    if (!workSet || !validDetect(d) || selRoi < 0 || selRoi >= std::min(workSet->roiCount[d], kAreas))
        return false;
    return EditableShape(workSet->roiShape[d][selRoi]) && AreaUnder(*workSet, d, selRoi, p);
}

bool CammerWidget::PtInRect(QPoint p)
{
    const int d = slotHost_->viewState().editDetect;
    if (!workSet || !validDetect(d))
        return false;
    // The search starts at selRoi; hitPoint keeps the press point so SlotNextROI can step through
    // overlapping areas there.
    const int i = AreaAt(*workSet, d, selRoi, p);
    if (i < 0)
        return false;
    selRoi = i;
    editor.hitPoint = p;
    return true;
}

bool CammerWidget::PtInRectMove(QPoint p)
{
    const int d = slotHost_->viewState().editDetect;
    return workSet && validDetect(d) && AnyAreaAt(*workSet, d, p);
}

void CammerWidget::SlotNextROI()
{
    const int d = slotHost_->viewState().editDetect;
    if (!workSet || !validDetect(d))
        return;
    // NextAreaAt works from the current selRoi, which DeselectROI then clears, so selRoi is set
    // only afterwards.
    const int i = NextAreaAt(*workSet, d, selRoi, editor.hitPoint);
    if (i < 0)
        return;
    DeselectROI();
    selRoi = i;
    SetAreaSelected(*workSet, d, i, true);
    ShowHideROIPara();
    update();
}
