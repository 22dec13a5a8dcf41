#pragma once
// What the detection engine must ask of the outside: the system parameters
// it reads, the operation record and a repaint of the camera view.  What it
// judges (the detection, the cycle's statistics switch) it is told with each
// call.  The main window's host is cycle/windowenginehost.h; tests fill
// their own.
#include "globals.h"

#include <QString>
#include <QStringList>

class WizardPara;

// The system parameters the engine reads, copied by the host.  The start
// values are those the parameter load gives a fresh PARAM.db.
struct EngineParams {
    int detectEnabled[kDetections] = {};
    int motionCorrection = -1;      // -1 positioning off, 0 on
    int rotationAngle = 0;          // 1..180: positioning also rotates
    int maxOffset = 8000;           // search margin, pixels
    int differenceMultiplier = 0;   // defect tolerance at edges
    int showAlgorithmDetails = 0;   // per-area filter size and alarm area
    int minimumSize = 3;            // global defect filter size
    int minimumArea = 100;          // global defect alarm area
    int templateIsNg = 0;           // defect areas fail below the limit
    int minSpot = 3;                // filter size of the gray-range methods
    int netEnabled = 0;             // result records for the relay
};

class EngineHost {
public:
    virtual ~EngineHost() = default;
    // May be called on the thread that judges the camera (see CammerRecong).
    virtual EngineParams params() const = 0;
    // One operation record (GUI thread).
    virtual void InsertRecord(const QString& text) = 0;
    // Repaint the view of the camera slot (GUI thread).
    virtual void repaint(int camIndex) = 0;
};

// A host with fixed values that keeps what it is told, for tests and tools.
class FixedEngineHost : public EngineHost {
public:
    EngineParams values;
    QStringList records;
    int repaints = 0;

    EngineParams params() const override { return values; }
    void InsertRecord(const QString& text) override { records << text; }
    void repaint(int) override { ++repaints; }
};

// The engine's parameters in a system record; the start values when there
// is none.
EngineParams EngineParamsOf(const WizardPara* record);
