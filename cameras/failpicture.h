#pragma once
// The result picture of one verdict and the stamp a held NG picture gets
// when its alarm is cleared, as plain functions of what they draw, so that
// they are tested without a camera or a window.  The camera slot renders
// into a picture of its own and hands it to the picture store
// (failimagestore.h) without a copy.
//
// The picture has the camera image's size; every position on it is in image
// pixels.  The area outlines are stored in view coordinates (shapes.h), so
// they are drawn under the scale 1 / showAW, 1 / showAH, which puts them on
// their areas whatever the screen; anchors, labels and alarm boxes are image
// pixels.  Any one thread at a time (a QImage painter; the fonts and the
// message table are only read).
#include <QImage>
#include <QString>

#include <cstddef>
#include <memory>

class CammerSingleton;
class WizardPara;
struct CameraSlotState;

// What one picture shows.
struct FailPictureScene {
    const CameraSlotState* slot = nullptr;   // alignedFrame, geometry, results
    const CammerSingleton* set = nullptr;    // the areas judged (the saved set)
    const WizardPara* para = nullptr;        // showAlgorithmDetails, minimumArea
    int d = 0;                               // detection
    int kind = 0;                            // 0 NG picture, 1 OK picture
    bool safetyDoorFired = false;            // the cycle was started by the safety door
    int showW = 0;                           // screen width, chooses the top line
    double showAW = 1.0;                     // view x per image x
    double showAH = 1.0;                     // view y per image y
};

// A copy of what a scene shows (the frame, the results of its detection, the
// areas, the parameters): render() gives, on any thread, the picture
// RenderFailPicture gives for the scene now, whatever the cycle does
// meanwhile.  The frame's buffer is recycled, so a verdict takes no fresh
// picture memory.
class FailPictureCopy {
public:
    explicit FailPictureCopy(const FailPictureScene& scene);
    ~FailPictureCopy();
    FailPictureCopy(const FailPictureCopy&) = delete;
    FailPictureCopy& operator=(const FailPictureCopy&) = delete;
    QImage render() const;

private:
    struct Data;
    std::unique_ptr<Data> data_;
};

// Puts one frame buffer of bytes, its pages already mapped, among those the
// copies recycle, on the background lane: a camera slot warms one for its
// frames, so even the first verdict after the start copies into mapped
// memory (a fresh 1280 x 1024 buffer costs the GUI thread about 9 ms of page
// faults, eight cameras 70 ms).
void WarmFailPictureBuffer(size_t bytes);

// Baseline of the top text line: 70 on a screen up to 1024 wide, else 80.
int FailPictureTopLine(int showW);

// A new RGB32 picture of imageW x imageH: the aligned frame (grey expanded,
// colour copied; black when the frame is missing or of another size), the
// mark "NG" in red or "OK" in green at 26 px with its baseline at (5, top),
// the safety-door line (message 265) at (5, top + 30) when it applies, and
// every area of detection d: its outline, and its label at 16 px in a
// 400 x 24 box whose top-left lies 26 above the area's anchor.  A failed
// area (roiOK 0, also on an OK picture) is red with its alarm boxes; a
// passed one green.  A shape code other than rectangle, polygon and circle,
// or a polygon without points, draws no outline and leaves the anchor where
// the previous area put it ((5, top) for the first).  Null when the slot has
// no geometry.
QImage RenderFailPicture(const FailPictureScene& scene);

// A picture stamped with the way its alarm was cleared, and the picture state
// that follows.  The states are the cycle's FailImageState values:
//   4 "Don't Detect", 5 "Add As Temp", 6 switch to mould detection: message
//     120 followed by 47, 48 or 338; then 9 (NG picture queued);
//   7 re-check: message 120 followed by 61; then 8;
//   8 (OK picture of a passed re-check): message 143; then 10 (both queued);
//   any other: the picture and the state as they are.
// The text is drawn in red at 26 px with its baseline at (55, top).  A null
// picture stays null; the state moves on all the same.
struct StampedFailImage {
    QImage picture;
    int state = 0;
};
StampedFailImage StampFailImage(QImage picture, int state, int showW);

// The stamp text of a state; empty for a state without a stamp.
QString FailImageStampText(int state);
