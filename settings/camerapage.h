#pragma once
// The camera page: the tuned camera's image values, applied to the camera
// as they are typed, and the camera-related switches.  The camera tuned is
// the context's (tunedCamera): the page switches it, the dialog's captions
// and the field table follow it.  It publishes the details switch.
#include "onekeyexposure.h"
#include "optionspage.h"

class CameraPage : public OptionsPage {
    Q_OBJECT
public:
    CameraPage(SettingsPageContext& context, QWidget* parent);

    void build() override;

    EditBox* exposureBox = nullptr;
    EditBox* gainBox = nullptr;
    EditBox* sharpBox = nullptr;
    EditBox* contrastBox = nullptr;
    EditBox* gammaBox = nullptr;
    EditBox* speedBox = nullptr;
    CheckBox* shadingBox = nullptr;
    CheckBox* showDetailsBox = nullptr;
    CheckBox* hMirrorBox = nullptr;
    CheckBox* vMirrorBox = nullptr;
    ColorButton* simpleDisplayButton = nullptr;
    ColorButton* switchCameraButton = nullptr;
    ColorButton* autoExposeButton = nullptr;
    ColorButton* restoreButton = nullptr;
    ColorButton* reorderButton = nullptr;

    // One-key exposure: the camera of the run in progress, -1 none.
    int autoExposeCamera = -1;

    // A one-key exposure in progress ends with nothing stored.
    void CancelAutoExpose();
    // The simple display (the camera's five values and four buttons over
    // the views) or the whole page: the rows shown and the button's caption.
    void ShowSimpleDisplay(bool simple);

public slots:
    void SetExposeTime(int v);
    void SetAdjust(int v);
    void SetSharp(int v);
    void SetContrast(int v);
    void SetGamma(int v);
    void SetHMirror();
    void SetVMirror();
    void SetAutoWDR(int state);
    void SlotChangeCamera();
    void SlotRestoreDefaultSettings();
    void SlotAutoExposeTime();
    void SlotAutoExposeTimeTimeout(const OneKeyExposureResult& result);

private:
    void BuildFieldColumns(class QHBoxLayout* columns);
    void ConnectFields();
    // The five per-camera values and the mirrors of the tuned camera.
    void LoadCameraFields();
};
