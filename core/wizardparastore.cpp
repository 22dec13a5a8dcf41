// Load and save of the system parameter record (PARAM.db, SN.db,
// sysadd.txt, name.txt).
#include "wizardparastore.h"

#include "ionames.h"
#include "messages.h"
#include "namevaluerows.h"
#include "relaylink.h"
#include "storedints.h"
#include "utf8text.h"
#include "savefilecommit.h"

#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>
#include <QVarLengthArray>
#include <QVariant>
#include <glog/logging.h>

namespace {

// ---------------------------------------------------------------- SQL helpers

using namevaluerows::Exec;
using namevaluerows::Lookup;

const QString kSysParam = QStringLiteral("sysparam");

Lookup SelectValue(const QSqlDatabase& db, const QString& name, QByteArray* value, QString* error)
{
    return namevaluerows::Select(db, kSysParam, name, value, error);
}

// Whether db has table "sysparam".
Lookup FindTable(const QSqlDatabase& db, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select name from sqlite_master where type='table' and name='sysparam'"))) {
        *error = q.lastError().text();
        return namevaluerows::IsBusy(q.lastError()) ? Lookup::Busy : Lookup::Failed;
    }
    if (q.next())
        return Lookup::Found;
    if (q.lastError().isValid()) {
        *error = q.lastError().text();
        return namevaluerows::IsBusy(q.lastError()) ? Lookup::Busy : Lookup::Failed;
    }
    return Lookup::Missing;
}

const QString kCreateTable = QStringLiteral("create table if not exists sysparam(name text, value text)");

bool InsertRow(const QSqlDatabase& db, const QString& name, const QString& value, QString* error)
{
    return namevaluerows::Insert(db, kSysParam, name, value, error);
}

bool EnsureRow(const QSqlDatabase& db, const QString& name, QString* error)
{
    QByteArray value;
    switch (SelectValue(db, name, &value, error)) {
    case Lookup::Found:
        return true;
    case Lookup::Missing:
        return InsertRow(db, name, QStringLiteral("0"), error);
    case Lookup::Failed:
    case Lookup::Busy:
        break;
    }
    return false;
}

// The bytes of a stored text: UTF-8.  Older files may hold raw bytes that are
// not UTF-8; those are taken as Latin-1.
QByteArray StoredTextBytes(const QByteArray& raw)
{
    return IsUtf8(raw) ? raw : QString::fromLatin1(raw).toUtf8();
}

// ---------------------------------------------------------------- load steps

bool OutOfRange(int value, unsigned lo, unsigned hi)
{
    const unsigned u = unsigned(value);
    return u < lo || u > hi;
}

void Check(int& value, unsigned lo, unsigned hi, int replacement)
{
    if (OutOfRange(value, lo, hi))
        value = replacement;
}

void CheckRanges(WizardPara& p)
{
    for (int c = 0; c < kCameraSlots; ++c) {
        Check(p.exposure[c], 0, 10000, 30);
        Check(p.gain[c], 0, 10000, 32);
        Check(p.sharpness[c], 0, 10000, 0);
        Check(p.contrast[c], 1, 10000, 100);
        Check(p.gamma[c], 1, 10000, 100);
    }
    Check(p.multiDetectCount, 2, 8, 2);
    // 0..4 only: any other mode derives no detection layout.
    Check(p.systemMode, 0, 4, SystemModeStandard);
    p.systemModePending = p.systemMode;
    Check(p.preCut, 0, 10000, 0);
    Check(p.moldRecheckCount, 0, 10000, 0);
    Check(p.minimumSize, 1, 100, 3);
    Check(p.minimumArea, 1, 99999, 100);
    Check(p.templateCount, 1, 100, 10);
    Check(p.ngImageKeep, 0, 2000, 0);
    Check(p.okImageKeep, 0, 2000, 0);
    Check(p.ejectorPulse, 0, 10000, 0);
    Check(p.clampPulse, 0, 10000, 0);
    if (p.motionCorrection != -1 && p.motionCorrection != 0)
        p.motionCorrection = -1;
    Check(p.rotationAngle, 0, 180, 0);
    Check(p.autoLogoutSeconds, 0, 10000, 0);
    Check(p.differenceMultiplier, 0, 4, 0);
    Check(p.maxOffset, 1, 8000, 8000);
    if (p.screenOffSeconds != 0 && OutOfRange(p.screenOffSeconds, 30, 9999))
        p.screenOffSeconds = 600;
    Check(p.captureSpeed, 0, 100, 12);
    Check(p.inputTimeout, 0, 100000000, 60);
    Check(gLan, 0, 2, LanSimplifiedChinese);
    Check(p.serialPort, 0, 100, 0);
    Check(p.minSpot, 1, 100, 3);
    Check(p.skipDetectCount, 1, 100, 0);
    Check(p.spareB, 0, 100000000, 0);
}

