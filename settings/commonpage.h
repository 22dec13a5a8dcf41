#pragma once
// The common page: delays, re-detections, the uniform filter, the general
// switches and the actions (counters, language, shut down).
#include "optionspage.h"

class CommonPage : public OptionsPage {
    Q_OBJECT
public:
    CommonPage(SettingsPageContext& context, QWidget* parent);

    void build() override;
    void load(const WizardPara& edit) override;
    // The delay rows of the steps in use (multi-detection).
    void rowsShown() override;

    EditBox* delayBoxes[8] = {};
    EditBox* recheckBox = nullptr;
    EditBox* filterSizeBox = nullptr;
    EditBox* filterAreaBox = nullptr;
    CheckBox* motionBox = nullptr;
    ComboBox* languageCombo = nullptr;
    ColorButton* resetCountButton = nullptr;
    ColorButton* shutDownButton = nullptr;

public slots:
    void ResetTotal();
    void ResetEBoxTrigDelayPos(int count);
    void ResetReCheck1Text(const QString& text);
};
