/*
 * A vertical column of controls on the area page. It chooses the picture source (template, live,
 * recent NG, OK and NG records), the camera and the detection, and drives drawing, template
 * stepping and record browsing on the camera slots. ShownControls turns source, page mode and tool
 * set into a bitmask, and SlotChangePage applies it bit by bit over controls_, so the PageControl
 * order and the controls_ order must match. Reset and ResumeEditing choose detection and source;
 * SlotChangeSource then deselects areas, settles the camera, and sets controls, picture and
 * visibility. Restart closes the page. Opening restores the work sets from the saved sets, unless
 * an alarm finds the page already open.
 */
#include "drawroiwidget.h"

// Construction, visibility, sources, camera and detection choice, record
// browsing, opening and closing.

#include "cameraglobals.h"
#include "cammerwidget.h"
#include "checkbox.h"
#include "choosebox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "kitlayout.h"
#include "messages.h"
#include "templatelibrary.h"
#include "warnbox.h"
#include "wizardpara.h"

#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sizes of the column.  Every control is as wide as the page; the height is
// the layout's, lowered only as far as the longest column (the template
// source with the drawing tools and the camera choice) needs to stay on the
// screen: 13 controls of 81 px run past an 800-high screen.
constexpr int kLongestColumn = 13;
// Pixels between controls; MetricsFor reserves it between the rows of the longest column.
constexpr int kSpacing = 1;

struct PageMetrics {
    int width;
    int controlHeight;
    int comboFont;
    int rowHeight;
    int rightOffset;   // the page's x is gShowW minus this, docked right
};

// Example: showH 800 gives (800 - 12) / 13 = 60. The large layout's 81 px controls shrink to 60,
// while the small layout's 45 px stay.
PageMetrics MetricsFor(int showW, int showH)
{
    // Docked right, the page ends at the screen's edge (the large one once
    // overhung it by 10 px, cutting its labels and the combos' arrows).
    PageMetrics m = showW < 1025 ? PageMetrics{120, 45, 16, 45, 120} : PageMetrics{240, 81, 33, 81, 240};
    const int fitting = (showH - (kLongestColumn - 1) * kSpacing) / kLongestColumn;
    // Never below 1 px, even on a very low screen.
    m.controlHeight = std::max(1, std::min(m.controlHeight, fitting));
    return m;
}

// The controls in the column's order.
enum PageControl {
    CtlShowHide,
    CtlSource,
    CtlCamera,
    CtlDetect,
    CtlReturn,
    CtlToolSwitch,
    CtlRect,
    CtlCircle,
    CtlPolygon,
    CtlHand,
    CtlCopy,
    CtlDelete,
    CtlDeleteAll,
    CtlNoCheck,
    CtlReCheck,
    CtlHelp,
    CtlAutoChange,
    CtlPrevious,
    CtlNext,
    CtlDeleteTemp,
    CtlAddTemp,
    kPageControls
};

// Bit c of the mask stands for control c; the 21 controls fit in an unsigned.
constexpr unsigned Bit(PageControl c) { return 1u << c; }

// The controls shown for a source, page mode and tool set.  The camera
// choice appears only with more than one camera.
unsigned ShownControls(int source, int pageMode, int areaToolsShown, int cameras)
{
    const unsigned camera = cameras > 1 ? Bit(CtlCamera) : 0u;
    const unsigned browse = Bit(CtlSource) | camera | Bit(CtlDetect) | Bit(CtlReturn);
    // The show/hide button is in every mask.
    unsigned shown = Bit(CtlShowHide);
    switch (source) {
    case PictureSourceTemplate:
        shown |= browse | Bit(CtlToolSwitch);
        // The template source shows either the drawing tools or the template browsing buttons, as
        // toolSwitchButton selects. Auto change is added only in the alarm.
        if (areaToolsShown)
            shown |= Bit(CtlRect) | Bit(CtlCircle) | Bit(CtlPolygon) | Bit(CtlHand) | Bit(CtlCopy) | Bit(CtlDelete)
                | Bit(CtlDeleteAll);
        else
            shown |= Bit(CtlPrevious) | Bit(CtlNext) | Bit(CtlDeleteTemp)
                | (pageMode == PageModeAlarm ? Bit(CtlAutoChange) : 0u);
        break;
    case PictureSourceLive:
        // Live in the alarm offers the operator's actions. Outside the alarm it offers only
        // source, camera and return.
        if (pageMode == PageModeAlarm)
            shown |= Bit(CtlSource) | camera | Bit(CtlAddTemp) | Bit(CtlNoCheck) | Bit(CtlHelp) | Bit(CtlAutoChange)
                | Bit(CtlReCheck);
        else
            shown |= Bit(CtlSource) | camera | Bit(CtlReturn);
        break;
    case PictureSourceRecentNG:
        shown |= browse | Bit(CtlPrevious) | Bit(CtlNext) | Bit(CtlAddTemp);
        break;
    case PictureSourceOKRecord:
    case PictureSourceNGRecord:
        shown |= browse | Bit(CtlPrevious) | Bit(CtlNext);
        break;
    // Any other source leaves only the show/hide button.
    default:
        break;
    }
    return shown;
}

