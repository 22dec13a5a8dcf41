// The area parameter panel of a camera slot: its controls' slots over the
// work set, built on the rules of areapanel.h.
#include "cammerwidget.h"

#include "areapanel.h"
#include "cameraglobals.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "messages.h"
#include "slider.h"
#include "slotlayout.h"
#include "wizardpara.h"

#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>

// Shows and edits the parameters of the selected area of the detection being edited, reading and
// writing the slot's workSet. Every control slot first asks panelArea for a valid detection and
// area. It then writes one workSet field and calls previewArea to rerun the test on that area and
// repaint. ShowHideROIPara rebuilds the panel in a fixed order: placement, slider ranges, then
// visibility and captions. It runs again after any change of function, adjust part or move mode.
// Deleting an area clears its ignore points only in a per-detection work copy, leaving the live
// mask to the detection.
void CammerWidget::connectPanel()
{
    // valueChanged reaches the slots only from the user: the panel
    // re-targets the sliders with their signals blocked.
    connect(minSizeSlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotMinWH);
    connect(sensibilitySlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotSensitivity);
    connect(maxAreaSlider, &QAbstractSlider::valueChanged, this, &CammerWidget::SlotArea);
    connect(outputCombo, &QComboBox::currentIndexChanged, this, &CammerWidget::SlotOutN);
    connect(funcButton, &QAbstractButton::clicked, this, &CammerWidget::SlotChangeFunc);
    connect(paraSwitchButton, &QAbstractButton::clicked, this, &CammerWidget::SlotChangeParaSow);
    connect(adjustPartButton, &QAbstractButton::clicked, this, &CammerWidget::SlotChangeObject);
    connect(add10Button, &QAbstractButton::clicked, this, &CammerWidget::SlotAdd10);
    connect(add1Button, &QAbstractButton::clicked, this, &CammerWidget::SlotAdd1);
    connect(sub1Button, &QAbstractButton::clicked, this, &CammerWidget::SlotSub1);
    connect(sub10Button, &QAbstractButton::clicked, this, &CammerWidget::SlotSub10);
    connect(moveUpButton, &QAbstractButton::clicked, this, &CammerWidget::SlotMoveT);
    connect(moveDownButton, &QAbstractButton::clicked, this, &CammerWidget::SlotMoveB);
    connect(moveLeftButton, &QAbstractButton::clicked, this, &CammerWidget::SlotMoveL);
    connect(moveRightButton, &QAbstractButton::clicked, this, &CammerWidget::SlotMoveR);
    connect(moveModeButton, &QAbstractButton::clicked, this, &CammerWidget::SlotMoveAll);
    // Each cavity box hands its own index to SlotClickCheckBox through the lambda; the slot checks
    // that range again before indexing.
    for (int k = 0; k < 16; ++k)
        connect(cavityBox[k], &QAbstractButton::clicked, this, [this, k] { SlotClickCheckBox(k); });
    // The caption starts out matching whatever moveMode holds at connection time.
    moveModeButton->setText(MoveModeCaption(moveMode));
}

// True only when a work set exists, an area is selected and the edited detection lies in
// 0..kDetections-1. The selection must also be below both that detection's roiCount and kAreas.
// For example, roiCount 3 with selRoi 3 gives false. On false, d and a are left untouched.
bool CammerWidget::panelArea(int* d, int* a) const
{
    const int detect = slotHost_->viewState().editDetect;
    if (!workSet || selRoi < 0 || detect < 0 || detect >= kDetections || selRoi >= std::min(workSet->roiCount[detect], kAreas))
        return false;
    *d = detect;
    *a = selRoi;
    return true;
}

void CammerWidget::previewArea(int d, int a)
{
    // Without an engine only the hint timer restarts and the view repaints.
    if (recong)
        recong->RunTest(d, a);
    slotHost_->startDrawHintTimer();
    update();
}

void CammerWidget::retargetSliders(int d, int a)
{
    // PanelSlidersFor decides from the area's method and paraSwitch which of the three sliders are
    // used, their ranges, captions and the stored values they show.
    const PanelSliders s = PanelSlidersFor(workSet->roiMethod[d][a], workSet->roiMinSize[d][a],
                                           workSet->roiSensibility[d][a], workSet->roiMaxArea[d][a], paraSwitch);
    Slider* const sliders[3] = {minSizeSlider, sensibilitySlider, maxAreaSlider};
    const PanelSlider* const wanted[3] = {&s.a, &s.b, &s.c};
    for (int k = 0; k < 3; ++k) {
        // An unused slider keeps its old range and value; whether it is shown is left to
        // showPanelControls.
        if (!wanted[k]->used)
            continue;
        // Selecting an area only shows its values: a stored value outside
        // the slider's range stays as it is until the user moves the slider.
        const QSignalBlocker block(sliders[k]);
        sliders[k]->Reset(wanted[k]->min, wanted[k]->max, 1, wanted[k]->value, Msg(wanted[k]->captionId));
    }
    funcButton->setText(Msg(s.funcCaptionId));
}

