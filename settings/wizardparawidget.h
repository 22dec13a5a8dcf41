#pragma once
// The system-settings dialog: pages of fields over the edit copy gpWParaBak,
// a row of page buttons and Confirm.  Each page is its own class behind
// OptionsPage (optionspage.h: build, load, read); the dialog keeps the
// frame, the painted captions, the field table's loading and reading, the
// page switching and Confirm.  The parameter groups and the maintenance
// buttons are sections of their own (paramgroupssection.h, owned by the
// advanced page; maintenancesection.h, owned here).  Nothing reaches the
// live record but through Confirm; the camera page's image values are
// applied to the cameras as they are typed, and the cameras run them only
// while the dialog is shown.
//
// The pages are built with layouts in columns (numbers on the left, check
// boxes in the middle and right, actions at the right edge); the section
// headers and the drawn labels are painted from the geometry of the rows
// they head.  Every field is one SettingsControl: its widget, its page, the
// parameter it loads and writes back, and its visibility rule.
#include "advancedpage.h"
#include "camerapage.h"
#include "commonpage.h"
#include "confirmplan.h"
#include "iopage.h"
#include "networkpage.h"
#include "optionspage.h"
#include "paramfields.h"
#include "recordpage.h"
#include "settingspage.h"
#include "wizardpara.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CheckBox;
class ColorButton;
class ComboBox;
class Edit;
class EditBox;
class QBoxLayout;
class QVBoxLayout;
class SettingsHost;
class WizardPara;

enum SettingsPageIndex {
    SettingsPageCommon = 0,
    SettingsPageCamera = 1,
    SettingsPageNetwork = 2,
    SettingsPageIO = 3,
    SettingsPageAdvanced = 4,
    SettingsPageRecord = 5,
};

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

class WizardParaWidget : public QWidget, public SettingsPage {
    Q_OBJECT
public:
    // host: the window's services (owned when ownHost).  parent: the window.
    WizardParaWidget(SettingsHost* host, bool ownHost, QWidget* parent);
    ~WizardParaWidget() override;

    // SettingsPage.
    void showPage() override;
    void hidePage() override;
    bool pageShown() const override { return shown_; }
    void acceptPage() override { accept(); }
    QWidget* pageWidget() override { return this; }

    // Confirm with its outcome (the slot accept() only runs it).
    ConfirmOutcome confirm();
    // Writes the widgets back into the edit copy (Confirm's reading step,
    // without the forcing rules).
    void ReadPages();

    // The large or small layout the dialog was built in, and its fitted
    // size class for the field widgets.
    bool large() const { return large_; }
    // The room a section header takes above its row.
    int headerHeight() const { return headerHeight_; }

    int currentPage = SettingsPageCommon;
    int tunedCamera = 0;
    bool simpleDisplay = false;
    bool keepPage = false;
    QString titleText;
    bool multiDetectBuilt = false;   // the live mode was 4 at construction

    // The controls, in page order.
    std::vector<SettingsControl> controls;
    std::vector<PaintedText> texts;

    // Page buttons: common, camera, network, I/O, advanced, Confirm.
    ColorButton* pageButtons[6] = {};

    // The pages, each its own class; children of the dialog, built in the
    // order common, camera, I/O, advanced, network, record.
    CommonPage* common = nullptr;
    CameraPage* camera = nullptr;
    NetworkPage* network = nullptr;
    IOPage* io = nullptr;
    AdvancedPage* advanced = nullptr;
    RecordPage* record = nullptr;

    std::vector<ColorButton*> pendingButtons;   // built, not connected yet
    // Action buttons by the message id of their caption (group buttons 182-184,
    // change password 171, shut down 209, simple display 300, reordering 396,
    // the maintenance entries 551, 568, 594, 206, 210, 401, 458, 325, 326).
    std::map<int, ColorButton*> textButtons;
    ColorButton* buttonByText(int textId) const;

    // Update, reset, calibration, language, clock, shut down, exit and the
    // password, on the common and advanced pages.
    class MaintenanceSection* maintenance = nullptr;