// The detection the page edits when it opens outside the alarm.
int OpeningEditDetect(const WizardPara& p, int current, int detections)
{
    // Detection 0 counts as the product, in use when its enable flag is nonzero.
    const bool productInUse = p.detectEnabled[0] != 0;
    switch (p.systemMode) {
    case SystemModeStandard:
    case SystemModeAutoParts:
        // Standard or auto-parts with the product off always edits detection 1.
        if (!productInUse)
            return 1;
        return p.moldSameAsProduct ? 0 : current;
    case SystemModeMultiDetect:
        return current == 0 && !productInUse ? 1 : current;
    case SystemModeTwoColor:
    case SystemModeTurntable: {
        // Left pair 0/1, right pair 2/3; moldSelect 0 left, 1 right, 2 both.
        int d = current;
        // Example: current 0 with moldSelect 1 gives 2. Because 2 is even and the product is off,
        // the result becomes 3. Current 3 with moldSameAsProduct and moldSelect 0 gives 1.
        if (d == 0 || d == 1) {
            if (p.moldSelect == 1)
                d = 2;
        } else if (d == 2 || d == 3) {
            if (p.moldSameAsProduct) {
                d -= 2;
                if (p.moldSelect == 1)
                    d = 2;
            } else if (p.moldSelect == 0) {
                d -= 2;
            }
        }
        if (d % 2 == 0 && !productInUse)
            d += 1;
        // Anything outside 0..detections-1 falls back to detection 0.
        if (d < 0 || d >= detections)
            d = 0;
        return d;
    }
    default:
        return current;
    }
}

// Product detections: 0, and every even one in the two-pair modes.
bool IsProductDetect(int systemMode, int d)
{
    if (d == 0)
        return true;
    // Example: detection 2 is a product in two-color or turntable mode, but not in standard mode.
    return (systemMode == SystemModeTwoColor || systemMode == SystemModeTurntable) && d % 2 == 0;
}

// The integer before the first "_" of a stored picture's name (the running
// number); 0 when there is none.
long long PictureNumber(const QString& name)
{
    // "105_a.jpg" gives 105. A name with no "_", or a non-numeric first part, gives 0.
    return name.section(QLatin1Char('_'), 0, 0).toLongLong();
}

}   // namespace

// ------------------------------------------------------------ construction

