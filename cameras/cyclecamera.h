#pragma once
// A camera slot as the detection cycle uses it.  It lives with the cameras
// because the camera slot implements it; the cycle, above, only calls it.
#include "cameraslotstate.h"

#include <QRect>
#include <QtGlobal>

struct PassReport;

// One camera slot as the cycle uses it.  CammerWidget implements it.
class CycleCamera {
public:
    virtual ~CycleCamera() = default;

    // The slot's frames, results and per-detection flags.
    virtual CameraSlotState& slotState() = 0;
    // Takes over a waiting frame into procFrame (the hand-over's consumer
    // side); false when no new frame waited.
    virtual bool takeNewFrame() = 0;
    // Frames the camera delivered so far (taken over or not), and the
    // delivery number of the frame in procFrame.  A camera captures one frame
    // after the other, so the frame delivered after the first one that came
    // after a moment began its capture after that moment.  A slot with no
    // camera to wait for answers 0 and the largest number.
    virtual quint64 framesDelivered() const = 0;
    virtual quint64 frameSequence() const = 0;
    // When the frame in procFrame was delivered (its capture done), in
    // monotonic ms (Clock::monotonicMs); 0 when not known.
    virtual qint64 frameCapturedMs() const { return 0; }

    // The slot's engine: positioning and the pass over the areas of
    // detection d (statsTriggerSource: the cycle's statistics switch, see
    // CammerRecong::Run), and the model rebuilds.
    virtual void ShapeMatch(int d) = 0;
    virtual void Run(int d, int statsTriggerSource) = 0;
    virtual void CreateShape(int d) = 0;
    virtual void VarTrain(int d) = 0;

    // True when ShapeMatch and RunKept touch only this slot's own state, so
    // the detection step may call them on a worker thread while the GUI
    // thread waits.  RunKept is Run with the pass's records and relay
    // entries kept in report; HandOn (GUI thread) hands them on afterwards.
    virtual bool judgesOffThread() const { return false; }
    virtual void RunKept(int d, int statsTriggerSource, PassReport& report)
    {
        (void)report;
        Run(d, statsTriggerSource);
    }
    virtual void HandOn(const PassReport& report) { (void)report; }

    // The frame just taken (procFrame) becomes the shown frame.
    virtual void showTakenFrame()
    {
        CameraSlotState& s = slotState();
        s.shownFrame = s.procFrame;
    }

    // The 1000 ms NG blink of the view.
    virtual void startAlarmBlink() = 0;
    virtual void SetWB() = 0;
    virtual void CameraChangeTrig(bool restart) = 0;
    virtual void repaintView() = 0;
    // Repaints only rect of the view (the countdown).
    virtual void repaintRect(const QRect& rect) = 0;

    // Result pictures: render into picture slot (0 NG, 1 OK), stamp the held
    // picture, store the frame as a template of detection d.
    virtual void SaveFailImage(int d, int slot) = 0;
    virtual void UpdateFailImage(int d, int slot) = 0;
    virtual void SaveReTrainImage(int d) = 0;
    // Writes detection d's ignore-point mask to its file; false when that failed.
    virtual bool SaveIgnorePoint(int d) = 0;
};
