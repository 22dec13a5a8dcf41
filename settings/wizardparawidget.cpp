/*
 * Builds the settings dialog from the page table, loads the edit copy gpWParaBak into every page
 * whenever it is shown, switches which page is visible, and paints the title band and the shown
 * page's captions. Construction makes every page through the table's makers, builds them in rank
 * order, adds the button row, reads the title from serialNB.txt and then wires pages and side
 * dialogs. Showing points the cameras at the edit copy's values; hiding points them back at the
 * live record and returns to the common page unless keepPage is set. Loading, reading, controls()
 * and texts() all walk pages through buildOrder, so fields are visited in one fixed order.
 */
#include "wizardparawidget.h"

#include "advancedpage.h"
#include "camerapage.h"
#include "commonpage.h"
#include "iopage.h"
#include "iowidget.h"
#include "networkpage.h"
#include "recordpage.h"

#include "cameraglobals.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "edit.h"
#include "editbox.h"
#include "kitlayout.h"
#include "languageswitch.h"
#include "maintenancesection.h"
#include "messages.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "pixmaps.h"
#include "settingshost.h"
#include "settingslayout.h"
#include "wizardpara.h"

#include <QEvent>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

// The pages, by SettingsPageIndex: the name the through-the-screen tests'
// widget map knows it by, its page button's and its title's message ids,
// whether its button asks for the password, its place in the building
// order (the order its fields are loaded and read too), and its maker.
struct PageRow {
    const char* objectName;
    int buttonText;   // -1: reached from another page's button
    int title;
    bool needsRoot;
    // The ranks must be distinct and cover 0 to kSettingsPages - 1: buildOrder puts each page at
    // its rank, and every caller dereferences each entry of the result.
    int buildRank;
    OptionsPage* (*make)(SettingsPageContext& context, QWidget* parent);
};

// One instantiation per page type, so the table can hold a plain function pointer as its maker.
template <class P>
OptionsPage* MakePage(SettingsPageContext& context, QWidget* parent)
{
    return new P(context, parent);
}

// Rows are in SettingsPageIndex order, but ranks differ. For example, networkPage is row 2 with
// rank 4, so the build order is common, camera, io, advanced, network, record. Only recordPage has
// -1, so five page buttons get made.
const PageRow kPageRows[kSettingsPages] = {
    {"commonPage", 267, 215, false, 0, &MakePage<CommonPage>},
    {"cameraPage", 128, 260, false, 1, &MakePage<CameraPage>},
    {"networkPage", 262, 328, true, 4, &MakePage<NetworkPage>},
    {"ioPage", 266, 259, true, 2, &MakePage<IOPage>},
    {"advancedPage", 205, 229, true, 3, &MakePage<AdvancedPage>},
    {"recordPage", -1, 206, false, 5, &MakePage<RecordPage>},
};
constexpr int kConfirmButtonText = 121;

}   // namespace

WizardParaWidget::WizardParaWidget(SettingsHost* host, bool ownHost, QWidget* parent)
    : QWidget(parent), host_(host)
{
    // Only with ownHost does the dialog delete the host; otherwise host_ is borrowed and must
    // outlive the dialog.
    if (ownHost)
        ownedHost_.reset(host);
    // Records the language the painted captions are currently in, for changeEvent to translate
    // from.
    textLanguage_ = gLan;
    // Size class by the screen; never larger than the screen.
    const SettingsMetrics& m = settingsMetrics();
    context_.host = host_;
    context_.metrics = m;
    context_.large = IsLargeLayout();
    // Taken from the live record at construction only; false when there is no live record yet.
    context_.multiDetectBuilt = gpWPara && gpWPara->systemMode == SystemModeMultiDetect;
    setFixedSize(m.dialogSize);
    // Centres the dialog on the gShowW by gShowH screen. For example, an 800 px wide dialog on a
    // 1024 px screen gets x = 112.
    move((gShowW - width()) / 2, (gShowH - height()) / 2);
    setAutoFillBackground(false);
    hide();

    outer_ = new QVBoxLayout(this);
    // The top margin leaves the band that PaintTitle draws into free of widgets.
    outer_->setContentsMargins(m.margin, m.titleHeight + m.margin / 2, m.margin, m.margin / 2);
    outer_->setSpacing(m.margin / 2);
    // The pages are added to outer_ before the button row, so the buttons sit below them.
    MakePages();
    BuildButtonRow();

    // The panel's serial number as the title.
    QFile serial(QStringLiteral("serialNB.txt"));
    // Without the file, titleText stays empty. Only the first whitespace-delimited word is read.
    if (serial.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&serial);
        in >> titleText;
    }
    // Runs last because wiring looks up action buttons across every page built above.
    WirePages();
}

