/*
 * Builds the advanced settings page from the Advanced field table, then adds a parameter-group
 * row, a password row and a column of maintenance buttons, and refreshes the window-only controls
 * on load. build lays the table's fields into three columns, or four on the small form, and looks
 * up the controls it keeps by field name. It then calls the three Build helpers in order, so each
 * appends under what is already in its column. load resets the group name, the password fields and
 * the list selection from gpWPara. Wire, run separately, creates the ParamGroupsSection that acts
 * on the group controls.
 */
#include "advancedpage.h"

#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "edit.h"
#include "editbox.h"
#include "globals.h"
#include "kitlayout.h"
#include "paramgroupssection.h"
#include "settingshost.h"
#include "settingslayout.h"
#include "wizardpara.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

AdvancedPage::AdvancedPage(SettingsPageContext& context, QWidget* parent) : OptionsPage(context, SettingsPageAdvanced, parent) {}

void AdvancedPage::build()
{
    const SettingsMetrics& m = context_.metrics;
    const PageColumns pc = MakePageColumns(this, m, 110);

    // The small screen holds the boxes in rows of a finger's size only in
    // three columns: the middle and right columns' boxes, in their order,
    // share a third one beside them.
    QBoxLayout* byColumn[3] = {pc.left, pc.middle, pc.right};
    QVBoxLayout* third = nullptr;
    if (m.form == SettingsMetrics::Small) {
        third = new QVBoxLayout;
        third->setSpacing(m.rowSpacing);
        // The page's top layout is treated as a QHBoxLayout, and the extra column goes in at
        // position 3 of it.
        static_cast<QHBoxLayout*>(layout())->insertLayout(3, third);
        // For example, a dialog 800 wide with numberWidth 200, action buttons 100 wide and margin
        // 10 gives (800-200-100-60)/3 = 146 per box.
        const int width = (m.dialogSize.width() - m.numberWidth - m.actionButton.width() - 6 * m.margin) / 3;
        AddFields(paramfields::Page::Advanced,
                  SpreadBoxes(paramfields::Page::Advanced, pc.left, {pc.middle, pc.right, third}), width, 0);
    } else {
        AddFields(
            paramfields::Page::Advanced,
            [&](const paramfields::ParamField& f) { return byColumn[qBound(0, f.column, 2)]; }, pc.boxWidth, 0);
    }
    // These names must be fields of the Advanced table, because each lookup's result is
    // dereferenced at once.
    offsetBox = Control("maxOffset")->edit;
    screenOffBox = Control("screenOffSeconds")->edit;
    factoryBox = Control("showFactoryParams")->check;
    // The factory switch is shared through the page context so that code outside the page can
    // reach it.
    context_.factoryBox = factoryBox;
    saveRawBox = Control("saveRawImages")->check;   // the window's switch, not a parameter

    // The group and password rows go under the left column's fields, before that column's stretch.
    BuildGroupRows(pc.left);
    // The change-password button: under the last column's boxes in the
    // small dialog, at the end of the password row elsewhere.
    const bool buttonOnRow = m.form != SettingsMetrics::Small;
    BuildPasswordRow(pc.left, buttonOnRow);
    // The stretches come after all the content so the rows pack to the top of each column.
    pc.left->addStretch();
    pc.middle->addStretch();
    // buttonOnRow is false only on the small form, which is the only case where third was created,
    // so third is non-null here.
    if (!buttonOnRow) {
        AddActionButton(third, 171);
        third->addStretch();
    }
    pc.right->addStretch();
    BuildMaintenanceColumn(pc.actions);
}

void AdvancedPage::BuildGroupRows(QVBoxLayout* left)
{
    // Parameter groups: name, list, backup / restore / delete.
    const SettingsMetrics& m = context_.metrics;
    AddHeader(left, 261);
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(m.margin / 2);
    groupNameEdit = new Edit(EditFlagCharPad, row);
    groupNameEdit->setFont(MicroHei(m.fontPx));
    groupNameEdit->setFixedSize(m.numberWidth / 2, m.comboHeight);   // as high as the list beside it
    groupCombo = new ComboBox(row);
    groupCombo->setFont(MicroHei(m.fontPx));
    // The list is narrower by one margin, so the pair plus the half-margin spacing fills
    // numberWidth minus half a margin (100 + 90 + 5 = 195 for numberWidth 200 and margin 10).
    groupCombo->setFixedSize(m.numberWidth / 2 - m.margin, m.comboHeight);
    groupCombo->setItemHeight(m.comboHeight);
    // The empty first entry is index 0, which load treats as no group chosen.
    groupCombo->addItem(QString());
    h->addWidget(groupNameEdit);
    h->addWidget(groupCombo);
    h->addStretch();
    left->addWidget(row);
    AnchorHeaders(left, row);
    // The row is registered as an Other control: it joins the page's control list without standing
    // for a parameter field.
    SettingsControl c;
    c.row = row;
    c.combo = groupCombo;
    c.kind = SettingsControl::Other;
    AddControl(c);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(m.margin / 2);
    for (int id : {182, 183, 184}) {
        ColorButton* b = AddActionButton(buttons, id);
        // Each of the three buttons is capped at a third of the row's room, for example min(100,
        // (200-10)/3) = 63.
        b->setFixedWidth(qMin(m.actionButton.width(), (m.numberWidth - m.margin) / 3));
    }
    buttons->addStretch();
    left->addLayout(buttons);
}

