#pragma once
// The detection engines' host in the running monitor: the parameters of the
// live system record (gpWPara), and the operation record and view repaints
// through the main window.  What the engines judge they are told by the
// cycle with each call, never through this host.
#include "enginehost.h"

class MoJuWizard;

class WindowEngineHost final : public EngineHost {
public:
    // The window outlives this host.
    explicit WindowEngineHost(MoJuWizard& window) : window_(window) {}

    EngineParams params() const override;
    void InsertRecord(const QString& text) override;
    void repaint(int camIndex) override;

private:
    MoJuWizard& window_;
};