DrawROIWidget::DrawROIWidget(AreaPageHost* host, QWidget* parent) : QWidget(parent), host_(host)
{
    // The width is fixed here; the height follows from the layout and the per-control heights.
    const PageMetrics m = MetricsFor(gShowW, gShowH);
    setFixedWidth(m.width);

    // Every button gets its caption id and the same fixed size as the combos.
    auto button = [this, &m](int caption) {
        auto* b = new ColorButton(caption, this, ColorButtonSizeLarge);
        b->setFixedSize(m.width, m.controlHeight);
        return b;
    };
    auto combo = [this, &m] {
        auto* c = new ComboBox(this);
        c->setFixedSize(m.width, m.controlHeight);
        c->setFont(MicroHei(m.comboFont));
        c->setItemHeight(m.rowHeight);
        return c;
    };

    showHideButton = button(41);
    sourceCombo = combo();
    cameraCombo = combo();
    detectCombo = combo();
    returnButton = button(42);
    toolSwitchButton = button(50);
    drawRectButton = button(49);
    drawCircleButton = button(51);
    drawPolygonButton = button(53);
    drawHandButton = button(104);
    copyButton = button(9);
    deleteButton = button(55);
    deleteAllButton = button(57);
    noCheckButton = button(47);
    reCheckButton = button(61);
    helpButton = button(111);
    autoChangeButton = button(212);
    previousButton = button(59);
    nextButton = button(62);
    deleteTempButton = button(63);
    addTempButton = button(48);

    controls_ = {showHideButton, sourceCombo, cameraCombo, detectCombo, returnButton, toolSwitchButton,
                 drawRectButton, drawCircleButton, drawPolygonButton, drawHandButton, copyButton, deleteButton,
                 deleteAllButton, noCheckButton, reCheckButton, helpButton, autoChangeButton, previousButton,
                 nextButton, deleteTempButton, addTempButton};

    // The std::array size must equal kPageControls, so a control added to the enum without an
    // entry fails to compile.
    static_assert(std::tuple_size_v<decltype(controls_)> == kPageControls, "one entry per control");

    // Filled before the signals are connected, so no slot runs for the first items.
    FillCombos();

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kSpacing);
    layout->setContentsMargins(0, 0, 0, 0);
    // SetFixedSize makes the widget's height the layout's own, from the control heights and
    // spacing.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* w : controls_)
        layout->addWidget(w);

    connect(showHideButton, &QPushButton::clicked, this, &DrawROIWidget::SlotShowHide);
    connect(sourceCombo, &QComboBox::currentIndexChanged, this, &DrawROIWidget::SlotChangeSource);
    connect(cameraCombo, &QComboBox::currentIndexChanged, this, &DrawROIWidget::SlotChangeCamera);
    connect(detectCombo, &QComboBox::currentIndexChanged, this, &DrawROIWidget::SlotChangeDetect);
    connect(returnButton, &QPushButton::clicked, this, &DrawROIWidget::SlotReturn);
    connect(toolSwitchButton, &QPushButton::clicked, this, &DrawROIWidget::SlotChangeOp);
    connect(drawRectButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawRect);
    connect(drawCircleButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawCircle);
    connect(drawPolygonButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawPloygn);
    connect(drawHandButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDrawHand);
    connect(copyButton, &QPushButton::clicked, this, qOverload<>(&DrawROIWidget::SlotCopyArea));
    connect(deleteButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDeleteROI);
    connect(deleteAllButton, &QPushButton::clicked, this, &DrawROIWidget::SlotDeleteAllROI);
    connect(noCheckButton, &QPushButton::clicked, this, &DrawROIWidget::SlotNoCheckCur);
    connect(reCheckButton, &QPushButton::clicked, this, &DrawROIWidget::SlotReCheck);
    connect(helpButton, &QPushButton::clicked, this, &DrawROIWidget::SlotHelp);
    connect(autoChangeButton, &QPushButton::clicked, this, &DrawROIWidget::SlotAutoChange);
    connect(previousButton, &QPushButton::clicked, this, &DrawROIWidget::SlotTempLast);
    connect(nextButton, &QPushButton::clicked, this, &DrawROIWidget::SlotTempNext);
    connect(deleteTempButton, &QPushButton::clicked, this, &DrawROIWidget::SlotTempDeleteCur);
    connect(addTempButton, &QPushButton::clicked, this, &DrawROIWidget::SlotAddTemp);

    // Applies the first visibility mask and docks the column.
    SlotChangePage();
}

DrawROIWidget::~DrawROIWidget() = default;

void DrawROIWidget::FillCombos()
{
    // Refilled in another language: the choices stay, and no slot runs.
    const QSignalBlocker a(sourceCombo), b(cameraCombo), c(detectCombo);
    const int source = sourceCombo->currentIndex(), camera = cameraCombo->currentIndex(),
              detect = detectCombo->currentIndex();
    sourceCombo->clear();
    cameraCombo->clear();
    detectCombo->clear();
    for (int id : {223, 224, 60, 207, 208})
        sourceCombo->addItem(Msg(id));
    // The camera count is clamped to 0..kCameraSlots. With more than one camera, an extra last
    // item at index numCamera stands for all cameras.
    const int cameras = std::clamp(numCamera, 0, kCameraSlots);
    for (int i = 0; i < cameras; ++i)
        cameraCombo->addItem(Msg(43).arg(i + 1));
    if (cameras > 1)
        cameraCombo->addItem(Msg(44));
    const WizardPara& para = host_->liveParameters();
    switch (para.systemMode) {
    case SystemModeStandard:
    case SystemModeAutoParts:
        for (int id : {263, 264})
            detectCombo->addItem(Msg(46).arg(Msg(id)));
        break;
    case SystemModeTwoColor:
    case SystemModeTurntable:
        for (int id : {372, 373, 374, 375})
            detectCombo->addItem(Msg(46).arg(Msg(id)));
        break;
    case SystemModeMultiDetect:
        // Multi-detect mode fills the list with its own count through ChangeDetectNum.
        ChangeDetectNum(para.multiDetectCount);
        break;
    default:
        break;
    }
    const PageMetrics m = MetricsFor(gShowW, gShowH);
    const std::pair<ComboBox*, int> kept[] = {{sourceCombo, source}, {cameraCombo, camera}, {detectCombo, detect}};
    for (const auto& [combo, index] : kept) {
        // A previous choice is restored only if its index still exists in the refilled list;
        // otherwise the combo keeps whatever the refill left.
        if (index >= 0 && index < combo->count())
            combo->setCurrentIndex(index);
        combo->fitFont(MicroHei(m.comboFont));
    }
}

void DrawROIWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        FillCombos();
    QWidget::changeEvent(event);
}

void DrawROIWidget::ChangeDetectNum(int n)
{
    // A refill is no choice of the user's: the page is closed whenever the
    // settings change the count.
    const QSignalBlocker block(detectCombo);
    detectCombo->clear();
    // Clamped to 0..kDetections; the captions use consecutive message ids from 477.
    n = std::clamp(n, 0, kDetections);
    for (int i = 0; i < n; ++i)
        detectCombo->addItem(Msg(46).arg(Msg(477 + i)));
    detectCombo->fitFont(MicroHei(MetricsFor(gShowW, gShowH).comboFont));
}

// ------------------------------------------------------------ helpers

CammerWidget* DrawROIWidget::camera(int c) const
{
    // Returns null for any index outside 0..numCamera-1, including the all-cameras index
    // numCamera.
    return c >= 0 && c < numCamera ? host_->cameraSlot(c) : nullptr;
}

CammerWidget* DrawROIWidget::shownCamera() const
{
    // With the all-cameras view chosen, this is null, so callers must check it.
    return camera(host_->viewState().viewCamera);
}

void DrawROIWidget::restoreWorkSets()
{
    // Discards unsaved edits. Each slot's work set is copied back from its saved set, its masks
    // are restored, and its ignore-point work copies are dropped. Slots missing either set are
    // skipped.
    for (int c = 0; c < numCamera; ++c) {
        CammerWidget* cam = camera(c);
        if (!cam || !cam->workSet || !cam->savedSet)
            continue;
        *cam->workSet = *cam->savedSet;
        cam->BackMask();
        cam->dropIgnoreWork();
    }
}

void DrawROIWidget::showPicture(CammerWidget* cam, const std::vector<uchar>& picture)
{
    // The view's frame keeps its size: a slot without a picture shows black.
    cam->shownIsTaken = false;
    // A picture must have exactly colorLen bytes; any other size shows a black buffer of that
    // length.
    if (picture.size() == static_cast<size_t>(cam->colorLen))
        cam->shownFrame = picture;
    else
        cam->shownFrame.assign(static_cast<size_t>(cam->colorLen), 0);
}

void DrawROIWidget::showTemplate(CammerWidget* cam, int d)
{
    const int k = cam->tempShown;
    if (d < 0 || d >= kDetections || k < 0 || k >= static_cast<int>(cam->templates[d].size()))
        return;
    const std::vector<uchar>& picture = cam->templates[d][k];
    showPicture(cam, picture);
    // For colour cameras, the detection plane is rebuilt from the template, but only when both
    // buffers have their expected sizes.
    if (cam->color && picture.size() == static_cast<size_t>(cam->colorLen)
        && cam->grayPlane.size() == static_cast<size_t>(cam->imageLen))
        RgbaToDetectionPlane(picture.data(), cam->imageW, cam->imageH, cam->grayPlane.data());
    GetTempTIme(cam->camIndex, d, k);
}

// ------------------------------------------------------------ visibility