void DefaultDetectionMethod(WizardPara& p)
{
    if (!p.defectEnabled && !p.spotEnabled && !p.blackAreaEnabled && !p.whiteAreaEnabled
        && !p.similarityEnabled && !p.whiteCountEnabled && !p.directionEnabled
        && !p.distanceEnabled)
        p.defectEnabled = 1;
}

DetectionLayout DeriveStandardLayout(WizardPara& p, int leftPairActive)
{
    p.statusLampCount = 4;
    p.detectEnabled[0] = p.productDetectEnabled;
    p.detectEnabled[1] = 1;
    p.detectTriggerInput[0] = 0;
    p.detectTriggerInput[1] = p.semiAuto ? 2 : 0;
    const int areaOutputsInverted = (!p.productNgPulseNoAlarm && !p.productOkNgOutputs) ? 1 : 0;
    for (int o = 4; o <= 7; ++o)
        p.outputInvert[o] = areaOutputsInverted;
    return {2, leftPairActive};
}

// Two-colour and turntable machines: a left and a right pair of detections.
DetectionLayout DerivePairLayout(WizardPara& p, int leftPairActive)
{
    p.statusLampCount = 4;
    if (unsigned(p.moldSelect) > 3)
        p.moldSelect = 0;
    const int prod = p.productDetectEnabled ? 1 : 0;
    const bool twoColor = p.systemMode == SystemModeTwoColor;
    const bool semi = p.semiAuto != 0;
    int* en = p.detectEnabled;
    int* trig = p.detectTriggerInput;
    switch (p.moldSelect) {
    case 0:   // left
        en[0] = prod, en[1] = 1, en[2] = 0, en[3] = 0;
        trig[0] = 0;
        trig[1] = twoColor ? 2 : (semi ? 2 : 0);
        leftPairActive = 1;
        break;
    case 1:   // right
        en[0] = 0, en[1] = 0, en[2] = prod, en[3] = 1;
        trig[0] = twoColor ? 0 : 3;
        trig[1] = twoColor ? 3 : (semi ? 2 : 3);
        leftPairActive = 0;
        break;
    default:   // all moulds
        en[0] = prod, en[1] = 1, en[2] = prod, en[3] = 1;
        trig[0] = twoColor ? 0 : 255;
        trig[1] = twoColor ? 255 : (semi ? 2 : 255);
        break;
    }
    return {4, leftPairActive};
}

DetectionLayout DeriveMultiDetectLayout(WizardPara& p, int leftPairActive)
{
    p.statusLampCount = p.multiDetectCount;
    for (int d = 0; d < kDetections; ++d) {
        bool inUse = false;
        int trigger = -1;
        if (d < p.multiDetectCount) {
            const int row = p.multiDetectRow[d];
            // A stored row or trigger outside its table means "not in use".
            const bool rowValid = row >= 0 && row < 8;
            p.multiDetectRowActive[d] = rowValid ? row : -1;
            if (rowValid && (d != 0 || p.productDetectEnabled)) {
                const int choice = p.multiRowTrigger[row];
                if (choice >= 0 && choice < 8) {
                    inUse = true;
                    trigger = TriginNo[choice] - 1;
                }
            }
        }
        p.detectEnabled[d] = inUse ? 1 : 0;
        p.detectTriggerInput[d] = trigger;
    }
    return {p.multiDetectCount, leftPairActive};
}

}   // namespace

