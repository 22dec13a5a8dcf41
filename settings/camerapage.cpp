#include "camerapage.h"

#include "wizardparawidget.h"

#include "cameraglobals.h"
#include "checkbox.h"
#include "choosebox.h"
#include "colorbutton.h"
#include "editbox.h"
#include "settingshost.h"
#include "settingslayout.h"
#include "wizardpara.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

CameraPage::CameraPage(WizardParaWidget& dialog) : OptionsPage(dialog, SettingsPageCamera) {}

void CameraPage::build()
{
    const SettingsMetrics& m = settingsMetrics();
    QWidget* page = pageArea(SettingsPageCamera);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(m.rowSpacing);
    auto* top = new QHBoxLayout;
    top->setSpacing(m.margin);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(m.margin);
    outer->addLayout(top);
    outer->addLayout(columns, 1);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    for (QVBoxLayout* col : {left, middle, right})
        col->setSpacing(m.rowSpacing);
    const int rest = m.dialogSize.width() - 2 * m.margin - m.numberWidth - 2 * m.margin;
    const int boxWidth = qMax(120, rest / 2);
    const int P = SettingsPageCamera;

    simpleDisplayButton = AddButton(top, P, SettingsCaption(300));
    dialog_.pendingButtons.push_back(simpleDisplayButton);
    dialog_.textButtons[300] = simpleDisplayButton;
    switchCameraButton = AddButton(top, P, SettingsCaption(163));
    connect(switchCameraButton, &QPushButton::clicked, this, &CameraPage::SlotChangeCamera);
    autoExposeButton = AddButton(top, P, SettingsCaption(500));
    connect(autoExposeButton, &QPushButton::clicked, this, &CameraPage::SlotAutoExposeTime);
    restoreButton = AddButton(top, P, SettingsCaption(526));
    connect(restoreButton, &QPushButton::clicked, this, &CameraPage::SlotRestoreDefaultSettings);
    top->addStretch();

    AddHeader(left, P, 221, SettingsCaption(214));
    middle->addSpacing(dialog_.headerHeight());
    right->addSpacing(dialog_.headerHeight());
    QBoxLayout* byColumn[3] = {left, middle, right};
    QVBoxLayout* third = nullptr;
    if (m.form == SettingsMetrics::Small) {
        // The small screen holds the boxes in rows of a finger's size only
        // in three columns.
        third = new QVBoxLayout;
        third->setSpacing(m.rowSpacing);
        third->addSpacing(dialog_.headerHeight());
        AddFields(paramfields::Page::Camera, P, SpreadBoxes(paramfields::Page::Camera, left, {middle, right, third}),
                  (rest - m.margin) / 3, 0);
        third->addStretch();
    } else {
        AddFields(
            paramfields::Page::Camera, P,
            [&](const paramfields::ParamField& f) { return byColumn[qBound(0, f.column, 2)]; }, boxWidth, 0);
    }
    reorderButton = AddButton(left, P, SettingsCaption(396));
    dialog_.pendingButtons.push_back(reorderButton);
    dialog_.textButtons[396] = reorderButton;
    left->addStretch();
    middle->addStretch();
    right->addStretch();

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
    connect(exposureBox, &EditBox::valueChanged, this, &CameraPage::SetExposeTime);
    connect(gainBox, &EditBox::valueChanged, this, &CameraPage::SetAdjust);
    connect(sharpBox, &EditBox::valueChanged, this, &CameraPage::SetSharp);
    connect(contrastBox, &EditBox::valueChanged, this, &CameraPage::SetContrast);
    connect(gammaBox, &EditBox::valueChanged, this, &CameraPage::SetGamma);
    connect(shadingBox, &QCheckBox::stateChanged, this, &CameraPage::SetAutoWDR);
    connect(vMirrorBox, &QCheckBox::clicked, this, &CameraPage::SetVMirror);
    connect(hMirrorBox, &QCheckBox::clicked, this, &CameraPage::SetHMirror);

    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addLayout(right);
    if (third)
        columns->addLayout(third);
    columns->addStretch();
}

