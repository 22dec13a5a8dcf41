#pragma once
// What the settings pages share, one object handed to each page by the
// dialog (or by a test that builds a page alone): the window's services,
// the dialog's size class, the camera the camera page tunes, the page
// shown, the three switches one page builds and others read (factory
// fields, algorithm details, machine function), and the dialog's frame
// actions.  Pages never reach the dialog or each other but through it.
// GUI thread only.
#include "paramfields.h"
#include "settingslayout.h"

#include <QString>

#include <functional>

class CheckBox;
class ColorButton;
class ComboBox;
class EditBox;
class QWidget;
class SettingsHost;

enum SettingsPageIndex {
    SettingsPageCommon = 0,
    SettingsPageCamera = 1,
    SettingsPageNetwork = 2,
    SettingsPageIO = 3,
    SettingsPageAdvanced = 4,
    SettingsPageRecord = 5,
};
constexpr int kSettingsPages = 6;

// What Confirm ended with.
enum class ConfirmOutcome { Refused,
                            Unchanged,
                            Discarded,
                            Saved,
                            SaveFailed };

struct SettingsControl {
    enum Kind { Number,
                Box,
                Combo,
                Button,
                Other };
    Kind kind = Other;
    int page = SettingsPageCommon;
    QWidget* row = nullptr;   // what shows and hides (the widget or its row)
    EditBox* edit = nullptr;
    CheckBox* check = nullptr;
    ComboBox* combo = nullptr;
    ColorButton* button = nullptr;
    // The field the control loads and writes back; null: a control of code.
    const paramfields::ParamField* field = nullptr;
    std::function<bool()> shown;   // controls of code: null = always on its page
};

// A text the dialog paints: a section header above its anchor row (with the
// separator line) or a label left of its row.
struct PaintedText {
    int page = SettingsPageCommon;
    QWidget* anchor = nullptr;
    QString text;
    QString note;   // unit note right of a header
    bool header = true;
    int width = 0;   // a label's width
    std::function<bool()> shown;
};

struct SettingsPageContext {
    SettingsHost* host = nullptr;
    // The dialog's size class, taken when it was built.
    SettingsMetrics metrics = settingsMetrics();
    bool large = false;
    // The live function was multi-detection (4) when the dialog was built:
    // the mode-4 rows exist.
    bool multiDetectBuilt = false;
    int tunedCamera = 0;   // the camera the camera page tunes (its captions follow it)
    int currentPage = SettingsPageCommon;

    // Built by one page, read by others (null: not built, reads as off).
    const CheckBox* factoryBox = nullptr;      // advanced: "Display factory param"
    const CheckBox* detailsBox = nullptr;      // camera: "Display all the parameters"
    const ComboBox* functionCombo = nullptr;   // I/O: the machine function shown

    // The dialog's frame: its widget (parent of what lies over it), and what
    // a page asks of it.  Unset: nothing happens.
    QWidget* frame = nullptr;
    std::function<void()> repaint;
    std::function<void()> hide;
    std::function<void(int page)> open;
    std::function<ConfirmOutcome()> confirm;
    // An action button of any page by the message id of its caption.
    std::function<ColorButton*(int textId)> actionButton;

    bool factoryShown() const;
    bool detailsShown() const;
    // The visibility rules' inputs as the switches stand.
    paramfields::VisibilityContext visibility() const;
    paramfields::CaptionContext captions() const;
    int builtMode() const;
    void update() const
    {
        if (repaint)
            repaint();
    }
};

// Message text with the Simplified Chinese one where the run's language has
// none.
QString SettingsCaption(int id);
