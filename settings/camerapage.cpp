/*
 * Builds the camera settings page and keeps the tuned camera's image values in gpWParaBak, passing
 * each change to the camera through the host as it is made. build puts a row of buttons above the
 * Camera field table's columns, then ConnectFields looks up the kept controls and connects the
 * value fields and switches to the setters. Each setter writes into gpWParaBak's per-camera array
 * at context_.tunedCamera and asks the host to apply that setting. LoadCameraFields copies the
 * other way when the tuned camera changes or its defaults are restored. autoExposeCamera ties a
 * one-key exposure run to its camera, so a result for another camera or after a cancel is dropped.
 */
#include "camerapage.h"

#include "cameraglobals.h"
#include "checkbox.h"
#include "choosebox.h"
#include "colorbutton.h"
#include "editbox.h"
#include "settingshost.h"
#include "settingslayout.h"
#include "wizardpara.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QVBoxLayout>

CameraPage::CameraPage(SettingsPageContext& context, QWidget* parent) : OptionsPage(context, SettingsPageCamera, parent) {}

void CameraPage::build()
{
    const SettingsMetrics& m = context_.metrics;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(m.rowSpacing);
    auto* top = new QHBoxLayout;
    top->setSpacing(m.margin);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(m.margin);
    outer->addLayout(top);
    // The button row keeps its own height, and the columns take the remaining height through
    // stretch factor 1.
    outer->addLayout(columns, 1);

    // ShowSimpleDisplay later swaps this button's caption between 300 and 299.
    simpleDisplayButton = AddActionButton(top, 300);
    switchCameraButton = AddButton(top, SettingsCaption(163));
    connect(switchCameraButton, &QPushButton::clicked, this, &CameraPage::SlotChangeCamera);
    autoExposeButton = AddButton(top, SettingsCaption(500));
    connect(autoExposeButton, &QPushButton::clicked, this, &CameraPage::SlotAutoExposeTime);
    restoreButton = AddButton(top, SettingsCaption(526));
    connect(restoreButton, &QPushButton::clicked, this, &CameraPage::SlotRestoreDefaultSettings);
    top->addStretch();

    BuildFieldColumns(columns);
    ConnectFields();
}

void CameraPage::BuildFieldColumns(QHBoxLayout* columns)
{
    const SettingsMetrics& m = context_.metrics;
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    for (QVBoxLayout* col : {left, middle, right})
        col->setSpacing(m.rowSpacing);
    // For example, a dialog 800 wide with numberWidth 200 and margin 10 gives rest 560 and
    // boxWidth 280 (never below 120). The small form's three columns get (560-10)/3 = 183 each.
    const int rest = m.dialogSize.width() - 2 * m.margin - m.numberWidth - 2 * m.margin;
    const int boxWidth = qMax(120, rest / 2);

    AddHeader(left, 221, SettingsCaption(214));
    // The spacing stands in for the left column's header, so the first rows of all columns line
    // up.
    middle->addSpacing(m.headerHeight);
    right->addSpacing(m.headerHeight);
    QBoxLayout* byColumn[3] = {left, middle, right};
    QVBoxLayout* third = nullptr;
    if (m.form == SettingsMetrics::Small) {
        // The small screen holds the boxes in rows of a finger's size only
        // in three columns.
        third = new QVBoxLayout;
        third->setSpacing(m.rowSpacing);
        third->addSpacing(m.headerHeight);
        AddFields(paramfields::Page::Camera, SpreadBoxes(paramfields::Page::Camera, left, {middle, right, third}),
                  (rest - m.margin) / 3, 0);
        // The third column gets its stretch here because the shared stretches below cover only the
        // other three columns.
        third->addStretch();
    } else {
        AddFields(
            paramfields::Page::Camera,
            [&](const paramfields::ParamField& f) { return byColumn[qBound(0, f.column, 2)]; }, boxWidth, 0);
    }
    reorderButton = AddActionButton(left, 396);
    left->addStretch();
    middle->addStretch();
    right->addStretch();
    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addLayout(right);
    if (third)
        columns->addLayout(third);
    // The trailing stretch packs the columns to the left.
    columns->addStretch();
}

