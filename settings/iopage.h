#pragma once
// The input/output page: timings, the reserve input and output roles, the
// outputs' initial states, the output and alarm switches and the machine's
// function with its mould selection.  Its two multi-detection buttons open
// the multi-detection I/O page (over the still visible dialog) and the
// window's I/O-name dialog.  It publishes the machine-function combo.
#include "optionspage.h"

class IOWidget;
class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

class IOPage : public OptionsPage {
    Q_OBJECT
public:
    IOPage(SettingsPageContext& context, QWidget* parent);

    void build() override;
    // Connects the page's buttons (end of the dialog's construction, which
    // has made ioPage).
    void Wire();

    ComboBox* outputCombos[9] = {};
    int outputCombosBuilt = 4;
    ComboBox* sysFunCombo = nullptr;
    ComboBox* moldSelectCombo = nullptr;
    ColorButton* customIoButton = nullptr;
    ColorButton* ioNameButton = nullptr;
    // The multi-detection I/O page, built hidden over the dialog by it.
    IOWidget* ioPage = nullptr;

public slots:
    void SlotChangeSysFun(int index);
    // "Custom IO": the page over the still visible dialog.
    void SlotShowIOWidget();
    // "IO name": the dialog hides and the window's I/O-name dialog shows.
    void SlotShowCustomIONameWidget();

private:
    void BuildFields(QVBoxLayout* left, QGridLayout* boxes, QHBoxLayout* function, QGridLayout* outputGrid);
};
