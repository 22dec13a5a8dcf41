/*
 * Builds the rows of one settings page, records a control for each, and moves their values between
 * widgets and the edit record. Rows go into a column through AddField, AddCombo or AddButton; each
 * adds a SettingsControl stamped with the page index, and any header AddHeader queued for that
 * column is anchored to the next row added to it. loadFields and readFields walk the controls in
 * build order and pass values through paramfields, skipping controls with no field or no place in
 * the record. The context's visibility and caption settings come from the check boxes, the
 * function combo and the records.
 */
#include "optionspage.h"

#include "cameraglobals.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "editbox.h"
#include "kitlayout.h"
#include "messages.h"
#include "wizardpara.h"

#include <QBoxLayout>
#include <QHBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

// The text is looked up in the current language; CaptionText falls back to Simplified Chinese when
// that text is empty.
QString SettingsCaption(int id) { return paramfields::CaptionText(id, gLan); }

// ------------------------------------------------------------- context

bool SettingsPageContext::factoryShown() const { return factoryBox && factoryBox->value(); }
bool SettingsPageContext::detailsShown() const { return detailsBox && detailsBox->value(); }
// Only two modes are ever reported here: multi-detect when the pages were built for it, standard
// otherwise.
int SettingsPageContext::builtMode() const { return multiDetectBuilt ? SystemModeMultiDetect : SystemModeStandard; }

paramfields::VisibilityContext SettingsPageContext::visibility() const
{
    paramfields::VisibilityContext v;
    v.factory = factoryShown();
    v.details = detailsShown();
    v.builtMode = builtMode();
    // Visibility follows the edit copy's detection count, so rows react to an unconfirmed change;
    // with no edit copy the count is taken as 2.
    v.multiDetectCount = gpWParaBak ? gpWParaBak->multiDetectCount : 2;
    v.functionShown = functionCombo ? functionCombo->currentIndex() : 0;
    // The large layout means a screen wider than 1024 pixels.
    v.largeLayout = gShowW > 1024;
    return v;
}

paramfields::CaptionContext SettingsPageContext::captions() const
{
    paramfields::CaptionContext c;
    c.builtMode = builtMode();
    // Captions take the count from the live record, not the edit copy, so they keep the confirmed
    // text; the fallback is again 2.
    c.multiDetectCount = gpWPara ? gpWPara->multiDetectCount : 2;
    c.language = gLan;
    return c;
}

// ---------------------------------------------------------------- page

OptionsPage::OptionsPage(SettingsPageContext& context, int index, QWidget* parent)
    : QWidget(parent), context_(context), host_(context.host), index_(index)
{
    // Pages start hidden; the dialog shows the one selected.
    hide();
}

ColorButton* OptionsPage::ActionButton(int textId) const
{
    const auto it = actionButtons_.find(textId);
    return it == actionButtons_.end() ? nullptr : it->second;
}

SettingsControl& OptionsPage::AddControl(SettingsControl c)
{
    // The control is stamped with this page's index whatever the caller set.
    c.page = index_;
    controls_.push_back(std::move(c));
    // The reference points into controls_ and is only good until the next control is added, since
    // push_back may reallocate.
    return controls_.back();
}

SettingsControl* OptionsPage::ControlOf(QWidget* w)
{
    // Any of a control's widgets finds it; the first match in build order wins.
    for (SettingsControl& c : controls_)
        if (c.row == w || c.edit == w || c.check == w || c.combo == w || c.button == w)
            return &c;
    return nullptr;
}

SettingsControl* OptionsPage::Control(const char* name, int index)
{
    // Controls with no field, such as plain buttons, are never found by name; delays and output
    // states share a name and differ only by index.
    for (SettingsControl& c : controls_)
        if (c.field && c.field->index == index && std::strcmp(c.field->name, name) == 0)
            return &c;
    return nullptr;
}