void DrawROIWidget::SlotChangePage()
{
    // The mask depends on the global source, the host's page mode, the tool toggle and the camera
    // count.
    const unsigned shown = ShownControls(gSource, host_->cyclePageMode(), areaToolsShown, numCamera);
    if (gSource == PictureSourceTemplate)
        toolSwitchButton->setMessage(areaToolsShown ? 52 : 50);
    for (int i = 0; i < kPageControls; ++i)
        controls_[static_cast<size_t>(i)]->setVisible((shown & (1u << i)) != 0);
    const PageMetrics m = MetricsFor(gShowW, gShowH);
    // Docked left at x 0, or right at gShowW minus the page width.
    move(pageAtLeft ? 0 : gShowW - m.rightOffset, 0);
    update();
}

void DrawROIWidget::SlotShowHide()
{
    pageAtLeft = !pageAtLeft;
    SlotChangePage();
    // The panel, the move row and the cavity boxes keep clear of the column,
    // so they follow it to the other side.
    if (CammerWidget* w = shownCamera()) {
        w->ShowHideROIPara();
        bool boxesShown = false;
        // The boxes count as shown if any existing box is not hidden. Only then are they laid out
        // again on the new side.
        for (const CheckBox* box : w->cavityBox)
            boxesShown = boxesShown || (box && !box->isHidden());
        if (boxesShown)
            w->ShowHideCheckBox(true);
    }
}

void DrawROIWidget::SlotChangeOp()
{
    // Toggles between 0 and 1.
    areaToolsShown = 1 - areaToolsShown;
    SlotChangePage();
}

// ------------------------------------------------------------ opening and closing

void DrawROIWidget::Reset(bool)
{
    CommandScope scope(this);
    // An alarm that comes while the page is open finds the setter's edits in
    // the work sets: they stay (the template source shows them, a save asks
    // for them) instead of going unasked.
    const bool keepEdits = !isHidden() && host_->cyclePageMode() == PageModeAlarm;
    pageAtLeft = false;
    // When edits are not kept, the work sets are restored now and once more when the template
    // source is first shown.
    restoreOnTemplate = !keepEdits;
    areaToolsShown = 0;
    if (!keepEdits)
        restoreWorkSets();

    ViewState& view = host_->viewState();
    const int pageMode = host_->cyclePageMode();
    view.editDetect = host_->cycleCurrentDetect();
    // Outside the alarm, the cycle's detection is adjusted to the detection the page should edit.
    if (pageMode != PageModeAlarm)
        view.editDetect = OpeningEditDetect(host_->liveParameters(), view.editDetect, gDNum);
    // Not blocked: a changed index runs SlotChangeDetect.
    detectCombo->setCurrentIndex(view.editDetect);

    const int wanted = pageMode == PageModeAlarm ? PictureSourceLive : PictureSourceTemplate;
    // An unchanged index emits no signal, so the slot is called directly. Either way
    // SlotChangeSource runs for the wanted source.
    if (sourceCombo->currentIndex() == wanted)
        SlotChangeSource(wanted);
    else
        sourceCombo->setCurrentIndex(wanted);
    show();
}

void DrawROIWidget::Restart()
{
    // The page mode is cleared before the slots rebuild their panels, so they see the page as
    // closed.
    host_->setPageMode(PageModeNone);
    for (int c = 0; c < numCamera; ++c)
        if (CammerWidget* cam = camera(c))
            cam->DeselectROI();
    // The bar takes the column the page leaves, never lies over it.
    hide();
    host_->showSideBar();
    for (int c = 0; c < numCamera; ++c)
        if (CammerWidget* cam = camera(c)) {
            // With the selection dropped, each slot's panel hides itself.
            cam->ShowHideROIPara();
            cam->update();
        }
}

void DrawROIWidget::ResumeEditing(int source, int camera, int detect)
{
    CommandScope scope(this);
    ViewState& view = host_->viewState();
    // Resuming keeps the work sets as they are; no restore follows on the template source.
    restoreOnTemplate = false;
    areaToolsShown = source == PictureSourceTemplate ? 1 : 0;
    if (source < PictureSourceTemplate || source > PictureSourceNGRecord)
        source = PictureSourceTemplate;
    // camera may equal numCamera, the all-cameras choice.
    if (camera >= 0 && camera <= numCamera) {
        view.viewCamera = camera;
        host_->ChangeCammer();
        // Blocked because SlotChangeCamera would itself rerun SlotChangeSource; the source step
        // below does that once.
        const QSignalBlocker block(cameraCombo);
        cameraCombo->setCurrentIndex(camera);
    }
    if (detect >= 0 && detect < detectCombo->count()) {
        view.editDetect = detect;
        const QSignalBlocker block(detectCombo);
        detectCombo->setCurrentIndex(detect);
    }
    if (sourceCombo->currentIndex() == source)
        SlotChangeSource(source);
    else
        sourceCombo->setCurrentIndex(source);
    show();
    raise();
}