void CameraPage::ConnectFields()
{
    // These names must be Camera table fields, because each result is dereferenced.
    exposureBox = Control("exposure")->edit;
    gainBox = Control("gain")->edit;
    sharpBox = Control("sharpness")->edit;
    contrastBox = Control("contrast")->edit;
    gammaBox = Control("gamma")->edit;
    speedBox = Control("captureSpeed")->edit;
    shadingBox = Control("autoShading")->check;
    showDetailsBox = Control("showAlgorithmDetails")->check;
    hMirrorBox = Control("hMirror")->check;
    vMirrorBox = Control("vMirror")->check;
    // The details switch is shared through the page context.
    context_.detailsBox = showDetailsBox;
    connect(exposureBox, &EditBox::valueChanged, this, &CameraPage::SetExposeTime);
    connect(gainBox, &EditBox::valueChanged, this, &CameraPage::SetAdjust);
    connect(sharpBox, &EditBox::valueChanged, this, &CameraPage::SetSharp);
    connect(contrastBox, &EditBox::valueChanged, this, &CameraPage::SetContrast);
    connect(gammaBox, &EditBox::valueChanged, this, &CameraPage::SetGamma);
    connect(shadingBox, &QCheckBox::stateChanged, this, &CameraPage::SetAutoWDR);
    // The mirrors connect to clicked, which carries no value, so their setters read the box
    // itself.
    connect(vMirrorBox, &QCheckBox::clicked, this, &CameraPage::SetVMirror);
    connect(hMirrorBox, &QCheckBox::clicked, this, &CameraPage::SetHMirror);
}

void CameraPage::ShowSimpleDisplay(bool simple)
{
    if (simpleDisplayButton)
        simpleDisplayButton->setText(SettingsCaption(simple ? 299 : 300));
    // Only the simple display hides rows; the full display changes only the caption here.
    if (!simple)
        return;
    // The kept set is the four buttons plus the rows of the five per-camera values that exist; a
    // name with no control is skipped.
    std::vector<const QWidget*> kept{switchCameraButton, autoExposeButton, restoreButton, simpleDisplayButton};
    for (const char* name : {"exposure", "gain", "sharpness", "contrast", "gamma"})
        if (const SettingsControl* c = Control(name))
            kept.push_back(c->row);
    for (SettingsControl& c : controls())
        if (c.row)
            c.row->setVisible(std::find(kept.begin(), kept.end(), c.row) != kept.end());
}

// ---------------------------------------------------------- live setters

void CameraPage::SetExposeTime(int v)
{
    // Without the backup record, nothing is stored or applied.
    if (!gpWParaBak)
        return;
    // Only the tuned camera's slot changes, and only that camera is told to apply it.
    gpWParaBak->exposure[context_.tunedCamera] = v;
    host_->applyCameraSetting(context_.tunedCamera, CameraSetting::Exposure);
}

void CameraPage::SetAdjust(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->gain[context_.tunedCamera] = v;
    host_->applyCameraSetting(context_.tunedCamera, CameraSetting::Gain);
}

void CameraPage::SetSharp(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->sharpness[context_.tunedCamera] = v;
    host_->applyCameraSetting(context_.tunedCamera, CameraSetting::Sharpness);
}

void CameraPage::SetContrast(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->contrast[context_.tunedCamera] = v;
    host_->applyCameraSetting(context_.tunedCamera, CameraSetting::Contrast);
}

void CameraPage::SetGamma(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->gamma[context_.tunedCamera] = v;
    host_->applyCameraSetting(context_.tunedCamera, CameraSetting::Gamma);
}