DetectionLayout DeriveLayout(WizardPara& p, int leftPairActive)
{
    switch (p.systemMode) {
    case SystemModeStandard:
    case SystemModeAutoParts:
        return DeriveStandardLayout(p, leftPairActive);
    case SystemModeTwoColor:
    case SystemModeTurntable:
        return DerivePairLayout(p, leftPairActive);
    case SystemModeMultiDetect:
        return DeriveMultiDetectLayout(p, leftPairActive);
    }
    return {gDNum, leftPairActive};   // not reached: the load keeps the mode in 0..4
}

void FillDefaultLabels(const WizardPara& p)
{
    static const int kStandard[8] = {301, 302, 303, 304, 305, 306, 307, 304};
    static const int kTwoColor[8] = {301, 302, 376, 377, 305, 378, 307, 304};
    static const int kTurntable[8] = {379, 380, 381, 382, 378, 306, 307, 304};
    const int* ids = nullptr;
    switch (p.systemMode) {
    case SystemModeStandard:
    case SystemModeAutoParts:
        ids = kStandard;
        break;
    case SystemModeTwoColor:
        ids = kTwoColor;
        break;
    case SystemModeTurntable:
        ids = kTurntable;
        break;
    case SystemModeMultiDetect:
        gaName[0] = InName(p.customInputName[0]);
        gaName[1] = Msg(302);
        for (int k = 1; k < 8; ++k)
            gaName[1 + k] = InName(p.customInputName[k]);
        gaName[9] = OutName(p.customOutputName[0]);
        gaName[10] = OutName(p.customOutputName[1]);
        gaName[11] = Msg(307);
        for (int k = 2; k < 8; ++k)
            gaName[10 + k] = OutName(p.customOutputName[k]);
        return;
    }
    if (ids) {
        for (int i = 0; i < 8; ++i)
            gaName[i] = Msg(ids[i]);
    }
}

