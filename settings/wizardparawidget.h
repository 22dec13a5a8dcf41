#pragma once
// The system-settings dialog: pages of fields over the edit copy gpWParaBak,
// a row of page buttons and Confirm.  Each page is its own class behind
// OptionsPage (optionspage.h), made from the page table in
// wizardparawidget.cpp and handed one SettingsPageContext (what the pages
// share); a page owns its controls and captions and loads and reads them.
// The dialog walks the list of pages: it keeps the frame, paints the shown
// page's captions, switches pages and runs Confirm.  The parameter groups
// and the maintenance buttons are sections of their own
// (paramgroupssection.h, owned by the advanced page; maintenancesection.h,
// owned here).  Nothing reaches the live record but through Confirm; the
// camera page's image values are applied to the cameras as they are typed,
// and the cameras run them only while the dialog is shown.
//
// The pages are built with layouts in columns (numbers on the left, check
// boxes in the middle and right, actions at the right edge); the section
// headers and the drawn labels are painted from the geometry of the rows
// they head.  Every field is one SettingsControl: its widget, its page, the
// parameter it loads and writes back, and its visibility rule.
#include "confirmplan.h"
#include "optionspage.h"
#include "settingspage.h"
#include "settingspagecontext.h"
#include "wizardpara.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ColorButton;
class QVBoxLayout;
class SettingsHost;
class WizardPara;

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

    // The large or small layout the dialog was built in.
    bool large() const { return context_.large; }
    // The room a section header takes above its row.
    int headerHeight() const { return context_.metrics.headerHeight; }

    // What the pages share (tuned camera, page shown, switches, host).
    SettingsPageContext& context() { return context_; }
    const SettingsPageContext& context() const { return context_; }

    // The pages by SettingsPageIndex, made from the page table; the page of
    // type P (its header included by the caller), null: none.
    OptionsPage* pageAt(int index) const;
    template <class P>
    P* page() const
    {
        for (OptionsPage* p : pages_)
            if (auto* typed = dynamic_cast<P*>(p))
                return typed;
        return nullptr;
    }
    // Every page's controls and painted captions, in the order the pages
    // are built.
    std::vector<std::reference_wrapper<SettingsControl>> controls() const;
    std::vector<std::reference_wrapper<PaintedText>> texts() const;

    bool simpleDisplay = false;
    bool keepPage = false;
    QString titleText;

    // Page buttons: common, camera, network, I/O, advanced, Confirm.
    ColorButton* pageButtons[kSettingsPages] = {};

    // An action button of any page by the message id of its caption (group
    // buttons 182-184, change password 171, shut down 209, simple display
    // 300, reordering 396, the maintenance entries 551, 568, 594, 206, 210,
    // 401, 458, 325, 326).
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
    // Page page through its button: a page behind the password asks for it.
    void SlotToPage(int page);
    void SlotToCommon() { SlotToPage(SettingsPageCommon); }
    void SlotToCamera() { SlotToPage(SettingsPageCamera); }
    void SlotToNetwork() { SlotToPage(SettingsPageNetwork); }
    void SlotToIO() { SlotToPage(SettingsPageIO); }
    void SlotToAdvance() { SlotToPage(SettingsPageAdvanced); }
    // The record page, from the advanced page's button.
    void SlotToRecord() { SlotToPage(SettingsPageRecord); }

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
    void MakePages();
    void WirePages();
    // The pages in the order they are built, loaded and read.
    std::vector<OptionsPage*> buildOrder() const;
    void BuildButtonRow();
    void PaintText(class QPainter& p, const PaintedText& t);
    void PaintTitle(class QPainter& p);

    // The side dialogs' buttons (windowdialogs.cpp), connected at the end
    // of construction.
    void WireWindowDialogs();

    // The camera page's controls and the page buttons as the simple display
    // state asks; DoChangePage ends with it.
    void ShowSimpleDisplay();

    // Cameras whose values differ between the records get from's values.
    void ReapplyCameras(const WizardPara& running, const WizardPara& other, bool all);

    // Confirm's steps (wizardparawidget_confirm.cpp).
    std::optional<ConfirmOutcome> Refusal(const WizardPara& edit);
    ConfirmOutcome commitEdits();
    bool SaveCandidate(const confirmplan::Candidate& candidate, bool copyAreas, int cameras);
    void CommitLive(const confirmplan::Candidate& candidate, const QString& recordText);
    void RunNetworkSteps(const confirmplan::NetworkSteps& steps, QStringList failed, unsigned bits);
    // Retraining with its progress box.
    void RunTraining(const confirmplan::RetrainPlan& plan);

    SettingsHost* host_;
    std::unique_ptr<SettingsHost> ownedHost_;
    SettingsPageContext context_;
    int textLanguage_ = 0;   // the language the painted captions are in
    bool shown_ = false;
    OptionsPage* pages_[kSettingsPages] = {};   // by SettingsPageIndex
    QVBoxLayout* outer_ = nullptr;
};