void WizardParaWidget::MakePages()
{
    // The context's callbacks are set before any page is made, since each page receives context_
    // in its constructor.
    context_.frame = this;
    context_.repaint = [this] { update(); };
    context_.hide = [this] { hidePage(); };
    context_.open = [this](int page) { SlotToPage(page); };
    context_.confirm = [this] { return confirm(); };
    context_.actionButton = [this](int textId) { return buttonByText(textId); };
    for (int i = 0; i < kSettingsPages; ++i) {
        pages_[i] = kPageRows[i].make(context_, this);
        pages_[i]->setObjectName(QLatin1String(kPageRows[i].objectName));
        outer_->addWidget(pages_[i], 1);
    }
    // Builds only after every page exists, and in rank order rather than table order.
    for (OptionsPage* page : buildOrder())
        page->build();
}

void WizardParaWidget::WirePages()
{
    page<NetworkPage>()->Wire();
    // The multi-detection I/O page lies over the dialog.
    IOPage* io = page<IOPage>();
    // The IOWidget must be in place before the I/O page's Wire.
    io->ioPage = new IOWidget(this);
    io->Wire();
    page<RecordPage>()->Wire();
    page<AdvancedPage>()->Wire();
    // Needs the common and advanced pages; page<> finds them because the table makes one of each
    // type.
    maintenance = new MaintenanceSection(*this, *host_, *page<CommonPage>(), *page<AdvancedPage>());
    maintenance->Wire();
    // The camera renumbering ends in the shutdown question, so the new
    // binding is read at the next start.
    shutDownAsked = [this] { maintenance->SlotShutDown(); };
    // Message 300 is the simple-display button's caption.
    if (ColorButton* b = buttonByText(300))
        connect(b, &QPushButton::clicked, this, &WizardParaWidget::SlotChangeShowMode);
    WireWindowDialogs();
}

std::vector<OptionsPage*> WizardParaWidget::buildOrder() const
{
    // Sized with null entries, each filled at its page's rank.
    std::vector<OptionsPage*> order(kSettingsPages);
    for (int i = 0; i < kSettingsPages; ++i)
        order[kPageRows[i].buildRank] = pages_[i];
    return order;
}

OptionsPage* WizardParaWidget::pageAt(int index) const
{
    // Returns null out of range, which paintEvent and DoChangePage test for.
    return index >= 0 && index < kSettingsPages ? pages_[index] : nullptr;
}

std::vector<std::reference_wrapper<SettingsControl>> WizardParaWidget::controls() const
{
    std::vector<std::reference_wrapper<SettingsControl>> all;
    for (OptionsPage* page : buildOrder())
        for (SettingsControl& c : page->controls())
            all.emplace_back(c);
    return all;
}

std::vector<std::reference_wrapper<PaintedText>> WizardParaWidget::texts() const
{
    std::vector<std::reference_wrapper<PaintedText>> all;
    for (OptionsPage* page : buildOrder())
        for (PaintedText& t : page->texts())
            all.emplace_back(t);
    return all;
}

ColorButton* WizardParaWidget::buttonByText(int textId) const
{
    // Searches in table order, not build order; the first page with a matching button wins, and
    // null pages are skipped.
    for (OptionsPage* page : pages_)
        if (ColorButton* b = page ? page->ActionButton(textId) : nullptr)
            return b;
    return nullptr;
}

WizardParaWidget::~WizardParaWidget()
{
    // The cameras go back to the live values if the dialog is open still.
    if (shown_ && gpWPara && gpWParaBak)
        ReapplyCameras(*gpWPara, *gpWParaBak, false);
    shown_ = false;
}

