#pragma once
// The input/output page: timings, the reserve input and output roles, the
// outputs' initial states, the output and alarm switches and the machine's
// function with its mould selection.
#include "optionspage.h"

class IOPage : public OptionsPage {
    Q_OBJECT
public:
    explicit IOPage(WizardParaWidget& dialog);

    void build() override;

    ComboBox* outputCombos[9] = {};
    int outputCombosBuilt = 4;
    ComboBox* sysFunCombo = nullptr;
    ComboBox* moldSelectCombo = nullptr;
    ColorButton* customIoButton = nullptr;
    ColorButton* ioNameButton = nullptr;

public slots:
    void SlotChangeSysFun(int index);
};
