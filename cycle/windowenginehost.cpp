/*
 * Forwards the engine host's calls: parameters come from gpWPara, and records and repaints go to
 * the main window.
 */
#include "windowenginehost.h"

#include "mojuwizard.h"
#include "wizardpara.h"

EngineParams WindowEngineHost::params() const { return EngineParamsOf(gpWPara); }

void WindowEngineHost::InsertRecord(const QString& text) { window_.InsertRecord(text); }

void WindowEngineHost::repaint(int camIndex) { window_.repaintView(camIndex); }