void WizardParaWidget::showPage()
{
    show();
    raise();
}

void WizardParaWidget::hidePage() { hide(); }

void WizardParaWidget::changeEvent(QEvent* event)
{
    // Does nothing unless the language really changed, then maps each caption and note from the
    // old language to gLan.
    if (event->type() == QEvent::LanguageChange && textLanguage_ != gLan) {
        for (PaintedText& t : texts()) {
            t.text = RetranslatedText(t.text, textLanguage_, gLan);
            t.note = RetranslatedText(t.note, textLanguage_, gLan);
        }
        textLanguage_ = gLan;
        update();
    }
    QWidget::changeEvent(event);
}

void WizardParaWidget::BuildButtonRow()
{
    const SettingsMetrics& m = context_.metrics;
    auto* row = new QHBoxLayout;
    row->setSpacing(m.margin / 2);
    int k = 0;
    for (int i = 0; i < kSettingsPages; ++i) {
        if (kPageRows[i].buttonText < 0)
            continue;
        pageButtons[k] = new ColorButton(SettingsCaption(kPageRows[i].buttonText), this, ColorButtonSizeNormal);
        connect(pageButtons[k], &QPushButton::clicked, this, [this, i] { SlotToPage(i); });
        ++k;
    }
    // Confirm takes slot k = 5, the last of the kSettingsPages entries, so every entry is non-null
    // for the loop below.
    pageButtons[k] = new ColorButton(SettingsCaption(kConfirmButtonText), this, ColorButtonSizeNormal);
    connect(pageButtons[k], &QPushButton::clicked, this, &WizardParaWidget::accept);
    for (ColorButton* b : pageButtons) {
        b->setFixedSize(m.pageButton);
        row->addWidget(b);
    }
    row->addStretch();
    outer_->addLayout(row);
}

// ---------------------------------------------------------------- loading

void WizardParaWidget::WizardParaInit()
{
    // Each load starts again on camera 0 with the full page view.
    context_.tunedCamera = 0;
    simpleDisplay = false;
    // Without an edit copy, nothing is loaded and the page view is not refreshed.
    if (!gpWParaBak)
        return;
    // Every field from the edit copy; a number box emits on every set, so
    // camera 0's values reach the camera again.
    for (OptionsPage* page : buildOrder())
        page->loadFields(*gpWParaBak);
    for (OptionsPage* page : buildOrder())
        page->load(*gpWParaBak);
    DoChangePage();
}

void WizardParaWidget::ReadPages()
{
    if (!gpWParaBak || !gpWPara)
        return;
    // The fields are read with the live record's system mode, not the edit copy's.
    for (OptionsPage* page : buildOrder())
        page->readFields(*gpWParaBak, gpWPara->systemMode);
    for (OptionsPage* page : buildOrder())
        page->read(*gpWParaBak);
}

// ------------------------------------------------------------- switching

void WizardParaWidget::SetEnable(bool on)
{
    // Controls without a row widget are skipped.
    for (SettingsControl& c : controls())
        if (c.row)
            c.row->setEnabled(on);
}

void WizardParaWidget::DoChangePage()
{
    // Re-enables every row before the visibility pass, whatever disabled it earlier.
    SetEnable(true);
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    const int current = context_.currentPage;
    // One page is visible, plus the camera page in simple display. For example, current = network
    // with simpleDisplay shows both network and camera.
    for (int p = 0; p < kSettingsPages; ++p)
        if (pages_[p])
            pages_[p]->setVisible(p == current || (simpleDisplay && p == SettingsPageCamera));
    if (OptionsPage* page = pageAt(current)) {
        const paramfields::VisibilityContext visibility = context_.visibility();
        for (SettingsControl& c : page->controls()) {
            if (!c.row)
                continue;
            // Field-backed rows follow the field's visibility rule; other rows show when they have
            // no shown predicate or it returns true.
            if (c.field)
                c.row->setVisible(paramfields::FieldVisible(*c.field, visibility));
            else
                c.row->setVisible(!c.shown || c.shown());
        }
        // Called after the rows' visibility is settled.
        page->rowsShown();
    }
    // The buttons are shown here, and ShowSimpleDisplay hides them again when simple display is
    // on.
    for (ColorButton* b : pageButtons)
        if (b)
            b->show();
    ShowSimpleDisplay();
    update();
}

