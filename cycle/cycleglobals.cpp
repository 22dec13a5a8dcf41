// The cycle's globals (declared in cyclestate.h and controlport.h), defined
// in one place as the camera globals are in cameras/cameraglobals.cpp.
#include "controlport.h"
#include "cyclestate.h"

bool gisReTrain = false;
bool gisReShape = false;
int gFromTrain = 0;
int gPicNumNG = 0;
int gPicNumOK = 0;
bool gisUseStatistics = false;

ControlPort* gpControlIO = nullptr;
bool gisSafeDoorOpen = false;
