#pragma once
// The window's mapping between a parameter record and what the camera code
// asks of it through CameraHost: a camera's image values, the switches, and
// the values a camera's automatic run hands back into the edit copy.  One
// place, so the window and the test and benchmark camera hosts agree.
#include "camerahost.h"

class WizardPara;

// Camera slot's values in record; zeros for no record or a slot outside
// 0 .. kCameraSlots - 1.
CameraValues RecordCameraValues(const WizardPara* record, int slot);
// The record's camera switches; zeros for no record.
CameraSwitches RecordCameraSwitches(const WizardPara* record);
// The five image values (not the mirrors) of slot into record; nothing for
// no record or a slot outside the range.
void StoreRecordCameraValues(WizardPara* record, int slot, const CameraValues& values);