void WizardParaWidget::SlotChangeShowMode()
{
    simpleDisplay = !simpleDisplay;
    if (simpleDisplay)
        host_->showCameraAlone(context_.tunedCamera);   // and it stays alone when turned off
    DoChangePage();
}

void WizardParaWidget::ShowSimpleDisplay()
{
    CameraPage* camera = page<CameraPage>();
    camera->ShowSimpleDisplay(simpleDisplay);
    if (!simpleDisplay)
        return;
    for (ColorButton* b : pageButtons)
        if (b)
            b->hide();
    update();
}

void WizardParaWidget::SlotToPage(int page)
{
    // Reselecting the current page or passing an index out of range does nothing.
    if (page == context_.currentPage || page < 0 || page >= kSettingsPages)
        return;
    // The network, I/O and advanced pages need CheckRoot; a refusal keeps the current page.
    if (kPageRows[page].needsRoot && !host_->CheckRoot())
        return;
    context_.currentPage = page;
    DoChangePage();
    // Runs after the switch, so the page is already visible when it is told it opened.
    pages_[page]->opened();
}

// ------------------------------------------------------------ life cycle

void WizardParaWidget::showEvent(QShowEvent* event)
{
    // Set before ReapplyCameras, which reads the dialog's shown state.
    shown_ = true;
    // The cameras run the edit copy's values while the dialog is shown;
    // camera 0 is applied again by the loading anyway.
    if (gpWPara && gpWParaBak)
        ReapplyCameras(*gpWParaBak, *gpWPara, false);
    WizardParaInit();
    // Covered while shown, and uncovered in hideEvent.
    host_->coverZoomColumn(true);
    QWidget::showEvent(event);
}

void WizardParaWidget::hideEvent(QHideEvent* event)
{
    if (gpNumPad)
        gpNumPad->HideUpdate();
    if (gpNumCharPad)
        gpNumCharPad->HideUpdate();
    // A one-key exposure in progress ends with nothing stored.
    page<CameraPage>()->CancelAutoExpose();
    // Cleared before the cameras go back to the live values, for the same reason as in showEvent.
    shown_ = false;
    host_->coverZoomColumn(false);
    // And the live values again once it is hidden.
    if (gpWPara && gpWParaBak)
        ReapplyCameras(*gpWPara, *gpWParaBak, false);
    // keepPage is set by the configuration-viewer opener so the advanced page survives that hide.
    // It is cleared after every hide, so it holds only once.
    if (!keepPage) {
        context_.currentPage = SettingsPageCommon;
        DoChangePage();
    }
    keepPage = false;
    QWidget::hideEvent(event);
}

void WizardParaWidget::mouseReleaseEvent(QMouseEvent* event) { QWidget::mouseReleaseEvent(event); }

void WizardParaWidget::ReapplyCameras(const WizardPara& running, const WizardPara& other, bool all)
{
    // The camera code reads the record of the dialog's state (shown_), which
    // the caller has set to the record named running.
    const int n = qMin(host_->cameraCount(), 8);
    for (int c = 0; c < n; ++c) {
        const std::pair<CameraSetting, bool> diffs[] = {
            {CameraSetting::Exposure, running.exposure[c] != other.exposure[c]},
            {CameraSetting::Gain, running.gain[c] != other.gain[c]},
            {CameraSetting::Sharpness, running.sharpness[c] != other.sharpness[c]},
            {CameraSetting::Contrast, running.contrast[c] != other.contrast[c]},
            {CameraSetting::Gamma, running.gamma[c] != other.gamma[c]},
            {CameraSetting::HMirror, running.hMirror[c] != other.hMirror[c]},
            {CameraSetting::VMirror, running.vMirror[c] != other.vMirror[c]},
        };
        const bool shading = running.autoShading != other.autoShading;
        // For example, if only autoShading differs, each camera gets Exposure applied and nothing
        // else; with all set, each camera gets all seven settings.
        for (const auto& [setting, differs] : diffs)
            if (all || differs || (shading && setting == CameraSetting::Exposure))
                host_->applyCameraSetting(c, setting);
    }
}

