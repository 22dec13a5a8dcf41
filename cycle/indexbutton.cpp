/*
 * Builds the side bar at the right screen edge: a logo, a column of command buttons, a snapshot
 * row pairing a button with a combo, a stretch, and the capture-mode button at the bottom. Which
 * children show is worked out by SideBarChildrenShown from the parameter switches and the fold
 * state, then applied by ShowHide. ShowHide also resizes the bar and calls FitRows, which shrinks
 * every row alike so all visible rows fit. child maps each SideBarChild to its widget, and
 * SideBarWiring pairs button members with main-window slots for Connect.
 */
#include "indexbutton.h"

#include "colorbutton.h"
#include "combobox.h"
#include "cyclestate.h"
#include "globals.h"
#include "kitlayout.h"
#include "messages.h"
#include "mojuwizard.h"
#include "wizardpara.h"

#include <QEvent>
#include <QAbstractItemView>
#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kSnapshotW = 140;
constexpr int kComboW = 100;
constexpr int kComboFontPx = 33;
constexpr int kComboItemH = 73;
constexpr int kSpacing = 1;
constexpr int kBottomGap = 10;   // the bar ends 10 px above the screen's bottom
// "1st" ... "8th" are messages 477 to 484.
constexpr int kFirstOrdinalMsg = 477;
constexpr int kOrdinals = 8;

ColorButton* MakeButton(int messageId, QWidget* parent)
{
    // Every button starts at the full size; FitRows later overrides the height.
    auto* b = new ColorButton(messageId, parent, ColorButtonSizeLarge);
    b->setFixedSize(IndexButton::kButtonW, IndexButton::kButtonH);
    return b;
}

// The first logo file that loads: a bitmap before a PNG.
QPixmap* LoadLogo()
{
    // A missing or unloadable file falls through to the next; with neither, the label stays empty.
    for (const char* name : {"./images/logo2.bmp", "./images/logo2.png"}) {
        const QString path = QString::fromLatin1(name);
        if (!QFile::exists(path))
            continue;
        QPixmap picture(path);
        if (!picture.isNull())
            return new QPixmap(picture);
    }
    return nullptr;
}
}

SideBarSwitches SideBarSwitches::From(const WizardPara& w, bool statisticsBuilt)
{
    SideBarSwitches s;
    s.skipDetect = w.skipDetectEnabled != 0;
    s.captureModeButton = w.showCaptureModeButton != 0;
    s.manualSnapshot = w.showManualSnapshot != 0;
    s.productDetect = w.productDetectEnabled != 0;
    s.systemMode = w.systemMode;
    s.statisticsBuilt = statisticsBuilt;
    return s;
}

SideBarVisibility SideBarChildrenShown(bool u, const SideBarSwitches& s)
{
    // Multi-detect mode shows the shared snapshot row; any other mode shows the mould and product
    // snapshot buttons.
    const bool multi = s.systemMode == SystemModeMultiDetect;
    SideBarVisibility v{};
    v[SideMultiScreen] = u;
    v[SideStartStop] = u;
    v[SideSystem] = u;
    v[SideResample] = u;
    v[SideArea] = u;
    v[SideHelp] = u;
    // With u false every entry is false, so a folded bar shows only the logo.
    v[SideStatistics] = u && s.statisticsBuilt;
    v[SideSkip] = u && s.skipDetect;
    v[SideCaptureMode] = u && s.captureModeButton;
    v[SideProductSnap] = u && s.manualSnapshot && s.productDetect && !multi;
    v[SideMouldSnap] = u && s.manualSnapshot && !multi;
    v[SideSnapshot] = u && s.manualSnapshot && multi;
    // The combo follows the snapshot button because they share one row.
    v[SideCombo] = v[SideSnapshot];
    return v;
}

int SideBarRowHeight(int barHeight, int rows)
{
    if (rows <= 0)
        return IndexButton::kButtonH;
    // One spacing above each row; the stretch takes no spacing of its own.
    const int room = barHeight - IndexButton::kLogoH - rows * kSpacing;
    // The lower clamp of 1 keeps a crowded bar from getting zero or negative rows.
    return std::clamp(room / rows, 1, IndexButton::kButtonH);
}