void LoadStatusLabels(const WizardPara& p)
{
    QFile file(QStringLiteral("name.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        FillDefaultLabels(p);
        return;
    }
    QTextStream in(&file);
    for (int i = 0; i < 8; ++i)
        gaName[i] = in.readLine();   // null (empty) past the end
}

namespace {

void SetSerial(int slot, const QByteArray& bytes)
{
    std::memset(gSerialNB[slot], 0, kParamTextLen);
    std::memcpy(gSerialNB[slot], bytes.constData(), size_t(bytes.size()));
}

}   // namespace

namespace {
// Gives the fields of row the first-start values (the language stays).
void SetFirstStartValues(WizardPara& para, const ParamRow& row)
{
    const WizardPara& first = FirstStartParameters();
    if (row.kind == ParamRowKind::Text) {
        const std::size_t at = row.values.front().offset;
        std::memcpy(ParamText(para, at), ParamText(first, at), kParamTextLen);
        return;
    }
    for (const ParamSlot& slot : row.values) {
        if (!slot.language)
            ParamInt(para, slot.offset) = ParamInt(first, slot.offset);
    }
}

}   // namespace

QString SysParamRowValue(const WizardPara& para, const ParamRow& row)
{
    if (row.kind == ParamRowKind::Text)
        return WizardPara::Text(ParamText(para, row.values.front().offset));
    QVarLengthArray<int, 64> values;
    for (const ParamSlot& slot : row.values)
        values.append(slot.language ? gLan : ParamInt(para, slot.saveOffset));
    return JoinStoredInts(values.constData(), int(values.size()));
}

// ---------------------------------------------------------------- WizardPara storage

namespace {

// The load's faults, gathered into its result: the load goes on, the
// result tells all of them.
struct LoadFaults {
    ParamStoreResult& result;
    void operator()(const QString& what) const
    {
        result.ok = false;
        result.messageId = kMsgSystemParamFileError;
        if (!result.detail.isEmpty())
            result.detail += QLatin1Char('\n');
        result.detail += what;
    }
};

// 1. Parameter group index, kept apart from PARAM.db.
int ReadGroupIndex()
{
    int index = 0;
    QFile add(QStringLiteral("sysadd.txt"));
    // Unbuffered: a file of a few bytes needs no read-ahead buffer.
    if (add.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        index = ParseStoredInts(add.readAll(), 1).front();
    } else if (add.open(QIODevice::WriteOnly)) {
        add.write(QByteArray::number(index));
    }
    return index;
}

// 2. A PARAM.db without the table is new (or was empty): first start.
void EnsureParamTable(QSqlDatabase paramDb, const LoadFaults& fault)
{
    QString tableError;
    switch (FindTable(paramDb, &tableError)) {
    case Lookup::Found:
        break;
    case Lookup::Missing: {
        const ParamStoreResult made = FirstStartParameters().SaveDatatoFile(paramDb);
        if (!made.ok)
            fault(made.detail);
        break;
    }
    case Lookup::Failed:
    case Lookup::Busy:
        fault(QStringLiteral("PARAM.db: %1").arg(tableError));
        break;
    }
}

// A row's stored value into the fields it names.
void TakeRowValue(WizardPara& para, const ParamRow& row, const QByteArray& value, const LoadFaults& fault)
{
    if (row.kind == ParamRowKind::Text) {
        // A text longer than its field leaves the field as it is: a cut
        // text (a password, an address) would be taken as a real one.
        const QByteArray bytes = StoredTextBytes(value);
        const int nul = bytes.indexOf('\0');
        if ((nul < 0 ? bytes.size() : nul) > kParamTextLen - 1)
            LOG(WARNING) << "PARAM.db row " << row.name << " is longer than its field; not taken";
        else
            WizardPara::SetText(ParamText(para, row.values.front().offset), bytes);
        return;
    }
    QVector<int> values;
    // Values beyond the row's layout are not read (as a newer layout
    // with more values leaves them); missing ones at the end read as 0.
    if (!ParseLeadingInts(value, &values, int(row.values.size())) || values.isEmpty()) {
        fault(QStringLiteral("PARAM.db row %1 is damaged: \"%2\"")
                  .arg(QLatin1String(row.name), QString::fromLatin1(value.left(200))));
        return;
    }
    values.resize(int(row.values.size()));
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        const ParamSlot& slot = row.values[i];
        (slot.language ? gLan : ParamInt(para, slot.offset)) = values[int(i)];
    }
}

// 3. Rows.  Every stored field starts at its first-start value; a row
// that is missing, cannot be read or does not parse leaves it there (a
// field stored in two rows keeps the value of the row that was read).
// A row that cannot be read also keeps the record from being saved.
void ReadParamRows(WizardPara& para, QSqlDatabase paramDb, const LoadFaults& fault)
{
    for (const ParamRow& row : SysParamRows())
        SetFirstStartValues(para, row);
    bool busy = false;   // a lock held elsewhere: the remaining rows are not tried
    namevaluerows::Rows paramRows(paramDb, kSysParam);
    for (const ParamRow& row : SysParamRows()) {
        const QString name = QLatin1String(row.name);
        QByteArray value;
        QString error = QStringLiteral("database locked");
        const Lookup found = busy ? Lookup::Busy : paramRows.Select(name, &value, &error);
        switch (found) {
        case Lookup::Busy:
            busy = true;
            [[fallthrough]];
        case Lookup::Failed:
            ++para.unreadRows;
            fault(QStringLiteral("PARAM.db row %1: %2").arg(name, error));
            continue;
        case Lookup::Missing:
            if (row.recreated
                && !paramRows.Insert(name, SysParamRowValue(FirstStartParameters(), row), &error))
                fault(QStringLiteral("PARAM.db row %1 not recreated: %2").arg(name, error));
            continue;
        case Lookup::Found:
            break;
        }
        TakeRowValue(para, row, value, fault);
    }
}

// 7. Camera serials bound to the slots.
void ReadSerials(WizardPara& para, QSqlDatabase serialDb, const LoadFaults& fault)
{
    para.storedSerialCount = 0;
    QString snError;
    if (!Exec(serialDb, kCreateTable, {}, &snError))
        fault(QStringLiteral("SN.db: %1").arg(snError));
    namevaluerows::Rows serialRows(serialDb, kSysParam);
    for (int i = 0; i < kCameraSlots; ++i) {
        const QString name = QStringLiteral("serialNB%1").arg(i);
        QByteArray bytes;
        QString error;
        const Lookup found = serialRows.Select(name, &bytes, &error);
        if (found == Lookup::Found) {
            if (bytes.size() >= 9 && bytes.size() <= kParamTextLen - 1 && !bytes.contains('\0')) {
                SetSerial(i, bytes);
                ++para.storedSerialCount;
            }
            continue;
        }
        if (found != Lookup::Missing) {
            fault(QStringLiteral("SN.db row %1: %2").arg(name, error));
            continue;   // a row that cannot be read is not replaced
        }
        SetSerial(i, "0");
        if (!serialRows.Insert(name, QStringLiteral("0"), &error))
            fault(QStringLiteral("SN.db row %1 not created: %2").arg(name, error));
    }
}

}   // namespace

