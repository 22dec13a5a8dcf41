/*
 * Moves camera settings between a parameter record and the plain value structs: a slot's image
 * values and mirrors, or the record-wide switches, are read out, and the five image values are
 * written back. Each function checks the record pointer first, and the slot when it takes one,
 * before touching any array.
 */
#include "cameravaluemap.h"

#include "cameraglobals.h"
#include "wizardpara.h"

CameraValues RecordCameraValues(const WizardPara* w, int slot)
{
    CameraValues v;
    // The range check comes before any per-slot array is indexed; v keeps its default values.
    if (!w || slot < 0 || slot >= kCameraSlots)
        return v;
    v.exposure = w->exposure[slot];
    v.gain = w->gain[slot];
    v.sharpness = w->sharpness[slot];
    v.contrast = w->contrast[slot];
    v.gamma = w->gamma[slot];
    v.hMirror = w->hMirror[slot];
    v.vMirror = w->vMirror[slot];
    return v;
}

CameraSwitches RecordCameraSwitches(const WizardPara* w)
{
    CameraSwitches s;
    if (!w)
        return s;
    s.autoExposure = w->autoExposure;
    s.autoShading = w->autoShading;
    s.externalTrigger = w->externalTrigger;
    s.captureSpeed = w->captureSpeed;
    s.cameraCheck = w->cameraCheck;
    return s;
}

void StoreRecordCameraValues(WizardPara* w, int slot, const CameraValues& v)
{
    // The same guard as RecordCameraValues, so a slot that reads as defaults is never written.
    if (!w || slot < 0 || slot >= kCameraSlots)
        return;
    w->exposure[slot] = v.exposure;
    w->gain[slot] = v.gain;
    w->sharpness[slot] = v.sharpness;
    w->contrast[slot] = v.contrast;
    w->gamma[slot] = v.gamma;
}