void CameraPage::SetHMirror()
{
    if (!gpWParaBak)
        return;
    gpWParaBak->hMirror[context_.tunedCamera] = hMirrorBox->value();
    host_->applyCameraSetting(context_.tunedCamera, CameraSetting::HMirror);
}

void CameraPage::SetVMirror()
{
    if (!gpWParaBak)
        return;
    gpWParaBak->vMirror[context_.tunedCamera] = vMirrorBox->value();
    host_->applyCameraSetting(context_.tunedCamera, CameraSetting::VMirror);
}

void CameraPage::SetAutoWDR(int state)
{
    if (!gpWParaBak)
        return;
    // Shading is one value for all cameras, so exposure is applied again on every camera slot, not
    // only the tuned one.
    gpWParaBak->autoShading = state;
    for (int c = 0; c < kCameraSlots; ++c)
        host_->applyCameraSetting(c, CameraSetting::Exposure);
}

void CameraPage::LoadCameraFields()
{
    if (!gpWParaBak)
        return;
    // Capture speed is not per camera and is not loaded here; restoring defaults sets it
    // separately.
    const int c = context_.tunedCamera;
    exposureBox->setValue(gpWParaBak->exposure[c]);
    gainBox->setValue(gpWParaBak->gain[c]);
    sharpBox->setValue(gpWParaBak->sharpness[c]);
    contrastBox->setValue(gpWParaBak->contrast[c]);
    gammaBox->setValue(gpWParaBak->gamma[c]);
    hMirrorBox->setValue(gpWParaBak->hMirror[c]);
    vMirrorBox->setValue(gpWParaBak->vMirror[c]);
}

void CameraPage::SlotChangeCamera()
{
    const int n = host_->cameraCount();
    // With one camera there is nothing to switch to.
    if (n == 1)
        return;
    // A one-key exposure of the camera left behind ends with nothing stored.
    CancelAutoExpose();
    // The tuned camera moves to the next one and wraps: with 3 cameras, 2 goes to 0 and 0 goes to
    // 1.
    context_.tunedCamera = context_.tunedCamera + 1 >= n ? 0 : context_.tunedCamera + 1;
    host_->showCameraAlone(context_.tunedCamera);
    LoadCameraFields();
    // context_.update() lets the dialog's captions and field table follow the new tuned camera.
    context_.update();
}

void CameraPage::SlotRestoreDefaultSettings()
{
    // If the user says no, nothing is restored.
    if (!AskYes(527))
        return;
    host_->restoreCameraDefaults(context_.tunedCamera);
    LoadCameraFields();
    if (gpWParaBak)
        speedBox->setValue(gpWParaBak->captureSpeed);
}

void CameraPage::SlotAutoExposeTime()
{
    // The run belongs to the camera it starts on: a switch or a hide before
    // its end cancels it with nothing stored.
    CancelAutoExpose();
    // The camera is recorded before the start, so the callback can check that the result belongs
    // to it.
    autoExposeCamera = context_.tunedCamera;
    host_->startOneKeyExposure(autoExposeCamera,
                               [this](const OneKeyExposureResult& r) { SlotAutoExposeTimeTimeout(r); });
}

void CameraPage::SlotAutoExposeTimeTimeout(const OneKeyExposureResult& r)
{
    const int camera = autoExposeCamera;
    // The run is cleared before the checks, so any result is used at most once. A run started on
    // camera 0 and cancelled by a switch to 1 leaves -1, so a late result is dropped.
    autoExposeCamera = -1;
    if (camera < 0 || r.camera != camera || camera != context_.tunedCamera)
        return;
    // The fields snap the camera's values; their setters apply and store them.
    exposureBox->setValue(r.exposure);
    // Gain is set only when the result reports a known gain.
    if (r.gainKnown)
        gainBox->setValue(r.gain);
    context_.update();
}

void CameraPage::CancelAutoExpose()
{
    // With no run in progress, the host is not called.
    if (autoExposeCamera < 0)
        return;
    host_->cancelOneKeyExposure();
    autoExposeCamera = -1;
}