IndexButton::IndexButton(QWidget* parent) : QWidget(parent)
{
    startStopButton = MakeButton(127, this);
    skipButton = MakeButton(573, this);
    // The label is chosen from the capture mode the same way ReSetCaptureMode does.
    captureModeButton =
        MakeButton(gpWPara && gpWPara->externalTrigger == 1 ? 650 : 651, this);
    hideTimer = new QTimer(this);
    hideTimer->setInterval(kHideMs);
    connect(hideTimer, &QTimer::timeout, this, &IndexButton::SlotShowHideTimeout);
    barUnfolded = true;

    logoPixmap = LoadLogo();
    logoLabel = new QLabel(this);
    logoLabel->setFixedSize(kLogoW, kLogoH);
    logoLabel->setAlignment(Qt::AlignCenter);
    if (logoPixmap)
        logoLabel->setPixmap(
            logoPixmap->scaled(kLogoW, kLogoH, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    resampleButton = MakeButton(129, this);
    areaButton = MakeButton(130, this);
    helpButton = MakeButton(111, this);
    systemButton = MakeButton(215, this);
    multiScreenButton = MakeButton(126, this);
    // Built only when statistics were on at construction; otherwise it stays null, and child,
    // Connect and FitRows skip it.
    if (gisUseStatistics)
        statisticsButton = MakeButton(541, this);

    manualTrigCombo = new ComboBox(this);
    manualTrigCombo->setFont(MicroHei(kComboFontPx));
    manualTrigCombo->view()->setFont(MicroHei(kComboFontPx));
    manualTrigCombo->setItemHeight(kComboItemH);
    manualTrigCombo->setFixedSize(kComboW, kButtonH);
    snapshotButton = MakeButton(516, this);
    // 140 + 1 + 100 is one pixel wider than the bar: the button gives it up.
    snapshotButton->setMinimumWidth(kButtonW - kComboW - kSpacing);
    snapshotButton->setMaximumWidth(kSnapshotW);
    productSnapButton = MakeButton(131, this);
    mouldSnapButton = MakeButton(132, this);
    logoHeight = kLogoH;

    auto* column = new QVBoxLayout(this);
    column->setSpacing(kSpacing);
    column->setContentsMargins(0, 0, 0, 0);
    // The layout does not impose a size on the bar; resize in ShowHide alone sets its height.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addWidget(logoLabel, 0, Qt::AlignHCenter);
    for (QWidget* w : {multiScreenButton, startStopButton, systemButton, resampleButton, areaButton})
        column->addWidget(w);
    if (statisticsButton)
        column->addWidget(statisticsButton);
    column->addWidget(skipButton);
    column->addWidget(helpButton);
    auto* snapshotRow = new QHBoxLayout;
    snapshotRow->setSpacing(kSpacing);
    snapshotRow->setContentsMargins(0, 0, 0, 0);
    snapshotRow->addWidget(snapshotButton);
    snapshotRow->addWidget(manualTrigCombo);
    column->addLayout(snapshotRow);
    column->addWidget(mouldSnapButton);
    column->addWidget(productSnapButton);
    // The stretch pushes the capture-mode button to the bottom of the bar.
    column->addStretch(5);
    column->addWidget(captureModeButton);

    // Anchored at the top right, the full bar width wide.
    setGeometry(gShowW - kButtonW, 0, kButtonW, FullHeight());
    // Mode 0 starts the bar hidden with the unfolded set of buttons.
    ShowHide(0);
    ResetComboChooseManualTrig();
}

IndexButton::~IndexButton()
{
    delete logoPixmap;
}

QWidget* IndexButton::child(SideBarChild c) const
{
    switch (c) {
    case SideMultiScreen: return multiScreenButton;
    case SideStartStop: return startStopButton;
    case SideSystem: return systemButton;
    case SideResample: return resampleButton;
    case SideArea: return areaButton;
    case SideStatistics: return statisticsButton;
    case SideSkip: return skipButton;
    case SideHelp: return helpButton;
    case SideSnapshot: return snapshotButton;
    case SideCombo: return manualTrigCombo;
    case SideMouldSnap: return mouldSnapButton;
    case SideProductSnap: return productSnapButton;
    case SideCaptureMode: return captureModeButton;
    case SideBarChildCount: break;
    }
    return nullptr;
}

const std::vector<SideBarWire>& SideBarWiring()
{
    static const std::vector<SideBarWire> wiring = {
        {&IndexButton::multiScreenButton, &MoJuWizard::SlotReturn},
        {&IndexButton::startStopButton, &MoJuWizard::SlotStartStop},
        {&IndexButton::systemButton, &MoJuWizard::SlotSystemPara},
        {&IndexButton::resampleButton, &MoJuWizard::SlotReTrain},
        {&IndexButton::areaButton, &MoJuWizard::SlotAdjustArea},
        {&IndexButton::statisticsButton, &MoJuWizard::SlotShowStatisticsWidget},
        {&IndexButton::skipButton, &MoJuWizard::SlotStartSkipDetect},
        {&IndexButton::helpButton, &MoJuWizard::SlotHelp},
        {&IndexButton::snapshotButton, &MoJuWizard::SlotMuliManualTrig},
        {&IndexButton::mouldSnapButton, &MoJuWizard::SlotManualTrig1},
        {&IndexButton::productSnapButton, &MoJuWizard::SlotManualTrig0},
        {&IndexButton::captureModeButton, &MoJuWizard::CameraChangeTrig},
    };
    return wiring;
}

void IndexButton::Connect(MoJuWizard* window)
{
    for (const SideBarWire& wire : SideBarWiring())
        if (ColorButton* button = this->*wire.button)
            connect(button, &QPushButton::clicked, window, wire.slot);
}

void IndexButton::ShowHide(int mode)
{
    // Mode 0 treats the bar as unfolded without changing barUnfolded.
    const bool unfolded = mode == 0 ? true : barUnfolded;
    if (mode == 0)
        hide();
    const SideBarSwitches switches =
        gpWPara ? SideBarSwitches::From(*gpWPara, statisticsButton != nullptr) : SideBarSwitches{};
    const SideBarVisibility shown = SideBarChildrenShown(unfolded, switches);
    for (int c = 0; c < SideBarChildCount; ++c)
        if (QWidget* w = child(SideBarChild(c)))
            w->setVisible(shown[c]);
    // Folded, the bar is the logo alone: the column below it is the camera
    // view's (or a dialog's), not a pane that swallows touches.
    resize(kButtonW, unfolded ? FullHeight() : logoHeight);
    // FitRows must follow setVisible, because it counts the children that are not hidden.
    FitRows();
}

int IndexButton::FullHeight()
{
    return gShowH - kBottomGap;
}

void IndexButton::FitRows()
{
    int rows = 0;
    for (int c = 0; c < SideBarChildCount; ++c) {
        const QWidget* w = child(SideBarChild(c));
        // The combo shares the snapshot button's row (and its visibility).
        if (w && !w->isHidden() && c != SideCombo)
            ++rows;
    }
    // The full height is used even when folded; the rows are sized for the next unfold.
    const int h = SideBarRowHeight(FullHeight(), rows);
    for (int c = 0; c < SideBarChildCount; ++c)
        if (QWidget* w = child(SideBarChild(c)))
            w->setFixedHeight(h);
}

void IndexButton::checkShowHide()
{
    // Only a folded bar changes; an unfolded one is left as it is.
    if (barUnfolded)
        return;
    barUnfolded = true;
    ShowHide(1);
}

void IndexButton::SlotShowHideTimeout()
{
    hide();
    hideTimer->stop();
}

int IndexButton::CurChooseTrig() const
{
    return manualTrigCombo->currentIndex();
}

void IndexButton::ResetComboChooseManualTrig()
{
    manualTrigCombo->clear();
    // At most kOrdinals entries, one per detection; without parameters the combo stays empty.
    const int n = gpWPara ? std::min(gpWPara->multiDetectCount, kOrdinals) : 0;
    for (int i = 0; i < n; ++i)
        manualTrigCombo->addItem(Msg(kFirstOrdinalMsg + i));
    // The font is refit whenever the entries change, since the widest entry sets it.
    FitComboFont();
}

void IndexButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The entries in the new language, the choice kept.
        const int chosen = manualTrigCombo->currentIndex();
        ResetComboChooseManualTrig();
        // The old choice is kept only if it still falls within the new entries.
        if (chosen >= 0 && chosen < manualTrigCombo->count())
            manualTrigCombo->setCurrentIndex(chosen);
        ReSetCaptureMode();
    }
    QWidget::changeEvent(event);
}