void OptionsPage::AddHeader(QBoxLayout* column, int textId, const QString& note)
{
    // The space is reserved now, but the caption has no anchor until the next row in this column
    // is added.
    column->addSpacing(context_.metrics.headerHeight);
    PaintedText t;
    t.page = index_;
    t.text = SettingsCaption(textId);
    t.note = note;
    texts_.push_back(t);
    // The header is kept by its position in texts_, not a pointer, because later pushes may move
    // the vector's elements.
    pendingHeaders_.push_back({column, texts_.size() - 1});
}

void OptionsPage::AnchorHeaders(QBoxLayout* column, QWidget* row)
{
    // Every header pending for this column is anchored to the same row, so two headers added back
    // to back both sit above it.
    for (auto it = pendingHeaders_.begin(); it != pendingHeaders_.end();) {
        if (it->column == column) {
            texts_[it->text].anchor = row;
            it = pendingHeaders_.erase(it);
        } else {
            ++it;
        }
    }
}

PaintedText& OptionsPage::AddLabel(QWidget* anchor, const QString& text, int width)
{
    PaintedText t;
    t.page = index_;
    t.anchor = anchor;
    t.text = text;
    t.header = false;
    t.width = width;
    texts_.push_back(t);
    return texts_.back();
}

std::function<QBoxLayout*(const paramfields::ParamField&)>
OptionsPage::SpreadBoxes(paramfields::Page page, QBoxLayout* numbers, std::vector<QBoxLayout*> boxColumns) const
{
    const int built = context_.builtMode();
    int count = 0;
    for (const paramfields::ParamField* f : paramfields::PageFields(page))
        count += f->column > 0 && paramfields::FieldBuilt(*f, built);
    auto placed = std::make_shared<int>(0);
    return [=](const paramfields::ParamField& f) -> QBoxLayout* {
        if (f.column <= 0)
            return numbers;
        const int n = int(boxColumns.size());
        // Box fields are spread by their running count: with 12 boxes and 3 columns, boxes 0–3 go
        // to column 0 (0·3/12), 4–7 to column 1, and 8–11 to column 2 (11·3/12 = 2). The count is
        // shared by every copy of the placer, so one placer serves one AddFields pass.
        return boxColumns[std::min(n - 1, (*placed)++ * n / std::max(1, count))];
    };
}

void OptionsPage::AddFields(paramfields::Page page,
                            const std::function<QBoxLayout*(const paramfields::ParamField&)>& place, int boxWidth,
                            int labelWidth)
{
    const int built = context_.builtMode();
    for (const paramfields::ParamField* f : paramfields::PageFields(page))
        if (paramfields::FieldBuilt(*f, built))
            if (QBoxLayout* column = place(*f))
                AddField(column, *f, boxWidth, labelWidth);
}

QWidget* OptionsPage::AddField(QBoxLayout* column, const paramfields::ParamField& f, int boxWidth, int labelWidth)
{
    using namespace paramfields;
    const SettingsMetrics& m = context_.metrics;
    // Caption 496 is filled with the field's number counted from 1, so element 4 reads 5.
    const QString caption = f.caption == 496 ? Msg(496).arg(f.index + 1) : FieldCaption(f, context_.captions());
    SettingsControl c;
    c.field = &f;
    switch (f.widget) {
    case Widget::Number: {
        auto* box = new EditBox(f.minimum, f.maximum, this, caption, f.unit >= 0 ? SettingsCaption(f.unit) : QString(),
                                f.scaled ? EditBoxTypeScaled : EditBoxTypeInt, f.scale, m.rowSize);
        box->setUse0(f.use0);
        FitEditBox(box);
        c.kind = SettingsControl::Number;
        c.row = box;
        c.edit = box;
        break;
    }
    case Widget::Check: {
        auto* box = new CheckBox(this, caption, m.rowSize);
        FitCheckBox(box, boxWidth);
        c.kind = SettingsControl::Box;
        c.row = box;
        c.check = box;
        break;
    }
    case Widget::Combo: {
        // A combo is built by AddCombo, which adds the row, anchors headers and records its own
        // control; a combo with no caption gets neither label nor indent.
        AddCombo(column, ItemTexts(f, gLan), f.caption >= 0 ? caption : QString(), f.caption >= 0 ? labelWidth : 0);
        SettingsControl& added = controls_.back();
        // The field is set afterwards because AddCombo records controls without one; returning
        // here avoids adding the row and control twice.
        added.field = &f;
        return added.row;
    }
    }
    column->addWidget(c.row);
    AnchorHeaders(column, c.row);
    AddControl(c);
    return c.row;
}

