#pragma once
// A camera slot for the cycle with the real detection engine behind it: the
// slot's state and a CammerRecong built on it (an EngineRig's, say), no
// view and no camera.  Positioning and the pass run the engine for the
// detection the cycle names, as the camera widget does; frames reach the
// cycle through a real FrameHandOver when one is delivered.
#include "cameraslotstate.h"
#include "cammerrecongnize.h"
#include "cyclecamera.h"
#include "framehandover.h"

#include <QMap>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

class EngineCycleCamera : public CycleCamera {
public:
    // slot and engine belong to the caller and outlive the camera.
    EngineCycleCamera(CameraSlotState& slot, CammerRecong& engine) : slot_(slot), engine_(engine) {}

    // Called at the start of every positioning (benchmarks take the time),
    // on the thread that judges the camera.
    std::function<void()> beforeShapeMatch;
    // Calls by name ("ShapeMatch", "Run", "SaveFailImage", ...).
    QMap<QString, int> calls;

    // Frames delivered here are taken over by the next pass.
    FrameHandOver& handOver()
    {
        if (!handOver_)
            handOver_ = std::make_unique<FrameHandOver>(slot_.camIndex);
        return *handOver_;
    }

    CameraSlotState& slotState() override { return slot_; }
    bool takeNewFrame() override { return handOver_ && handOver_->take(slot_.procFrame.data(), &frameSequence_); }
    // The frame in hand counts as taken for every judgement unless a test
    // freezes the camera; then the hand-over's numbers count.
    bool frozen = false;
    quint64 framesDelivered() const override { return frozen && handOver_ ? handOver_->delivered() : 0; }
    quint64 frameSequence() const override { return frozen ? frameSequence_ : std::numeric_limits<quint64>::max(); }
    void ShapeMatch(int d) override
    {
        ++calls[QStringLiteral("ShapeMatch")];
        if (beforeShapeMatch)
            beforeShapeMatch();
        engine_.ShapeMatch(d);
    }
    void Run(int d, int statsTriggerSource) override
    {
        ++calls[QStringLiteral("Run")];
        engine_.Run(d, statsTriggerSource);
    }
    // Positioning and the pass touch only this camera's slot, engine and
    // call counts (and read the engine host's parameters).
    bool judgesOffThread() const override { return true; }
    void RunKept(int d, int statsTriggerSource, PassReport& report) override
    {
        ++calls[QStringLiteral("Run")];
        engine_.Run(d, statsTriggerSource, &report);
    }
    void HandOn(const PassReport& report) override
    {
        ++calls[QStringLiteral("HandOn")];
        engine_.HandOn(report);
    }
    void CreateShape(int d) override
    {
        ++calls[QStringLiteral("CreateShape")];
        engine_.CreateShape(d);
    }
    void VarTrain(int d) override
    {
        ++calls[QStringLiteral("VarTrain")];
        engine_.VarTrain(d);
    }
    void startAlarmBlink() override { ++calls[QStringLiteral("startAlarmBlink")]; }
    void SetWB() override { ++calls[QStringLiteral("SetWB")]; }
    void CameraChangeTrig(bool) override { ++calls[QStringLiteral("CameraChangeTrig")]; }
    void repaintView() override { ++calls[QStringLiteral("repaintView")]; }
    void repaintRect(const QRect&) override { ++calls[QStringLiteral("repaintRect")]; }
    void SaveFailImage(int, int) override { ++calls[QStringLiteral("SaveFailImage")]; }
    void UpdateFailImage(int, int) override { ++calls[QStringLiteral("UpdateFailImage")]; }
    void SaveReTrainImage(int) override { ++calls[QStringLiteral("SaveReTrainImage")]; }
    bool SaveIgnorePoint(int) override { return true; }

private:
    CameraSlotState& slot_;
    CammerRecong& engine_;
    std::unique_ptr<FrameHandOver> handOver_;
    quint64 frameSequence_ = 0;
};
