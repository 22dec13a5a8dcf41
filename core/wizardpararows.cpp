// The row layout of the system parameters in PARAM.db's "sysparam", in
// load order, and the access to the fields it names.
#include "wizardparastore.h"

namespace {

// Expands to two arguments, the field name as text and its byte offset, matching the (field,
// offset) parameters of v and a. offsetof is valid here because the record is asserted to be
// standard layout.
#define FIELD(f) #f, offsetof(WizardPara, f)

// Builds one ParamRow. Each v, a, language or machineMode call appends value entries in call
// order, and that order is each value's position in the stored row, so moving a call moves which
// stored number goes to which field.
class RowBuilder {
public:
    RowBuilder(const char* name, ParamRowKind kind = ParamRowKind::Numbers)
    {
        row_.name = name;
        row_.kind = kind;
        row_.recreated = false;
    }
    RowBuilder& v(const char* field, std::size_t offset)
    {
        // The same offset twice: the value is read from and written to one field. Only machineMode
        // gives two different offsets.
        row_.values.push_back({field, offset, offset, false});
        return *this;
    }
    // Elements first .. first + count - 1 of an int array.
    RowBuilder& a(const char* field, std::size_t offset, int first, int count)
    {
        // Example with 4-byte int: a(FIELD(exposure), 4, 2) adds the offsets of exposure[4] and
        // exposure[5], that is exposure + 16 and exposure + 20.
        for (int i = first; i < first + count; ++i) {
            const std::size_t at = offset + std::size_t(i) * sizeof(int);
            row_.values.push_back({field, at, at, false});
        }
        return *this;
    }
    RowBuilder& language()
    {
        // The only entry built with its last member true; the name is the global gLan, not a field
        // of the record.
        row_.values.push_back({"gLan", 0, 0, true});
        return *this;
    }
    // The machine mode: the load reads systemMode, the save writes the
    // mode chosen for the next start.
    RowBuilder& machineMode()
    {
        row_.values.push_back({"systemMode", offsetof(WizardPara, systemMode),
                               offsetof(WizardPara, systemModePending), false});
        return *this;
    }
    RowBuilder& recreate()
    {
        row_.recreated = true;
        return *this;
    }
    // Lets a braced list of builders become a std::vector<ParamRow>, copying the row.
    operator ParamRow() const { return row_; }

private:
    ParamRow row_;
};

RowBuilder TextRow(const char* name, const char* field, std::size_t offset)
{
    // A Text row holds exactly one text field.
    return RowBuilder(name, ParamRowKind::Text).v(field, offset);
}

// The rows of the first layout: detection delays, exposure and gain of cameras
// 1-4, gamma of every camera, the detection switches and the password.
std::vector<ParamRow> FirstRows()
{
    // Row order within and across the groups is the load order that BuildRows keeps. numAllDetect
    // carries gamma for all 8 cameras, while exposeTime and adjustPlus carry cameras 1-4 only.
    return {
        RowBuilder("trigInDelay").a(FIELD(detectDelay), 0, 8),
        RowBuilder("exposeTime").a(FIELD(exposure), 0, 4),
        RowBuilder("adjustPlus").a(FIELD(gain), 0, 4),
        RowBuilder("numFailDetect")
            .machineMode()
            .v(FIELD(moldSelect))
            .v(FIELD(autoExposure))
            .v(FIELD(autoShading))
            .v(FIELD(saveProductOk))
            .v(FIELD(blackAreaEnabled))
            .v(FIELD(whiteAreaEnabled))
            .v(FIELD(similarityEnabled)),
        RowBuilder("numAllDetect").a(FIELD(gamma), 0, 8),
        RowBuilder("isPswUsed").v(FIELD(passwordEnabled)),
        TextRow("password", FIELD(password)),
    };
}

// The system switches and numbers, the network address among them.
std::vector<ParamRow> SystemRows()
{
    // system2's language entry is its thirteenth value, between ignorePointPassword and
    // reserveOutputRole. system4 stores each address as four separate numbers, for example
    // ipAddress[0] to ipAddress[3].
    return {
        RowBuilder("system1")
            .v(FIELD(semiAuto))
            .v(FIELD(productDetectEnabled))
            .v(FIELD(moldSameAsProduct))
            .v(FIELD(motionCorrection))
            .v(FIELD(stopForbidsClamp))
            .v(FIELD(preCut))
            .v(FIELD(moldRecheckCount))
            .v(FIELD(okImageKeep))
            .v(FIELD(autoGenerateArea)),
        RowBuilder("system2")
            .v(FIELD(cutEjectorOnClamp))
            .v(FIELD(templateCount))
            .v(FIELD(minSpot))
            .v(FIELD(ngImageKeep))
            .v(FIELD(ejectorPulse))
            .v(FIELD(clampPulse))
            .v(FIELD(productNgPulseNoAlarm))
            .v(FIELD(cutClampAfterMoldOk))
            .v(FIELD(productNoEjectorControl))
            .v(FIELD(skipMoldPassword))
            .v(FIELD(addTemplatePassword))
            .v(FIELD(ignorePointPassword))
            .language()
            .v(FIELD(reserveOutputRole))
            .v(FIELD(maxOffset))
            .v(FIELD(screenOffSeconds))
            .v(FIELD(captureSpeed))
            .v(FIELD(inputTimeout)),
        RowBuilder("system3")
            .v(FIELD(reserveInputRole))
            .v(FIELD(safetyDoorClearsAlarm))
            .v(FIELD(differenceMultiplier))
            .v(FIELD(defectEnabled))
            .v(FIELD(spotEnabled))
            .v(FIELD(ignoreAreaEnabled))
            .v(FIELD(positionEnabled))
            .v(FIELD(showAlgorithmDetails))
            .v(FIELD(autoLogoutSeconds))
            .v(FIELD(oneNotMold))
            .v(FIELD(safetyDoorTrigger)),
        RowBuilder("system4")
            .v(FIELD(templateAutoUpdate))
            .a(FIELD(ipAddress), 0, 4)
            .a(FIELD(netMask), 0, 4)
            .a(FIELD(gateway), 0, 4)
            .v(FIELD(minimumSize))
            .v(FIELD(minimumArea)),
    };
}

// Sharpness and contrast of cameras 1-4, the values of cameras 5-8 and
// the switches stored beside them.
std::vector<ParamRow> MoreCameraRows()
{
    // Cameras 5-8 are split in two: system5 holds index 4 and 5 of exposure, gain, sharpness and
    // contrast, and system6 holds index 6 and 7. So each of these arrays comes from three rows.
    return {
        RowBuilder("sharp").a(FIELD(sharpness), 0, 4),
        RowBuilder("contrast").a(FIELD(contrast), 0, 4),
        RowBuilder("system5")
            .a(FIELD(exposure), 4, 2)
            .a(FIELD(gain), 4, 2)
            .a(FIELD(sharpness), 4, 2)
            .a(FIELD(contrast), 4, 2)
            .v(FIELD(okNgPulses))
            .v(FIELD(rotationAngle))
            .v(FIELD(productAlarmCutsEjector))
            .v(FIELD(externalTrigger))
            .v(FIELD(moldAlarmCutsClamp)),
        RowBuilder("system6")
            .a(FIELD(exposure), 6, 2)
            .a(FIELD(gain), 6, 2)
            .a(FIELD(sharpness), 6, 2)
            .a(FIELD(contrast), 6, 2)
            .v(FIELD(debounceTime))
            .v(FIELD(statisticsEnabled))
            .v(FIELD(hideNgCount))
            .v(FIELD(stopDetectPassword)),
    };
}

// The rows a later layout added: made with the first-start values when a
// PARAM.db lacks them.
std::vector<ParamRow> RecreatedRows()
{
    // Every row here is marked recreate(). system7 stores outputInvert in three runs, 0-2, 3 and
    // 4-8, with other values between them, covering all nine outputs. In system9, spareB fills
    // three positions and stopForbidsClamp repeats a field that system1 also names; each entry
    // keeps its own position in the row.
    return {
        RowBuilder("system7")
            .v(FIELD(serialPort))
            .v(FIELD(colorCamera))
            .v(FIELD(grayChannel))
            .v(FIELD(showManualSnapshot))
            .a(FIELD(outputInvert), 0, 3)
            .v(FIELD(noLensOptimize))
            .a(FIELD(outputInvert), 3, 1)
            .v(FIELD(showFactoryParams))
            .v(FIELD(templateIsNg))
            .v(FIELD(spareC))
            .v(FIELD(liveRoiDisplay))
            .v(FIELD(showCavityNumbers))
            .a(FIELD(outputInvert), 4, 5)
            .v(FIELD(whiteCountEnabled))
            .recreate(),
        RowBuilder("system8")
            .v(FIELD(multiDetectCount))
            .a(FIELD(multiRowTrigger), 0, 8)
            .a(FIELD(multiRowCutMode), 0, 8)
            .v(FIELD(cutEjectorAfterProductOk))
            .v(FIELD(logEnabled))
            .v(FIELD(directionEnabled))
            .recreate(),
        RowBuilder("system9")
            .a(FIELD(multiDetectRow), 0, 8)
            .v(FIELD(timingAlarm))
            .v(FIELD(skipDetectCount))
            .v(FIELD(skipDetectEnabled))
            .v(FIELD(separateDetectSignal))
            .v(FIELD(distanceEnabled))
            .v(FIELD(stopForbidsClamp))
            .v(FIELD(productOkNgOutputs))
            .v(FIELD(roiNgWarnCount))
            .v(FIELD(refreshAfterDetect))
            .v(FIELD(spareB))
            .v(FIELD(spareB))
            .v(FIELD(spareB))
            .recreate(),
        RowBuilder("system10")
            .a(FIELD(customInputName), 0, 8)
            .a(FIELD(customOutputName), 0, 8)
            .v(FIELD(spareD))
            .v(FIELD(moldNgPulseNoAlarm))
            .v(FIELD(imageAdjustEnabled))
            .v(FIELD(stopForbidsEjector))
            .recreate(),
        RowBuilder("system11")
            .a(FIELD(spareArrayA), 0, 8)
            .a(FIELD(spareArrayB), 0, 8)
            .v(FIELD(cameraCheck))
            .v(FIELD(ioLostAlarm))
            .v(FIELD(multiDetectInOrder))
            .v(FIELD(spareA))
            .recreate(),
        RowBuilder("system12")
            .a(FIELD(hMirror), 0, 8)
            .a(FIELD(vMirror), 0, 8)
            .v(FIELD(okClampNgEjector))
            .v(FIELD(showCaptureModeButton))
            .v(FIELD(ngSwitchToContinuous))
            .v(FIELD(continuousTimedDetect))
            .v(FIELD(cycleTimeLog))
            .recreate(),
    };
}

// The relay link's switches and texts.
std::vector<ParamRow> NetworkRows()
{
    // The relay numbers first, then one Text row for each text field.
    return {
        RowBuilder("CntNet")
            .v(FIELD(netEnabled))
            .v(FIELD(videoShareMode))
            .v(FIELD(videoShareFps))
            .v(FIELD(ngVideoEnabled))
            .v(FIELD(smsAlarmEnabled))
            .v(FIELD(productMoldCavity))
            .v(FIELD(productNum))
            .v(FIELD(productSerial)),
        TextRow("CntNet_UseName", FIELD(netCardName)),
        TextRow("CntNet_MsgTechName", FIELD(techName)),
        TextRow("CntNet_MsgTechNum", FIELD(techPhone)),
        TextRow("CntNet_ProName", FIELD(productName)),
        TextRow("CntNet_Operator", FIELD(operatorName)),
    };
}

std::vector<ParamRow> BuildRows()
{
    // Appends the groups in a fixed order, and this vector's order is the load order;
    // SysParamSaveOrder gives the order for saving.
    std::vector<ParamRow> rows;
    for (auto group : {FirstRows, SystemRows, MoreCameraRows, RecreatedRows, NetworkRows}) {
        const std::vector<ParamRow> more = group();
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

#undef FIELD

}   // namespace

// ---------------------------------------------------------------- layout access

const std::vector<ParamRow>& SysParamRows()
{
    // Built once and never changed afterwards, so the pointers FindSysParamRow returns into it
    // stay valid.
    static const std::vector<ParamRow> rows = BuildRows();
    return rows;
}

const std::vector<const ParamRow*>& SysParamSaveOrder()
{
    static const std::vector<const ParamRow*> order = [] {
        // The 27 names cover each of the 27 built rows once; the save order differs from the load
        // order, for example sharp and contrast come right after exposeTime. A name with no row
        // would put nullptr in the list.
        static const char* const kNames[] = {
            "trigInDelay", "exposeTime", "sharp", "contrast", "adjustPlus", "numFailDetect",
            "numAllDetect", "isPswUsed", "password", "system1", "system2", "system3", "system4",
            "system5", "system6", "system7", "system8", "system9", "system10", "system11",
            "system12", "CntNet", "CntNet_UseName", "CntNet_MsgTechName", "CntNet_MsgTechNum",
            "CntNet_ProName", "CntNet_Operator"};
        std::vector<const ParamRow*> v;
        for (const char* name : kNames)
            v.push_back(FindSysParamRow(QLatin1String(name)));
        return v;
    }();
    return order;
}

const ParamRow* FindSysParamRow(const QString& name)
{
    // A linear search with an exact, case-sensitive name comparison; the first match is returned,
    // and an unknown name gives nullptr.
    for (const ParamRow& row : SysParamRows()) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

int& ParamInt(WizardPara& para, std::size_t offset)
{
    // The offset must be that of an int field or an int array element; nothing checks it.
    return *reinterpret_cast<int*>(reinterpret_cast<char*>(&para) + offset);
}

int ParamInt(const WizardPara& para, std::size_t offset)
{
    return *reinterpret_cast<const int*>(reinterpret_cast<const char*>(&para) + offset);
}

char (&ParamText(WizardPara& para, std::size_t offset))[kParamTextLen]
{
    // The offset must be that of a char[kParamTextLen] field, as Text rows give.
    return *reinterpret_cast<char(*)[kParamTextLen]>(reinterpret_cast<char*>(&para) + offset);
}

const char (&ParamText(const WizardPara& para, std::size_t offset))[kParamTextLen]
{
    return *reinterpret_cast<const char(*)[kParamTextLen]>(
        reinterpret_cast<const char*>(&para) + offset);
}