void CammerWidget::ShowHideROIPara()
{
    testShown = 0;
    if (!complete_)   // a slot above the cameras found has no panel
        return;
    QWidget* const panel[] = {minSizeSlider, sensibilitySlider, maxAreaSlider, funcLabel, funcButton,
                              paraSwitchButton, adjustPartButton, add10Button, add1Button, sub1Button,
                              sub10Button, roiSwitchButton, outputCombo};
    QWidget* const moveRow[] = {moveUpButton, moveDownButton, moveLeftButton, moveRightButton, moveModeButton};
    int d = 0;
    int a = 0;
    // With no valid selection, every panel control and the move row are hidden. moveMode and
    // adjustPart are also reset, so the next selected area starts from the plain panel.
    if (!panelArea(&d, &a)) {
        for (QWidget* w : panel)
            w->hide();
        for (QWidget* w : moveRow)
            w->hide();
        moveMode = MoveModeShowPanel;
        adjustPart = 0;
        moveModeButton->setText(MoveModeCaption(moveMode));
        update();
        return;
    }

    const WizardPara& para = slotHost_->liveParameters();
    // The order matters. The geometry is placed first. paraSwitch is cleared before
    // retargetSliders, so the sliders show the primary parameter set. Visibility and captions come
    // last.
    placePanel(d, a, para);
    paraSwitch = false;
    retargetSliders(d, a);
    showPanelControls(d, a, para);
    update();
}

void CammerWidget::placePanel(int d, int a, const WizardPara& para)
{
    const bool pageAtLeft = slotHost_->areaPageAtLeft();
    // The panel is anchored on the area's position scaled by gShowAW/gShowAH. It is placed beside
    // whichever side the page column occupies.
    const PanelPlacement at = PlacePanel(PanelAnchorFor(*workSet, d, a, gShowAW, gShowAH),
                                         para.showAlgorithmDetails != 0, gShowW, gShowH, pageAtLeft);
    minSizeSlider->setGeometry(at.minSize);
    sensibilitySlider->setGeometry(at.sensibility);
    maxAreaSlider->setGeometry(at.maxArea);
    funcLabel->setGeometry(at.funcLabel);
    funcButton->setGeometry(at.funcButton);
    paraSwitchButton->setGeometry(at.paraSwitch);
    outputCombo->setGeometry(at.outputCombo);
    roiSwitchButton->setGeometry(at.roiSwitch);
    adjustPartButton->setGeometry(at.adjustPart);
    ColorButton* const steps[4] = {add10Button, add1Button, sub1Button, sub10Button};
    for (int k = 0; k < 4; ++k)
        steps[k]->setGeometry(at.step[k]);
    QWidget* const moveRow[] = {moveUpButton, moveDownButton, moveLeftButton, moveRightButton, moveModeButton};
    // The move row uses the same slot-controls layout fitted to the room the page leaves as the
    // cavity boxes in ShowHideCheckBox, so both move together when the page switches side.
    const SlotControlsGeometry row =
        FitControlsToRoom(SlotControlsLayout(gShowW, gShowH), PageRoomFor(gShowW, pageAtLeft));
    for (int k = 0; k < 5; ++k)
        moveRow[k]->setGeometry(row.moveButton[k]);
}

