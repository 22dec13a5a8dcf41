#pragma once
// One page of the settings dialog, each its own widget class behind this
// interface: it builds its rows into itself (the page area the dialog shows
// and hides), loads what it holds beside the field table from the edit
// record when the dialog shows, and writes that back at Confirm's reading
// step.  The fields of the table (paramfields.h) stay the dialog's: it loads
// and reads them for every page, so the table remains their one source.
// The dialog (WizardParaWidget) keeps the frame, the painted captions, the
// page switching and Confirm.  GUI thread only.
#include "paramfields.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class CheckBox;
class ColorButton;
class ComboBox;
class EditBox;
class QBoxLayout;
class SettingsHost;
class WizardPara;
class WizardParaWidget;
struct SettingsControl;

class OptionsPage : public QWidget {
public:
    // Made hidden, as the dialog's child; index is its SettingsPageIndex.
    OptionsPage(WizardParaWidget& dialog, int index);

    int index() const { return index_; }

    // The page's rows, in the dialog's size class (construction, in the
    // order the dialog builds its pages).
    virtual void build() = 0;
    // What the page holds beside the field table, from edit (the dialog
    // shown; the table's fields are loaded already).
    virtual void load(const WizardPara& edit) { Q_UNUSED(edit); }
    // And back into edit (Confirm's reading step, after the table's fields).
    virtual void read(WizardPara& edit) { Q_UNUSED(edit); }

    // The dialog's action button by the message id of its caption (null:
    // none was built), taken off the buttons not connected yet: the caller
    // connects it (end of the dialog's construction).
    ColorButton* TakeButton(int textId);

protected:
    // The dialog's building blocks: every control and painted caption goes
    // into the dialog's lists, which the switching, the loading and the
    // painting walk.
    void AddFields(paramfields::Page page, int pageIndex,
                   const std::function<QBoxLayout*(const paramfields::ParamField&)>& place, int boxWidth,
                   int labelWidth);
    QWidget* AddField(QBoxLayout* column, int pageIndex, const paramfields::ParamField& f, int boxWidth,
                      int labelWidth);
    ComboBox* AddCombo(QBoxLayout* column, int page, const QStringList& items, const QString& label, int labelWidth);
    ColorButton* AddButton(QBoxLayout* column, int page, const QString& text);
    // Where AddFields puts page's fields when its check boxes take more
    // columns than the table's two: number fields (column 0) into numbers,
    // the boxes of columns 1 and 2, in their order, evenly over boxColumns.
    std::function<QBoxLayout*(const paramfields::ParamField&)> SpreadBoxes(paramfields::Page page, QBoxLayout* numbers,
                                                                           std::vector<QBoxLayout*> boxColumns) const;
    void AddHeader(QBoxLayout* column, int page, int textId, const QString& note = QString());
    void AnchorHeaders(QBoxLayout* column, QWidget* row);
    SettingsControl& AddControl(SettingsControl c);
    SettingsControl* Control(const char* name, int index = 0);
    SettingsControl* ControlOf(QWidget* w);
    QWidget* pageArea(int page) const;
    paramfields::VisibilityContext Visibility() const;

    WizardParaWidget& dialog_;
    SettingsHost* host_;

private:
    int index_;
};
