// The cycle's globals (declared in cyclestate.h, controlport.h, iothread.h
// and cycleglobals.h), defined in one place as the camera globals are in
// cameras/cameraglobals.cpp.
#include "cycleglobals.h"
#include "controlport.h"
#include "cyclestate.h"
#include "iothread.h"
#include "openinglatch.h"

bool gisReTrain = false;
bool gisReShape = false;
int gFromTrain = 0;
int gPicNumNG = 0;
int gPicNumOK = 0;
bool gisUseStatistics = false;

ControlPort* gpControlIO = nullptr;
bool gisSafeDoorOpen = false;

int gDataIn = 0;
int gDataOut = 0;
qint64 gDataInChangedMs[kBoardInputs] = {};
BoardGuard gBoardGuard;
unsigned gBoardOpenings = 0;
std::atomic<int> gisLostCom{0};
std::atomic<int> gisComQuiet{0};
int gisCOM = 0;

int gHelpC = 0;
MoJuWizard* gpWin = nullptr;