ComboBox* OptionsPage::AddCombo(QBoxLayout* column, const QStringList& items, const QString& label, int labelWidth)
{
    const SettingsMetrics& m = context_.metrics;
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    if (labelWidth > 0)
        h->addSpacing(labelWidth);
    auto* combo = new ComboBox(row);
    combo->setFont(MicroHei(m.fontPx));
    combo->setFixedSize(m.comboWidth, m.comboHeight);
    combo->setItemHeight(m.comboHeight);
    combo->addItems(items);
    h->addWidget(combo);
    h->addStretch();
    column->addWidget(row);
    AnchorHeaders(column, row);
    // An empty label paints nothing and the combo still keeps its indent.
    if (!label.isEmpty())
        AddLabel(row, label, labelWidth);
    SettingsControl c;
    c.kind = SettingsControl::Combo;
    c.row = row;
    c.combo = combo;
    AddControl(c);
    return combo;
}

ColorButton* OptionsPage::AddButton(QBoxLayout* column, const QString& text)
{
    const SettingsMetrics& m = context_.metrics;
    auto* b = new ColorButton(text, this, ColorButtonSizeNormal);
    b->setFixedSize(m.actionButton);
    column->addWidget(b);
    AnchorHeaders(column, b);
    SettingsControl c;
    c.kind = SettingsControl::Button;
    c.row = b;
    c.button = b;
    AddControl(c);
    return b;
}

ColorButton* OptionsPage::AddActionButton(QBoxLayout* column, int textId, const QString& text)
{
    ColorButton* b = AddButton(column, text.isEmpty() ? SettingsCaption(textId) : text);
    // A second button under the same text id replaces the first in the lookup.
    actionButtons_[textId] = b;
    return b;
}

// ------------------------------------------------------------- loading

void OptionsPage::loadFields(const WizardPara& edit)
{
    for (SettingsControl& c : controls_) {
        if (!c.field || c.field->offset == paramfields::kNotInRecord)
            continue;
        // The stored value is turned into the widget's value for the tuned camera, within the
        // field's range.
        const int v = paramfields::LoadWidgetValue(*c.field, edit, context_.tunedCamera);
        switch (c.kind) {
        case SettingsControl::Number:
            c.edit->setValue(v);
            break;
        case SettingsControl::Box:
            c.check->setValue(v);
            break;
        case SettingsControl::Combo:
            c.combo->setCurrentIndex(v);
            break;
        default:
            break;
        }
    }
}

void OptionsPage::readFields(WizardPara& edit, int runningMode) const
{
    for (const SettingsControl& c : controls_) {
        // The camera values and mirrors are in the edit copy already.
        if (!c.field || c.field->offset == paramfields::kNotInRecord || !paramfields::ReadAtConfirm(*c.field, runningMode))
            continue;
        int v = 0;
        switch (c.kind) {
        case SettingsControl::Number:
            v = c.edit->value();
            break;
        case SettingsControl::Box:
            v = c.check->value();
            break;
        case SettingsControl::Combo:
            v = c.combo->currentIndex();
            break;
        default:
            // Buttons hold no value, so nothing is stored for them.
            continue;
        }
        // The widget value is snapped to the field's range and mapped before it is written.
        paramfields::StoreWidgetValue(*c.field, edit, v, context_.tunedCamera);
    }
}
