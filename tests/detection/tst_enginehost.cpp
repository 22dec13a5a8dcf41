// The engine's parameters taken from a system record.
#include "enginehost.h"
#include "wizardpara.h"

#include <QtTest>

#include <memory>

class TestEngineHost : public QObject {
    Q_OBJECT
private slots:
    void readsRecord();
};

void TestEngineHost::readsRecord()
{
    // A null record yields the values of a default EngineParams; motionCorrection and maxOffset
    // are checked.
    QCOMPARE(EngineParamsOf(nullptr).motionCorrection, EngineParams().motionCorrection);
    QCOMPARE(EngineParamsOf(nullptr).maxOffset, EngineParams().maxOffset);
    // Each field gets a distinct value, which must come back unchanged in the field of the same
    // name; detectEnabled is checked at index 6 only.
    auto record = std::make_unique<WizardPara>();
    record->detectEnabled[6] = 1;
    record->motionCorrection = 0;
    record->rotationAngle = 12;
    record->maxOffset = 77;
    record->differenceMultiplier = 2;
    record->showAlgorithmDetails = 1;
    record->minimumSize = 5;
    record->minimumArea = 321;
    record->templateIsNg = 1;
    record->minSpot = 4;
    record->netEnabled = 1;
    const EngineParams p = EngineParamsOf(record.get());
    QCOMPARE(p.detectEnabled[6], 1);
    QCOMPARE(p.motionCorrection, 0);
    QCOMPARE(p.rotationAngle, 12);
    QCOMPARE(p.maxOffset, 77);
    QCOMPARE(p.differenceMultiplier, 2);
    QCOMPARE(p.showAlgorithmDetails, 1);
    QCOMPARE(p.minimumSize, 5);
    QCOMPARE(p.minimumArea, 321);
    QCOMPARE(p.templateIsNg, 1);
    QCOMPARE(p.minSpot, 4);
    QCOMPARE(p.netEnabled, 1);
}

QTEST_GUILESS_MAIN(TestEngineHost)
#include "tst_enginehost.moc"
