#pragma once
// The touch-calibration dialog: a question and a choice of 4, 9 or 25 points.
#include "choosebox.h"

class ComboBox;

class ChooseCaliNumWidget : public ChooseBox {
    Q_OBJECT
public:
    explicit ChooseCaliNumWidget(QWidget* parent = nullptr);
    ~ChooseCaliNumWidget() override;

    ComboBox* pointsCombo = nullptr;

    // Left of the combo, which it must not run under.
    BoxMessage messageLayout() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