void DrawROIWidget::setSource(int source)
{
    sourceCombo->setCurrentIndex(source);
}

// ------------------------------------------------------------ source, camera, detection

void DrawROIWidget::SlotChangeSource(int source)
{
    CommandScope scope(this);
    // Only the sources from template to NG record are accepted.
    if (source < PictureSourceTemplate || source > PictureSourceNGRecord)
        return;
    // The template source in the alarm needs access.  Asked before anything
    // changes: a refusal leaves the source, the combo and the views as they
    // were (the editor must not accept edits, the views must stay live).
    if (host_->cyclePageMode() == PageModeAlarm && source == PictureSourceTemplate && host_->CheckPassword() == 0) {
        const QSignalBlocker block(sourceCombo);
        sourceCombo->setCurrentIndex(shownSourceItem_);
        return;
    }
    shownSourceItem_ = source;
    ViewState& view = host_->viewState();
    gSource = source;
    pageAtLeft = false;
    view.copyAreaMode = false;
    if (host_->cyclePageMode() == PageModeAlarm && source != PictureSourceLive) {
        // The alarm output goes off once the operator looks at something else.
        host_->setOutput(2, 0);
        host_->flashOutputs();
    }

    for (int c = 0; c < numCamera; ++c)
        if (CammerWidget* cam = camera(c)) {
            // Every slot returns to its first template and drops its selection, so no panel stays
            // from the previous source.
            cam->tempShown = 0;
            cam->DeselectROI();
            cam->ShowHideROIPara();
        }

    // Live allows the all-cameras view at numCamera; the other sources only real cameras. With 2
    // cameras, view 2 is kept on live but becomes 0 on the template source.
    const int highest = source == PictureSourceLive ? numCamera : numCamera - 1;
    if (view.viewCamera < 0 || view.viewCamera > highest) {
        view.viewCamera = 0;
        host_->ChangeCammer();
    }
    {
        // Only shows the camera chosen here; its own slot would run this again.
        const QSignalBlocker block(cameraCombo);
        cameraCombo->setCurrentIndex(view.viewCamera);
    }

    // Controls first, then the picture, with the visibility mask last, since showSourcePicture may
    // change button texts.
    showSourceControls(source);
    showSourcePicture(source);
    SlotChangePage();
}

// The cavity boxes, the status strip and the button texts for a source.
void DrawROIWidget::showSourceControls(int source)
{
    const WizardPara& para = host_->liveParameters();
    if (source == PictureSourceTemplate) {
        // The cavity boxes appear only on the template source, and only when cavity numbers are
        // enabled.
        if (para.showCavityNumbers)
            for (int c = 0; c < numCamera; ++c)
                if (CammerWidget* cam = camera(c))
                    cam->ShowHideCheckBox(true);
        host_->hideStatusStrip();
    } else {
        if (para.showCavityNumbers)
            for (int c = 0; c < numCamera; ++c)
                if (CammerWidget* cam = camera(c))
                    cam->ShowHideCheckBox(false);
        host_->showStatusStrip();
    }
    // Default step texts; the template source replaces them in showSourcePicture, which runs
    // afterwards.
    previousButton->setMessage(59);
    nextButton->setMessage(62);
}

// The shown camera's picture for a source.
void DrawROIWidget::showSourcePicture(int source)
{
    ViewState& view = host_->viewState();
    const WizardPara& para = host_->liveParameters();
    CammerWidget* shown = shownCamera();
    const int d = view.editDetect;
    switch (source) {
    case PictureSourceTemplate:
        drawPolygonButton->setMessage(53);
        previousButton->setMessage(559);
        nextButton->setMessage(560);
        view.drawMode = 0;
        // The deferred restore from Reset happens once; the flag is cleared first.
        if (restoreOnTemplate) {
            restoreOnTemplate = false;
            restoreWorkSets();
        }
        // The cavity boxes show the work set's ticks: after an opening that
        // is the saved set again, not what a discarded edit left on them.
        if (para.showCavityNumbers)
            for (int c = 0; c < numCamera; ++c)
                if (CammerWidget* cam = camera(c))
                    cam->SetCheckBoxState(1);
        if (shown) {
            showTemplate(shown, d);
            shown->update();
        }
        break;
    case PictureSourceLive:
        // Entering live in the alarm clears each slot's alarm display state.
        if (host_->cyclePageMode() == PageModeAlarm)
            for (int c = 0; c < numCamera; ++c)
                if (CammerWidget* cam = camera(c))
                    cam->alarmShow = 0;
        break;
    case PictureSourceRecentNG:
        // Recent NG browsing starts at the first stored frame.
        if (shown && d >= 0 && d < kDetections) {
            shown->recentShown = 0;
            showPicture(shown, shown->recentNG[d][0]);
            shown->update();
        }
        break;
    // The record sources start at the newest picture; recordKind is 1 for OK records and 0 for NG.
    default:
        records.recordIndex = 0;
        recordKind = source == PictureSourceOKRecord ? 1 : 0;
        LoadPic();
        if (shown)
            shown->update();
        break;
    }
}

