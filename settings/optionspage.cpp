#include "optionspage.h"

#include "wizardparawidget.h"

#include <algorithm>

OptionsPage::OptionsPage(WizardParaWidget& dialog, int index)
    : QWidget(&dialog), dialog_(dialog), host_(dialog.host_), index_(index)
{
    hide();
}

ColorButton* OptionsPage::TakeButton(int textId)
{
    ColorButton* b = dialog_.buttonByText(textId);
    std::vector<ColorButton*>& pending = dialog_.pendingButtons;
    if (b)
        pending.erase(std::remove(pending.begin(), pending.end(), b), pending.end());
    return b;
}

void OptionsPage::AddFields(paramfields::Page page, int pageIndex,
                            const std::function<QBoxLayout*(const paramfields::ParamField&)>& place, int boxWidth,
                            int labelWidth)
{
    dialog_.AddFields(page, pageIndex, place, boxWidth, labelWidth);
}

std::function<QBoxLayout*(const paramfields::ParamField&)>
OptionsPage::SpreadBoxes(paramfields::Page page, QBoxLayout* numbers, std::vector<QBoxLayout*> boxColumns) const
{
    const int built = dialog_.multiDetectBuilt ? SystemModeMultiDetect : SystemModeStandard;
    int count = 0;
    for (const paramfields::ParamField* f : paramfields::PageFields(page))
        count += f->column > 0 && paramfields::FieldBuilt(*f, built);
    auto placed = std::make_shared<int>(0);
    return [=](const paramfields::ParamField& f) -> QBoxLayout* {
        if (f.column <= 0)
            return numbers;
        const int n = int(boxColumns.size());
        return boxColumns[std::min(n - 1, (*placed)++ * n / std::max(1, count))];
    };
}

QWidget* OptionsPage::AddField(QBoxLayout* column, int pageIndex, const paramfields::ParamField& f, int boxWidth,
                               int labelWidth)
{
    return dialog_.AddField(column, pageIndex, f, boxWidth, labelWidth);
}

ComboBox* OptionsPage::AddCombo(QBoxLayout* column, int page, const QStringList& items, const QString& label,
                                int labelWidth)
{
    return dialog_.AddCombo(column, page, items, label, labelWidth);
}

ColorButton* OptionsPage::AddButton(QBoxLayout* column, int page, const QString& text)
{
    return dialog_.AddButton(column, page, text);
}

void OptionsPage::AddHeader(QBoxLayout* column, int page, int textId, const QString& note)
{
    dialog_.AddHeader(column, page, textId, note);
}

void OptionsPage::AnchorHeaders(QBoxLayout* column, QWidget* row) { dialog_.AnchorHeaders(column, row); }
SettingsControl& OptionsPage::AddControl(SettingsControl c) { return dialog_.AddControl(std::move(c)); }
SettingsControl* OptionsPage::Control(const char* name, int index) { return dialog_.Control(name, index); }
SettingsControl* OptionsPage::ControlOf(QWidget* w) { return dialog_.ControlOf(w); }
QWidget* OptionsPage::pageArea(int page) const { return dialog_.pageArea(page); }
paramfields::VisibilityContext OptionsPage::Visibility() const { return dialog_.Visibility(); }
