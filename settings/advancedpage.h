#pragma once
// The advanced page: detection tuning numbers, picture and template counts,
// screen and logout times, the display and protection switches, the
// parameter groups, the password and the maintenance entries (the groups
// and the maintenance act through the dialog: wizardparawidget_groups.cpp,
// wizardparawidget_maintenance.cpp).
#include "optionspage.h"

class Edit;

class AdvancedPage : public OptionsPage {
    Q_OBJECT
public:
    explicit AdvancedPage(WizardParaWidget& dialog);

    void build() override;
    void load(const WizardPara& edit) override;

    EditBox* offsetBox = nullptr;
    EditBox* screenOffBox = nullptr;
    CheckBox* factoryBox = nullptr;
    CheckBox* saveRawBox = nullptr;   // the window's switch, not a parameter
    Edit* groupNameEdit = nullptr;
    ComboBox* groupCombo = nullptr;
    Edit* passwordEdits[2] = {};
    ColorButton* detectCycleButton = nullptr;

public slots:
    void SlotShowDetectCycle();
};