void IndexButton::FitComboFont()
{
    // "第1次" at 33 px is wider than the field beside the arrow of a 100 px
    // combo: the field's text shrinks until the widest entry fits (the
    // open list keeps 33 px, its rows are wide enough).
    QStyleOptionComboBox opt;
    opt.initFrom(manualTrigCombo);
    opt.rect = QRect(0, 0, kComboW, kButtonH);
    // Width of the text field of a 100 px wide combo, less 4 px of margin.
    const int room = manualTrigCombo->style()
                         ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField,
                                          manualTrigCombo)
                         .width()
        - 4;
    QFont font = MicroHei(kComboFontPx);
    auto widest = [&] {
        int w = 0;
        for (int i = 0; i < manualTrigCombo->count(); ++i)
            w = std::max(w, QFontMetrics(font).horizontalAdvance(manualTrigCombo->itemText(i)));
        return w;
    };
    // Shrinks 1 px at a time and stops at 8 px even if the text is still too wide; an empty combo
    // keeps 33 px.
    while (font.pixelSize() > 8 && widest() > room)
        font.setPixelSize(font.pixelSize() - 1);
    manualTrigCombo->setFont(font);
}

void IndexButton::ReSetCaptureMode()
{
    if (!gpWPara || !gpWPara->showCaptureModeButton)
        return;
    captureModeButton->setMessage(gpWPara->externalTrigger == 1 ? 650 : 651);
}

// The bar draws nothing itself: the camera view shows between its buttons.
void IndexButton::paintEvent(QPaintEvent*) {}

void IndexButton::mousePressEvent(QMouseEvent* event)
{
    // Only a press on the logo strip toggles the fold; when folded, the bar shrinks to that strip.
    if (event->position().y() < logoHeight) {
        barUnfolded = !barUnfolded;
        ShowHide(1);
    }
    QWidget::mousePressEvent(event);
}

void IndexButton::showEvent(QShowEvent* event)
{
    // Every show starts unfolded, whatever fold state the bar had before it was hidden.
    barUnfolded = true;
    ShowHide(1);
    QWidget::showEvent(event);
}