void DrawROIWidget::SlotChangeCamera(int index)
{
    CommandScope scope(this);
    if (index < 0)
        return;
    ViewState& view = host_->viewState();
    // Any index from numCamera up means all cameras on live. On other sources it means the last
    // real camera.
    if (index < numCamera)
        view.viewCamera = index;
    else
        view.viewCamera = gSource == PictureSourceLive ? numCamera : numCamera - 1;
    if (host_->cyclePageMode() == PageModeArea && host_->liveParameters().showCavityNumbers)
        if (CammerWidget* cam = shownCamera()) {
            cam->SetCheckBoxState(1);
            cam->ShowHideCheckBox(true);
        }
    host_->ChangeCammer();
    // Reruns the source so the new camera's picture and controls are shown.
    SlotChangeSource(gSource);
}

void DrawROIWidget::SlotChangeDetect(int d)
{
    CommandScope scope(this);
    ViewState& view = host_->viewState();
    CammerWidget* shown = shownCamera();
    // Detection choice is ignored on the live source, on no source, and with no single shown
    // camera.
    if (!shown || d < 0 || d >= kDetections || gSource == PictureSourceLive || gSource == PictureSourceNone)
        return;
    view.copyAreaMode = false;
    const WizardPara& para = host_->liveParameters();
    // A disabled product detection warns and moves the combo to 1. That change is not blocked, so
    // it runs this slot again for detection 1.
    if (IsProductDetect(para.systemMode, d)) {
        if (!para.productDetectEnabled) {
            WarnMessage(118);
            detectCombo->setCurrentIndex(1);
            return;
        }
    } else if (para.moldSameAsProduct && gSource == PictureSourceTemplate) {
        const bool pairModes = para.systemMode == SystemModeTwoColor || para.systemMode == SystemModeTurntable;
        const bool singleModes = para.systemMode == SystemModeStandard || para.systemMode == SystemModeAutoParts;
        if (singleModes && para.detectEnabled[0]) {
            WarnMessage(119);
            return;
        }
        if (pairModes && d > 1) {
            WarnMessage(371);
            return;
        }
    }

    shown->DeselectROI();
    view.editDetect = d;
    // The source is rerun for the new detection, which also deselects on every slot.
    SlotChangeSource(gSource);
    shown = shownCamera();
    // Offers automatic area generation when the detection has no areas yet and the setting allows
    // it.
    if (shown && shown->workSet && shown->workSet->roiCount[d] == 0 && para.autoGenerateArea && AskYes(354)) {
        // The box may have waited while the alarm or the view moved on.
        if (shownCamera() && gSource != PictureSourceLive && gSource != PictureSourceNone)
            host_->AutogenerationRegion(d);
    }
    if (host_->cyclePageMode() == PageModeArea)
        if (CammerWidget* cam = shownCamera())
            cam->SetCheckBoxState(1);
}

void DrawROIWidget::SlotAutoChange()
{
    CommandScope scope(this);
    // Works only in the alarm with a single camera shown.
    if (host_->cyclePageMode() != PageModeAlarm || !shownCamera())
        return;
    if (gSource == PictureSourceLive) {
        // Goes through the combo, so SlotChangeSource runs, including its password check for the
        // template source.
        sourceCombo->setCurrentIndex(PictureSourceTemplate);
    } else if (gSource == PictureSourceTemplate) {
        sourceCombo->setCurrentIndex(PictureSourceLive);
        // Back on live, each slot whose last result was not OK starts blinking.
        for (int c = 0; c < numCamera; ++c)
            if (CammerWidget* cam = camera(c); cam && cam->isOK == 0)
                cam->startAlarmBlink();
    }
}