void AdvancedPage::BuildPasswordRow(QVBoxLayout* left, bool buttonOnRow)
{
    // Password: the two fields on one row under the groups, labelled.
    const SettingsMetrics& m = context_.metrics;
    AddHeader(left, 225);
    auto* row = new QHBoxLayout;
    row->setSpacing(m.margin);
    const QFontMetrics fm(MicroHei(m.labelPx));
    for (int k = 0; k < 2; ++k) {
        const QString label = SettingsCaption(k == 0 ? 226 : 227);
        // The label is given its text advance plus 8 pixels.
        const int labelWidth = fm.horizontalAdvance(label) + 8;
        auto* half = new QWidget(this);
        auto* h = new QHBoxLayout(half);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        // This reserves labelWidth pixels before the field, the same width passed to AddLabel
        // below.
        h->addSpacing(labelWidth);
        passwordEdits[k] = new Edit(0, half);
        passwordEdits[k]->setObjectName(QLatin1String(k == 0 ? "password" : "passwordRepeat"));
        passwordEdits[k]->setEchoMode(QLineEdit::Password);
        passwordEdits[k]->setFont(MicroHei(m.fontPx));
        // When the button shares the row, its width and two margins are held back; otherwise only
        // one margin is.
        const int room = m.numberWidth - (buttonOnRow ? m.actionButton.width() + 2 * m.margin : m.margin);
        // For example, numberWidth 400, a button 100 wide, margin 10 and label 60 give room 280
        // and a field 140-60 = 80 wide. The field is never narrower than 50.
        passwordEdits[k]->setFixedSize(qMax(50, room / 2 - labelWidth), m.rowHeight);
        h->addWidget(passwordEdits[k]);
        row->addWidget(half);
        AnchorHeaders(left, half);
        AddLabel(half, label, labelWidth);
        SettingsControl c;
        c.row = half;
        AddControl(c);
    }
    if (buttonOnRow)
        AddActionButton(row, 171);
    row->addStretch();
    left->addLayout(row);
}

void AdvancedPage::BuildMaintenanceColumn(QVBoxLayout* actions)
{
    // The maintenance entries at the right edge.
    const int buttonIds[10] = {551, 568, 594, -1, 206, 210, 401, 458, 325, 326};
    for (int id : buttonIds) {
        if (id >= 0) {
            AddActionButton(actions, id);
            continue;
        }
        // This is the only entry that is not an action button: it has its own caption and slot.
        detectCycleButton = AddButton(actions, QStringLiteral("检测周期"));
        connect(detectCycleButton, &QPushButton::clicked, this, &AdvancedPage::SlotShowDetectCycle);
    }
    actions->addStretch();
}

void AdvancedPage::load(const WizardPara&)
{
    // The raw-image switch is read from the host, not from the parameter record.
    saveRawBox->setValue(host_->saveRawImages() ? 1 : 0);
    // The name and password fields are emptied on every load, so no earlier entry is carried over.
    groupNameEdit->clear();
    for (Edit* e : passwordEdits)
        e->clear();
    if (gpWPara) {
        groupCombo->setCurrentIndex(0);
        // Only an index from 1 to count-1 is selected. With 5 entries, index 3 selects the fourth
        // entry and fills the name edit with it, while index 7 leaves the empty entry chosen and
        // the edit blank.
        if (gpWPara->paramGroupIndex > 0 && gpWPara->paramGroupIndex < groupCombo->count())
            groupCombo->setCurrentIndex(gpWPara->paramGroupIndex);
        if (groupCombo->currentIndex() > 0)
            groupNameEdit->setText(groupCombo->currentText());
    }
}

void AdvancedPage::Wire()
{
    // When the context has no confirm function, the groups section's confirmation counts as
    // Refused.
    groups = new ParamGroupsSection(*this, *host_, [this] {
        return context_.confirm ? context_.confirm() : ConfirmOutcome::Refused;
    });
    groups->Wire();
}

void AdvancedPage::SlotShowDetectCycle() { host_->showDetectCycle(); }