    // <DIALOGS members> cavity names, configuration viewer, help, renumbering
    // The main window's side dialogs these pages open (null: none).
    class EditCavitywidget* cavityDialog = nullptr;
    class HardwareConfigurationWidget* configurationViewer = nullptr;
    class WidgetChangeCamera* renumberDialog = nullptr;
    // What the renumbering's OK runs once the new binding is stored: the
    // shutdown question (MaintenanceSection::SlotShutDown).
    std::function<void()> shutDownAsked;
    // </DIALOGS members>

    // Repaints of the retraining progress box (k / n), for tests.
    std::function<void(int done, int total)> progressShown;

public slots:
    void accept();
    void WizardParaInit();
    void DoChangePage();
    void SetEnable(bool on);
    void SlotToCommon();
    void SlotToCamera();
    void SlotToNetwork();
    void SlotToIO();
    void SlotToAdvance();

    // The record page, from the advanced page's button.
    void SlotToRecord();

    // The camera page shown alone over the views, and back.
    void SlotChangeShowMode();

    // <DIALOGS slots> cavity names, configuration viewer, help, renumbering
    void SlotShowEditcavityWidget();
    void SlotShowHardwareConfigurationWidget();
    void SlotTuneCamera();
    // </DIALOGS slots>


protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The painted captions in the new language (the sweep of
    // AnnounceLanguageChange renews the widgets' texts).
    void changeEvent(QEvent* event) override;

private:
    friend class OptionsPage;

    // The pages in the order they are built, loaded and read.
    std::vector<OptionsPage*> buildOrder() const;
    void BuildButtonRow();

    // Building blocks in the dialog's size class.  The fields of a page
    // come from the field table; place says which column takes each.
    void AddFields(paramfields::Page page, int pageIndex, const std::function<QBoxLayout*(const paramfields::ParamField&)>& place,
                   int boxWidth, int labelWidth);
    QWidget* AddField(QBoxLayout* column, int pageIndex, const paramfields::ParamField& f, int boxWidth, int labelWidth);
    ComboBox* AddCombo(QBoxLayout* column, int page, const QStringList& items, const QString& label, int labelWidth);
    ColorButton* AddButton(QBoxLayout* column, int page, const QString& text);
    void AddHeader(QBoxLayout* column, int page, int textId, const QString& note = QString());
    paramfields::VisibilityContext Visibility() const;
    paramfields::CaptionContext Captions() const;
    // The control of a field by member name and element.
    SettingsControl* Control(const char* name, int index = 0);
    // The header pending for the next row added to column.
    struct PendingHeader {
        QBoxLayout* column;
        size_t text;
    };
    std::vector<PendingHeader> pendingHeaders_;
    void AnchorHeaders(QBoxLayout* column, QWidget* row);
    SettingsControl& AddControl(SettingsControl c);
    SettingsControl* ControlOf(QWidget* w);

    QWidget* pageArea(int page) const;

    // The side dialogs' buttons (windowdialogs.cpp), connected at the end
    // of construction.
    void WireWindowDialogs();

    // The camera page's controls and the page buttons as the simple display
    // state asks; DoChangePage ends with it.
    void ShowSimpleDisplay();

    // Loading and writing back one control.
    void LoadControl(SettingsControl& c, const WizardPara& from);
    void StoreControl(const SettingsControl& c, WizardPara& to) const;
    // Cameras whose values differ between the records get from's values.
    void ReapplyCameras(const WizardPara& running, const WizardPara& other, bool all);

    ConfirmOutcome commitEdits();
    // Retraining with its progress box.
    void RunTraining(const confirmplan::RetrainPlan& plan);

    SettingsHost* host_;
    std::unique_ptr<SettingsHost> ownedHost_;
    bool large_ = false;
    int rowHeight_ = 28;
    int fontPx_ = 16;
    int headerHeight_ = 26;
    int titleHeight_ = 30;
    int textLanguage_ = 0;   // the language the painted captions are in
    bool shown_ = false;
    OptionsPage* pages_[6] = {};   // by SettingsPageIndex
    QVBoxLayout* outer_ = nullptr;
};

// Message text with the Simplified Chinese one where the run's language has
// none.
QString SettingsCaption(int id);
