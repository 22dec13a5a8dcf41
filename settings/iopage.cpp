/*
 * Builds the I/O page of the settings dialog from the field table: a left column, plus a right
 * area holding a grid of switches, a function row and a grid of outputs. build makes the layouts,
 * then BuildFields places each field built in the current mode. build then looks up the fields it
 * needs by name, publishes the function combo in the shared context and adds two buttons whose
 * visibility follows that combo. Wire must run after build and after ioPage is set, because it
 * connects those buttons.
 */
#include "iopage.h"

#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "editbox.h"
#include "iowidget.h"
#include "messages.h"
#include "settingshost.h"
#include "settingslayout.h"
#include "wizardpara.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

IOPage::IOPage(SettingsPageContext& context, QWidget* parent) : OptionsPage(context, SettingsPageIO, parent) {}

void IOPage::build()
{
    const SettingsMetrics& m = context_.metrics;
    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(m.margin);
    auto* left = new QVBoxLayout;
    left->setSpacing(m.rowSpacing);
    auto* rightArea = new QVBoxLayout;
    rightArea->setSpacing(m.rowSpacing);
    auto* boxes = new QGridLayout;
    boxes->setHorizontalSpacing(m.margin);
    boxes->setVerticalSpacing(m.rowSpacing);
    auto* function = new QHBoxLayout;
    function->setSpacing(m.margin);
    auto* outputGrid = new QGridLayout;
    outputGrid->setHorizontalSpacing(m.margin);
    outputGrid->setVerticalSpacing(m.rowSpacing);

    BuildFields(left, boxes, function, outputGrid);
    // These lookups rely on BuildFields having just made the named fields.
    sysFunCombo = Control("systemModePending")->combo;
    context_.functionCombo = sysFunCombo;
    moldSelectCombo = Control("moldSelect")->combo;
    for (int k = 0; k < 9; ++k)
        if (SettingsControl* c = Control("outputInvert", k))
            outputCombos[k] = c->combo;
    // Only this many output combos are matched to their labels below: nine when multi-detection is
    // built, otherwise four.
    outputCombosBuilt = context_.multiDetectBuilt ? 9 : 4;
    // The output labels show with their combos.
    for (PaintedText& t : texts())
        for (int k = 0; k < outputCombosBuilt; ++k)
            if (outputCombos[k] && t.anchor == outputCombos[k]->parentWidget())
                t.shown = [this] { return context_.factoryShown(); };

    auto multiChosen = [this] { return paramfields::MultiDetectButtonsVisible(sysFunCombo->currentIndex()); };
    customIoButton = AddActionButton(function, 473);
    // controls().back() is the control that AddActionButton just added, so each shown must follow
    // its own button.
    controls().back().shown = multiChosen;
    ioNameButton = AddActionButton(function, 498);
    controls().back().shown = multiChosen;
    function->addStretch();
    left->addStretch();
    rightArea->addLayout(boxes);
    rightArea->addLayout(function);
    rightArea->addLayout(outputGrid);
    rightArea->addStretch();
    connect(sysFunCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &IOPage::SlotChangeSysFun);

    columns->addLayout(left);
    columns->addLayout(rightArea);
    columns->addStretch();
}