void DrawROIWidget::SlotHelp()
{
    host_->showHelpPage(6);
}

// ------------------------------------------------------------ stored pictures

void DrawROIWidget::LoadPic()
{
    // The all-cameras choice, or no choice, falls back to camera 0; a detection outside 0..gDNum-1
    // falls back to 0.
    int c = cameraCombo->currentIndex();
    if (c < 0 || c >= numCamera)
        c = 0;
    int d = detectCombo->currentIndex();
    if (d < 0 || d >= gDNum)
        d = 0;
    records.recordCamera = c;
    recordDetect = d;

    const QDir folder(host_->failImageDir(c, d, recordKind));
    QFileInfoList entries = folder.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    // Named by a running number: the newest first, 100 before 99.
    std::stable_sort(entries.begin(), entries.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return PictureNumber(a.fileName()) > PictureNumber(b.fileName());
    });
    records.recordCount = static_cast<int>(entries.size());
    if (entries.isEmpty()) {
        records.recordIndex = 0;
        records.recordName.clear();
        records.recordImage = QImage();
        return;
    }
    // The index is clamped into the list: with 3 pictures, index 5 becomes 2.
    records.recordIndex = std::clamp(records.recordIndex, 0, records.recordCount - 1);
    const QFileInfo& entry = entries.at(records.recordIndex);
    records.recordName = entry.completeBaseName();
    QImageReader reader(entry.absoluteFilePath());
    reader.setDecideFormatFromContent(true);
    // The format is taken from the file's content rather than its extension.
    records.recordImage = reader.read();   // null when unreadable
}

// ------------------------------------------------------------ previous and next

void DrawROIWidget::SlotTempLast()
{
    if (gSource == PictureSourceTemplate)
        stepTemplate(-1);
    else
        stepRecordOrRecent(-1);
}

void DrawROIWidget::SlotTempNext()
{
    if (gSource == PictureSourceTemplate)
        stepTemplate(1);
    else
        stepRecordOrRecent(1);
}

void DrawROIWidget::stepTemplate(int direction)
{
    CammerWidget* cam = shownCamera();
    const int d = host_->viewState().editDetect;
    // Both steppers need a template index within 0..gTempNum-1 and a detection within 0..gDNum-1.
    if (!cam || cam->tempShown < 0 || cam->tempShown >= gTempNum || d < 0 || d >= gDNum)
        return;
    const TemplateReports reports = templateReports();
    // TemplateLibrary does the stepping; the view repaints only when it reports a change.
    if (TemplateLibrary(*cam, reports).stepShown(d, direction))
        cam->update();
}

void DrawROIWidget::stepRecordOrRecent(int direction)
{
    CammerWidget* cam = shownCamera();
    const int d = host_->viewState().editDetect;
    if (!cam || cam->tempShown < 0 || cam->tempShown >= gTempNum || d < 0 || d >= gDNum)
        return;
    switch (gSource) {
    case PictureSourceLive:
        break;
    case PictureSourceRecentNG: {
        const int n = std::min(cam->recentNGCount[d], CameraSlotState::kRecentNGFrames);
        // Wraps both ways: with 3 frames, stepping back from 0 shows 2, and stepping forward from
        // 2 shows 0.
        if (n <= 0)
            cam->recentShown = 0;
        else if (direction < 0)
            cam->recentShown = cam->recentShown <= 0 ? n - 1 : cam->recentShown - 1;
        else
            cam->recentShown = cam->recentShown >= n - 1 ? 0 : cam->recentShown + 1;
        showPicture(cam, cam->recentNG[d][cam->recentShown]);
        break;
    }
    case PictureSourceOKRecord:
    case PictureSourceNGRecord: {
        const int count = records.recordCount;
        // With no records, nothing changes and nothing repaints.
        if (count == 0)
            return;
        // Wraps around like the recent frames.
        int i = records.recordIndex + (direction < 0 ? -1 : 1);
        if (i < 0)
            i = count - 1;
        if (i >= count)
            i = 0;
        records.recordIndex = i;
        // LoadPic rereads the folder on each step, so the index is clamped again if files were
        // added or removed.
        LoadPic();
        break;
    }
    default:
        return;
    }
    cam->update();
}