void CammerWidget::showPanelControls(int d, int a, const WizardPara& para)
{
    PanelVisibilityInput in;
    in.selected = true;
    in.method = workSet->roiMethod[d][a];
    in.moveMode = moveMode;
    in.details = para.showAlgorithmDetails != 0;
    in.offeredCount = OfferedCount(OfferedFunctionsOf(para));
    in.detect = d;
    // Output choices are offered when either of the two output parameters is nonzero.
    in.outputsOffered = para.productNgPulseNoAlarm != 0 || para.productOkNgOutputs != 0;
    const PanelVisibility v = PanelVisibilityFor(in);
    minSizeSlider->setVisible(v.minSize);
    sensibilitySlider->setVisible(v.sensibility);
    maxAreaSlider->setVisible(v.maxArea);
    funcLabel->setVisible(v.funcButton);
    funcButton->setVisible(v.funcButton);
    paraSwitchButton->setVisible(v.paraSwitch);
    roiSwitchButton->setVisible(v.roiSwitch);
    adjustPartButton->setVisible(v.adjustPart);
    ColorButton* const steps[4] = {add10Button, add1Button, sub1Button, sub10Button};
    for (ColorButton* b : steps)
        b->setVisible(v.adjustPart);
    QWidget* const moveRow[] = {moveUpButton, moveDownButton, moveLeftButton, moveRightButton, moveModeButton};
    for (QWidget* w : moveRow)
        w->setVisible(v.moveButtons);
    // Signals are blocked so showing the stored output does not run SlotOutN. A stored 7 shows as
    // 3 but stays 7 in the work set. roiOutput is indexed by area only, matching SlotOutN, which
    // writes it only for detection 0.
    if (v.outputCombo) {
        const QSignalBlocker block(outputCombo);
        outputCombo->setCurrentIndex(std::clamp(workSet->roiOutput[a], 0, 3));
    }
    outputCombo->setVisible(v.outputCombo);

    const int shape = workSet->roiShape[d][a];
    // The four step captions and the adjust-part caption depend on the area's shape and on which
    // part is being adjusted.
    const std::array<QString, 4> captions = StepCaptions(shape, adjustPart);
    for (int k = 0; k < 4; ++k)
        steps[k]->setText(captions[static_cast<size_t>(k)]);
    adjustPartButton->setText(AdjustPartCaption(shape, adjustPart));
    moveModeButton->setText(MoveModeCaption(moveMode));
}

void CammerWidget::ShowHideCheckBox(bool show)
{
    if (!complete_)
        return;
    // Geometry is recomputed on every call, so the boxes follow the page when it moves to the
    // other side.
    const SlotControlsGeometry g =
        FitControlsToRoom(SlotControlsLayout(gShowW, gShowH), PageRoomFor(gShowW, slotHost_->areaPageAtLeft()));
    for (int k = 0; k < 16; ++k) {
        cavityBox[k]->setGeometry(g.cavityBox[k]);
        cavityBox[k]->setVisible(show);
    }
}

void CammerWidget::SetCheckBoxState(int d)
{
    if (!complete_ || !workSet || d < 0 || d >= kDetections)
        return;
    for (int k = 0; k < 16; ++k) {
        const QSignalBlocker block(cavityBox[k]);
        // Blocked so setting the ticks does not run SlotClickCheckBox and write them back.
        cavityBox[k]->setValue(workSet->detectOptions[d][k]);
    }
}

void CammerWidget::SlotClickCheckBox(int k)
{
    if (!workSet || k < 0 || k >= 16)
        return;
    // Cavities belong to detection 1 whatever the page shows.
    workSet->detectOptions[1][k] = cavityBox[k]->value() ? 2 : 0;
    update();
}

void CammerWidget::clearIgnorePoints(int d, const QRect& imageRect)
{
    if (d < 0 || d >= kDetections)
        return;
    // Only the picture's pixels: an area reaching past the border must not
    // write past the mask.
    const QRect r = imageRect.normalized().intersected(QRect(0, 0, imageW, imageH));
    const std::vector<uchar>& shown = shownIgnoreMask(d);
    // An empty overlap, or a shown mask shorter than the picture, leaves everything as it is.
    if (r.isEmpty() || shown.size() < static_cast<size_t>(imageLen))
        return;
    // Index of the rectangle's first pixel in row y, computed in ptrdiff_t. For example, imageW
    // 640, y 10 and left 5 give 6405.
    auto rowStart = [&](int y) { return static_cast<std::ptrdiff_t>(y) * imageW + r.left(); };
    bool marked = false;
    // The scan stops at the first row holding any nonzero point.
    for (int y = r.top(); y <= r.bottom() && !marked; ++y)
        marked = std::any_of(shown.begin() + rowStart(y), shown.begin() + rowStart(y) + r.width(),
                             [](uchar v) { return v != 0; });
    if (!marked)
        return;   // nothing to clear: the detection keeps no work copy for it
    // The page's work copy, never the live mask: the deletion may still be
    // discarded, and the detection goes on judging with the saved points.
    std::vector<uchar>& work = ignoreWorkMask[d];
    // The work copy is made from the live mask lazily, on the first clear that finds points.
    if (work.empty())
        work = ignoreMask[d];
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(work.begin() + rowStart(y), r.width(), uchar(0));
}

void CammerWidget::DeleteROI(int a)
{
    const int d = slotHost_->viewState().editDetect;
    if (!workSet || d < 0 || d >= kDetections || a < 0 || a >= std::min(workSet->roiCount[d], kAreas))
        return;
    const int shape = workSet->roiShape[d][a];
    // Only rectangles, circles and polygons have their bounding rectangle cleared of ignore
    // points; other shapes go straight to removal.
    if (shape == RoiShapeRect || shape == RoiShapeCircle || shape == RoiShapePolygon) {
        // The rectangle is read before RemoveArea, while the area still exists at index a.
        const cv::Rect r = workSet->AreaImageRect(d, a);
        clearIgnorePoints(d, QRect(r.x, r.y, r.width, r.height));
    }
    RemoveArea(*workSet, workMask, d, a);
}

