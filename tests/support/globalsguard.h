#pragma once
// Saves every global of the program's state a test can reach and gives it
// back when it goes: the image geometry, language, detection count,
// parameter records, counters and names (core), the area list (detection),
// the shared boxes and keypads (widgets), the camera probe's results and the
// result-picture slots (cameras), the cycle's flags, I/O words and the help
// chapter (cycle).  A fixture that sets globals by hand holds one for as
// long as its settings must last (a test, a test case, a rig), so no test
// leaves them to the next.
//
// Header-only on purpose: each part is compiled where its library's header is
// on the program's include path, so a test program's guard covers every
// global of every library it links and names none it does not.  The locks,
// the message table and the pictures are made once per process and kept;
// gpWin is the window's own, set and cleared by it.
#include "cyclecounters.h"
#include "globals.h"
#include "mapplication.h"
#include "messages.h"
#include "relaylink.h"
#include "wizardpara.h"
#if __has_include("paramroi.h")
#include "paramroi.h"
#endif
#if __has_include("numberinput.h")
#include "choosebox.h"
#include "numberinput.h"
#include "numcharinput.h"
#include "warnbox.h"
#endif
#if __has_include("cameraglobals.h")
#include "cameraglobals.h"
#include "camerahost.h"
#include "failimagestore.h"
#endif
#if __has_include("cycleglobals.h")
#include "controlport.h"
#include "cycleglobals.h"
#include "cyclestate.h"
#include "iothread.h"
#endif

#include <QMutexLocker>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>   // std::optional<GlobalsGuard> for a guard per test function
#include <type_traits>
#include <vector>

class GlobalsGuard {
public:
    GlobalsGuard()
    {
        keepAll(gDNum, gLan, gpWPara, gpWParaBak, gaName, gSerialNB);
        keepAll(gImageW, gImageH, gImageLen, gColorLen, gShowW, gShowH);
        keepAll(gShowAW, gShowAH, gisColor, gCameraID, gFindCamera, gTempNum);
        keepAll(gisGrayHue, gisCut, gfLED, gAppDirPath, isImageFill);
        keepAll(gAllNum, gFailNum, gisRunWTD, gpNet);
#if __has_include("paramroi.h")
        keepAll(g_listParamROI);
#endif
#if __has_include("numberinput.h")
        keepAll(gpNumPad, gpNumCharPad, gpWarnBox, gpChooseBox);
#endif
#if __has_include("cameraglobals.h")
        keepAll(numCamera, gOW, gOH, gSensorColor, gImageResolution, gCList);
        keepAll(gDevList, gCamNO, gLost, gisLost, gContrast, gSource);
        keepAll(gTempTime, gpCameraHost, gpFailImage, gisSaveFail);
#endif
#if __has_include("cycleglobals.h")
        keepAll(gisReTrain, gisReShape, gFromTrain, gPicNumNG, gPicNumOK);
        keepAll(gisUseStatistics, gpControlIO, gisSafeDoorOpen);
        keepIoWord(gDataIn);
        keepIoWord(gDataOut);
        keepAll(gisLostCom, gisComQuiet, gisCOM, gHelpC);
#endif
    }
    ~GlobalsGuard()
    {
        for (auto it = restore_.rbegin(); it != restore_.rend(); ++it)
            (*it)();
        SyncImageGeometry();   // the image library's copy follows the globals
    }
    GlobalsGuard(const GlobalsGuard&) = delete;
    GlobalsGuard& operator=(const GlobalsGuard&) = delete;

private:
    template <class... T>
    void keepAll(T&... globals)
    {
        (keep(globals), ...);
    }
    template <class T>
    void keep(T& global)
    {
        if constexpr (std::is_array_v<T> && std::is_trivially_copyable_v<T>) {
            std::vector<char> saved(sizeof(T));
            std::memcpy(saved.data(), &global, sizeof(T));
            restore_.push_back([&global, saved] { std::memcpy(&global, saved.data(), sizeof(T)); });
        } else if constexpr (std::is_array_v<T>) {
            for (auto& element : global)
                keep(element);
        } else {
            restore_.push_back([&global, saved = global] { global = saved; });
        }
    }
    void keep(std::atomic<int>& global)
    {
        restore_.push_back([&global, saved = global.load()] { global.store(saved); });
    }
#if __has_include("cycleglobals.h")
    // The board thread reads and writes the I/O words under pMutexIO, and a
    // guard may be made or go while one runs (a rig inside a running cycle):
    // the guard takes the lock too (none yet before CreateSharedLocks).
    void keepIoWord(int& word)
    {
        QMutexLocker lock(pMutexIO);
        restore_.push_back([&word, saved = word] {
            QMutexLocker lock(pMutexIO);
            word = saved;
        });
    }
#endif

    std::vector<std::function<void()>> restore_;
};
