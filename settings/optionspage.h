#pragma once
// One page of the settings dialog, each its own widget class behind this
// interface, as Qt Creator's options pages: the page is its own area (the
// dialog shows and hides it), builds its rows into itself and owns them,
// its controls (every field of the table, paramfields.h, and its controls
// of code) and the captions the dialog paints over them.  It loads them
// from the edit record when the dialog shows and writes them back at
// Confirm's reading step.  What pages share comes through the context
// (settingspagecontext.h); a page needs neither the dialog nor another
// page, so a test can build one alone.  GUI thread only.
#include "settingspagecontext.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QBoxLayout;
class WizardPara;

class OptionsPage : public QWidget {
public:
    // Made hidden; index is its SettingsPageIndex.
    OptionsPage(SettingsPageContext& context, int index, QWidget* parent);

    int index() const { return index_; }

    // The page's rows, in the context's size class (the dialog builds its
    // pages in one order after making them all).
    virtual void build() = 0;
    // The fields of the table from edit (the dialog shown; every page's
    // fields before any page's load).
    void loadFields(const WizardPara& edit);
    // What the page holds beside the field table, from edit.
    virtual void load(const WizardPara& edit) { Q_UNUSED(edit); }
    // The table's fields back into edit, those Confirm reads in the live
    // function runningMode (Confirm's reading step).
    void readFields(WizardPara& edit, int runningMode) const;
    // And what the page holds beside them.
    virtual void read(WizardPara& edit) { Q_UNUSED(edit); }
    // The page became the one shown through its page button.
    virtual void opened() {}
    // After the dialog showed this page's rows by the table's rules: the
    // page's rules of its own.
    virtual void rowsShown() {}

    // The page's controls and painted captions, in the order built.
    std::vector<SettingsControl>& controls() { return controls_; }
    const std::vector<SettingsControl>& controls() const { return controls_; }
    std::vector<PaintedText>& texts() { return texts_; }
    // The control of a field by member name and element; null: none.
    SettingsControl* Control(const char* name, int index = 0);
    SettingsControl* ControlOf(QWidget* w);
    // The page's action button by the message id of its caption (null: none);
    // the dialog, its sections and other pages connect it.
    ColorButton* ActionButton(int textId) const;

protected:
    // The building blocks, in the context's size class.  The fields of the
    // table come from it; place says which column takes each.
    void AddFields(paramfields::Page page, const std::function<QBoxLayout*(const paramfields::ParamField&)>& place,
                   int boxWidth, int labelWidth);
    QWidget* AddField(QBoxLayout* column, const paramfields::ParamField& f, int boxWidth, int labelWidth);
    ComboBox* AddCombo(QBoxLayout* column, const QStringList& items, const QString& label, int labelWidth);
    ColorButton* AddButton(QBoxLayout* column, const QString& text);
    // An action button captioned by message id textId, kept for ActionButton.
    ColorButton* AddActionButton(QBoxLayout* column, int textId, const QString& text = QString());
    // A button built otherwise, kept for ActionButton under textId.
    void KeepActionButton(int textId, ColorButton* b) { actionButtons_[textId] = b; }
    // A label painted left of anchor.
    PaintedText& AddLabel(QWidget* anchor, const QString& text, int width);
    // Where AddFields puts page's fields when its check boxes take more
    // columns than the table's two: number fields (column 0) into numbers,
    // the boxes of columns 1 and 2, in their order, evenly over boxColumns.
    std::function<QBoxLayout*(const paramfields::ParamField&)> SpreadBoxes(paramfields::Page page, QBoxLayout* numbers,
                                                                           std::vector<QBoxLayout*> boxColumns) const;
    void AddHeader(QBoxLayout* column, int textId, const QString& note = QString());
    void AnchorHeaders(QBoxLayout* column, QWidget* row);
    SettingsControl& AddControl(SettingsControl c);

    SettingsPageContext& context_;
    SettingsHost* host_;

private:
    int index_;
    std::vector<SettingsControl> controls_;
    std::vector<PaintedText> texts_;
    std::map<int, ColorButton*> actionButtons_;
    // The header pending for the next row added to column.
    struct PendingHeader {
        QBoxLayout* column;
        size_t text;
    };
    std::vector<PendingHeader> pendingHeaders_;
};