void CammerWidget::SlotMinWH(int v)
{
    int d, a;
    if (!panelArea(&d, &a))
        return;
    int& value = workSet->roiMinSize[d][a];
    // WithSliderValue merges the slider position into the stored value according to the method and
    // paraSwitch, so the slider need not map one to one onto the field.
    value = WithSliderValue(workSet->roiMethod[d][a], PanelSliderId::A, value, v, paraSwitch);
    previewArea(d, a);
}

void CammerWidget::SlotSensitivity(int v)
{
    int d, a;
    if (!panelArea(&d, &a))
        return;
    // Sensitivity is stored exactly as the slider gives it.
    workSet->roiSensibility[d][a] = v;
    previewArea(d, a);
}

void CammerWidget::SlotArea(int v)
{
    int d, a;
    if (!panelArea(&d, &a))
        return;
    int& value = workSet->roiMaxArea[d][a];
    value = WithSliderValue(workSet->roiMethod[d][a], PanelSliderId::C, value, v, paraSwitch);
    previewArea(d, a);
}

void CammerWidget::SlotOutN(int index)
{
    int d, a;
    // Only detection 0 has outputs, and only indices 0..3 are accepted.
    if (!panelArea(&d, &a) || d != 0 || index < 0 || index > 3)
        return;
    workSet->roiOutput[a] = index;
}

void CammerWidget::SlotChangeFunc()
{
    int d, a;
    if (!panelArea(&d, &a))
        return;
    const int next = NextFunction(workSet->roiMethod[d][a], OfferedFunctionsOf(slotHost_->liveParameters()));
    // A negative answer means no other function is offered, so the area keeps its method and
    // values.
    if (next < 0)
        return;
    workSet->roiMethod[d][a] = next;
    const FunctionDefaults defaults = FunctionDefaultsFor(next);
    // The new function's defaults overwrite only the fields it defines; the others keep their
    // values.
    if (defaults.a)
        workSet->roiMinSize[d][a] = *defaults.a;
    if (defaults.b)
        workSet->roiSensibility[d][a] = *defaults.b;
    if (defaults.c)
        workSet->roiMaxArea[d][a] = *defaults.c;
    ShowHideROIPara();
    paraSwitch = false;
}

void CammerWidget::SlotChangeParaSow()
{
    int d, a;
    if (!panelArea(&d, &a))
        return;
    paraSwitch = !paraSwitch;
    retargetSliders(d, a);
    update();
}

void CammerWidget::SlotChangeObject()
{
    int d, a;
    if (!panelArea(&d, &a))
        return;
    const int count = AdjustPartCount(workSet->roiShape[d][a], workSet->roiPolygon[d][a].count());
    // Moves to the next adjustable part of the shape; the count of parts depends on the shape and
    // the polygon's point count.
    adjustPart = NextAdjustPart(adjustPart, count);
    ShowHideROIPara();
}

void CammerWidget::SlotSize(int step)
{
    int d, a;
    // When StepArea reports no change, the mask is not rebuilt and nothing repaints.
    if (!panelArea(&d, &a) || !StepArea(*workSet, d, a, adjustPart, step))
        return;
    // Only the stepped area's mask is rebuilt.
    workMask[d][a] = workSet->UpdateAreaMask(d, a);
    update();
}

void CammerWidget::SlotMove(int dx, int dy)
{
    int d, a;
    if (!panelArea(&d, &a))
        return;
    // In all-areas mode every area 0..roiCount-1 of the detection moves; otherwise only the
    // selected one. MoveAreas is bounded by the widget size and returns the indices that moved,
    // and only their masks are rebuilt.
    const bool all = moveMode == MoveModeAll;
    const int first = all ? 0 : a;
    const int last = all ? workSet->roiCount[d] - 1 : a;
    for (int i : MoveAreas(*workSet, d, first, last, dx, dy, size()))
        workMask[d][i] = workSet->UpdateAreaMask(d, i);
    // Refreshed also when nothing moved, so the view shows where the
    // areas stand.
    ShowHideROIPara();
}

void CammerWidget::SlotMoveAll()
{
    int d, a;
    // The mode cycles 0, 1, 2 only while an area is selected. Without a selection, ShowHideROIPara
    // resets it to the plain panel.
    if (panelArea(&d, &a))
        moveMode = (moveMode + 1) % 3;
    ShowHideROIPara();
}
