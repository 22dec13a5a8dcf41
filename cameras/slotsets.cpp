/*
 * Decides, per system mode, which detection's area settings are copied onto which when the mould
 * is the same as the product, and saves and restores area masks around editing. Single-side modes
 * copy detection 0 onto 1; two-side modes copy 1 onto 3 and 0 onto 2. CopyPara applies these pairs
 * to the saved set together with the live mask. RestorMask skips the copy targets, so a mask
 * copied there is not overwritten by its backup.
 */
#include "slotsets.h"

#include "wizardpara.h"

#include <algorithm>

namespace {

int clampedDetections(int detections)
{
    // A negative count gives no detections, and a larger one stops at kDetections, so the mask
    // arrays are never indexed past their end.
    return std::clamp(detections, 0, kDetections);
}

bool isTwoSideMode(int mode)
{
    return mode == SystemModeTwoColor || mode == SystemModeTurntable;
}

bool isSingleSideMode(int mode)
{
    return mode == SystemModeStandard || mode == SystemModeAutoParts;
}

void copyArea(CammerSingleton& set, AreaMaskArray& liveMask, int s, int t, int a)
{
    // Only the object of the source's shape kind is copied, with its selection cleared so the
    // target does not appear selected; the target's objects of other kinds keep their values.
    switch (set.roiShape[s][a]) {
    case RoiShapePolygon:
        set.roiPolygon[t][a] = set.roiPolygon[s][a];
        set.roiPolygon[t][a].SetSelected(false);
        break;
    case RoiShapeCircle:
        set.roiCircle[t][a] = set.roiCircle[s][a];
        set.roiCircle[t][a].SetSelected(false);
        break;
    case RoiShapeRect:
        set.roiRect[t][a] = set.roiRect[s][a];
        set.roiRect[t][a].SetSelected(false);
        break;
    default:
        break;   // an unknown shape code has no shape object to copy
    }
    // These fields are copied for every shape code, including an unknown one.
    liveMask[t][a] = liveMask[s][a];
    set.roiShape[t][a] = set.roiShape[s][a];
    set.roiMinSize[t][a] = set.roiMinSize[s][a];
    set.roiSensibility[t][a] = set.roiSensibility[s][a];
    set.roiMaxArea[t][a] = set.roiMaxArea[s][a];
    set.roiMethod[t][a] = set.roiMethod[s][a];
}

}   // namespace

std::vector<DetectCopy> CopyPartners(int systemMode)
{
    if (isSingleSideMode(systemMode))
        return {{0, 1}};
    // Pairs are applied in this order: 1 onto 3, then 0 onto 2.
    if (isTwoSideMode(systemMode))
        return {{1, 3}, {0, 2}};
    return {};
}

bool PartnerCopyOnSave(const WizardPara& para)
{
    if (!para.moldSameAsProduct)
        return false;
    return (isSingleSideMode(para.systemMode) && para.detectEnabled[0]) || isTwoSideMode(para.systemMode);
}

bool IsCopyTarget(const WizardPara& para, int d)
{
    if (!para.moldSameAsProduct)
        return false;
    // In single-side modes every odd detection counts as a target (1, 3, 5, 7), but only while
    // detection 0 is enabled.
    if (isSingleSideMode(para.systemMode))
        return para.detectEnabled[0] && d % 2 == 1;
    // In two-side modes every detection from 2 up counts as a target.
    if (isTwoSideMode(para.systemMode))
        return d > 1;
    return false;
}

void BackMask(AreaMaskArray& workMask, const AreaMaskArray& liveMask, int detections)
{
    for (int d = 0; d < clampedDetections(detections); ++d)
        workMask[d] = liveMask[d];
}

void RestorMask(AreaMaskArray& liveMask, const AreaMaskArray& workMask, const WizardPara& para,
                int detections)
{
    for (int d = 0; d < clampedDetections(detections); ++d) {
        if (!IsCopyTarget(para, d))
            liveMask[d] = workMask[d];
    }
}

void CopyPara(CammerSingleton& savedSet, AreaMaskArray& liveMask, int systemMode)
{
    for (const DetectCopy& c : CopyPartners(systemMode)) {
        // The raw count is copied, but the area loop uses it clamped to 0..kAreas.
        savedSet.roiCount[c.target] = savedSet.roiCount[c.source];
        const int count = std::clamp(savedSet.roiCount[c.source], 0, kAreas);
        for (int a = 0; a < count; ++a)
            copyArea(savedSet, liveMask, c.source, c.target, a);
    }
}