// ---------------------------------------------------------- live setters

void CameraPage::SetExposeTime(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->exposure[dialog_.tunedCamera] = v;
    host_->applyCameraSetting(dialog_.tunedCamera, CameraSetting::Exposure);
}

void CameraPage::SetAdjust(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->gain[dialog_.tunedCamera] = v;
    host_->applyCameraSetting(dialog_.tunedCamera, CameraSetting::Gain);
}

void CameraPage::SetSharp(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->sharpness[dialog_.tunedCamera] = v;
    host_->applyCameraSetting(dialog_.tunedCamera, CameraSetting::Sharpness);
}

void CameraPage::SetContrast(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->contrast[dialog_.tunedCamera] = v;
    host_->applyCameraSetting(dialog_.tunedCamera, CameraSetting::Contrast);
}

void CameraPage::SetGamma(int v)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->gamma[dialog_.tunedCamera] = v;
    host_->applyCameraSetting(dialog_.tunedCamera, CameraSetting::Gamma);
}

void CameraPage::SetHMirror()
{
    if (!gpWParaBak)
        return;
    gpWParaBak->hMirror[dialog_.tunedCamera] = hMirrorBox->value();
    host_->applyCameraSetting(dialog_.tunedCamera, CameraSetting::HMirror);
}

void CameraPage::SetVMirror()
{
    if (!gpWParaBak)
        return;
    gpWParaBak->vMirror[dialog_.tunedCamera] = vMirrorBox->value();
    host_->applyCameraSetting(dialog_.tunedCamera, CameraSetting::VMirror);
}

void CameraPage::SetAutoWDR(int state)
{
    if (!gpWParaBak)
        return;
    gpWParaBak->autoShading = state;
    for (int c = 0; c < kCameraSlots; ++c)
        host_->applyCameraSetting(c, CameraSetting::Exposure);
}

void CameraPage::LoadCameraFields()
{
    if (!gpWParaBak)
        return;
    const int c = dialog_.tunedCamera;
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
    if (n == 1)
        return;
    // A one-key exposure of the camera left behind ends with nothing stored.
    CancelAutoExpose();
    dialog_.tunedCamera = dialog_.tunedCamera + 1 >= n ? 0 : dialog_.tunedCamera + 1;
    host_->showCameraAlone(dialog_.tunedCamera);
    LoadCameraFields();
    dialog_.update();
}

void CameraPage::SlotRestoreDefaultSettings()
{
    if (!AskYes(527))
        return;
    host_->restoreCameraDefaults(dialog_.tunedCamera);
    LoadCameraFields();
    if (gpWParaBak)
        speedBox->setValue(gpWParaBak->captureSpeed);
}

void CameraPage::SlotAutoExposeTime()
{
    // The run belongs to the camera it starts on: a switch or a hide before
    // its end cancels it with nothing stored.
    CancelAutoExpose();
    autoExposeCamera = dialog_.tunedCamera;
    host_->startOneKeyExposure(autoExposeCamera,
                               [this](const OneKeyExposureResult& r) { SlotAutoExposeTimeTimeout(r); });
}

void CameraPage::SlotAutoExposeTimeTimeout(const OneKeyExposureResult& r)
{
    const int camera = autoExposeCamera;
    autoExposeCamera = -1;
    if (camera < 0 || r.camera != camera || camera != dialog_.tunedCamera)
        return;
    // The fields snap the camera's values; their setters apply and store them.
    exposureBox->setValue(r.exposure);
    if (r.gainKnown)
        gainBox->setValue(r.gain);
    dialog_.update();
}

void CameraPage::CancelAutoExpose()
{
    if (autoExposeCamera < 0)
        return;
    host_->cancelOneKeyExposure();
    autoExposeCamera = -1;
}