ParamStoreResult WizardPara::LoadDatafromFile(QSqlDatabase paramDb, QSqlDatabase serialDb,
                                              int& leftPairActive)
{
    ParamStoreResult result;
    const LoadFaults fault{result};
    paramGroupIndex = ReadGroupIndex();
    unreadRows = 0;
    EnsureParamTable(paramDb, fault);
    ReadParamRows(*this, paramDb, fault);

    // 3.-5. Range checks, method default, detection layout.
    CheckRanges(*this);
    DefaultDetectionMethod(*this);
    const DetectionLayout layout = DeriveLayout(*this, leftPairActive);
    gDNum = layout.detections;
    leftPairActive = layout.leftPairActive;

    // 6. Status-strip labels.
    LoadStatusLabels(*this);

    ReadSerials(*this, serialDb, fault);
    return result;
}

ParamStoreResult WizardPara::SaveDatatoFile(QSqlDatabase paramDb, RelayNotice notice) const
{
    ParamStoreResult result;
    auto fail = [&result](const QString& what) {
        result.ok = false;
        result.messageId = kMsgSystemParamFileError;
        result.detail = what;
        LOG(ERROR) << what.toStdString();
        return result;
    };
    if (unreadRows > 0)
        return fail(QStringLiteral("PARAM.db: not saved: %1 rows could not be read at start-up").arg(unreadRows));
    QString error;
    // A savepoint: the outermost one is a transaction of its own, an inner
    // one joins the caller's.
    if (!Exec(paramDb, QStringLiteral("savepoint sysparam_save"), {}, &error))
        return fail(QStringLiteral("PARAM.db: no transaction: %1").arg(error));

    bool written = Exec(paramDb, kCreateTable, {}, &error);
    QString failedRow = QStringLiteral("(table sysparam)");
    namevaluerows::Rows rows(paramDb, kSysParam);
    for (const ParamRow* row : SysParamSaveOrder()) {
        if (!written)
            break;
        const QString name = QLatin1String(row->name);
        // Every row is written: a row missing from the file is made.
        written = rows.Write(name, SysParamRowValue(*this, *row), &error);
        if (!written)
            failedRow = name;
    }
    auto undo = [&paramDb] {
        QString ignored;
        Exec(paramDb, QStringLiteral("rollback to sysparam_save"), {}, &ignored);
        Exec(paramDb, QStringLiteral("release sysparam_save"), {}, &ignored);
    };
    if (!written) {
        undo();
        return fail(QStringLiteral("PARAM.db row %1 not saved: %2").arg(failedRow, error));
    }
    if (!Exec(paramDb, QStringLiteral("release sysparam_save"), {}, &error)) {
        undo();
        return fail(QStringLiteral("PARAM.db: commit failed: %1").arg(error));
    }

    // Only what is written goes to the relay.
    if (notice == RelayNotice::AfterSave)
        NotifyRelay();
    return result;
}

void WizardPara::NotifyRelay() const
{
    if (netEnabled && RelayReady(true))
        gpNet->CNT_SendParam();
}

bool WizardPara::SaveChkDBItem(QSqlDatabase paramDb, const QString& name)
{
    QString error;
    return EnsureRow(paramDb, name, &error);
}

bool WizardPara::SaveAddFile() const
{
    QSaveFile file(QStringLiteral("sysadd.txt"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QByteArray::number(paramGroupIndex) + '\n';
    return file.write(text) == text.size() && CommitSaveFile(file);
}