// ------------------------------------------------------------------ paint

void WizardParaWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // In simple display the background is not drawn, leaving the views behind visible.
    if (!simpleDisplay && gpPixmapBG)
        p.drawPixmap(rect(), *gpPixmapBG);
    // In simple display the camera page's captions are painted whatever page is current.
    const int shown = simpleDisplay ? SettingsPageCamera : context_.currentPage;
    if (OptionsPage* page = pageAt(shown))
        for (const PaintedText& t : page->texts())
            if (t.anchor && t.anchor->isVisible() && (!t.shown || t.shown()))
                PaintText(p, t);
    if (!simpleDisplay)
        PaintTitle(p);
}

void WizardParaWidget::PaintText(QPainter& p, const PaintedText& t)
{
    const SettingsMetrics& m = context_.metrics;
    // The anchor's rectangle in the dialog's coordinates.
    const QRect r(t.anchor->mapTo(this, QPoint(0, 0)), t.anchor->size());
    if (!t.header) {
        p.setPen(Qt::yellow);
        // A label that wraps past its row's height is set smaller.
        const QRect lr(r.left(), r.top(), t.width - 4, r.height());
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
        p.setFont(FitFont(MicroHei(m.labelPx), t.text, lr.size(), flags));
        p.drawText(lr, flags, t.text);
        return;
    }
    const int headerHeight = m.headerHeight;
    // The header sits headerHeight above its anchor, at least a quarter of the dialog's width
    // wide.
    QRect hr(r.left(), r.top() - headerHeight, qMax(r.width(), width() / 4), headerHeight);
    QString text = t.text;
    if (text.contains(QLatin1String("%1")))
        text = text.arg(context_.tunedCamera + 1);   // "Param C%1"
    p.setPen(QColor(0, 255, 255));
    // A header longer than its column in another language is set smaller
    // rather than cut at the column's edge.
    p.setFont(FitFont(MicroHei(m.headerPx), text, QSize(hr.width(), 10000), Qt::AlignLeft));
    p.drawText(hr.adjusted(0, 0, 0, -2), Qt::AlignLeft | Qt::AlignVCenter, text);
    if (!t.note.isEmpty()) {
        // The note starts 8 px after the header text, measured with the fitted header font.
        const int w = QFontMetrics(p.font()).horizontalAdvance(text);
        p.setPen(Qt::green);
        p.setFont(MicroHei(m.notePx));
        p.drawText(hr.adjusted(w + 8, 0, 0, -2), Qt::AlignLeft | Qt::AlignVCenter, t.note);
    }
    if (gpPixmapLine)
        p.drawPixmap(QRect(hr.left(), hr.bottom() - 1, hr.width(), 2), *gpPixmapLine);
}

void WizardParaWidget::PaintTitle(QPainter& p)
{
    const SettingsMetrics& m = context_.metrics;
    const int titleHeight = m.titleHeight;
    if (gpPixmapTitle)
        p.drawPixmap(QRect(0, 0, width(), titleHeight), *gpPixmapTitle);
    p.setPen(Qt::yellow);
    p.setFont(KitFont(QStringLiteral("times"), m.labelPx));
    // The serial number read at construction, in the left third of the band.
    p.drawText(QRect(5, 0, width() / 3, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, titleText);
    p.setPen(QColor(0, 255, 255));
    p.setFont(MicroHei(m.titlePx));
    // The page index is clamped so the table lookup stays in range.
    const int title = kPageRows[qBound(0, context_.currentPage, kSettingsPages - 1)].title;
    p.drawText(QRect(0, 0, width(), titleHeight), Qt::AlignCenter, SettingsCaption(title));
    p.setPen(Qt::yellow);
    p.drawText(QRect(width() - m.versionWidth, 0, m.versionWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("%1%2").arg(QStringLiteral("V"), QStringLiteral("15.12.2.51")));
}
