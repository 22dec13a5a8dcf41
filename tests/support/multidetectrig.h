#pragma once
// The settings dialog over a recording host with its multi-detection page,
// on a screen of the given size, the live record in the multi-detection
// mode as edit(live) leaves it.  The window opens the dialog as the program
// does: the edit copy refreshed from the live record, then shown.
#include "iopage.h"
#include "iowidget.h"
#include "settingsdialogrig.h"

#include <QSize>

#include <functional>

struct MultiDetectRig : SettingsDialogRig {
    std::unique_ptr<WizardParaWidget>& dialog = w;

    explicit MultiDetectRig(const std::function<void(WizardPara&)>& edit = {}, QSize screen = QSize(1280, 800))
        : SettingsDialogRig(screen)
    {
        live.systemMode = live.systemModePending = SystemModeMultiDetect;
        for (int i = 0; i < 8; ++i) {
            live.multiDetectRow[i] = -1;
            live.multiRowTrigger[i] = 0;
            live.multiRowCutMode[i] = 0;
            live.customInputName[i] = live.customOutputName[i] = 0;
        }
        live.multiDetectInOrder = 1;
        if (edit)
            edit(live);
        makeDialog();
    }

    IOWidget& page() { return *dialog->page<IOPage>()->ioPage; }

    void open() { show(); }
};