void IOPage::BuildFields(QVBoxLayout* left, QGridLayout* boxes, QHBoxLayout* function, QGridLayout* outputGrid)
{
    const SettingsMetrics& m = context_.metrics;
    // For example, a 1000-wide dialog with margin 10 and numberWidth 300 gives 1000 - 20 - 300 -
    // 10 = 670, so boxWidth is max(120, 330) = 330.
    const int areaWidth = m.dialogSize.width() - 2 * m.margin - m.numberWidth - m.margin;
    const int boxWidth = qMax(120, (areaWidth - m.margin) / 2);
    const int labelWidth = qMax(60, m.numberWidth - m.comboWidth);
    // Finger-high, the small dialog's left column holds the numbers and the
    // reserve roles but not also the four output states: there all nine
    // states share the grid under the function, three to a row.
    const bool small = m.form == SettingsMetrics::Small;
    // In the small form all nine outputs go to the grid, three to a row; otherwise outputs from
    // index 4 go there two to a row, so output 6 becomes k = 2, row 1, column 0.
    const int firstInGrid = small ? 0 : 4;
    const int gridColumns = small ? 3 : 2;
    const int cellWidth = (areaWidth - (gridColumns - 1) * m.margin) / gridColumns;
    const int cellLabelWidth = qMax(60, cellWidth - m.comboWidth - m.margin);

    // Left: the numbers, the reserve roles and, in the larger forms, outputs
    // 1-4; right: the fifteen switches in two columns, the function, the
    // other outputs.
    auto cell = [&](QGridLayout* grid, int row, int col) {
        auto* c = new QVBoxLayout;
        c->setSpacing(0);
        grid->addLayout(c, row, col);
        return c;
    };
    int boxCount = 0;
    // Switches fill column 0 first, eight to a column: the ninth (boxCount 8) lands at row 0,
    // column 1.
    const int perColumn = 8;
    for (const paramfields::ParamField* f : paramfields::PageFields(paramfields::Page::IO)) {
        // A field not built in this mode takes no cell, so the boxes after it move up.
        if (!paramfields::FieldBuilt(*f, context_.builtMode()))
            continue;
        const QLatin1String name(f->name);
        if (name == QLatin1String("outputInvert") && f->index >= firstInGrid) {
            const int k = f->index - firstInGrid;
            AddField(cell(outputGrid, k / gridColumns, k % gridColumns), *f, boxWidth, cellLabelWidth);
        } else if (f->column == 0) {
            AddField(left, *f, boxWidth, labelWidth);
        } else if (f->widget == paramfields::Widget::Check) {
            AddField(cell(boxes, boxCount % perColumn, boxCount / perColumn), *f, boxWidth, 0);
            ++boxCount;
        } else {
            auto* c = new QVBoxLayout;
            function->addLayout(c);
            AddField(c, *f, boxWidth, 0);
        }
    }
}

void IOPage::SlotChangeSysFun(int index)
{
    Q_UNUSED(index);
    // Ignored unless this page is the one shown.
    if (context_.currentPage != SettingsPageIO)
        return;
    // The mould choice and the multi-detection buttons follow the function
    // shown at once; nothing is written before Confirm.
    const paramfields::VisibilityContext visibility = context_.visibility();
    for (QWidget* w : {static_cast<QWidget*>(moldSelectCombo), static_cast<QWidget*>(customIoButton),
                       static_cast<QWidget*>(ioNameButton)}) {
        // Table fields take their visibility from the table; the two buttons use their shown rule,
        // which is multiChosen.
        if (SettingsControl* c = ControlOf(w))
            c->row->setVisible(c->field ? paramfields::FieldVisible(*c->field, visibility) : c->shown());
    }
    context_.update();
}

void IOPage::Wire()
{
    // Buttons are found by message id; a button that is absent is left unconnected.
    if (ColorButton* b = ActionButton(473))
        connect(b, &QPushButton::clicked, this, &IOPage::SlotShowIOWidget);
    if (ColorButton* b = ActionButton(498))
        connect(b, &QPushButton::clicked, this, &IOPage::SlotShowCustomIONameWidget);
}

void IOPage::SlotShowIOWidget()
{
    // Does nothing until the dialog has set ioPage.
    if (!ioPage)
        return;
    ioPage->show();
    ioPage->raise();
}

void IOPage::SlotShowCustomIONameWidget()
{
    QWidget* names = host_->ioNameDialog();
    if (!names)
        return;
    // hide is optional in the context; when it is unset, the dialog stays shown under the names
    // dialog.
    if (context_.hide)
        context_.hide();
    names->show();
    names->raise();
}
