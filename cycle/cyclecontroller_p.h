#pragma once
// What the files of CycleController share besides the class (one class over
// several files, one per topic: cyclecontroller, cycleinputs,
// cyclestartstop, cycleframewaits, cycledetection, cyclepool, cycleverdict,
// cycletimers): short reads of the parameters and the shown pictures.  Only
// for those files; GUI thread.
#include "cameraglobals.h"
#include "cameraslotstate.h"
#include "globals.h"
#include "wizardpara.h"

#include <algorithm>
#include <cstddef>

namespace cycleshared {

inline const WizardPara& para() { return *gpWPara; }

inline bool multiMode() { return para().systemMode == SystemModeMultiDetect; }

// Detections of the cycle, bounded by the arrays that hold them.
inline int detections() { return std::clamp(gDNum, 0, kDetections); }

// The views show live frames (not the area page's template or record
// pictures), so a judged frame is shown.
inline bool liveFramesShown() { return gSource == PictureSourceLive || gSource == PictureSourceNone; }

// Bytes of the aligned frame a recent-NG store keeps.
inline size_t keptLength(const CameraSlotState& s)
{
    return std::min({size_t(std::max(gColorLen, 0)), size_t(std::max(s.colorLen, 0)), s.alignedFrame.size()});
}

}   // namespace cycleshared
