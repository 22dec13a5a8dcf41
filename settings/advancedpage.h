#pragma once
// The advanced page: detection tuning numbers, picture and template counts,
// screen and logout times, the display and protection switches, the
// parameter groups, the password and the maintenance entries (the groups
// act through the page's ParamGroupsSection, the password and the
// maintenance entries through the dialog's MaintenanceSection).  It
// publishes the factory switch.
#include "optionspage.h"

class Edit;
class ParamGroupsSection;

class AdvancedPage : public OptionsPage {
    Q_OBJECT
public:
    AdvancedPage(SettingsPageContext& context, QWidget* parent);

    void build() override;
    void load(const WizardPara& edit) override;
    // Connects the page's controls (end of the dialog's construction).
    void Wire();

    EditBox* offsetBox = nullptr;
    EditBox* screenOffBox = nullptr;
    CheckBox* factoryBox = nullptr;
    CheckBox* saveRawBox = nullptr;   // the window's switch, not a parameter
    Edit* groupNameEdit = nullptr;
    ComboBox* groupCombo = nullptr;
    Edit* passwordEdits[2] = {};
    ColorButton* detectCycleButton = nullptr;
    // The group list and its backup, restore and delete (made by Wire).
    ParamGroupsSection* groups = nullptr;

public slots:
    void SlotShowDetectCycle();

private:
    void BuildGroupRows(class QVBoxLayout* left);
    void BuildPasswordRow(class QVBoxLayout* left, bool buttonOnRow);
    void BuildMaintenanceColumn(class QVBoxLayout* actions);
};
