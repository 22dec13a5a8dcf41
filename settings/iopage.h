#pragma once
// The input/output page: timings, the reserve input and output roles, the
// outputs' initial states, the output and alarm switches and the machine's
// function with its mould selection.  Its two multi-detection buttons open
// the multi-detection I/O page (over the still visible dialog) and the
// window's I/O-name dialog.
#include "optionspage.h"

class IOWidget;

class IOPage : public OptionsPage {
    Q_OBJECT
public:
    explicit IOPage(WizardParaWidget& dialog);

    void build() override;
    // Makes the multi-detection I/O page and connects the page's buttons
    // (end of the dialog's construction).
    void Wire();

    ComboBox* outputCombos[9] = {};
    int outputCombosBuilt = 4;
    ComboBox* sysFunCombo = nullptr;
    ComboBox* moldSelectCombo = nullptr;
    ColorButton* customIoButton = nullptr;
    ColorButton* ioNameButton = nullptr;
    // The multi-detection I/O page, built hidden with the dialog.
    IOWidget* ioPage = nullptr;

public slots:
    void SlotChangeSysFun(int index);
    // "Custom IO": the page over the still visible dialog.
    void SlotShowIOWidget();
    // "IO name": the dialog hides and the window's I/O-name dialog shows.
    void SlotShowCustomIONameWidget();
};
